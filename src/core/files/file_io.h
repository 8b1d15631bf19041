// Small file helpers every module shares: an owned descriptor, opening a file that must be a
// regular file, capped whole-file reads and status queries. Writing goes through
// core/files/writer.h.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/result.h"

namespace vantrel {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and gives the close's errno, 0 on success.
    int close_now() {
        if (fd_ < 0) return 0;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

  private:
    int fd_ = -1;
};

// Why a file that opened is refused: it is a pipe, a socket or a device.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// The one way the app opens a file in its own folder or in Plutonium's: `flags` (O_RDONLY, or
// for the writer O_WRONLY with O_APPEND, O_CREAT, O_TRUNC, O_NOFOLLOW...) get O_NONBLOCK and
// O_CLOEXEC, so a pipe or a device planted there can't block the open, and the opened file must
// be a regular file: a folder gives EISDIR, anything else the error kNotRegularFile. O_TRUNC is
// applied only once the file is known to be regular. Links are followed unless `flags` hold
// O_NOFOLLOW. Files are opened for writing only through core/files/writer.h.
Expected<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path, int flags,
                                              mode_t mode = 0666);
// The same, with `name` taken relative to the open folder `dir_fd`.
Expected<UniqueFd, IoError> open_regular_file_at(int dir_fd, const char* name, int flags,
                                                 mode_t mode = 0666);

// The folder at `path`, opened to work in with the *_at calls (close-on-exec). A link under the
// folder's own name is refused (ENOTDIR); the folders above it are taken as given.
Expected<UniqueFd, IoError> open_real_folder(const std::filesystem::path& path);

// `count` bytes from the system's random source (/dev/urandom); a short read gives EIO.
Expected<std::string, IoError> read_system_random(std::size_t count);

// The rest of the open file, at most `max_bytes`: a longer file gives EFBIG and nothing. Copies
// left behind while the buffer grows, and the buffer of a failed read, are wiped.
Expected<std::string, IoError> read_to_end(int fd, std::size_t max_bytes);

// A whole regular file (links followed), at most `max_bytes`.
Expected<std::string, IoError> read_regular_file(const std::filesystem::path& path,
                                                 std::size_t max_bytes);
// The same where only "readable or not" matters.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t max_bytes);
// The same, only when the content is valid UTF-8 text.
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes);

// Status queries that follow links; a status that can't be read answers false.
bool is_folder(const std::filesystem::path& path);
bool is_regular_file_at(const std::filesystem::path& path);
// Anything at all stands at the path, a dangling link included.
bool entry_exists(const std::filesystem::path& path);
// A symbolic link stands at the path (not followed).
bool is_link_at(const std::filesystem::path& path);
// The marks an entry carries (a link not followed) that keep everyone, its owner and root
// included, from deleting or renaming it: the immutable attribute (`chattr +i`: nor may it be
// changed) and the append-only one (`chattr +a`: it may only be added to).
struct EntryMarks {
    bool immutable = false;
    bool append_only = false;
};
// None when the entry can't be looked at or its drive doesn't tell.
std::optional<EntryMarks> entry_marks(const std::filesystem::path& path);
// Whether `path` (not followed when a link) still names the file open on `fd`.
bool names_open_file(int fd, const std::filesystem::path& path);
// The text of the symbolic link at the path, bytes unchanged; none when no link stands there
// (an empty text when it can't be read).
std::optional<std::filesystem::path> link_text(const std::filesystem::path& path);
// Where a link leads, for the player: its real place when its chain of links resolves, else its
// own text.
std::string shown_link_place(const std::filesystem::path& link);

// Writes all of `data` to `fd`, going on after interruptions; the errno of a failure, or 0.
int write_all(int fd, std::string_view data);

}  // namespace vantrel
