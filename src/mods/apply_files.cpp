#include "mods/apply_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fill_text.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/release_format.h"
#include "core/write_cause.h"
#include "mods/folder_scan.h"
#include "mods/install_record.h"
#include "mods/target_release.h"

namespace vantrel {

namespace {

constexpr std::string_view kBadSlotCode = "bad_slot";
constexpr std::string_view kBadSlot = "Refusing to write outside the mod's own folder.";
constexpr std::string_view kApplyCode = "apply";
constexpr std::string_view kTakeOut =
    "Couldn't take out {}, one of the app's own files from the "
    "version before";
constexpr std::string_view kPutInPlace = "Couldn't put {} in place";
constexpr std::string_view kFolderChangedCode = "mod_folder_changed";
constexpr std::string_view kBecameLink =
    "{} became a link to {} after the app checked it, so the app stopped and wrote nothing "
    "through the link. Put the mod's folder back, or press again to check the folder the link "
    "leads to.";
constexpr std::string_view kReplaced =
    "{} was replaced by another folder after the app checked it, so the app stopped and wrote "
    "nothing more there. Press again to check it from the start.";

// The names of `path` below `root` (which it starts with).
fs::path relative_below(const fs::path& path, const fs::path& root) {
    const std::vector<std::string> parts = split_path(path);
    fs::path rel;
    for (std::size_t i = split_path(root).size(); i < parts.size(); ++i) rel /= parts[i];
    return rel;
}

bool last_component_is(const fs::path& folder, std::string_view slot) {
    std::vector<std::string> parts = split_path(folder);
    return !parts.empty() && component_text(parts.back()) == slot;
}

// The mod's folder no longer names the folder that was checked and opened.
AppError folder_changed(const fs::path& mod_folder) {
    if (is_link_at(mod_folder))
        return make_error(
            std::string(kFolderChangedCode),
            fill_text(kBecameLink, {path_text(mod_folder), shown_link_place(mod_folder)}));
    return make_error(std::string(kFolderChangedCode),
                      fill_text(kReplaced, {path_text(mod_folder)}));
}

// The release's files in the order they go into place: mod.json last.
std::vector<std::size_t> placing_order(const Record& record,
                                       const std::vector<std::size_t>& to_place) {
    std::vector<std::size_t> order = to_place;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return !is_mod_json(record, a) && is_mod_json(record, b);
    });
    return order;
}

// Whether the folder (its key below the mod's folder) leads to one of the mod's own files.
bool leads_to_own_file(const std::string& key, const KeySet& ours) {
    const std::string prefix = key + "/";
    for (const std::string& k : ours) {
        if (k.starts_with(prefix)) return true;
    }
    return false;
}

constexpr int kDeepest = 64;

// Removes the empty real folders below `folder` that lead to one of the mod's own files,
// deepest first. A folder that leads to none of them is the player's: it stays as it is, and
// nothing below it is looked at.
void prune_own_folders(const fs::path& mod_folder, const fs::path& folder, const KeySet& ours,
                       int depth) {
    if (depth >= kDeepest) return;
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!leads_to_own_file(key_in_folder(mod_folder, path), ours)) continue;
        prune_own_folders(mod_folder, path, ours, depth + 1);
        std::optional<std::vector<std::string>> left = list_folder_sorted(path);
        if (left && left->empty()) (void)remove_empty_folder(path);
    }
}

}  // namespace

ApplyPlan plan_apply(const fs::path& mod_folder, const Record& record,
                     const std::vector<std::size_t>& to_place,
                     const std::vector<fs::path>& in_the_way, const FileMap& known) {
    ApplyPlan plan;
    auto keep = [&plan](const fs::path& path) {
        for (const fs::path& planned : plan.keeps) {
            if (same_components(planned, path)) return;
        }
        plan.keeps.push_back(path);
    };
    for (const fs::path& path : in_the_way) {
        if (!path_starts_with(path, mod_folder) || !entry_exists(path)) continue;
        if (is_own_unchanged(known, mod_folder, path, false)) {
            plan.deletes.push_back(path);
        } else {
            keep(path);
        }
    }
    for (std::size_t index : placing_order(record, to_place)) {
        if (index >= record.files.size()) continue;
        Result<std::string> rel = check_release_path(record.slot, record.files[index].path);
        if (!rel) continue;
        std::vector<std::string> parts = split_path(*rel);
        fs::path prefix = mod_folder;
        bool blocked = false;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix /= parts[i];
            struct stat st {};
            if (::lstat(prefix.c_str(), &st) != 0) break;
            if (S_ISDIR(st.st_mode)) continue;
            keep(prefix);
            blocked = true;
            break;
        }
        if (blocked) continue;
        const fs::path target = mod_folder / *rel;
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 &&
            !(S_ISREG(st.st_mode) && is_own_unchanged(known, mod_folder, target, true)))
            keep(target);
    }
    return plan;
}

