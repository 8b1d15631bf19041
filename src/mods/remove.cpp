#include "mods/remove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/app_log.h"
#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/game_process.h"
#include "game/launch_line.h"
#include "mods/folder_scan.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "mods/release_record.h"
#include "mods/target_release.h"

namespace vantrel {

namespace {

constexpr std::string_view kBusyWhat = "removing {}";
constexpr std::string_view kGameRunningCode = "game_running";
constexpr std::string_view kGameRunning =
    "Black Ops II is running. Close it first, then try again.";
constexpr std::string_view kBadSlotCode = "bad_slot";
constexpr std::string_view kBadSlot =
    "Refusing to remove a folder outside Plutonium's mods folder.";
constexpr std::string_view kRemoveCode = "remove";
constexpr std::string_view kOwnFileContext = "Couldn't remove {}, one of the mod's own files";
constexpr std::string_view kFolderContext =
    "Couldn't remove the mod folder (something is still in it)";
constexpr std::string_view kEmptyFolderContext = "Couldn't remove the mod folder";
constexpr std::string_view kStillInstalled =
    " {} is still installed and nothing of it was removed.";
constexpr std::string_view kLinkContext = "Couldn't remove the link that was the mod's folder";

constexpr std::string_view kDownloadDeleted =
    "Deleted the download of {} ({}) from the app's own folder. Nothing in Plutonium changed; "
    "Install downloads it again.";
constexpr std::string_view kNotInstalled = "{} isn't installed, so there was nothing to remove.";
constexpr std::string_view kRemoved =
    "Removed {}.{}{} Your other mods and your normal Black Ops II are untouched.";
constexpr std::string_view kWasLink =
    " Its folder was a link to {}: the link is gone, and that folder stays.";

constexpr std::string_view kLogDownload =
    "remove {}: deleted the download waiting in the app's folder ({} bytes)";
constexpr std::string_view kLogRemoved = "remove {} {}: {} kept";

// The bytes of the regular files below the downloads folder, counted only when it is a real
// folder (a link in its place is taken away as a link and never looked into).
std::uint64_t download_bytes(const fs::path& downloads) {
    struct stat st {};
    if (::lstat(downloads.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    std::vector<fs::path> files;
    walk_files(downloads, files);
    std::uint64_t total = 0;
    for (const fs::path& file : files) {
        struct stat fst {};
        if (::lstat(file.c_str(), &fst) == 0 && S_ISREG(fst.st_mode))
            total += static_cast<std::uint64_t>(fst.st_size);
    }
    return total;
}

// Counts the downloads' bytes, then deletes the whole folder (a failure is passed over).
std::uint64_t drop_downloads(const fs::path& downloads) {
    const std::uint64_t bytes = download_bytes(downloads);
    (void)delete_tree(downloads);
    return bytes;
}

// The mod's folder, its links followed, is there.
bool folder_present(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0;
}

bool directly_inside(const fs::path& folder, const fs::path& mods) {
    if (!folder.has_relative_path()) return false;  // a root has no parent
    const fs::path parent = folder.parent_path();
    return parent.native() == mods.native() || same_components(parent, mods);
}

// None, or Some("0.2.0"), as the log names an optional version.
std::string logged_version(const std::optional<std::string>& version) {
    return version ? "Some(\"" + *version + "\")" : std::string("None");
}

}  // namespace

std::optional<std::string> link_target(const fs::path& path) {
    std::optional<fs::path> target = link_text(path);
    if (!target) return std::nullopt;
    return component_text(target->native());
}

Status remove_mod_files(const fs::path& mod_folder, const FileMap& known, KeepSession& keeps) {
    const bool is_link = link_target(mod_folder).has_value();
    std::vector<WalkEntry> entries;
    walk_entries(mod_folder, entries, StartFolder::as_given);
    const KeySet listed = known_keys(known);
    // Everything of the player's goes into Your files before anything of the mod's own is
    // deleted: a keep that fails leaves the mod as it was.
    std::vector<fs::path> leftovers;
    std::vector<fs::path> own;
    for (const WalkEntry& entry : entries) {
        if (entry.kind == EntryKind::file && is_working_copy(mod_folder, entry.path, listed)) {
            leftovers.push_back(entry.path);
        } else if (entry.kind == EntryKind::file &&
                   is_own_unchanged(known, mod_folder, entry.path, true)) {
            own.push_back(entry.path);
        } else if (auto kept = keep_files(keeps, entry.path, kWhyRemoved); !kept) {
            return fail(std::move(kept).error());
        }
    }
    for (const fs::path& leftover : leftovers)
        (void)remove_file(leftover);  // a leftover of the app's own; failure is harmless
    for (const fs::path& file : own) {
        if (auto removed = remove_file(file); !removed) {
            return fail(
                error_from_write(std::string(kRemoveCode),
                                 fill_text(kOwnFileContext, {text_in_folder(mod_folder, file)}),
                                 removed.error(), parent_folder(file).value_or(mod_folder)));
        }
    }
    prune_empty_folders(mod_folder, mod_folder);
    const fs::path mods = parent_folder(mod_folder).value_or(mod_folder);
    if (is_link) {
        if (auto removed = remove_file(mod_folder); !removed)
            return fail(
                error_from_write(std::string(kRemoveCode), kLinkContext, removed.error(), mods));
    } else if (auto removed = remove_empty_folder(mod_folder); !removed) {
        // "Something is still in it" only when something is; else the cause alone says why.
        const bool holds_anything =
            !list_folder_sorted(mod_folder).value_or(std::vector<std::string>{}).empty();
        return fail(error_from_write(std::string(kRemoveCode),
                                     holds_anything ? kFolderContext : kEmptyFolderContext,
                                     removed.error(), mods));
    }
    return {};
}

Result<RemoveReport> remove_mod(const AppPaths& paths) {
    const ModInfo& mod = *paths.mod_info;
    auto guard = begin_busy(paths, fill_text(kBusyWhat, {mod.name}), std::nullopt);
    if (!guard) return fail(std::move(guard).error());
    if (auto linked = mod_folder_link_error(paths)) return fail(std::move(*linked));
    if (auto developer = developer_copy_error(paths)) return fail(std::move(*developer));
    if (is_game_running(paths.plutonium_root))
        return fail(make_error(std::string(kGameRunningCode), std::string(kGameRunning)));

    const fs::path mods = mods_folder(paths);
    const fs::path folder = mods / mod.folder;
    RemoveReport report;
    report.version = find_installed_version(paths.app_home, mod.id, folder, mod.name);

    (void)put_launch_line_back(paths);

    const fs::path downloads = downloads_folder(paths.app_home);
    if (!folder_present(folder)) {
        report.deleted_download_bytes = drop_downloads(downloads);
        delete_install_record(paths.app_home, mod.id, slot_text(folder));
        if (report.deleted_download_bytes > 0) {
            append_app_log(
                paths,
                fill_text(kLogDownload, {mod.id, std::to_string(report.deleted_download_bytes)}));
            report.message =
                fill_text(kDownloadDeleted, {mod.name, size_text(report.deleted_download_bytes)});
        } else {
            report.message = fill_text(kNotInstalled, {mod.name});
        }
        return report;
    }

    if (!directly_inside(folder, mods))
        return fail(make_error(std::string(kBadSlotCode), std::string(kBadSlot)));

    FileMap known = installed_files_by_key(paths.app_home, mod.id, folder);
    if (report.version) {
        if (auto record = fetch_record(mod, *report.version))
            known = release_files_by_key(std::move(known), *record);
    }

    KeepSession keeps = open_keep(paths.app_home, mod.name, folder);
    recover_keeps(keeps.folder);

    const std::optional<std::string> target = link_target(folder);
    const std::string slot = slot_text(folder);

    Status removed = remove_mod_files(folder, known, keeps);
    log_keep(paths, keeps);
    if (!removed) {
        AppError error = std::move(removed).error();
        // A keep that failed came before anything of the mod's was deleted.
        if (error.code != kRemoveCode) error.message += fill_text(kStillInstalled, {mod.name});
        return fail(add_moves_to_error(std::move(error), keeps));
    }

    // The downloads go once the mod is gone: a Remove that stops keeps them for a Repair.
    report.deleted_download_bytes = drop_downloads(downloads);
    delete_install_record(paths.app_home, mod.id, slot);
    append_app_log(paths, fill_text(kLogRemoved, {mod.id, logged_version(report.version),
                                                  std::to_string(keeps.kept.size())}));

    report.removed = true;
    report.message = fill_text(kRemoved, {mod.name, moved_note(paths, keeps),
                                          target ? fill_text(kWasLink, {*target}) : std::string()});
    for (const Kept& k : keeps.kept) report.kept.push_back(k.from);
    if (keeps.batch) report.kept_in = component_text(keeps.batch->native());
    return report;
}

}  // namespace vantrel
