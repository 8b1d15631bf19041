/*
 * Shares the opening, capped reading and status helpers, with every call here that can change the
 * disk routed through the disk:: wrappers so a test's change hook sees it. Reads go from
 * read_text_file through read_regular_file to open_regular_file_at and keep_if_regular, then
 * read_to_end, whose growing buffer is wiped as it is replaced or abandoned. Further queries use
 * lstat or statx without following a link, compare inodes, read link text and resolve where a link
 * leads.
 */
#include "core/files/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/files/disk_calls.h"
#include "core/json.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

// The first read's room: the file's own size, so a file read whole is read without regrowing.
constexpr std::size_t kFirstRoomUnknown = 65536;

// Checks what was opened; only a regular file stays open (O_TRUNC applied after the check).
Expected<UniqueFd, IoError> keep_if_regular(UniqueFd fd, bool truncate) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
    if (S_ISDIR(st.st_mode)) return fail(IoError::from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(IoError::own(std::string(kNotRegularFile)));
    // disk::ftruncate asks the change hook first, so a test can fail the deferred truncation after
    // the open itself went through.
    if (truncate && st.st_size != 0 && disk::ftruncate(fd.get(), 0) != 0)
        return fail(IoError::from_errno(errno));
    return fd;
}

// Moves the first `used` bytes into a buffer of `room` bytes and wipes the old one.
void grow_wiping(std::string& data, std::size_t used, std::size_t room) {
    std::string bigger(room, '\0');
    std::memcpy(bigger.data(), data.data(), used);
    explicit_bzero(data.data(), data.size());
    data.swap(bigger);
}

}  // namespace

Expected<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path, int flags,
                                              mode_t mode) {
    return open_regular_file_at(AT_FDCWD, path.c_str(), flags, mode);
}

Expected<UniqueFd, IoError> open_regular_file_at(int dir_fd, const char* name, int flags,
                                                 mode_t mode) {
    const bool truncate = (flags & O_TRUNC) != 0;
    // With write access this open counts as a create at the change point; a read-only open passes
    // unasked, since O_TRUNC is removed before disk::openat sees the flags.
    UniqueFd fd(disk::openat(dir_fd, name, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    return keep_if_regular(std::move(fd), truncate);
}

Expected<UniqueFd, IoError> open_real_folder(const std::filesystem::path& path) {
    // Read-only, so the change point never asks about it.
    UniqueFd fd(disk::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    return fd;
}

Expected<std::string, IoError> read_system_random(std::size_t count) {
    UniqueFd fd(disk::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    // A count of 0 returns an empty string without reading.
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(IoError::from_errno(errno));
        // The random source ending before `count` bytes is reported as EIO.
        if (n == 0) return fail(IoError::from_errno(EIO));
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

Expected<std::string, IoError> read_to_end(int fd, std::size_t max_bytes) {
    max_bytes = std::min(max_bytes, std::numeric_limits<std::size_t>::max() - 1);
    std::size_t room = kFirstRoomUnknown;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size >= 0) {
        if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
            return fail(IoError::from_errno(EFBIG));
        room = static_cast<std::size_t>(st.st_size);
    }
    // One byte more than the cap (or the size) shows a file that is longer than it should be.
    room = std::min(room, max_bytes) + 1;
    std::string data(room, '\0');
    std::size_t used = 0;
    while (true) {
        // Example: a 100-byte file with max_bytes 1000 gets room 101; if it grew to 150 after
        // fstat, the full 101 bytes lead here and the buffer becomes min(131072, 1001) = 1001.
        if (used == data.size()) {
            if (used > max_bytes) break;
            std::size_t next = std::max(data.size(), kFirstRoomUnknown) * 2;
            grow_wiping(data, used, std::min(next, max_bytes + 1));
        }
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            // The partial content is zeroed before the error returns; errno was saved first.
            explicit_bzero(data.data(), data.size());
            return fail(IoError::from_errno(err));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > max_bytes) {
        explicit_bzero(data.data(), data.size());
        return fail(IoError::from_errno(EFBIG));
    }
    data.resize(used);  // shrinking keeps the buffer: nothing is copied
    return data;
}

Expected<std::string, IoError> read_regular_file(const std::filesystem::path& path,
                                                 std::size_t max_bytes) {
    auto fd = open_regular_file(path, O_RDONLY);
    if (!fd) return fail(std::move(fd).error());
    return read_to_end(fd->get(), max_bytes);
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
    auto bytes = read_regular_file(path, max_bytes);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

std::optional<std::string> read_text_file(const std::filesystem::path& path,
                                          std::size_t max_bytes) {
    std::optional<std::string> bytes = read_file_bytes(path, max_bytes);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    return bytes;
}

bool is_folder(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file_at(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool entry_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_link_at(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<EntryMarks> entry_marks(const std::filesystem::path& path) {
    struct statx st {};
    // AT_SYMLINK_NOFOLLOW looks at a link itself and AT_NO_AUTOMOUNT keeps the query from mounting
    // anything; no fields are requested, since only the attribute bits are used.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &st) != 0)
        return std::nullopt;
    constexpr std::uint64_t kMarks = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    // A file system that reports neither bit in the attribute mask gives none instead of two false
    // marks.
    if ((st.stx_attributes_mask & kMarks) == 0) return std::nullopt;
    return EntryMarks{(st.stx_attributes & STATX_ATTR_IMMUTABLE) != 0,
                      (st.stx_attributes & STATX_ATTR_APPEND) != 0};
}

bool names_open_file(int fd, const std::filesystem::path& path) {
    struct stat open {};
    struct stat named {};
    // Device and inode together identify a file; with lstat a link at `path` is compared as the
    // link itself, not its target.
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::optional<std::filesystem::path> link_text(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    // readlink writes no terminating zero, so the length it returns trims the string.
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::filesystem::path();
    target.resize(static_cast<std::size_t>(length));
    return std::filesystem::path(std::move(target));
}

std::string shown_link_place(const std::filesystem::path& link) {
    std::error_code ec;
    // canonical resolves every link on the way; a dangling or looping chain falls back to the
    // link's text, and a path that isn't a link ends as the text of an empty path.
    const std::filesystem::path real = std::filesystem::canonical(link, ec);
    if (!ec) return path_text(real);
    return path_text(link_text(link).value_or(std::filesystem::path()));
}

int write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // Each chunk asks the change hook, so a test may fail a write partway; the hook's errno
        // comes back as the result.
        ssize_t n = disk::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // a file that takes nothing more would keep this busy for good
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace vantrel
