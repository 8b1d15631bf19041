/*
 * Gives tests scratch folders that are removed on destruction, guards that block changes to a
 * folder or file, and helpers to write, read and snapshot file trees. The guards
 * (UndeletableEntries, ImmutableFile) either drop write permission or set a Linux inode flag, and
 * they undo it in release(), which their destructors also call. A guard must therefore outlive
 * every test step that relies on the block. TempDir's destructor first gives the owner full rights
 * on every subfolder, so a folder whose permissions a test removed can still be deleted.
 * files_below and entries_below return maps keyed by relative path, so a tree can be compared
 * before and after a run.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vantrel::testing {

std::string letters_name(std::size_t length) {
    // The engine is seeded once per thread and is thread_local, so tests running on several
    // threads never share its state.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 25);
    std::string out;
    // Each character is one of 26 lower-case letters, so the default length of 12 gives 26^12
    // possible names.
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>('a' + pick(rng)));
    return out;
}

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& base) {
    // create_directory fails on a name that already exists, so a collision just retries with a
    // fresh name. After 100 failures, whether collisions or a base that can't be written, the
    // constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("vantreltest" + letters_name());
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("couldn't make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so a test that took permissions away still cleans up.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // is_directory follows links, so symlinks are skipped to avoid changing permissions
        // outside the tree. A folder is fixed when it is visited, before the iterator opens it on
        // the next increment, so a folder whose rights were taken away can still be entered.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // Errors are swallowed because a destructor must not throw.
    fs::remove_all(path_, ec);
}

namespace {

// Reads the current inode flags and flips only FS_IMMUTABLE_FL, keeping the others. It returns
// false if the open or either ioctl fails, for example on a file system without flags or for a
// user who may not set them.
bool set_immutable(const fs::path& folder, bool on) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool TwoDrives::apart() const {
    struct stat a {};
    struct stat b {};
    // Two folders count as apart only when both stat calls succeed and their st_dev values differ.
    return ::stat(here.path().c_str(), &a) == 0 && ::stat(there.path().c_str(), &b) == 0 &&
           a.st_dev != b.st_dev;
}

UndeletableEntries::UndeletableEntries(fs::path folder) : folder_(std::move(folder)) {
    // Root is not stopped by permission bits, so root gets the immutable flag instead. Here held_
    // is true only when that flag was actually set.
    if (::geteuid() == 0) {
        immutable_ = held_ = set_immutable(folder_, true);
    } else {
        std::error_code ec;
        // Without write permission on the folder, a user other than root can't create, remove or
        // rename its entries.
        fs::permissions(folder_,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, ec);
        held_ = !ec;
    }
}

UndeletableEntries::~UndeletableEntries() {
    release();
}

void UndeletableEntries::release() {
    if (!held_) return;
    // held_ is cleared first, so a second release or the destructor after an explicit release does
    // nothing. In the permission case only the owner's write bit is added back.
    held_ = false;
    if (immutable_) {
        set_immutable(folder_, false);
    } else {
        std::error_code ec;
        fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

std::string undeletable_clause(const fs::path& folder) {
    // This checks euid the same way the constructor does, so the message names the mechanism that
    // is actually in force.
    return ::geteuid() == 0 ? folder.string() + " is marked so that it can't be changed or deleted"
                            : "this user isn't allowed to write in " + folder.string();
}

std::string undeletable_fix() {
    return ::geteuid() == 0 ? "Take that mark off it (chattr -i, run as root), then try again."
                            : "Make that folder writable for your user, then try again.";
}

namespace {

// This works like set_immutable, but on a descriptor that is already open and for any flag bit.
bool set_file_flag(int fd, int flag, bool on) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? (flags | flag) : (flags & ~flag);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

}  // namespace

// O_NOFOLLOW makes the open fail on a symlink, leaving held_ false. O_NONBLOCK keeps the open from
// blocking on special files. Keeping the descriptor lets release unmark the file even after it has
// been renamed.
ImmutableFile::ImmutableFile(const fs::path& file, FileMark mark)
    : fd_(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)),
      flag_(mark == FileMark::immutable ? FS_IMMUTABLE_FL : FS_APPEND_FL) {
    held_ = fd_ >= 0 && set_file_flag(fd_, flag_, true);
}

ImmutableFile::~ImmutableFile() {
    // release runs before close because it needs fd_.
    release();
    if (fd_ >= 0) ::close(fd_);
}

void ImmutableFile::release() {
    if (!held_) return;
    held_ = false;
    (void)set_file_flag(fd_, flag_, false);
}

void write_file(const fs::path& path, std::string_view content) {
    // create_directories throws on failure, because no error_code is passed.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Checking the stream after the write catches both a failed open and a failed write.
    if (!out) throw std::runtime_error("couldn't write " + path.string());
}

void write_program(const fs::path& path, std::string_view content) {
    write_file(path, content);
    // The result is mode 0755.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("couldn't read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file follows links, so a link to a file is listed with its target's content.
        // An iteration error ends the walk without throwing.
        if (it->is_regular_file()) out[fs::relative(it->path(), folder).string()] = read_file(*it);
    }
    return out;
}

std::map<std::string, std::string> entries_below(const fs::path& folder,
                                                 const std::vector<fs::path>& left_out) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        // Paths are compared with fs::path equality, so a left-out entry must be spelled as folder
        // / relative, the way the iterator yields it. disable_recursion_pending keeps the walk out
        // of a left-out folder.
        if (std::find(left_out.begin(), left_out.end(), path) != left_out.end()) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string rel = path.lexically_relative(folder).string();
        // symlink_status reports the link itself, so links are recorded as links and never
        // followed.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            out[rel] = "link:" + fs::read_symlink(path).string();
        } else if (fs::is_regular_file(status)) {
            out[rel] = "file:" + read_file(path);
        } else {
            out[rel] = fs::is_directory(status) ? "folder" : "other";
        }
    }
    return out;
}

}  // namespace vantrel::testing
