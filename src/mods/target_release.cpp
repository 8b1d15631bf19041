#include "mods/target_release.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/plutonium_folders.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/plutonium_links.h"
#include "mods/downloader.h"
#include "mods/file_checks.h"
#include "mods/file_plan.h"
#include "mods/install_record.h"
#include "mods/release_record.h"
#include "mods/remove.h"

namespace vantrel {

namespace {

constexpr std::string_view kBuiltinId = "kirv";
constexpr std::string_view kBuiltinShortName = "Grelmoor";
constexpr std::string_view kDownloads = "downloads";
constexpr std::string_view kStorage = "storage";
constexpr std::string_view kT6 = "t6";
constexpr std::string_view kMods = "mods";

constexpr std::string_view kPageMismatchCode = "page_mismatch";
constexpr std::string_view kPageMismatch =
    "The releases page and the release's file list don't agree yet (a new version is being "
    "posted). Try again in a few minutes.";
constexpr std::string_view kDeveloperCopyCode = "developer_copy";
constexpr std::string_view kDeveloperCopy =
    "This {} folder is a developer copy (it has the dev menu), so the app leaves it alone. Not a "
    "developer? Delete the folder mods\\{} in Plutonium's storage\\t6 folder, then press "
    "Install.";
constexpr std::string_view kModFolderLinkCode = "mod_folder_link";
constexpr std::string_view kModFolderLink =
    "The folder {} in {} is a link to {}, which {}, so the app leaves it alone: nothing was moved "
    "or deleted. Delete that link ({}), then try again.";
constexpr std::string_view kModFolderName = "mods\\{}";
constexpr std::string_view kInT6 = "Plutonium's storage\\t6 folder";
constexpr std::string_view kLeadsToMods =
    "leads back to Plutonium's mods folder and the other mods in it";
constexpr std::string_view kLeadsToAppFolder =
    "leads into the app's own folder ({}), where it keeps its downloads and your files";
constexpr std::string_view kLeadsToHome = "is your home folder or a folder that holds it";
constexpr std::string_view kHoldsPlutonium =
    "holds a Plutonium folder ({}), where Plutonium keeps its own programs and settings";
constexpr std::string_view kTooManyFolders =
    "holds too many files and folders for the app to make sure that no Plutonium folder is "
    "among them";
constexpr std::string_view kLeadsNowhere = "doesn't exist";
constexpr std::string_view kIsAFile = "is a file, not a folder";
constexpr std::string_view kNotAFolder = "isn't a folder";
constexpr std::string_view kNothingBehind = "nothing is behind it";
constexpr std::string_view kDownloadsLinkCode = "downloads_link";
constexpr std::string_view kDownloadsLink =
    "The app's download folder {} is a link to {}, so the app doesn't download into it or clear "
    "it: nothing was moved or deleted. Delete that link (the folder it points to stays), then "
    "press the button again.";
constexpr std::string_view kLogOldDownload =
    "install {} {}: an older download ({}) gave {} files and was deleted";
constexpr std::string_view kMovedNote =
    " {} {} moved out of {}'s folder into Your files ({}), so the game doesn't load {}; nothing "
    "of yours was deleted.";
constexpr std::string_view kMovesBeforeStop =
    "{} Before it stopped, it had moved {} into Your files ({}){}";
constexpr std::string_view kNothingDeleted = "nothing of yours was deleted";
constexpr std::string_view kNothingDeletedEnd = "; nothing of yours was deleted.";
constexpr std::string_view kPartOf = "part of ";
constexpr std::string_view kModFf = "mod.ff";
constexpr std::string_view kNotWritableCode = "mods_folder";
constexpr std::string_view kNotWritable =
    "Couldn't put {}'s files in place ({}). Nothing was downloaded.";
constexpr std::string_view kKeepCode = "keep";
constexpr std::string_view kKeepsNotWritable =
    "Couldn't move your files out of {}'s folder into Your files ({}). Nothing was downloaded.";
constexpr std::string_view kKeepsLink =
    "{} is a link to {}, and the app keeps your files only in a real folder";
constexpr std::string_view kKeepsLinkFix =
    "Delete that link (the folder it points to stays), then press again: the app makes Your "
    "files anew as a real folder.";
constexpr std::string_view kDiskFullCode = "disk_full";
constexpr std::string_view kDiskFull =
    "Not enough free space: {} needs about {} free on the drive that holds {} and there is {}. "
    "Free some space there, then try again.";

std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

bool is_real_folder(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file at `rel` below the folder, reached through real folders only: a link on the
// way could lead into a player's folder.
bool is_plain_file_below(const fs::path& folder, const fs::path& rel) {
    fs::path at = folder;
    for (const std::string& name : split_path(rel)) {
        if (!is_real_folder(at)) return false;
        at /= name;
    }
    struct stat st {};
    return ::lstat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where a link leads, for the player: the place it resolves to, else its own text.
std::string shown_link_target(const fs::path& link, const std::string& text) {
    const fs::path resolved = canonical_or_given(link);
    return same_components(resolved, link) ? text : path_text(resolved);
}

std::vector<std::string> kept_froms(const std::vector<Kept>& kept, bool mark_unfinished) {
    std::vector<std::string> froms;
    froms.reserve(kept.size());
    for (const Kept& entry : kept) {
        froms.push_back(mark_unfinished && entry.moving ? std::string(kPartOf) + entry.from
                                                        : entry.from);
    }
    return froms;
}

}  // namespace

std::string mod_short_name(const ModInfo& mod) {
    return mod.id == kBuiltinId ? std::string(kBuiltinShortName) : mod.name;
}

fs::path downloads_folder(const fs::path& app_home) {
    return app_home / kDownloads;
}

fs::path staging_folder(const fs::path& app_home, const std::string& version) {
    return downloads_folder(app_home) / version;
}

Result<Record> fetch_target_release(const ModInfo& mod, const std::optional<std::string>& version) {
    if (version) return fetch_record(mod, *version);
    auto link = resolve_download_link(mod);
    if (!link) return fail(std::move(link).error());
    auto record = fetch_record(mod, link->version);
    if (!record) return record;
    if (record->zip.url != link->url)
        return fail(make_error(std::string(kPageMismatchCode), std::string(kPageMismatch)));
    return record;
}

std::optional<AppError> developer_copy_error(const AppPaths& paths) {
    if (find_dev_scripts(mod_folder(paths)).empty()) return std::nullopt;
    const ModInfo& mod = *paths.mod_info;
    return make_error(std::string(kDeveloperCopyCode),
                      fill_text(kDeveloperCopy, {mod_short_name(mod), mod.folder}));
}

namespace {

// A link on the way from the Plutonium folder that it refuses, worded as the mod folder's own.
std::optional<ModFolderLink> refused_way_link(const fs::path& root, const fs::path& rel) {
    std::optional<PlutoniumLink> link = refused_plutonium_link(root, rel);
    if (!link) return std::nullopt;
    ModFolderLink out;
    out.above = true;
    out.name = link->name;
    out.holder = link->holder;
    if (link->nowhere) {
        out.message = *link->nowhere;
    } else {
        out.message = fill_text(kModFolderLink,
                                {link->name, link->holder, link->place, link->why, link->mend});
        out.place = std::move(link->place);
        out.why = std::move(link->why);
        out.mend = std::move(link->mend);
    }
    return out;
}

}  // namespace

std::optional<ModFolderLink> refused_mod_folder_link(const AppPaths& paths) {
    if (std::optional<ModFolderLink> above =
            refused_way_link(paths.plutonium_root, fs::path(kStorage) / kT6 / kMods))
        return above;
    const fs::path folder = mod_folder(paths);
    const std::optional<std::string> target = link_target(folder);
    if (!target) return std::nullopt;
    const std::string name = fill_text(kModFolderName, {paths.mod_info->folder});
    auto refusal = [&](std::string why, std::string mend) {
        std::string place = shown_link_target(folder, *target);
        std::string message = fill_text(kModFolderLink, {name, kInT6, place, why, mend});
        return ModFolderLink{std::move(place), std::move(why), std::move(mend), std::move(message)};
    };
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)  // the chain of links ends nowhere (or loops)
        return refusal(std::string(kLeadsNowhere), std::string(kNothingBehind));
    const fs::path place = canonical_or_given(folder);
    if (!S_ISDIR(st.st_mode))
        return refusal(std::string(S_ISREG(st.st_mode) ? kIsAFile : kNotAFolder),
                       what_stays(place));
    const std::string stays = what_stays(place);
    const fs::path mods = mods_folder(paths);
    if (is_inside(place, mods) || is_inside(mods, place))
        return refusal(std::string(kLeadsToMods), stays);
    if (is_inside(place, paths.app_home) || is_inside(paths.app_home, place)) {
        return refusal(
            fill_text(kLeadsToAppFolder, {path_text(canonical_or_given(paths.app_home))}), stays);
    }
    const fs::path home = home_folder();
    if (home.is_absolute() && is_inside(home, place))
        return refusal(std::string(kLeadsToHome), stays);
    std::vector<fs::path> plutonium_folders = find_plutonium_folders();
    plutonium_folders.push_back(paths.plutonium_root);
    if (lies_in_plutonium_storage(place, plutonium_folders))
        return refusal(plutonium_place_why(PlutoniumPlace::storage, {}), stays);
    const PlutoniumFolderMeet met = meet_plutonium_folder(place, plutonium_folders);
    const std::string shown = path_text(met.folder);
    switch (met.how) {
        case PlutoniumMeet::none:
            break;
        case PlutoniumMeet::is_one:
            return refusal(plutonium_place_why(PlutoniumPlace::the_folder, {}), stays);
        case PlutoniumMeet::lies_in_one:
            return refusal(plutonium_place_why(PlutoniumPlace::inside, shown), stays);
        case PlutoniumMeet::holds_one:
            return refusal(fill_text(kHoldsPlutonium, {shown}), stays);
        case PlutoniumMeet::too_many_to_tell:
            return refusal(std::string(kTooManyFolders), stays);
    }
    return std::nullopt;
}

std::optional<AppError> mod_folder_link_error(const AppPaths& paths) {
    std::optional<ModFolderLink> link = refused_mod_folder_link(paths);
    if (!link) return std::nullopt;
    return make_error(std::string(kModFolderLinkCode), std::move(link->message));
}

std::optional<AppError> way_link_error(const fs::path& root, const fs::path& rel) {
    std::optional<ModFolderLink> link = refused_way_link(root, rel);
    if (!link) return std::nullopt;
    return make_error(std::string(kModFolderLinkCode), std::move(link->message));
}

std::optional<AppError> downloads_link_error(const fs::path& app_home, const std::string& version) {
    for (const fs::path& folder : {downloads_folder(app_home), staging_folder(app_home, version)}) {
        if (std::optional<std::string> target = link_target(folder)) {
            return make_error(
                std::string(kDownloadsLinkCode),
                fill_text(kDownloadsLink, {path_text(folder), shown_link_target(folder, *target)}));
        }
    }
    return std::nullopt;
}

std::uint64_t download_room_needed(const fs::path& staging, const Record& record,
                                   const std::vector<std::size_t>& indices) {
    std::uint64_t need = 0;
    for (std::size_t index : indices) {
        if (index < record.files.size()) need = add_capped(need, record.files[index].size);
    }
    const std::uint64_t present = present_bytes(indices, 0, record, staging);
    need = present >= need ? 0 : need - present;
    return add_capped(need, kSpaceMargin);
}

std::uint64_t space_needed(const fs::path& app_home, const Record& record,
                           const std::vector<std::size_t>& indices, const fs::path& target) {
    if (on_same_drive(downloads_folder(app_home), target))
        return download_room_needed(staging_folder(app_home, record.version), record, indices);
    std::uint64_t need = 0;
    for (std::size_t index : indices) {
        if (index < record.files.size()) need = add_capped(need, record.files[index].size);
    }
    return add_capped(need, kSpaceMargin);
}

namespace {

// What one drive the job writes to must have free, named by a folder on it.
struct RoomShare {
    fs::path folder;
    std::uint64_t need;
};

std::vector<RoomShare> room_shares(const fs::path& app_home, const Record& record,
                                   const std::vector<std::size_t>& indices,
                                   const std::optional<fs::path>& target,
                                   const std::optional<fs::path>& mod_folder) {
    const fs::path downloads = downloads_folder(app_home);
    std::vector<RoomShare> shares;
    if (!target || on_same_drive(downloads, *target)) {
        shares.push_back(
            {target.value_or(app_home), space_needed(app_home, record, indices, downloads)});
    } else {
        // The downloads' drive is named by the app's folder, unless a drive of its own is
        // mounted there.
        shares.push_back({on_same_drive(downloads, app_home) ? app_home : downloads,
                          space_needed(app_home, record, indices, downloads)});
    }
    if (!target) return shares;
    // Each file goes onto the drive of the folder it lands in, which a drive mounted in the
    // mod's folder can make another one than the mods folder's. A file on the downloads' drive
    // is renamed into place; on any other drive it is copied there, which asks for its bytes,
    // and the margin once for that drive.
    std::vector<RoomShare> placed;
    for (std::size_t index : indices) {
        if (index >= record.files.size()) continue;
        fs::path folder = *target;
        if (mod_folder) {
            Result<std::string> rel = check_release_path(record.slot, record.files[index].path);
            if (!rel) continue;
            folder = nearest_folder(parent_folder(*mod_folder / *rel).value_or(*mod_folder));
        }
        if (on_same_drive(downloads, folder)) continue;
        auto share = std::find_if(placed.begin(), placed.end(), [&](const RoomShare& s) {
            return on_same_drive(s.folder, folder);
        });
        if (share == placed.end()) {
            // The mods folder names its own drive.
            placed.push_back({on_same_drive(folder, *target) ? *target : folder, 0});
            share = placed.end() - 1;
        }
        share->need = add_capped(share->need, record.files[index].size);
    }
    for (RoomShare& share : placed) {
        share.need = add_capped(share.need, kSpaceMargin);
        shares.push_back(std::move(share));
    }
    return shares;
}

}  // namespace

std::optional<std::uint64_t> room_asked_on(const fs::path& app_home, const Record& record,
                                           const std::vector<std::size_t>& indices,
                                           const std::optional<fs::path>& target,
                                           const fs::path& folder,
                                           const std::optional<fs::path>& mod_folder) {
    for (const RoomShare& share : room_shares(app_home, record, indices, target, mod_folder)) {
        if (on_same_drive(share.folder, folder)) return share.need;
    }
    return std::nullopt;
}

namespace {

// The refusal for a folder the job writes in that this user can't change here (a read-only
// drive, a folder of another user's); none when it can be written, or when its drive is full,
// which the room check tells with its figures.
std::optional<AppError> folder_not_writable(const std::string& mod_name, const fs::path& folder,
                                            FolderProbes& probes) {
    std::optional<IoError> failed = probes.failure(folder);
    if (!failed) return std::nullopt;
    std::optional<WriteCause> cause = write_cause(*failed, folder);
    if (!cause || cause->trouble == WriteTrouble::no_space) return std::nullopt;
    AppError error = make_error(std::string(kNotWritableCode),
                                fill_text(kNotWritable, {mod_name, cause->clause}));
    error.fix = std::move(cause->fix);
    return error;
}

// The refusal for an entry that stands where a folder the job writes in goes (the mods folder,
// the mod's folder, or a folder of it), unless the job moves it out of the way first (one of
// `others`).
std::optional<AppError> folder_place_error(const std::string& mod_name, const fs::path& folder,
                                           const std::vector<fs::path>& others) {
    std::optional<fs::path> entry = entry_in_folder_place(folder);
    if (!entry || std::any_of(others.begin(), others.end(), [&](const fs::path& other) {
            return same_components(other, *entry);
        }))
        return std::nullopt;
    WriteCause cause = file_in_folder_place_cause(*entry);
    AppError error = make_error(std::string(kNotWritableCode),
                                fill_text(kNotWritable, {mod_name, std::move(cause.clause)}));
    error.fix = std::move(cause.fix);
    return error;
}

}  // namespace

std::optional<std::uint64_t> keeps_room_needed(const std::vector<fs::path>& items,
                                               const fs::path& into) {
    std::optional<std::uint64_t> bytes;
    for (const fs::path& item : items) {
        if (inside_another(items, item)) continue;
        // Each lands in the batch, a folder of `into`.
        const std::optional<std::uint64_t> need = room_needed(item, into / item.filename());
        if (!need) continue;
        const std::uint64_t own = *need > kRoomMargin ? *need - kRoomMargin : 0;
        bytes = add_capped(bytes.value_or(0), own);
    }
    if (!bytes) return std::nullopt;
    return add_capped(*bytes, kRoomMargin);
}

std::optional<AppError> room_error(const fs::path& app_home, const std::string& mod_name,
                                   const Record& record, const std::vector<std::size_t>& indices,
                                   const std::optional<fs::path>& target,
                                   const std::optional<fs::path>& written_in,
                                   const PlannedKeeps* keeps, std::uint64_t record_bytes) {
    const bool moves = keeps != nullptr && !keeps->items.empty();
    if (indices.empty() && !moves && record_bytes == 0) return std::nullopt;
    // The first write in the mod's folder must not wait for the whole download to fail: a
    // read-only drive or a folder this user can't change is named now. A full drive is the
    // room's to tell, with its figures.
    if (written_in && !indices.empty()) {
        FolderProbes probes;
        if (auto error = folder_not_writable(mod_name, nearest_folder(*written_in), probes))
            return error;
    }
    std::uint64_t sizes = 0;
    for (std::size_t index : indices) {
        if (index < record.files.size()) sizes = add_capped(sizes, record.files[index].size);
    }
    std::vector<RoomShare> shares;
    if (sizes != 0) shares = room_shares(app_home, record, indices, target, written_in);
    // The moves into Your files take their room on its drive, together with whatever else the
    // job writes there.
    // The drive a share goes on: the one it shares with an earlier share (which then asks for
    // `shared` more), or its own (asking for `alone`).
    auto add_share = [&shares](const fs::path& folder, std::uint64_t alone, std::uint64_t shared) {
        for (RoomShare& share : shares) {
            if (!on_same_drive(share.folder, folder)) continue;
            share.need = add_capped(share.need, shared);
            return;
        }
        shares.push_back({folder, alone});
    };
    if (moves) {
        const std::optional<std::uint64_t> need = keeps_room_needed(keeps->items, keeps->into);
        const std::uint64_t own = need ? *need - kRoomMargin : 0;
        if (need || keeps->beside > 0)
            add_share(keeps->into, add_capped(need.value_or(0), keeps->beside),
                      add_capped(own, keeps->beside));
    }
    // The record goes last, into the app's records beside the download.
    if (record_bytes > 0) {
        const fs::path records = install_records_folder(app_home);
        const std::uint64_t blocks = in_whole_blocks(record_bytes, block_size_near(records));
        add_share(records, blocks, blocks);
    }
    for (const RoomShare& share : shares) {
        // A read-only drive takes nothing: the first write there names that cause.
        if (on_read_only_drive(share.folder)) continue;
        const std::optional<std::uint64_t> room = free_space_near(share.folder);
        if (room && *room < share.need) {
            auto [need_text, room_text] = size_texts_apart(share.need, *room);
            return make_error(
                std::string(kDiskFullCode),
                fill_text(kDiskFull, {mod_name, std::move(need_text), path_text(share.folder),
                                      std::move(room_text)}));
        }
    }
    return std::nullopt;
}

namespace {

// The planned moves into Your files, before the first one: Your files takes the batch folder,
// and each entry can leave its folder (a folder whole).
std::optional<AppError> keeps_error(const std::string& mod_name, const PlannedKeeps& keeps,
                                    FolderProbes& probes) {
    if (keeps.items.empty()) return std::nullopt;
    const std::vector<std::string> parts = split_path(keeps.into);
    // A link in the place of Your files or of the mod's folder in it is never written through.
    for (std::size_t n = parts.size() >= 2 ? parts.size() - 1 : parts.size(); n <= parts.size();
         ++n) {
        const fs::path level = join_components(parts, n);
        if (std::optional<std::string> target = link_target(level)) {
            AppError error = make_error(
                std::string(kKeepCode),
                fill_text(kKeepsNotWritable,
                          {mod_name, fill_text(kKeepsLink, {path_text(level),
                                                            shown_link_target(level, *target)})}));
            error.fix = std::string(kKeepsLinkFix);
            return error;
        }
    }
    // A file where Your files or the mod's folder in it goes keeps the batch from being made.
    if (std::optional<WriteCause> cause = folder_place_cause(keeps.into)) {
        AppError error = make_error(std::string(kKeepCode),
                                    fill_text(kKeepsNotWritable, {mod_name, cause->clause}));
        error.fix = std::move(cause->fix);
        return error;
    }
    // The batch folder is made in the nearest folder that is there.
    const fs::path holder = nearest_folder(keeps.into);
    if (std::optional<IoError> failed = probes.failure(holder)) {
        std::optional<WriteCause> cause = write_cause(*failed, holder);
        if (cause && cause->trouble != WriteTrouble::no_space) {
            AppError error = make_error(std::string(kKeepCode),
                                        fill_text(kKeepsNotWritable, {mod_name, cause->clause}));
            error.fix = std::move(cause->fix);
            return error;
        }
    }
    for (const fs::path& item : keeps.items) {
        if (auto refused = keep_item_refusal(item, keeps.into, probes, false)) return refused;
    }
    return std::nullopt;
}

}  // namespace

std::optional<AppError> folders_write_error(const std::string& mod_name, const fs::path& mod_folder,
                                            const Record& record,
                                            const std::vector<std::size_t>& indices,
                                            const std::vector<fs::path>& others,
                                            const PlannedKeeps* keeps) {
    std::vector<fs::path> folders;
    for (std::size_t index : indices) {
        if (index >= record.files.size()) continue;
        Result<std::string> rel = check_release_path(record.slot, record.files[index].path);
        if (rel) folders.push_back(parent_folder(mod_folder / *rel).value_or(mod_folder));
    }
    for (const fs::path& other : others)
        folders.push_back(parent_folder(other).value_or(mod_folder));
    FolderProbes probes;
    for (const fs::path& written : folders) {
        if (auto error = folder_place_error(mod_name, written, others)) return error;
        if (auto error = folder_not_writable(mod_name, nearest_folder(written), probes))
            return error;
    }
    if (keeps != nullptr) return keeps_error(mod_name, *keeps, probes);
    return std::nullopt;
}

std::optional<AppError> marked_entries_error(const std::string& mod_name,
                                             const std::vector<fs::path>& entries) {
    for (const fs::path& entry : entries) {
        std::optional<WriteCause> marked = entry_mark_cause(entry);
        if (!marked) continue;
        AppError error = make_error(std::string(kNotWritableCode),
                                    fill_text(kNotWritable, {mod_name, marked->clause}));
        error.fix = std::move(marked->fix);
        return error;
    }
    return std::nullopt;
}

void reuse_old_downloads(const AppPaths& paths, const Record& record) {
    const fs::path downloads = downloads_folder(paths.app_home);
    // A link in its place leads to the player's own folders: nothing there is the app's.
    if (!is_real_folder(downloads)) return;
    const fs::path staging = staging_folder(paths.app_home, record.version);
    std::vector<fs::path> older;
    for (const std::string& name :
         list_folder_sorted(downloads).value_or(std::vector<std::string>{})) {
        const fs::path folder = downloads / name;
        if (name == record.version || !is_version(name) || !is_real_folder(folder)) continue;
        older.push_back(folder);
    }
    for (const fs::path& folder : older) {
        std::uint64_t moved = 0;
        for (const FileEntry& file : record.files) {
            auto rel = check_release_path(record.slot, file.path);
            if (!rel) continue;
            const fs::path target = staging / *rel;
            if (entry_exists(target) || !is_plain_file_below(folder, *rel) ||
                !has_right_copy(folder / *rel, file.size, file.sha256)) {
                continue;
            }
            if (make_folders_for_file(staging, *rel, LinkInTheWay::replace) &&
                put_in_place(folder / *rel, target))
                ++moved;
        }
        delete_tree(folder);
        append_app_log(
            paths, fill_text(kLogOldDownload,
                             {paths.mod_info->id, record.version,
                              component_text(folder.filename().native()), std::to_string(moved)}));
    }
}

std::vector<fs::path> copy_sources(const AppPaths& paths) {
    const std::string& name = paths.mod_info->folder;
    const fs::path mod = mod_folder(paths);
    const fs::path below = fs::path("files") / "mods" / name;
    std::vector<fs::path> sources = {mod / name, mod / below};
    for (const fs::path& parent : {mods_folder(paths), paths.plutonium_root / "storage" / "t6"}) {
        for (const std::string& name :
             list_folder_sorted(parent).value_or(std::vector<std::string>{})) {
            const fs::path source = parent / name / below;
            if (is_regular_file_at(source / kModFf)) sources.push_back(source);
        }
    }
    std::vector<fs::path> existing;
    for (fs::path& source : sources) {
        if (is_folder(source)) existing.push_back(std::move(source));
    }
    return existing;
}

std::string moved_note(const AppPaths& paths, const KeepSession& keeps) {
    if (!keeps.batch) return {};
    const bool one = keeps.kept.size() == 1;
    return fill_text(kMovedNote, {list_file_names(kept_froms(keeps.kept, false)),
                                  one ? "was" : "were", mod_short_name(*paths.mod_info),
                                  component_text(keeps.batch->native()), one ? "it" : "them"});
}

AppError add_moves_to_error(AppError error, const KeepSession& keeps) {
    if (!keeps.batch || keeps.kept.empty()) return error;
    const bool said = ascii_lower(error.message).find(kNothingDeleted) != std::string::npos;
    error.message = fill_text(
        kMovesBeforeStop, {error.message, list_file_names(kept_froms(keeps.kept, true)),
                           component_text(keeps.batch->native()), said ? "." : kNothingDeletedEnd});
    return error;
}

std::uint64_t count_fixed_moves(const std::vector<Kept>& kept) {
    std::uint64_t fixed = 0;
    for (const Kept& entry : kept) fixed += entry.why != kWhyChanged;
    return fixed;
}

}  // namespace vantrel
