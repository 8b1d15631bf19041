#include "core/real_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

// Deeper folders than this are left in place rather than risk the stack.
constexpr int kTreeDepth = 256;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A folder opened as given (links followed): the caller's own starting place.
UniqueFd open_given(const fs::path& folder) {
    return UniqueFd(::open(folder.empty() ? "." : folder.c_str(), kFolderFlags));
}

// The entry `name` of the open folder, opened only when it is a real folder.
UniqueFd open_real_at(int folder_fd, const char* name) {
    return UniqueFd(::openat(folder_fd, name, kFolderFlags | O_NOFOLLOW));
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

// Empties the open folder; false when something in it stayed.
bool delete_contents_at(int folder_fd, int depth) {
    std::optional<std::vector<std::string>> names = names_at(folder_fd);
    if (!names) return false;
    bool all_gone = true;
    for (const std::string& name : *names) {
        if (!is_real_folder_at(folder_fd, name.c_str())) {
            if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) all_gone = false;
            continue;
        }
        if (depth >= kTreeDepth) {
            all_gone = false;
            continue;
        }
        UniqueFd child = open_real_at(folder_fd, name.c_str());
        if (!child.valid() || !delete_contents_at(child.get(), depth + 1)) all_gone = false;
        child.close_now();
        if (::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            all_gone = false;
    }
    return all_gone;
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
        (void)::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
    }
}

// The last component of a path, when it is a name of its own.
std::optional<std::string> own_name(const std::vector<std::string>& parts) {
    if (parts.empty()) return std::nullopt;
    const std::string& last = parts.back();
    if (last == "/" || last == "." || last == "..") return std::nullopt;
    return last;
}

// The folder that holds the path's last entry, opened as given.
UniqueFd open_parent_given(const std::vector<std::string>& parts) {
    return open_given(join_components(parts, parts.size() - 1));
}

}  // namespace

bool delete_tree(const fs::path& path) {
    const std::vector<std::string> parts = split_path(path);
    const std::optional<std::string> name = own_name(parts);
    if (!name) return false;
    UniqueFd parent = open_parent_given(parts);
    if (!parent.valid()) return errno == ENOENT;
    struct stat st {};
    if (::fstatat(parent.get(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent.get(), name->c_str(), 0) == 0 || errno == ENOENT;
    UniqueFd folder = open_real_at(parent.get(), name->c_str());
    const bool emptied = folder.valid() && delete_contents_at(folder.get(), 0);
    folder.close_now();
    return (::unlinkat(parent.get(), name->c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) &&
           emptied;
}

void prune_empty_folders(const fs::path& folder, const fs::path& root) {
    const std::vector<std::string> parts = split_path(folder);
    const bool keep_folder = folder.native() == root.native() || same_components(folder, root);
    if (keep_folder) {
        UniqueFd fd = open_given(folder);
        if (fd.valid()) prune_below_at(fd.get(), 0);
        return;
    }
    const std::optional<std::string> name = own_name(parts);
    if (!name) return;
    // The way down to the folder's parent: from the root through real folders only, or, for a
    // folder outside the root, as given.
    UniqueFd parent;
    const std::size_t root_depth = split_path(root).size();
    if (path_starts_with(folder, root)) {
        parent = open_given(root);
        for (std::size_t i = root_depth; parent.valid() && i + 1 < parts.size(); ++i)
            parent = open_real_at(parent.get(), parts[i].c_str());
    } else {
        parent = open_parent_given(parts);
    }
    if (!parent.valid()) return;
    UniqueFd fd = open_real_at(parent.get(), name->c_str());
    if (!fd.valid()) return;
    prune_below_at(fd.get(), 0);
    fd.close_now();
    (void)::unlinkat(parent.get(), name->c_str(), AT_REMOVEDIR);
}

Expected<void, IoError> remove_and_prune(const fs::path& folder, std::string_view name) {
    const std::vector<std::string> parts = split_path(folder);
    const std::optional<std::string> own = own_name(parts);
    if (!own) return fail(IoError::from_errno(EINVAL));
    UniqueFd parent = open_parent_given(parts);
    if (!parent.valid()) return fail(IoError::from_errno(errno));
    UniqueFd fd = open_real_at(parent.get(), own->c_str());
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    (void)::unlinkat(fd.get(), std::string(name).c_str(), 0);
    prune_below_at(fd.get(), 0);
    fd.close_now();
    if (::unlinkat(parent.get(), own->c_str(), AT_REMOVEDIR) != 0)
        return fail(IoError::from_errno(errno));
    return {};
}

Expected<void, IoError> make_real_folders(const fs::path& root, const fs::path& rel,
                                          LinkInTheWay links) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(IoError::from_code(ec));
    UniqueFd at = open_given(root);
    if (!at.valid()) return fail(IoError::from_errno(errno));
    for (const std::string& name : split_path(rel)) {
        if (name == "/" || name == "." || name == "..") return fail(IoError::from_errno(EINVAL));
        if (::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(IoError::from_errno(errno));
        struct stat st {};
        if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(IoError::from_errno(errno));
        if (S_ISLNK(st.st_mode)) {
            if (links == LinkInTheWay::refuse) return fail(IoError::from_errno(ELOOP));
            if (::unlinkat(at.get(), name.c_str(), 0) != 0 ||
                ::mkdirat(at.get(), name.c_str(), 0777) != 0)
                return fail(IoError::from_errno(errno));
        } else if (!S_ISDIR(st.st_mode)) {
            return fail(IoError::from_errno(ENOTDIR));
        }
        at = open_real_at(at.get(), name.c_str());
        if (!at.valid()) return fail(IoError::from_errno(errno));
    }
    return {};
}

Expected<void, IoError> make_folders_for_file(const fs::path& root, const fs::path& file_rel,
                                              LinkInTheWay links) {
    return make_real_folders(root, parent_folder(file_rel).value_or(fs::path()), links);
}

}  // namespace vantrel
