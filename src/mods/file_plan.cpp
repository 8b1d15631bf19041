/*
 * Collects what an install record and a release say about a mod folder's files into one
 * key-indexed FileMap. From it, the code decides which entries on disk move into "Your files" and
 * why. installed_files_by_key reads the record, release_files_by_key adds a release's sizes and
 * fingerprints to the same map, and known_keys joins all three tables. is_own_unchanged is the
 * test each of the three planners uses to leave a file where it is. plan_files weighs the folder
 * against one release, plan_from_file_map against the map alone, and plan_from_install_record
 * lists what neither the record nor the given releases account for.
 */
#include "mods/file_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files/file_io.h"
#include "core/files/walk_files.h"
#include "core/fill_text.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/release_format.h"
#include "mods/folder_scan.h"
#include "mods/install_record.h"

namespace vantrel {

namespace {

constexpr std::string_view kModJson = "mod.json";

// Both must match exactly, so a file rewritten at the same size still differs by its time in
// nanoseconds.
bool same_size_and_time(const SizeTime& recorded, const struct stat& st) {
    return recorded.size == static_cast<std::uint64_t>(st.st_size) && recorded.time == mtime_ns(st);
}

// Stable, so moves with the same path keep the order they were added in and sit next to each other
// for the duplicate removal in plan_files.
void sort_moves(std::vector<PlannedMove>& moves) {
    std::stable_sort(moves.begin(), moves.end(),
                     [](const PlannedMove& a, const PlannedMove& b) { return a.path < b.path; });
}

}  // namespace

std::string why_not_part(const Record& record) {
    return fill_text(kWhyNotPart, {record.name, record.version});
}

FileMap installed_files_by_key(const fs::path& app_home, std::string_view mod_id,
                               const fs::path& mod_folder) {
    FileMap map;
    std::optional<Seen> seen = read_install_record(app_home, mod_id);
    // An empty map when there is no record, the record names no folder, or it names a folder other
    // than this one, so a record left from a folder elsewhere never vouches for these files.
    if (!seen || seen->slot.empty() || seen->slot != slot_text(mod_folder)) return map;
    // A record that owns the folder gives size-and-time entries plus the fingerprints of files it
    // was still placing; an older record's files go to legacy, which is_own_unchanged weighs only
    // when asked to.
    if (seen->owns) {
        for (const SeenFile& f : seen->files) map.owned[f.path] = SizeTime{f.size, f.mtime_ns};
        for (const PlacingFile& f : seen->placing)
            map.sums[f.path].push_back(SizeSum{f.size, f.sha256});
    } else {
        for (const SeenFile& f : seen->files) map.legacy[f.path] = SizeTime{f.size, f.mtime_ns};
    }
    return map;
}

// The map is taken by value and returned with the release's entries added; a file whose path fails
// the release path rule is left out instead of failing the whole map.
FileMap release_files_by_key(FileMap map, const Record& record) {
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        if (!rel) continue;
        map.sums[path_key(*rel)].push_back(SizeSum{file.size, file.sha256});
    }
    return map;
}

// Every key of any of the three tables, used as the names whose places and working copies count as
// the app's.
std::unordered_set<std::string> known_keys(const FileMap& map) {
    std::unordered_set<std::string> keys;
    for (const auto& [key, value] : map.owned) keys.insert(key);
    for (const auto& [key, value] : map.sums) keys.insert(key);
    for (const auto& [key, value] : map.legacy) keys.insert(key);
    return keys;
}