Result<ApplyCounts> apply_files(const fs::path& plutonium_root, const fs::path& mod_folder,
                                const fs::path& staging, const Record& record,
                                const std::vector<std::size_t>& to_place,
                                const std::vector<fs::path>& in_the_way, const FileMap& known,
                                KeepSession& keeps, const RoomToName& room_to_name,
                                const std::optional<FolderMark>& checked, ApplyTrace* trace) {
    if (!is_folder_name(record.slot) || !last_component_is(mod_folder, record.slot) ||
        !path_starts_with(mod_folder, plutonium_root))
        return fail(make_error(std::string(kBadSlotCode), std::string(kBadSlot)));
    // Made from the Plutonium folder down, never through a link back into its own places.
    // The mod's folder is opened once, and every file goes into the folder opened.
    const FolderMark mark = checked.value_or(mark_folder(mod_folder));
    const fs::path rel = relative_below(mod_folder, plutonium_root);
    auto opened = open_folders_leading_out(plutonium_root, rel);
    if (!opened) {
        if (opened.error().link) {
            if (std::optional<AppError> refused = way_link_error(plutonium_root, rel))
                return fail(std::move(*refused));
        }
        return fail(error_from_write(std::string(kModFolderWayCode), kModFolderWayContext,
                                     opened.error().error, mod_folder));
    }
    const UniqueFd folder_fd = std::move(opened).value();
    if (!is_marked_folder(mark, mod_folder, folder_fd.get()))
        return fail(folder_changed(mod_folder));
    // Whatever is done by the folder's path is done only while it still names the folder opened.
    auto still_ours = [&] { return names_open_folder(mod_folder, folder_fd.get()); };

    // The app's own working copies an interrupted placement left.
    std::vector<WalkEntry> entries;
    walk_entries(mod_folder, entries, StartFolder::as_given);
    KeySet ours = record_keys(record);
    ours.merge(known_keys(known));
    for (const WalkEntry& entry : entries) {
        if (entry.kind == EntryKind::file && is_working_copy(mod_folder, entry.path, ours))
            (void)clear_working_leftover(entry.path);  // unless a job still writes it
    }

    // Called before each change of an entry in the mod's folder: the first one tells the caller.
    auto changing = [trace] {
        if (trace == nullptr || trace->changing) return;
        trace->changing = true;
        if (trace->before_first_change) trace->before_first_change();
    };

    ApplyCounts counts;
    const std::string foreign = why_not_part(record);
    for (const fs::path& path : in_the_way) {
        if (!path_starts_with(path, mod_folder) || !entry_exists(path)) continue;
        if (!still_ours()) return fail(folder_changed(mod_folder));
        if (is_own_unchanged(known, mod_folder, path, false)) {
            const std::string rel = text_in_folder(mod_folder, path);
            changing();
            if (auto removed = remove_file(path); !removed)
                return fail(error_from_delete(std::string(kApplyCode), fill_text(kTakeOut, {rel}),
                                              removed.error(), path));
            ++counts.removed_extras;
            if (trace != nullptr) trace->removed.push_back(rel);
            continue;
        }
        changing();
        auto kept = keep_files(keeps, path, foreign);
        if (!kept) return fail(std::move(kept).error());
    }

    const std::vector<std::size_t> order = placing_order(record, to_place);
    const std::unordered_set<std::string> keys = known_keys(known);
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t index = order[at];
        if (index >= record.files.size()) continue;
        Result<std::string> rel = check_release_path(record.slot, record.files[index].path);
        if (!rel) return fail(std::move(rel).error());
        const fs::path target = mod_folder / *rel;
        if (!still_ours()) return fail(folder_changed(mod_folder));

        std::vector<std::string> parts = split_path(*rel);
        fs::path prefix = mod_folder;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix /= parts[i];
            struct stat st {};
            if (::lstat(prefix.c_str(), &st) != 0) break;
            if (S_ISDIR(st.st_mode)) continue;
            changing();
            auto kept = keep_files(keeps, prefix, kWhyInTheWay);
            if (!kept) return fail(std::move(kept).error());
            break;
        }

        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 &&
            !(S_ISREG(st.st_mode) && is_own_unchanged(known, mod_folder, target, true))) {
            const bool was_known = keys.count(path_key(*rel)) != 0;
            changing();
            auto kept = keep_files(keeps, target, was_known ? kWhyChanged : kWhyNewPlace);
            if (!kept) return fail(std::move(kept).error());
        }

        // What stood in the way is kept above, so a link met here came in meanwhile.
        changing();
        IoStatus placed;
        MoveTrouble trouble;
        auto holder =
            open_real_folders_at(folder_fd.get(), mod_folder,
                                 parent_folder(*rel).value_or(fs::path()), LinkInTheWay::refuse);
        if (holder)
            placed = put_in_place_at(staging / *rel, holder->get(), target, &trouble);
        else
            placed = fail(std::move(holder).error());
        if (!placed && (trouble.step == MoveStep::replace || trouble.step == MoveStep::remove)) {
            // Refused by an entry of its own in a folder that takes files: the file at the place
            // (its mark, say) or the download that couldn't go once the file was in place.
            return fail(error_from_delete(std::string(kApplyCode), fill_text(kPutInPlace, {*rel}),
                                          placed.error(), trouble.entry));
        }
        if (!placed) {
            // The drive that ran out is the mod folder's, where a copy from the download needs
            // the file's room; the answer names the room the next press asks for there.
            const fs::path folder = parent_folder(target).value_or(target);
            std::optional<std::uint64_t> need;
            if (room_to_name)
                need =
                    room_to_name(std::vector<std::size_t>(
                                     order.begin() + static_cast<std::ptrdiff_t>(at), order.end()),
                                 folder);
            return fail(error_from_write(std::string(kApplyCode), fill_text(kPutInPlace, {*rel}),
                                         placed.error(), folder,
                                         need.value_or(record.files[index].size)));
        }
        ++counts.placed;
        if (trace != nullptr) trace->placed.push_back(*rel);
        kill_point(KillPoint::after_place, target);
    }
    // The folders the mod's files leave empty go; the player's stay, empty or not.
    if (still_ours()) prune_own_folders(mod_folder, mod_folder, ours, 0);
    return counts;
}

}  // namespace vantrel
