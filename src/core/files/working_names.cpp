/*
 * Recognises the app's working names and clears what stopped jobs left under them.
 * working_name_kind tries the write-probe form first, then the part and new suffixes. The clearing
 * functions act only on a file or folder whose exclusive non-blocking flock they can take, since
 * the job writing one holds that lock, and they check the descriptor against the path before
 * removing. The sweeps below a folder descend only into real folders, found through lstat or
 * walk_entries.
 */
#include "core/files/working_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

// ".<something><suffix>", with something not empty.
bool hidden_with_suffix(std::string_view name, std::string_view suffix) {
    // The size test needs at least one character between the dot and the suffix: ".vantrel-part"
    // (13 characters, not more than 1 + 13) fails, while ".a.vantrel-part" (15) passes.
    return name.size() > 1 + suffix.size() && name.front() == '.' && name.ends_with(suffix);
}

// The path's last name; none for "/", "." and "..".
std::optional<std::string> last_name_of(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    // A path ending in "." or ".." names no entry of its own, so it has no name to judge.
    if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::nullopt;
    return std::move(parts.back());
}

}  // namespace

std::optional<pid_t> write_test_owner(std::string_view name) {
    if (!name.starts_with(kWriteTestPrefix)) return std::nullopt;
    const std::string_view digits = name.substr(kWriteTestPrefix.size());
    // No more than 9 digits and no leading zero, so the value stays below 10^9, fits a pid_t, and
    // each id has one spelling: a name ending "-0042" or "-" is rejected, one ending "-4242" gives
    // 4242.
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') return std::nullopt;
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return static_cast<pid_t>(value);
}

WorkingName working_name_kind(std::string_view name) {
    // Tried first, so a probe name is never taken for a suffix form;
    // ".vantrel-write-test-12.vantrel-part" fails here on its '.' and counts as a copy.
    if (write_test_owner(name)) return WorkingName::write_test;
    if (hidden_with_suffix(name, kWorkingPartSuffix)) return WorkingName::copy;
    if (hidden_with_suffix(name, kWorkingNewSuffix)) return WorkingName::replacement;
    return WorkingName::none;
}

bool is_app_working_name(std::string_view name) {
    return working_name_kind(name) != WorkingName::none;
}

bool is_app_working_path(const fs::path& path) {
    const std::optional<std::string> name = last_name_of(path);
    return name && is_app_working_name(*name);
}

bool hold_working_file(int fd) {
    // LOCK_NB fails at once rather than waiting; another open of the same file conflicts with the
    // lock, even in this process.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool clear_working_leftover(const fs::path& path) {
    const std::optional<std::string> name = last_name_of(path);
    if (!name) return false;
    if (working_name_kind(*name) == WorkingName::none) return false;
    return clear_own_working_file(path);
}

bool clear_own_working_file(const fs::path& path) {
    // The lock, not the process id in a write probe's name, tells whether its maker still runs:
    // after a restart that id may belong to any process, while a lock goes with its holder.
    auto fd = open_regular_file(path, O_RDONLY | O_NOFOLLOW);
    // A file that can't be opened without following a link, or whose lock another job holds,
    // stays.
    if (!fd || !hold_working_file(fd->get())) return false;
    // After the lock is won, the file is removed only when names_open_file accepts this descriptor
    // for the path.
    if (!names_open_file(fd->get(), path)) return false;
    return remove_file(path).ok();
}

std::optional<IoError> leftover_in_the_way(const fs::path& path) {
    auto fd = open_regular_file(path, O_RDONLY | O_NOFOLLOW);
    // A missing file is nothing in the way; any other open failure is returned as it is.
    if (!fd && fd.error().os_code == ENOENT) return std::nullopt;  // gone already
    if (!fd) return fd.error();
    // The lock taken here goes again when fd closes on return, so this only looks.
    if (!hold_working_file(fd->get())) return IoError::from_errno(EBUSY);
    return std::nullopt;
}

bool clear_working_folder(const fs::path& path) {
    const std::optional<std::string> name = last_name_of(path);
    if (!name || working_name_kind(*name) == WorkingName::none) return false;
    // The folder's own descriptor takes the same flock that a job writing it holds.
    auto fd = open_real_folder(path);
    if (!fd || !hold_working_file(fd->get())) return false;
    if (!names_open_folder(path, fd->get())) return false;
    return delete_tree(path);
}

std::vector<std::string> clear_working_leftovers(const fs::path& folder) {
    std::vector<std::string> removed;
    const auto names = list_folder_sorted(folder);
    if (!names) return removed;
    for (const std::string& name : *names) {
        // Only names with a working kind are tried; clear_working_leftover checks the kind again
        // itself.
        if (!is_app_working_name(name)) continue;
        if (clear_working_leftover(folder / name)) removed.push_back(name);
    }
    return removed;
}

namespace {

// Every real folder under a working name below `folder` (never through a link) that no job
// holds goes whole: a copy of a folder that never arrived.
void clear_working_folders_below(const fs::path& folder, int depth,
                                 std::vector<fs::path>& removed) {
    constexpr int kDeepest = 64;
    // Folders more than 64 levels below the start are left unsearched.
    if (depth > kDeepest) return;
    const auto names = list_folder_sorted(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat st {};
        // lstat, so a link to a folder is skipped rather than followed, along with files and
        // entries that can't be looked at.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // A folder under a working name is tried for clearing and never searched; any other folder
        // is searched for such folders further down.
        if (!is_app_working_name(name)) {
            clear_working_folders_below(path, depth + 1, removed);
        } else if (clear_working_folder(path)) {
            removed.push_back(path);
        }
    }
}

}  // namespace

std::vector<fs::path> clear_working_leftovers_below(const fs::path& folder) {
    std::vector<fs::path> removed;
    struct stat st {};
    // Folders go first so that the file walk after it no longer lists what they held; a start that
    // is a link or no folder skips this step.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        clear_working_folders_below(folder, 0, removed);
    std::vector<WalkEntry> entries;
    // With the default start, a starting link comes back as a single link entry, which the kind
    // check below skips.
    walk_entries(folder, entries);
    for (const WalkEntry& entry : entries) {
        if (entry.kind != EntryKind::file || !is_app_working_path(entry.path)) continue;
        if (clear_working_leftover(entry.path)) removed.push_back(entry.path);
    }
    return removed;
}

}  // namespace vantrel
