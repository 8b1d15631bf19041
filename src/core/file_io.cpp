/*
 * Opens files that must be regular, reads them whole under a byte cap, writes or replaces them,
 * and answers status and rename queries. Reads run from read_text_file through read_file_bytes and
 * read_regular_file to open_regular_file_at, which opens with O_NONBLOCK and O_CLOEXEC and passes
 * the descriptor to keep_if_regular; read_to_end then fills a buffer that grows through
 * grow_wiping. An in-place write uses the same opener, so truncation comes only after the
 * regular-file check, while replace_file writes a separate working file, flushes it and renames it
 * over the target.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/json.h"

namespace vantrel {

namespace {

// The first read's room: the file's own size, so a file read whole is read without regrowing.
constexpr std::size_t kFirstRoomUnknown = 65536;

// Checks what was opened; only a regular file stays open (O_TRUNC applied after the check).
Expected<UniqueFd, IoError> keep_if_regular(UniqueFd fd, bool truncate) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
    // A folder is reported as EISDIR and any other non-regular kind (pipe, socket, device) with
    // the kNotRegularFile text; the descriptor closes as `fd` leaves scope.
    if (S_ISDIR(st.st_mode)) return fail(IoError::from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(IoError::own(std::string(kNotRegularFile)));
    if (truncate && st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0)
        return fail(IoError::from_errno(errno));
    return fd;
}

// Moves the first `used` bytes into a buffer of `room` bytes and wipes the old one.
void grow_wiping(std::string& data, std::size_t used, std::size_t room) {
    std::string bigger(room, '\0');
    // Only the filled prefix is copied, and the old buffer is zeroed whole before the swap, so the
    // bytes read so far are not left in the memory freed with `bigger`.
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
    // O_TRUNC is held back so only a file already checked as regular is ever emptied, and
    // O_NONBLOCK keeps the open of a pipe from blocking.
    UniqueFd fd(::openat(dir_fd, name, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    return keep_if_regular(std::move(fd), truncate);
}

Expected<std::string, IoError> read_to_end(int fd, std::size_t max_bytes) {
    // Keeps max_bytes + 1 below from wrapping to zero.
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
        if (used == data.size()) {
            // Example with max_bytes 10 and a stream of 20 bytes whose size reads as 0: room is 1,
            // the first byte fills it, the buffer grows to min(131072, 11) = 11, the next read
            // fills it, and used 11 > 10 ends the loop into EFBIG.
            if (used > max_bytes) break;
            // Growth doubles from at least 65536 but never passes max_bytes + 1; a file that grew
            // after fstat lands here too.
            std::size_t next = std::max(data.size(), kFirstRoomUnknown) * 2;
            grow_wiping(data, used, std::min(next, max_bytes + 1));
        }
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            // errno is saved first so the reported error is the read's; the partial content is
            // zeroed before the failure returns.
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

Expected<void, IoError> write_file_in_place(const std::filesystem::path& path,
                                            std::string_view text) {
    return write_file_in_place_at(AT_FDCWD, path.c_str(), text);
}

Expected<void, IoError> write_file_in_place_at(int dir_fd, const char* name, std::string_view text,
                                               int extra_flags) {
    // Routed through open_regular_file_at, so the file is opened without blocking, checked to be
    // regular and only then truncated; extra_flags such as O_NOFOLLOW pass straight through.
    auto fd = open_regular_file_at(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | extra_flags);
    if (!fd) return fail(std::move(fd).error());
    if (int err = write_all(fd->get(), text)) return fail(IoError::from_errno(err));
    // The close is checked because a write error can surface only there; by then the file may be
    // truncated and partly written.
    if (int err = fd->close_now()) return fail(IoError::from_errno(err));
    return {};
}

Expected<void, IoError> replace_file(const std::filesystem::path& target,
                                     const std::filesystem::path& working, std::string_view bytes,
                                     bool sync_folder, bool private_working) {
    // Each failure after the working file exists comes here and removes it; `err` is taken
    // beforehand, so the unlink cannot change the reported error.
    auto failed = [&](int err) -> Expected<void, IoError> {
        ::unlink(working.c_str());
        return fail(IoError::from_errno(err));
    };
    if (::unlink(working.c_str()) != 0 && errno != ENOENT) return fail(IoError::from_errno(errno));
    // O_EXCL with O_NOFOLLOW makes the open fail rather than reuse or follow anything that appears
    // under the working name after the unlink.
    UniqueFd fd(::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       private_working ? 0600 : 0666));
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    if (int err = write_all(fd.get(), bytes)) return failed(err);
    struct stat old_status {};
    // A private working file starts at 0600 and, once written, takes the target's permission bits
    // (07777) so the replacement keeps the old mode; with no target it stays 0600.
    if (private_working && ::stat(target.c_str(), &old_status) == 0 &&
        ::fchmod(fd.get(), old_status.st_mode & 07777) != 0) {
        return failed(errno);
    }
    // The data is flushed before the rename so the target's name never points at content not yet
    // on disk.
    if (::fsync(fd.get()) != 0) return failed(errno);
    if (int err = fd.close_now()) return failed(err);
    if (::rename(working.c_str(), target.c_str()) != 0) return failed(errno);
    if (sync_folder) {
        // A target with no folder part, such as "a.json", syncs the current folder; failure to
        // open or sync the folder is not reported.
        std::filesystem::path folder = target.parent_path();
        if (folder.empty()) folder = ".";
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid()) ::fsync(dir.get());
    }
    return {};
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

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL and ENOSYS, the answers where RENAME_NOREPLACE isn't supported, reach the
    // fallback; EEXIST and other errors return with errno as set.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: checked just before, as close as it gets.
    if (entry_exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

int write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace vantrel
