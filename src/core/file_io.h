// Small file helpers every module shares: an owned descriptor and whole-file reads.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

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

// The whole content of a file (links followed), or none when it can't be opened or read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);
// The same, only when the content is valid UTF-8 text.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// A file of another program's folder or of our own, read whole: opened without blocking and
// read only when it is a regular file (links followed) of at most `cap` bytes, so a pipe, a
// device or a huge file planted there can neither block nor fill memory. A file that isn't
// regular fails with EINVAL, one over the cap with EFBIG.
Expected<std::string, IoError> read_small_file(const std::filesystem::path& path,
                                               std::uint64_t cap);

// Replaces `target` with `bytes` through the working file `working` beside it: any old working
// file is removed, a new one is made (mode 0666 before the umask), written whole, flushed to
// the disk and renamed over the target; with `sync_folder` the folder is flushed too. An
// interrupted run leaves the old file or the new one under the target's name. The working file
// is removed again after a failure.
Expected<void, IoError> replace_file(const std::filesystem::path& target,
                                     const std::filesystem::path& working, std::string_view bytes,
                                     bool sync_folder);

// Creates or truncates the file (mode 0666 before the umask) and writes the whole text in
// place, not through a temporary name; the errno of a failure, or 0.
int write_file_in_place(const std::filesystem::path& path, std::string_view text);

// Status queries that follow links; a status that can't be read answers false.
bool is_folder(const std::filesystem::path& path);
bool is_regular_file_at(const std::filesystem::path& path);
// Anything at all stands at the path, a dangling link included.
bool entry_exists(const std::filesystem::path& path);

// One rename that never replaces what is already at the target (false when it didn't move,
// with errno set; EEXIST when something is at the target).
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes all of `data` to `fd`, going on after interruptions; the errno of a failure, or 0.
int write_all(int fd, std::string_view data);

}  // namespace vantrel
