#include "core/files/real_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/files/disk_calls.h"
#include "core/files/file_io.h"
#include "core/fill_text.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

// Deeper folders than this are left in place rather than risk the stack.
constexpr int kTreeDepth = 256;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

constexpr std::string_view kLinkInTheWay = "{} is a link to {}";
constexpr std::string_view kLinkToNowhere = "{} is a link to {}, which isn't there";

// A link refused on the way, the entry `name` of the open folder, named as `link` with where it
// leads, read from the folder opened whatever the path names now.
IoError link_in_the_way_at(int folder_fd, const std::string& name, const fs::path& link) {
    std::error_code ec;
    const fs::path through = fs::path("/proc/self/fd") / std::to_string(folder_fd) / name;
    fs::path place = fs::canonical(through, ec);
    if (ec) place = link_text(through).value_or(fs::path());
    return IoError::with_text(ELOOP, fill_text(kLinkInTheWay, {path_text(link), path_text(place)}));
}

// Whether anything stands where the path leads, links followed.
bool entry_exists_following(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Whether a stat error says a chain of links leads nowhere (or loops).
bool leads_nowhere(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// The judgement of `link_back_into` on the link at `link`, `depth` names below the folder
// whose real place is `home`: the refusal, or none when the way may go on through it.
std::optional<LinkOnWay> judge_link(const fs::path& link, std::size_t depth, const fs::path& home) {
    LinkOnWay found{link, depth, link_text(link).value_or(fs::path()), std::nullopt};
    std::error_code ec;
    fs::path place = fs::canonical(link, ec);
    if (ec) {
        if (leads_nowhere(ec.value())) return found;
        return std::nullopt;  // what can't be judged is left to the step that uses it
    }
    if (!path_starts_with(place, home)) return std::nullopt;
    found.place = std::move(place);
    return found;
}

// A folder opened as given (links followed): the caller's own starting place.
UniqueFd open_given(const fs::path& folder) {
    return UniqueFd(disk::open(folder.empty() ? "." : folder.c_str(), kFolderFlags));
}

// The entry `name` of the open folder, opened only when it is a real folder.
UniqueFd open_real_at(int folder_fd, const char* name) {
    return UniqueFd(disk::openat(folder_fd, name, kFolderFlags | O_NOFOLLOW));
}

// The names in the open folder, "." and ".." left out; none when it can't be listed.
std::optional<std::vector<std::string>> names_at(int folder_fd) {
    const int list_fd = ::dup(folder_fd);
    if (list_fd < 0) return std::nullopt;
    DIR* listing = ::fdopendir(list_fd);
    if (listing == nullptr) {
        ::close(list_fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

// Whether the entry `name` of the open folder is a real folder (not followed).
bool is_real_folder_at(int folder_fd, const char* name) {
    struct stat st {};
    return ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool delete_entry_at(int folder_fd, const char* name, int depth);

// Empties the open folder; false when something in it stayed.
bool delete_contents_at(int folder_fd, int depth) {
    std::optional<std::vector<std::string>> names = names_at(folder_fd);
    if (!names) return false;
    bool all_gone = true;
    for (const std::string& name : *names) {
        if (!delete_entry_at(folder_fd, name.c_str(), depth)) all_gone = false;
    }
    return all_gone;
}

// Deletes the entry `name` of the open folder as it stands: anything but a real folder is
// unlinked, a real folder emptied and removed. True when nothing is left there.
bool delete_entry_at(int folder_fd, const char* name, int depth) {
    if (!is_real_folder_at(folder_fd, name))
        return disk::unlinkat(folder_fd, name, 0) == 0 || errno == ENOENT;
    if (depth >= kTreeDepth) return false;
    UniqueFd child = open_real_at(folder_fd, name);
    const bool emptied = child.valid() && delete_contents_at(child.get(), depth + 1);
    child.close_now();
    return (disk::unlinkat(folder_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}

// Removes the empty real folders below the open folder, deepest first.
void prune_below_at(int folder_fd, int depth) {
    if (depth >= kTreeDepth) return;
    std::optional<std::vector<std::string>> names = names_at(folder_fd);
    if (!names) return;
    for (const std::string& name : *names) {
        UniqueFd child = open_real_at(folder_fd, name.c_str());
        if (!child.valid()) continue;  // a file, a link or what can't be opened stays
        prune_below_at(child.get(), depth + 1);
        child.close_now();
        (void)disk::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
    }
}

// A path's last entry, reached from the folder that holds it (opened as given): none when the
// path has no name of its own ("/", ".", "..").
struct EntryAt {
    UniqueFd parent;
    std::string name;
};

std::optional<EntryAt> entry_at(const fs::path& path) {
    const std::vector<std::string> parts = split_path(path);
    if (parts.empty()) return std::nullopt;
    const std::string& last = parts.back();
    if (last == "/" || last == "." || last == "..") return std::nullopt;
    return EntryAt{open_given(join_components(parts, parts.size() - 1)), last};
}

}  // namespace

bool delete_tree(const fs::path& path) {
    std::optional<EntryAt> entry = entry_at(path);
    if (!entry) return false;
    if (!entry->parent.valid()) return errno == ENOENT;
    return delete_entry_at(entry->parent.get(), entry->name.c_str(), 0);
}

void prune_empty_folders(const fs::path& folder, const fs::path& root) {
    if (folder.native() == root.native() || same_components(folder, root)) {
        UniqueFd fd = open_given(folder);
        if (fd.valid()) prune_below_at(fd.get(), 0);
        return;
    }
    std::optional<EntryAt> entry = entry_at(folder);
    if (!entry) return;
    // Below the root, the way down to the folder's parent runs through real folders only.
    if (path_starts_with(folder, root)) {
        const std::vector<std::string> parts = split_path(folder);
        entry->parent = open_given(root);
        for (std::size_t i = split_path(root).size(); entry->parent.valid() && i + 1 < parts.size();
             ++i)
            entry->parent = open_real_at(entry->parent.get(), parts[i].c_str());
    }
    if (!entry->parent.valid()) return;
    UniqueFd fd = open_real_at(entry->parent.get(), entry->name.c_str());
    if (!fd.valid()) return;
    prune_below_at(fd.get(), 0);
    fd.close_now();
    (void)disk::unlinkat(entry->parent.get(), entry->name.c_str(), AT_REMOVEDIR);
}

Expected<void, IoError> remove_and_prune(const fs::path& folder, std::string_view name) {
    std::optional<EntryAt> entry = entry_at(folder);
    if (!entry) return fail(IoError::from_errno(EINVAL));
    if (!entry->parent.valid()) return fail(IoError::from_errno(errno));
    UniqueFd fd = open_real_at(entry->parent.get(), entry->name.c_str());
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    (void)disk::unlinkat(fd.get(), std::string(name).c_str(), 0);
    prune_below_at(fd.get(), 0);
    fd.close_now();
    if (disk::unlinkat(entry->parent.get(), entry->name.c_str(), AT_REMOVEDIR) != 0)
        return fail(IoError::from_errno(errno));
    return {};
}

Expected<void, IoError> remove_file(const fs::path& path) {
    if (disk::unlink(path.c_str()) != 0) return fail(IoError::from_errno(errno));
    return {};
}

Expected<void, IoError> remove_empty_folder(const fs::path& path) {
    if (disk::rmdir(path.c_str()) != 0) return fail(IoError::from_errno(errno));
    return {};
}

Expected<void, IoError> remove_entry(const fs::path& path) {
    if (disk::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR && errno != EPERM) return fail(IoError::from_errno(errno));
    if (disk::rmdir(path.c_str()) == 0 || errno == ENOENT) return {};
    return fail(IoError::from_errno(errno));
}

namespace {

// Makes each missing folder on the way to `folder`, links on the way followed: 0, or the errno
// of the first that can't be made (ENOTDIR for a file in the way, EEXIST for a link that leads
// nowhere).
int make_each_folder(const fs::path& folder) {
    fs::path way;
    for (const fs::path& part : folder) {
        if (part.empty()) continue;
        way /= part;
        struct stat st {};
        if (::stat(way.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return ENOTDIR;
        }
        if (::lstat(way.c_str(), &st) == 0) return EEXIST;
        if (disk::mkdir(way.c_str(), 0777) != 0) {
            const int err = errno;
            if (err != EEXIST || !is_folder(way)) return err;
        }
    }
    return 0;
}

}  // namespace

Expected<void, IoError> make_folders(const fs::path& folder) {
    const int err = make_each_folder(folder);
    if (err != 0) {
        // A link in the folder's place, or in the place of a folder above it, that leads nowhere
        // is named, never "File exists" or "No such file or directory".
        if (std::optional<LinkOnWay> nowhere = link_to_nowhere_above(folder))
            return fail(IoError::with_text(
                ENOENT,
                fill_text(kLinkToNowhere, {path_text(nowhere->link), path_text(nowhere->target)})));
        return fail(IoError::from_errno(err));
    }
    return {};
}

Expected<void, IoError> make_real_folders(const fs::path& root, const fs::path& rel,
                                          LinkInTheWay links) {
    if (auto made = make_folders(root); !made) return made;
    UniqueFd at = open_given(root);
    if (!at.valid()) return fail(IoError::from_errno(errno));
    auto opened = open_real_folders_at(at.get(), root, rel, links);
    if (!opened) return fail(std::move(opened).error());
    return {};
}

Expected<UniqueFd, IoError> open_real_folders_at(int folder_fd, const fs::path& folder,
                                                 const fs::path& rel, LinkInTheWay links) {
    UniqueFd at(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!at.valid()) return fail(IoError::from_errno(errno));
    fs::path here = folder;
    for (const std::string& name : split_path(rel)) {
        if (name == "/" || name == "." || name == "..") return fail(IoError::from_errno(EINVAL));
        here /= name;
        if (disk::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(IoError::from_errno(errno));
        struct stat st {};
        if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(IoError::from_errno(errno));
        if (S_ISLNK(st.st_mode)) {
            if (links == LinkInTheWay::refuse)
                return fail(link_in_the_way_at(at.get(), name, here));
            if (disk::unlinkat(at.get(), name.c_str(), 0) != 0 ||
                disk::mkdirat(at.get(), name.c_str(), 0777) != 0)
                return fail(IoError::from_errno(errno));
        } else if (!S_ISDIR(st.st_mode)) {
            return fail(IoError::from_errno(ENOTDIR));
        }
        at = open_real_at(at.get(), name.c_str());
        if (!at.valid()) return fail(IoError::from_errno(errno));
    }
    return at;
}

Expected<void, IoError> make_folders_for_file(const fs::path& root, const fs::path& file_rel,
                                              LinkInTheWay links) {
    return make_real_folders(root, parent_folder(file_rel).value_or(fs::path()), links);
}

std::optional<LinkOnWay> link_back_into(const fs::path& root, const fs::path& rel) {
    const fs::path home = canonical_or_given(root);
    fs::path at = root;
    std::size_t depth = 0;
    for (const std::string& name : split_path(rel)) {
        at /= name;
        ++depth;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
        if (!S_ISLNK(st.st_mode)) continue;
        if (std::optional<LinkOnWay> refused = judge_link(at, depth, home)) return refused;
    }
    return std::nullopt;
}

Expected<void, FolderWayError> make_folders_leading_out(const fs::path& root, const fs::path& rel) {
    auto opened = open_folders_leading_out(root, rel);
    if (!opened) return fail(std::move(opened).error());
    return {};
}

Expected<UniqueFd, FolderWayError> open_folders_leading_out(const fs::path& root,
                                                            const fs::path& rel) {
    auto failed = [](int error) { return fail(FolderWayError{IoError::from_errno(error), {}}); };
    const fs::path home = canonical_or_given(root);
    UniqueFd at = open_given(root);
    if (!at.valid()) return failed(errno);
    fs::path here = root;
    std::size_t depth = 0;
    for (const std::string& name : split_path(rel)) {
        if (name == "/" || name == "." || name == "..") return failed(EINVAL);
        here /= name;
        ++depth;
        if (disk::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return failed(errno);
        struct stat st {};
        if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
        if (S_ISLNK(st.st_mode)) {
            if (std::optional<LinkOnWay> refused = judge_link(here, depth, home))
                return fail(FolderWayError{IoError::from_errno(ELOOP), std::move(refused)});
            at = UniqueFd(disk::openat(at.get(), name.c_str(), kFolderFlags));
        } else if (!S_ISDIR(st.st_mode)) {
            return failed(ENOTDIR);
        } else {
            at = open_real_at(at.get(), name.c_str());
        }
        if (!at.valid()) return failed(errno);
    }
    return at;
}

std::optional<LinkOnWay> link_to_nowhere_above(const fs::path& folder) {
    std::size_t depth = 0;
    for (std::optional<fs::path> at = folder; at && !at->empty(); at = parent_folder(*at)) {
        std::optional<fs::path> target = link_text(*at);
        if (target && !is_folder(*at) && !entry_exists_following(*at))
            return LinkOnWay{*at, depth, std::move(*target), std::nullopt};
        if (split_path(*at).size() <= 1) break;
        ++depth;
    }
    return std::nullopt;
}

FolderMark mark_folder(const fs::path& path) {
    FolderMark mark;
    struct stat st {};
    mark.link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        mark.there = true;
        mark.device = st.st_dev;
        mark.inode = st.st_ino;
    }
    return mark;
}

bool names_open_folder(const fs::path& path, int folder_fd) {
    struct stat named {};
    struct stat open {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(folder_fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool is_marked_folder(const FolderMark& mark, const fs::path& path, int folder_fd) {
    if (!mark.there) return !mark.link && !is_link_at(path) && names_open_folder(path, folder_fd);
    struct stat open {};
    return ::fstat(folder_fd, &open) == 0 && open.st_dev == mark.device &&
           open.st_ino == mark.inode;
}

void prune_empty_folders_at(int folder_fd) {
    prune_below_at(folder_fd, 0);
}

}  // namespace vantrel