bool is_own_unchanged(const FileMap& map, const fs::path& mod_folder, const fs::path& path,
                      bool count_legacy) {
    struct stat st {};
    // lstat, so a link is never taken for the file it points to; anything but a regular file is
    // not the app's own.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::string key = key_in_folder(mod_folder, path);
    if (auto owned = map.owned.find(key); owned != map.owned.end()) {
        if (same_size_and_time(owned->second, st)) return true;
    }
    if (count_legacy) {
        if (auto legacy = map.legacy.find(key); legacy != map.legacy.end()) {
            if (same_size_and_time(legacy->second, st)) return true;
        }
    }
    // With no size-and-time match, a recorded fingerprint is the last way to prove the file
    // unchanged.
    auto sums = map.sums.find(key);
    if (sums == map.sums.end()) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    bool any = std::any_of(sums->second.begin(), sums->second.end(),
                           [&](const SizeSum& s) { return s.size == size; });
    // The whole file is read for its fingerprint only when some recorded size matches; then size
    // and fingerprint must come from the same entry.
    if (!any) return false;
    auto sum = sha256_file(path);
    // A file whose fingerprint can't be read can't be proved unchanged.
    if (!sum) return false;
    return std::any_of(sums->second.begin(), sums->second.end(),
                       [&](const SizeSum& s) { return s.size == size && s.sha256 == *sum; });
}

