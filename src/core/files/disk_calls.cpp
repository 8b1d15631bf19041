/*
 * Wraps each system call that changes the disk so it first asks the test hook held in g_hook,
 * which set_file_change_hook stores and each wrapper loads anew. With no hook every wrapper calls
 * straight through, and the path handed to the hook is built by a lambda only when a hook is set,
 * so no /proc lookups happen otherwise. A refusal returns -1 with errno set to the hook's answer
 * and skips the system call.
 */
#include "core/files/disk_calls.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "core/files/change_points.h"

namespace vantrel {

namespace {

// Atomic so a test may set or clear the hook while other threads make changes.
std::atomic<FileChangeHook> g_hook{nullptr};

// What the descriptor names, as the system shows it (only asked while a hook is set).
std::filesystem::path fd_path(int fd) {
    if (fd == AT_FDCWD) return std::filesystem::path(".");
    std::error_code ec;
    // The /proc/self/fd entry is a link to the descriptor's path; when it can't be read, that
    // /proc path itself is shown.
    std::filesystem::path shown =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::filesystem::path("/proc/self/fd/" + std::to_string(fd)) : shown;
}

std::filesystem::path at_path(int dir_fd, const char* name) {
    // An absolute name ignores dir_fd, as the *at calls do; a null name becomes an empty path.
    if (name != nullptr && name[0] == '/') return name;
    if (dir_fd == AT_FDCWD) return name == nullptr ? "" : name;
    return fd_path(dir_fd) / (name == nullptr ? "" : name);
}

// 0 when the change may go on, else the errno it fails with (set in errno too).
template <typename PathOf>
int refused(FileChange change, PathOf&& path_of) {
    // Loaded once, so a hook cleared meanwhile is never called as null.
    FileChangeHook hook = g_hook.load();
    if (hook == nullptr) return 0;
    int err = hook(change, path_of());
    if (err != 0) errno = err;
    return err;
}

bool open_changes(int flags) {
    // Creating, truncating or any write access makes the open a change: O_RDONLY|O_TRUNC and
    // O_RDWR count, plain O_RDONLY does not.
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

std::string_view file_change_word(FileChange change) {
    switch (change) {
        case FileChange::create:
            return "create";
        case FileChange::write:
            return "write";
        case FileChange::rename:
            return "rename";
        case FileChange::link:
            return "link";
        case FileChange::remove:
            return "remove";
        case FileChange::make_folder:
            return "make_folder";
        case FileChange::mode:
            return "mode";
        case FileChange::truncate:
            return "truncate";
    }
    // Reached only by a value outside the enumerators.
    return "change";
}

void set_file_change_hook(FileChangeHook hook) {
    g_hook.store(hook);
}

namespace disk {

int open(const char* path, int flags, mode_t mode) {
    if (open_changes(flags) &&
        refused(FileChange::create, [&] { return std::filesystem::path(path); }))
        return -1;
    return ::open(path, flags, mode);
}

int openat(int dir_fd, const char* name, int flags, mode_t mode) {
    if (open_changes(flags) && refused(FileChange::create, [&] { return at_path(dir_fd, name); }))
        return -1;
    return ::openat(dir_fd, name, flags, mode);
}

ssize_t write(int fd, const void* data, std::size_t size) {
    // The fstat runs only while a hook is set; a failed fstat or a write to a non-regular file
    // goes ahead unasked.
    if (g_hook.load() != nullptr) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            refused(FileChange::write, [&] { return fd_path(fd); }))
            return -1;
    }
    return ::write(fd, data, size);
}

int ftruncate(int fd, off_t length) {
    if (refused(FileChange::truncate, [&] { return fd_path(fd); })) return -1;
    return ::ftruncate(fd, length);
}

int unlink(const char* path) {
    if (refused(FileChange::remove, [&] { return std::filesystem::path(path); })) return -1;
    return ::unlink(path);
}

int unlinkat(int dir_fd, const char* name, int flags) {
    if (refused(FileChange::remove, [&] { return at_path(dir_fd, name); })) return -1;
    return ::unlinkat(dir_fd, name, flags);
}

int rmdir(const char* path) {
    if (refused(FileChange::remove, [&] { return std::filesystem::path(path); })) return -1;
    return ::rmdir(path);
}

int mkdir(const char* path, mode_t mode) {
    if (refused(FileChange::make_folder, [&] { return std::filesystem::path(path); })) return -1;
    return ::mkdir(path, mode);
}

int mkdirat(int dir_fd, const char* name, mode_t mode) {
    if (refused(FileChange::make_folder, [&] { return at_path(dir_fd, name); })) return -1;
    return ::mkdirat(dir_fd, name, mode);
}

int rename(const char* from, const char* to) {
    // The hook sees only the source path; renameat and renameat2 below do the same.
    if (refused(FileChange::rename, [&] { return std::filesystem::path(from); })) return -1;
    return ::rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    if (refused(FileChange::rename, [&] { return at_path(from_dir, from); })) return -1;
    return ::renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    if (refused(FileChange::rename, [&] { return at_path(from_dir, from); })) return -1;
    return ::renameat2(from_dir, from, to_dir, to, flags);
}

int link(const char* file, const char* name) {
    // The hook sees the new name, not the existing file or, for symlink, the link's text.
    if (refused(FileChange::link, [&] { return std::filesystem::path(name); })) return -1;
    return ::link(file, name);
}

int symlink(const char* text, const char* name) {
    if (refused(FileChange::link, [&] { return std::filesystem::path(name); })) return -1;
    return ::symlink(text, name);
}

int chmod(const char* path, mode_t mode) {
    if (refused(FileChange::mode, [&] { return std::filesystem::path(path); })) return -1;
    return ::chmod(path, mode);
}

int fchmod(int fd, mode_t mode) {
    if (refused(FileChange::mode, [&] { return fd_path(fd); })) return -1;
    return ::fchmod(fd, mode);
}

}  // namespace disk

}  // namespace vantrel
