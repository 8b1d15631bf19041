#include "core/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/json.h"

namespace vantrel {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string data;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::optional<std::string> bytes = read_file_bytes(path);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    return bytes;
}

Expected<std::string, IoError> read_small_file(const std::filesystem::path& path,
                                               std::uint64_t cap) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return fail(IoError::from_errno(EINVAL));
    if (static_cast<std::uint64_t>(st.st_size) > cap) return fail(IoError::from_errno(EFBIG));
    std::string data;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(IoError::from_errno(errno));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        // A file that grows while it is read still can't pass the cap.
        if (data.size() > cap) return fail(IoError::from_errno(EFBIG));
    }
    return data;
}

Expected<void, IoError> replace_file(const std::filesystem::path& target,
                                     const std::filesystem::path& working, std::string_view bytes,
                                     bool sync_folder) {
    auto failed = [&](int err) -> Expected<void, IoError> {
        ::unlink(working.c_str());
        return fail(IoError::from_errno(err));
    };
    if (::unlink(working.c_str()) != 0 && errno != ENOENT) return fail(IoError::from_errno(errno));
    UniqueFd fd(
        ::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(IoError::from_errno(errno));
    if (int err = write_all(fd.get(), bytes)) return failed(err);
    if (::fsync(fd.get()) != 0) return failed(errno);
    if (int err = fd.close_now()) return failed(err);
    if (::rename(working.c_str(), target.c_str()) != 0) return failed(errno);
    if (sync_folder) {
        std::filesystem::path folder = target.parent_path();
        if (folder.empty()) folder = ".";
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid()) ::fsync(dir.get());
    }
    return {};
}

int write_file_in_place(const std::filesystem::path& path, std::string_view text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return errno;
    if (int err = write_all(fd.get(), text)) return err;
    return fd.close_now();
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

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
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