FilePlan plan_files(const fs::path& mod_folder, const Record& record, const FileMap& map,
                    bool full) {
    FilePlan plan;
    // A missing folder plans nothing and stays sure.
    if (!is_folder(mod_folder)) return plan;
    const std::string foreign = why_not_part(record);
    // The map's keys go to the scan so that working copies of recorded files are dropped as the
    // app's own.
    const FolderScan scan = scan_folder(mod_folder, record, known_keys(map));
    for (const WalkEntry& entry : scan.others) {
        // An entry outside the release stays only if it is an unchanged file of a current record;
        // legacy entries don't count here.
        if (entry.kind == EntryKind::file && is_own_unchanged(map, mod_folder, entry.path, false))
            continue;
        plan.moves.push_back(PlannedMove{text_in_folder(mod_folder, entry.path), foreign});
    }
    const std::unordered_set<std::string> keys = known_keys(map);
    // A place the map already knew means the file there changed; a place new to it means the new
    // version puts its own file where one of the player's stood.
    auto reason = [&](const std::string& key) {
        return std::string(keys.count(key) != 0 ? kWhyChanged : kWhyNewPlace);
    };
    // With no recorded size or time and no full check asked for, a right size is taken as enough
    // and the plan is marked unsure instead of reading the file.
    const bool by_size = !full && map.owned.empty() && map.legacy.empty();
    for (const ScanMatch& match : scan.matched) {
        const std::string key = key_in_folder(mod_folder, match.path);
        const std::string text = text_in_folder(mod_folder, match.path);
        // A folder or other non-file at a release file's place is in the way.
        if (match.kind != EntryKind::file) {
            plan.moves.push_back(PlannedMove{text, reason(key)});
            continue;
        }
        if (is_own_unchanged(map, mod_folder, match.path, true)) continue;
        struct stat st {};
        // stat follows links here; an entry that can't be looked at is left out of the plan.
        if (::stat(match.path.c_str(), &st) != 0) continue;
        const FileEntry& file = record.files[match.index];
        // Example: a release size of 100 and 100 on disk go on to by_size or the fingerprint; 99
        // on disk goes straight to a move.
        if (static_cast<std::uint64_t>(st.st_size) == file.size) {
            if (by_size) {
                plan.sure = false;
                continue;
            }
            auto sum = sha256_file(match.path);
            if (sum && *sum == file.sha256) continue;
        }
        plan.moves.push_back(PlannedMove{text, reason(key)});
    }
    // Any folder standing at a release file's place moves, found by lstat whatever the scan
    // listed; a move added twice this way is dropped below.
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        if (!rel) continue;
        struct stat st {};
        if (::lstat((mod_folder / *rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            plan.moves.push_back(PlannedMove{*rel, reason(path_key(*rel))});
    }
    sort_moves(plan.moves);
    // Drops moves equal in both path and reason; the same path with two different reasons keeps
    // both.
    plan.moves.erase(std::unique(plan.moves.begin(), plan.moves.end(),
                                 [](const PlannedMove& a, const PlannedMove& b) {
                                     return a.path == b.path && a.why == b.why;
                                 }),
                     plan.moves.end());
    return plan;
}

FilePlan plan_from_file_map(const fs::path& mod_folder, const FileMap& map, bool full) {
    FilePlan plan;
    std::vector<WalkEntry> entries;
    walk_entries(mod_folder, entries, StartFolder::as_given);
    // As in plan_files, with nothing recorded by size and time and no full check, a file whose
    // size matches any recorded fingerprint is kept unread and the plan is marked unsure.
    const bool by_size = !full && map.owned.empty() && map.legacy.empty();
    const KeySet listed = known_keys(map);
    for (const WalkEntry& entry : entries) {
        // Only files can stay; every other entry the walk lists moves with the removal reason.
        if (entry.kind == EntryKind::file) {
            if (is_working_copy(mod_folder, entry.path, listed)) continue;
            if (by_size) {
                auto sums = map.sums.find(key_in_folder(mod_folder, entry.path));
                struct stat st {};
                if (sums != map.sums.end() && ::lstat(entry.path.c_str(), &st) == 0 &&
                    S_ISREG(st.st_mode) &&
                    std::any_of(sums->second.begin(), sums->second.end(), [&](const SizeSum& s) {
                        return s.size == static_cast<std::uint64_t>(st.st_size);
                    })) {
                    plan.sure = false;
                    continue;
                }
            }
            // Legacy size-and-time entries count here, unlike for the entries plan_files finds
            // outside the release.
            if (is_own_unchanged(map, mod_folder, entry.path, true)) continue;
        }
        plan.moves.push_back(
            PlannedMove{text_in_folder(mod_folder, entry.path), std::string(kWhyRemoved)});
    }
    sort_moves(plan.moves);
    return plan;
}

std::optional<std::vector<std::string>> plan_from_install_record(
    const fs::path& app_home, std::string_view mod_id, const fs::path& mod_folder,
    const std::vector<Record>& records) {
    std::vector<std::string> out;
    // A missing folder gives an empty list, not nullopt.
    if (!is_folder(mod_folder)) return out;
    const FileMap map = installed_files_by_key(app_home, mod_id, mod_folder);
    // nullopt when nothing vouches for any file: no owned entries, no fingerprints and no release
    // records; legacy entries alone don't count.
    if (map.owned.empty() && map.sums.empty() && records.empty()) return std::nullopt;
    std::unordered_set<std::string> keys = known_keys(map);
    // The releases' keys join the record's, so a file at any release file's place is left alone
    // whatever it holds.
    for (const Record& record : records) keys.merge(record_keys(record));
    std::unordered_set<std::string> dev;
    for (const fs::path& p : find_dev_scripts(mod_folder)) dev.insert(p.native());
    std::vector<WalkEntry> entries;
    walk_entries(mod_folder, entries, StartFolder::as_given);
    for (const WalkEntry& entry : entries) {
        // Developer scripts and the game's logs are never listed.
        if (dev.count(entry.path.native()) != 0 || is_log_file(entry.path)) continue;
        if (entry.kind == EntryKind::file) {
            if (is_working_copy(mod_folder, entry.path, keys)) continue;
            if (keys.count(key_in_folder(mod_folder, entry.path)) != 0) continue;
            if (is_own_unchanged(map, mod_folder, entry.path, false)) continue;
        }
        out.push_back(text_in_folder(mod_folder, entry.path));
    }
    // Sorted as plain strings.
    std::sort(out.begin(), out.end());
    return out;
}

bool is_mod_json(const Record& record, std::size_t index) {
    // An index out of range, or a path failing the release path rule, is never mod.json.
    if (index >= record.files.size()) return false;
    Result<std::string> rel = check_release_path(record.slot, record.files[index].path);
    if (!rel) return false;
    // Equal as text, or equal component by component.
    return *rel == kModJson || same_components(*rel, fs::path(kModJson));
}

}  // namespace vantrel
