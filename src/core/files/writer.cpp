#include "core/files/writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/files/disk_calls.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fill_text.h"
#include "core/kill_points.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

constexpr std::string_view kLeadsNowhere = "{} is a link that leads nowhere";
constexpr std::string_view kLinkToOther = "{} is a link to {}, which isn't a file";

IoError last_error() {
    return IoError::from_errno(errno);
}

// The name of the path's last entry; empty for "/", "." and "..".
std::string last_name(const fs::path& path) {
    const std::vector<std::string> parts = split_path(path);
    if (parts.empty()) return {};
    const std::string& last = parts.back();
    if (last == "/" || last == "." || last == "..") return {};
    return last;
}

fs::path folder_of(const fs::path& path) {
    return parent_folder(path).value_or(fs::path("."));
}

// Removes a link that stands under the name, so that the next open makes a real file there.
// True when a link was there and is gone.
bool unlink_if_link(int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return false;
    return disk::unlinkat(dir_fd, name, 0) == 0;
}

int open_flags(OpenToWrite how) {
    switch (how) {
        case OpenToWrite::create_new:
            return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        case OpenToWrite::truncate:
            return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
        case OpenToWrite::append:
            return O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
        case OpenToWrite::lock:
            return O_WRONLY | O_CREAT | O_NOFOLLOW;
    }
    return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
}

Expected<UniqueFd, IoError> open_at(int dir_fd, const char* name, OpenToWrite how, mode_t mode,
                                    LinkAtName links = LinkAtName::replace) {
    auto opened = open_regular_file_at(dir_fd, name, open_flags(how), mode);
    // O_NOFOLLOW answers a link under the name with ELOOP: the link goes, a real file comes.
    if (!opened && opened.error().os_code == ELOOP && how != OpenToWrite::create_new &&
        links == LinkAtName::replace && unlink_if_link(dir_fd, name))
        opened = open_regular_file_at(dir_fd, name, open_flags(how), mode);
    return opened;
}

}  // namespace

std::string replacing_working_name(std::string_view name, const Replacing& how) {
    std::string working = how.hidden ? "." : "";
    working += name;
    working += how.suffix;
    return working;
}

Expected<fs::path, IoError> write_destination(const fs::path& target, LinkAtName links) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    if (links == LinkAtName::replace) return target;
    if (links == LinkAtName::refuse) return fail(IoError::from_errno(ELOOP));
    std::error_code ec;
    fs::path real = fs::canonical(target, ec);
    if (ec) {
        return fail(IoError::with_text(ec.value() == ELOOP ? ELOOP : ENOENT,
                                       fill_text(kLeadsNowhere, {path_text(target)})));
    }
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail(IoError::with_text(
            EISDIR, fill_text(kLinkToOther, {path_text(target), path_text(real)})));
    }
    return real;
}

