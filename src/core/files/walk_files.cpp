/*
 * Walks folder trees through directory descriptors: each folder below the start is opened relative
 * to its parent with O_NOFOLLOW, listed by list_at on a duplicate of that descriptor, and its
 * entries are classified without following links. walk_files and walk_entries share open_start for
 * the starting folder and recurse through files_at and entries_at, which stop at kTreeDepth; only
 * entries_at sorts each folder by entry_name_less. files_reached instead follows links by path,
 * with an explicit stack and a set of canonical paths so that each real folder is read once.
 * list_folder_sorted and folder_listing_error work on a single folder opened by path.
 */
#include "core/files/walk_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>

#include "core/files/disk_calls.h"
#include "core/files/file_io.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

// Deeper folders than this are left unlisted rather than risk the stack.
constexpr int kTreeDepth = 256;

// O_DIRECTORY makes an open of anything but a folder fail, and O_CLOEXEC keeps these descriptors
// from reaching a program started meanwhile.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Deleter for unique_ptr<DIR>: closedir also closes the descriptor that fdopendir took over.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// folder is never reported as an entry; the walks use it only to decide what to descend into.
enum class Kind { folder, file, link, other };

struct Listed {
    std::string name;
    Kind kind = Kind::other;
};

Kind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::folder;
    if (S_ISREG(mode)) return Kind::file;
    if (S_ISLNK(mode)) return Kind::link;
    return Kind::other;
}

// The open folder's entries with their own kinds (links not followed). The listing works on a
// copy of the descriptor, so the caller's stays open for the folders below.
std::vector<Listed> list_at(int folder_fd) {
    std::vector<Listed> out;
    // fdopendir takes over the descriptor it gets and closedir closes it, so listing a dup leaves
    // folder_fd open for the fstatat and openat calls that use it.
    const int list_fd = ::dup(folder_fd);
    if (list_fd < 0) return out;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(list_fd));
    if (!dir) {
        ::close(list_fd);
        return out;
    }
    // A null from readdir ends the list whether it is the end or a failure; what was read so far
    // is returned.
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        Kind kind;
        switch (entry->d_type) {
            case DT_DIR:
                kind = Kind::folder;
                break;
            case DT_REG:
                kind = Kind::file;
                break;
            case DT_LNK:
                kind = Kind::link;
                break;
            // Some file systems leave d_type unknown; fstatat with AT_SYMLINK_NOFOLLOW, relative
            // to the folder, tells the kind without following a link.
            case DT_UNKNOWN: {
                struct stat st {};
                if (::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;  // an entry that can't be looked at is skipped
                kind = kind_of_mode(st.st_mode);
                break;
            }
            // Devices, pipes and sockets end up here.
            default:
                kind = Kind::other;
        }
        out.push_back(Listed{std::string(name), kind});
    }
    return out;
}

void sort_by_name(std::vector<Listed>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return entry_name_less(a.name, b.name); });
}

// The starting folder opened for a walk: none when it is a link to be reported (`link` is then
// set) or can't be opened.
UniqueFd open_start(const fs::path& folder, StartFolder start, bool& link) {
    // Reset first so the caller can read it whichever way this returns.
    link = false;
    // lstat, then an open with O_NOFOLLOW: a link seen by lstat is reported, and one that replaces
    // the folder between the two calls makes the open fail instead of being followed.
    if (start == StartFolder::link_is_entry) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) return UniqueFd();
        if (S_ISLNK(st.st_mode)) {
            link = true;
            return UniqueFd();
        }
        return UniqueFd(disk::open(folder.c_str(), kFolderFlags | O_NOFOLLOW));
    }
    // as_given opens without O_NOFOLLOW, so a starting link is followed; an empty path means the
    // working folder.
    return UniqueFd(disk::open(folder.empty() ? "." : folder.c_str(), kFolderFlags));
}

void files_at(int folder_fd, const fs::path& folder, int depth, std::vector<fs::path>& out) {
    // The start is depth 0, so folders down to 255 levels below it are listed and deeper ones are
    // silently left out.
    if (depth >= kTreeDepth) return;
    for (const Listed& entry : list_at(folder_fd)) {
        if (entry.kind == Kind::file) {
            out.push_back(folder / entry.name);
        } else if (entry.kind == Kind::folder) {
            // UniqueFd closes each child before its next sibling is opened, so at most one
            // descriptor per level is open at a time.
            UniqueFd child(disk::openat(folder_fd, entry.name.c_str(), kFolderFlags | O_NOFOLLOW));
            if (child.valid()) files_at(child.get(), folder / entry.name, depth + 1, out);
        }
    }
}

void entries_at(int folder_fd, const fs::path& folder, int depth, std::vector<WalkEntry>& out) {
    if (depth >= kTreeDepth) return;
    std::vector<Listed> entries = list_at(folder_fd);
    sort_by_name(entries);
    for (const Listed& entry : entries) {
        fs::path path = folder / entry.name;
        switch (entry.kind) {
            case Kind::folder: {
                UniqueFd child(disk::openat(folder_fd, entry.name.c_str(), kFolderFlags | O_NOFOLLOW));
                if (child.valid()) {
                    entries_at(child.get(), path, depth + 1, out);
                } else if (errno == ELOOP) {  // became a link since it was listed
                    out.push_back(WalkEntry{std::move(path), EntryKind::link});
                }
                break;
            }
            case Kind::file:
                out.push_back(WalkEntry{std::move(path), EntryKind::file});
                break;
            case Kind::link:
                out.push_back(WalkEntry{std::move(path), EntryKind::link});
                break;
            // other also covers a DT_UNKNOWN entry whose mode is neither folder, file nor link.
            default:
                out.push_back(WalkEntry{std::move(path), EntryKind::other});
                break;
        }
    }
}

}  // namespace

void walk_files(const fs::path& folder, std::vector<fs::path>& out, StartFolder start) {
    bool link = false;
    UniqueFd fd = open_start(folder, start, link);
    if (fd.valid()) files_at(fd.get(), folder, 0, out);
}

void walk_entries(const fs::path& folder, std::vector<WalkEntry>& out, StartFolder start) {
    bool link = false;
    UniqueFd fd = open_start(folder, start, link);
    if (link) {
        out.push_back(WalkEntry{folder, EntryKind::link});
        return;
    }
    if (fd.valid()) entries_at(fd.get(), folder, 0, out);
}

std::vector<ReachedFile> files_reached(const fs::path& folder, int deepest) {
    // via is the first link on the way down, passed on to everything below it.
    struct Pending {
        fs::path path;
        std::optional<fs::path> via;
        int depth = 0;
    };
    std::vector<ReachedFile> out;
    std::optional<fs::path> start_via;
    // A starting link is itself the via of everything reached.
    if (is_link_at(folder)) start_via = folder;
    std::vector<Pending> stack = {{folder, start_via, 0}};
    std::set<std::string> read;
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        // A folder past `deepest` is dropped together with all it holds and isn't reported as an
        // entry; with deepest 0 only the start folder's own entries are given.
        if (current.depth > deepest) continue;
        // insert's second is false for a canonical path already read, so a folder reached again
        // through a link or a loop is skipped.
        if (!read.insert(canonical_or_given(current.path).native()).second) continue;
        // Reading through links is the point here: the game follows them.
        UniqueFd fd(disk::open(current.path.c_str(), kFolderFlags));
        if (!fd.valid()) continue;
        std::vector<Listed> entries = list_at(fd.get());
        sort_by_name(entries);
        std::vector<Pending> below;
        for (const Listed& entry : entries) {
            fs::path path = current.path / entry.name;
            std::optional<fs::path> via = current.via;
            // Only the first link counts: everything below a link keeps the outer link as its via.
            if (!via && entry.kind == Kind::link) via = path;
            struct stat st {};
            // stat follows the link, so a link that fails stat, including one that leads nowhere,
            // or a link to a non-folder goes to out as itself.
            const bool folder_there =
                entry.kind == Kind::folder ||
                (entry.kind == Kind::link && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            if (folder_there) {
                below.push_back(Pending{std::move(path), std::move(via), current.depth + 1});
            } else {
                out.push_back(ReachedFile{std::move(path), std::move(via)});
            }
        }
        // Walked depth first in byte order of the names.
        for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
}

std::optional<std::vector<std::string>> list_folder_sorted(const fs::path& folder) {
    // Opened by path, so a link given as `folder` is followed, unlike in the walks.
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (true) {
        // Cleared before each readdir, the usual way to tell a failure from the end, although both
        // end the list here.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;  // the end, or a failure that ends the list
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return entry_name_less(a, b); });
    return names;
}

IoError folder_listing_error(const fs::path& folder) {
    // Opens the folder again: its error is the answer when that fails, otherwise a fixed text
    // stands in for the listing failure.
    auto opened = open_real_folder(folder);
    if (!opened) return opened.error();
    return IoError::own("its entries can't be listed");
}

}  // namespace vantrel