Expected<void, IoError> replace_file(const fs::path& target, std::string_view bytes,
                                     const Replacing& how) {
    auto destination = write_destination(target, how.links);
    if (!destination) return fail(std::move(destination).error());
    const fs::path& file = *destination;
    const fs::path folder = folder_of(file);
    const fs::path working = folder / replacing_working_name(last_name(file), how);
    auto failed = [&](int err) -> Expected<void, IoError> {
        disk::unlink(working.c_str());
        return fail(IoError::from_errno(err));
    };
    if (disk::unlink(working.c_str()) != 0 && errno != ENOENT) return fail(last_error());
    auto opened = open_regular_file(working, open_flags(OpenToWrite::create_new),
                                    how.private_working ? 0600 : 0666);
    if (!opened) return fail(std::move(opened).error());
    UniqueFd fd = std::move(*opened);
    // The same open file, locked until it has its name: a look in another copy of the app
    // leaves it alone meanwhile.
    UniqueFd hold(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (hold.valid()) (void)hold_working_file(hold.get());
    if (int err = write_all(fd.get(), bytes)) return failed(err);
    // The file it replaces gives it its mode (a file the player made read-only stays so); a new
    // file keeps the mode it was made with.
    struct stat old_status {};
    if (::lstat(file.c_str(), &old_status) == 0 && S_ISREG(old_status.st_mode)) {
        const mode_t old_mode = old_status.st_mode & 07777;
        struct stat made {};
        const bool same = ::fstat(fd.get(), &made) == 0 && (made.st_mode & 07777) == old_mode;
        if (!same && disk::fchmod(fd.get(), old_mode) != 0) {
            if (how.private_working) return failed(errno);
            if (how.mode_not_kept) how.mode_not_kept(old_mode, made.st_mode & 07777);
        }
    }
    if (::fsync(fd.get()) != 0) return failed(errno);
    if (int err = fd.close_now()) return failed(err);
    if (how.before_rename) how.before_rename(working);
    if (disk::rename(working.c_str(), file.c_str()) != 0) return failed(errno);
    if (how.sync_folder) (void)sync_folder(folder);
    return {};
}

Expected<void, IoError> write_file_in_place(const fs::path& path, std::string_view text,
                                            LinkAtName links) {
    return write_file_in_place_at(AT_FDCWD, path.c_str(), text, links);
}

Expected<void, IoError> write_file_in_place_at(int dir_fd, const char* name, std::string_view text,
                                               LinkAtName links) {
    auto fd = open_at(dir_fd, name, OpenToWrite::truncate, 0666, links);
    if (!fd) return fail(std::move(fd).error());
    if (int err = write_all(fd->get(), text)) return fail(IoError::from_errno(err));
    if (int err = fd->close_now()) return fail(IoError::from_errno(err));
    return {};
}

Expected<UniqueFd, IoError> open_for_writing(const fs::path& path, OpenToWrite how, mode_t mode) {
    return open_at(AT_FDCWD, path.c_str(), how, mode);
}

Expected<void, IoError> rename_entry(const fs::path& from, const fs::path& to) {
    if (disk::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
    return {};
}

bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (disk::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: checked just before, as close as it gets.
    if (entry_exists(to)) {
        errno = EEXIST;
        return false;
    }
    return disk::rename(from.c_str(), to.c_str()) == 0;
}

Expected<void, IoError> add_second_name(const fs::path& file, const fs::path& name) {
    if (disk::link(file.c_str(), name.c_str()) != 0) return fail(last_error());
    return {};
}

Expected<void, IoError> set_file_mode(int fd, mode_t mode) {
    if (disk::fchmod(fd, mode) != 0) return fail(last_error());
    return {};
}

Expected<void, IoError> probe_write(const fs::path& folder) {
    // A folder marked so that nobody may change it (or only add to it, so that the test file
    // could never go again) is answered by its mark, and nothing is made there.
    if (std::optional<EntryMarks> marks = entry_marks(folder / ".");
        marks && (marks->immutable || marks->append_only))
        return fail(IoError::from_errno(EPERM));
    // What a job that stopped left of its own test here goes first, whatever process it named.
    for (const std::string& name :
         list_folder_sorted(folder).value_or(std::vector<std::string>{})) {
        if (working_name_kind(name) == WorkingName::write_test)
            (void)clear_working_leftover(folder / name);
    }
    const fs::path probe =
        folder / (std::string(kWriteTestPrefix) + std::to_string(static_cast<long>(::getpid())));
    auto made = open_for_writing(probe, OpenToWrite::create_new);
    if (!made && made.error().os_code == EEXIST) {
        // A test file under this process id that no job holds is a leftover (after a restart the
        // id may be this process's); a link there is taken away as a link.
        if (is_link_at(probe)) {
            (void)disk::unlink(probe.c_str());
        } else {
            (void)clear_working_leftover(probe);
        }
        made = open_for_writing(probe, OpenToWrite::create_new);
    }
    if (!made) return fail(std::move(made).error());
    // Held while it exists: a look that meets it meanwhile leaves it, one that meets it after a
    // stop clears it.
    (void)hold_working_file(made->get());
    kill_point(KillPoint::write_test_made, probe);
    // A folder whose new file can't go again can't be emptied either: that is its answer (the
    // test file left is a leftover the next look clears).
    if (disk::unlink(probe.c_str()) != 0) return fail(last_error());
    (void)made->close_now();
    return {};
}

std::optional<IoError> FolderProbes::failure(const fs::path& folder) {
    auto [at, fresh] = seen_.try_emplace(folder.native());
    if (fresh) {
        if (auto probed = probe_write(folder); !probed) at->second = probed.error();
    }
    return at->second;
}

Expected<void, IoError> probe_second_name(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const fs::path probe =
        folder / (std::string(kWriteTestPrefix) + std::to_string(static_cast<long>(::getpid())));
    if (disk::link(file.c_str(), probe.c_str()) != 0) {
        if (errno != EEXIST) return fail(last_error());
        (void)disk::unlink(probe.c_str());
        if (disk::link(file.c_str(), probe.c_str()) != 0) return fail(last_error());
    }
    // Held while the second name stands (when the file can be opened), as the write probe is.
    auto held = open_regular_file(probe, O_RDONLY | O_NOFOLLOW);
    if (held) (void)hold_working_file(held->get());
    kill_point(KillPoint::write_test_made, probe);
    if (disk::unlink(probe.c_str()) != 0) return fail(last_error());
    return {};
}

int sync_folder(const fs::path& folder) {
    UniqueFd fd(
        disk::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

}  // namespace vantrel
