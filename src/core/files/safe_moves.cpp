#include "core/files/safe_moves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>

#include "core/files/disk_calls.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/fingerprint.h"
#include "core/kill_points.h"
#include "core/name_fit.h"
#include "core/path_keys.h"
#include "core/text_rules.h"

namespace vantrel {

namespace {

constexpr std::string_view kAlreadyThere = "{} is already there";
constexpr std::string_view kNoRoom =
    "there isn't room for it ({}) on the drive that holds {} ({} free, and a move from another "
    "drive keeps {} to spare besides its size, so it needs {} more). Free some space there, then "
    "press again.";
constexpr std::string_view kShortOfRoom =
    "the drive that holds {} is full ({} free, and a move from another drive keeps {} to spare "
    "besides its size, so it needs {} more)";
constexpr std::string_view kCopyDiffers =
    "the copy of {} didn't match it, so it was left where it was";
constexpr std::string_view kUnsupported = "{} isn't a file, folder or link";
constexpr std::string_view kNoWorkingName = "no free name for a working copy";
constexpr std::string_view kNoFolderName = "no new folder name was free";
constexpr int kMaxNumbered = 999;
constexpr std::size_t kCopyChunk = 1024 * 1024;
// Far beyond any folder a player keeps; the name found there is then used as it is, and a move
// onto it fails with "already there" rather than replacing anything.
constexpr std::uint64_t kFreeNameBound = 1'000'000;

IoError last_error() {
    return IoError::from_errno(errno);
}

std::string file_name_text(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    if (parts.empty()) return {};
    const std::string& last = parts.back();
    if (last == "/" || last == "." || last == "..") return {};
    return last;
}

fs::path parent_of(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    if (parts.size() <= 1) return parts.empty() || parts[0] != "/" ? fs::path() : fs::path("/");
    return join_components(parts, parts.size() - 1);
}

// The stem and, when the name has one, the extension: split at the last dot unless that dot
// is the first character or the name is "..".
struct StemExt {
    std::string stem;
    std::optional<std::string> ext;
};

StemExt split_stem(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Notes what a failed move met on the item, unless an earlier failure was noted: the first one
// is what the answer names.
void note(MoveTrouble* trouble, MoveStep step, const fs::path& entry) {
    if (trouble == nullptr || trouble->step != MoveStep::none) return;
    trouble->step = step;
    trouble->entry = entry;
}

// The error of the last call, noted as met on `entry`.
IoStatus failed_on(MoveTrouble* trouble, MoveStep step, const fs::path& entry) {
    IoError error = last_error();
    note(trouble, step, entry);
    return fail(std::move(error));
}

IoStatus copy_content_to(const fs::path& source, UniqueFd out, const fs::path& copy,
                         MoveTrouble* trouble = nullptr);

// Copies the source's content over the (existing, empty) copy and makes it durable.
IoStatus copy_content(const fs::path& source, const fs::path& copy,
                      MoveTrouble* trouble = nullptr) {
    UniqueFd out(disk::open(copy.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!out.valid()) return fail(last_error());
    return copy_content_to(source, std::move(out), copy, trouble);
}

// The same into the copy open on `out` (named `copy`); a source that can't be read is noted.
IoStatus copy_content_to(const fs::path& source, UniqueFd out, const fs::path& copy,
                         MoveTrouble* trouble) {
    UniqueFd in(disk::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!in.valid()) return failed_on(trouble, MoveStep::read, source);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return failed_on(trouble, MoveStep::read, source);
    if (!S_ISREG(st.st_mode))
        return fail(IoError::with_text(EOPNOTSUPP, fill_text(kUnsupported, {path_text(source)})));
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    bool first = true;
    while (true) {
        ssize_t n = ::read(in.get(), buffer.get(), kCopyChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed_on(trouble, MoveStep::read, source);
        }
        if (n == 0) break;
        if (int err =
                write_all(out.get(), std::string_view(buffer.get(), static_cast<std::size_t>(n))))
            return fail(IoError::from_errno(err));
        if (first) {
            first = false;
            kill_point(KillPoint::during_copy, copy);
        }
    }
    if (::fsync(out.get()) != 0) return fail(last_error());
    if (int err = out.close_now()) return fail(IoError::from_errno(err));
    return {};
}

// The texts of figures that stand side by side: each as `size_text` writes it, or to the byte
// when it would read like another figure that differs from it.
std::vector<std::string> sizes_apart(const std::vector<std::uint64_t>& figures) {
    std::vector<std::string> texts;
    for (std::uint64_t figure : figures) texts.push_back(size_text(figure));
    std::vector<bool> exact(figures.size(), false);
    for (std::size_t i = 0; i < figures.size(); ++i) {
        for (std::size_t j = i + 1; j < figures.size(); ++j) {
            if (figures[i] != figures[j] && texts[i] == texts[j]) exact[i] = exact[j] = true;
        }
    }
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (exact[i]) texts[i] = exact_size_text(figures[i]);
    }
    return texts;
}

// The regular files at or below the path (links not followed): how many, and their bytes; and,
// with a block size, what a copy of it all takes on a drive of such blocks: each file in whole
// blocks, and a block for each folder and link (a drive may keep a short link in no block, or a
// folder in one).
struct FileBytes {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t taken = 0;
};

void add_file_bytes(const fs::path& path, FileBytes& out, std::uint64_t block = 0,
                    std::uint64_t folder = 0) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        ++out.files;
        out.bytes += static_cast<std::uint64_t>(st.st_size);
        out.taken += in_whole_blocks(static_cast<std::uint64_t>(st.st_size), block);
        return;
    }
    if (S_ISLNK(st.st_mode)) out.taken += block;
    if (!S_ISDIR(st.st_mode)) return;
    out.taken += folder;
    if (std::optional<std::vector<std::string>> names = list_folder_sorted(path)) {
        for (const std::string& name : *names) add_file_bytes(path / name, out, block, folder);
    }
}

// A working file made for a copy, with the lock that marks it as being written
// (`hold_working_file`) held until the holder goes: after its rename or its removal. `name` is
// its name in the folder that holds the target; `hold` is open for writing.
struct HeldWorkingFile {
    fs::path path;
    std::string name;
    UniqueFd hold;
};

// Makes the first free working name beside the target, in the open folder `folder_fd` when one
// is given (the target's path then only names it), else by the target's path.
Expected<HeldWorkingFile, IoError> held_working_name(const fs::path& target,
                                                     std::string_view suffix,
                                                     int folder_fd = AT_FDCWD) {
    fs::path folder = parent_of(target);
    std::string name = file_name_text(target);
    const std::size_t limit = name_limit(folder);
    for (int n = 1; n <= kMaxNumbered; ++n) {
        std::string work = working_copy_name(name, suffix, n, limit);
        fs::path path = folder / work;
        const char* at = folder_fd == AT_FDCWD ? path.c_str() : work.c_str();
        UniqueFd fd(disk::openat(folder_fd, at,
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.valid()) {
            (void)hold_working_file(fd.get());  // just made: no other job holds it
            return HeldWorkingFile{std::move(path), std::move(work), std::move(fd)};
        }
        if (errno != EEXIST) return fail(last_error());
    }
    return fail(IoError::with_text(0, std::string(kNoWorkingName)));
}

// " (N)" for the numbered names from 2 on.
std::string number_mark(std::uint64_t n) {
    return " (" + std::to_string(n) + ")";
}

// The refusal of a copy of `size` bytes into `parent` when its drive hasn't that and
// `kRoomMargin` free; none when it has (or when that can't be told).
std::optional<IoError> room_refusal(const fs::path& parent, std::uint64_t size,
                                    std::string_view where) {
    if (parent.empty()) return std::nullopt;
    std::optional<std::uint64_t> room = free_space(parent);
    const std::uint64_t need = size + kRoomMargin;
    if (!room || *room >= need) return std::nullopt;
    const std::vector<std::string> figures = sizes_apart({size, *room, kRoomMargin, need - *room});
    const std::string place = where.empty() ? path_text(parent) : std::string(where);
    return IoError::with_text(
        ENOSPC, fill_text(kNoRoom, {figures[0], place, figures[1], figures[2], figures[3]}));
}

IoStatus move_file_across(const fs::path& source, const fs::path& target, std::uint64_t size,
                          mode_t mode, std::string_view where, MoveTrouble* trouble) {
    fs::path parent = parent_of(target);
    if (std::optional<IoError> refused = room_refusal(parent, size, where))
        return fail(std::move(*refused));
    auto held = held_working_name(target, kPartSuffix);
    if (!held) return fail(std::move(held).error());
    const fs::path& work = held->path;
    IoStatus copied = copy_content(source, work, trouble);
    if (copied) copied = check_copy(source, size, work);
    if (copied)
        (void)disk::chmod(work.c_str(), mode & 07777);  // a mode it can't keep loses nothing
    if (copied && !rename_no_replace(work, target)) copied = fail(last_error());
    if (!copied) {
        disk::unlink(work.c_str());
        return copied;
    }
    (void)sync_folder(parent);
    if (disk::unlink(source.c_str()) != 0) {
        IoStatus failed = failed_on(trouble, MoveStep::remove, source);
        disk::unlink(target.c_str());  // the file stays only where it was
        return failed;
    }
    return {};
}

// Copies every entry of the folder `source`, at every depth, into the empty folder `into`: a
// folder writable while it fills and then with its own mode, a file checked by size and
// fingerprint and given its mode, a link made anew; anything else stops the copy.
IoStatus copy_folder_into(const fs::path& source, const fs::path& into, MoveTrouble* trouble) {
    std::optional<std::vector<std::string>> names = list_folder_sorted(source);
    if (!names) return failed_on(trouble, MoveStep::read, source);
    for (const std::string& name : *names) {
        const fs::path from = source / name;
        const fs::path to = into / name;
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return failed_on(trouble, MoveStep::read, from);
        if (S_ISDIR(st.st_mode)) {
            if (disk::mkdir(to.c_str(), 0700) != 0) return fail(last_error());
            if (IoStatus copied = copy_folder_into(from, to, trouble); !copied) return copied;
            (void)disk::chmod(to.c_str(),
                              st.st_mode & 07777);  // a mode it can't keep loses nothing
        } else if (S_ISREG(st.st_mode)) {
            UniqueFd out(
                disk::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!out.valid()) return fail(last_error());
            IoStatus copied = copy_content_to(from, std::move(out), to, trouble);
            if (copied) copied = check_copy(from, static_cast<std::uint64_t>(st.st_size), to);
            if (!copied) return copied;
            (void)disk::chmod(to.c_str(), st.st_mode & 07777);
        } else if (S_ISLNK(st.st_mode)) {
            std::string content(static_cast<std::size_t>(st.st_size) + 256, '\0');
            ssize_t n = ::readlink(from.c_str(), content.data(), content.size());
            if (n < 0) return failed_on(trouble, MoveStep::read, from);
            content.resize(static_cast<std::size_t>(n));
            if (disk::symlink(content.c_str(), to.c_str()) != 0) return fail(last_error());
        } else {
            return fail(IoError::with_text(EOPNOTSUPP, fill_text(kUnsupported, {path_text(from)})));
        }
    }
    return {};
}

// Deletes the sources of a folder that now stands whole elsewhere, deepest first (a link as
// the link); goes on past an entry that can't go, and gives the first error met, noted with its
// entry.
IoStatus delete_sources(const fs::path& folder, MoveTrouble* trouble) {
    IoStatus result;
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) return failed_on(trouble, MoveStep::remove, folder);
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        IoStatus gone;
        if (S_ISDIR(st.st_mode)) {
            gone = delete_sources(path, trouble);
        } else if (disk::unlink(path.c_str()) != 0) {
            gone = failed_on(trouble, MoveStep::remove, path);
        }
        if (!gone && result) result = std::move(gone);
    }
    if (disk::rmdir(folder.c_str()) != 0 && result)
        result = failed_on(trouble, MoveStep::remove, folder);
    return result;
}

// Copies the file or link `from` of a folder's whole copy back to its place `to`, where nothing
// is: a file to a working name beside it (held while it fills, as every copy's is), checked by
// size and fingerprint, given its mode and renamed into place; the copy stays.
IoStatus copy_back(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return fail(last_error());
    if (S_ISLNK(st.st_mode)) {
        std::string content(static_cast<std::size_t>(st.st_size) + 256, '\0');
        ssize_t n = ::readlink(from.c_str(), content.data(), content.size());
        if (n < 0) return fail(last_error());
        content.resize(static_cast<std::size_t>(n));
        if (disk::symlink(content.c_str(), to.c_str()) != 0) return fail(last_error());
        return {};
    }
    if (!S_ISREG(st.st_mode))
        return fail(IoError::with_text(EOPNOTSUPP, fill_text(kUnsupported, {path_text(from)})));
    auto held = held_working_name(to, kPartSuffix);
    if (!held) return fail(std::move(held).error());
    const fs::path& work = held->path;
    UniqueFd out(::fcntl(held->hold.get(), F_DUPFD_CLOEXEC, 0));
    IoStatus copied =
        out.valid() ? copy_content_to(from, std::move(out), work) : fail(last_error());
    if (copied) copied = check_copy(from, static_cast<std::uint64_t>(st.st_size), work);
    if (copied) (void)disk::chmod(work.c_str(), st.st_mode & 07777);
    if (copied && !rename_no_replace(work, to)) copied = fail(last_error());
    if (!copied) disk::unlink(work.c_str());
    return copied;
}

// Brings back to `source`, from the whole copy at `target`, every entry that a failed delete of
// the sources took away there (`copy_back`), so that the folder stands whole where it was; the
// copy itself stays whole. A folder made anew here fills while writable and then gets its own
// mode. True when every entry of the copy has its own at `source` again.
bool restore_sources(const fs::path& source, const fs::path& target) {
    struct stat copy {};
    if (::lstat(target.c_str(), &copy) != 0) return false;
    struct stat st {};
    bool made = false;
    if (::lstat(source.c_str(), &st) != 0) {
        if (errno != ENOENT || disk::mkdir(source.c_str(), 0700) != 0) return false;
        made = true;
    } else if (!S_ISDIR(st.st_mode)) {
        return false;
    }
    std::optional<std::vector<std::string>> names = list_folder_sorted(target);
    bool whole = names.has_value();
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        const fs::path from = target / name;
        const fs::path to = source / name;
        struct stat entry {};
        if (::lstat(from.c_str(), &entry) != 0) {
            whole = false;
        } else if (S_ISDIR(entry.st_mode)) {
            if (!restore_sources(to, from)) whole = false;
        } else if (!entry_exists(to) && !copy_back(from, to)) {
            whole = false;
        }
    }
    if (made) (void)disk::chmod(source.c_str(), copy.st_mode & 07777);
    return whole;
}

// Whether every entry of the folder `whole` has its own at `other`, at every depth.
bool holds_every_entry_of(const fs::path& other, const fs::path& whole) {
    std::optional<std::vector<std::string>> names = list_folder_sorted(whole);
    if (!names || !is_folder(other) || is_link_at(other)) return false;
    for (const std::string& name : *names) {
        struct stat st {};
        if (::lstat((whole / name).c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode) ? !holds_every_entry_of(other / name, whole / name)
                                : !entry_exists(other / name))
            return false;
    }
    return true;
}

// A folder moves whole or not at all: it is copied whole under a working name beside the
// target (held, as a working file is, while it fills), renamed into place, and only then are
// its sources deleted. A copy that fails goes again and leaves the folder where it was; a
// delete of the sources that fails is undone from the copy, which then goes; only a job that
// stops there leaves the whole folder at the target and what wasn't deleted where it was, so no
// file is ever in neither place.
IoStatus move_folder_across(const fs::path& source, const fs::path& target, mode_t mode,
                            std::string_view where, MoveTrouble* trouble) {
    const fs::path parent = parent_of(target);
    FileBytes held;
    add_file_bytes(source, held);
    if (held.files > 0) {
        if (std::optional<IoError> refused = room_refusal(parent, held.bytes, where))
            return fail(std::move(*refused));
    }
    const std::string name = file_name_text(target);
    const std::size_t limit = name_limit(parent);
    fs::path work;
    for (int n = 1; work.empty(); ++n) {
        if (n > kMaxNumbered) return fail(IoError::with_text(0, std::string(kNoWorkingName)));
        const fs::path candidate = parent / working_copy_name(name, kPartSuffix, n, limit);
        if (disk::mkdir(candidate.c_str(), 0700) == 0) {
            work = candidate;
        } else if (errno != EEXIST) {
            return fail(last_error());
        }
    }
    UniqueFd hold(disk::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (hold.valid()) (void)hold_working_file(hold.get());  // just made: no other job holds it
    IoStatus copied = copy_folder_into(source, work, trouble);
    if (copied) (void)disk::chmod(work.c_str(), mode & 07777);
    if (copied && !rename_no_replace(work, target)) copied = fail(last_error());
    if (!copied) {
        (void)delete_tree(work);
        return copied;
    }
    (void)sync_folder(parent);
    IoStatus deleted = delete_sources(source, trouble);
    if (deleted) return deleted;
    // A delete that failed partway is undone from the copy, so the folder stays whole in one
    // place; only when that can't be done does the copy stay whole at the target.
    const bool back_whole = restore_sources(source, target);
    if (back_whole) (void)delete_tree(target);
    if (trouble != nullptr) {
        trouble->undone = true;
        trouble->back_whole = back_whole;
        trouble->copy_whole = !back_whole || holds_every_entry_of(target, source);
        if (!back_whole) {
            std::vector<WalkEntry> left;
            walk_entries(source, left);
            for (const WalkEntry& entry : left) {
                if (entry.kind != EntryKind::other && !is_app_working_path(entry.path))
                    trouble->at_source.push_back(entry.path);
            }
        }
    }
    return deleted;
}

IoStatus move_across(const fs::path& source, const fs::path& target, std::string_view where,
                     MoveTrouble* trouble) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return failed_on(trouble, MoveStep::read, source);
    if (S_ISDIR(st.st_mode)) return move_folder_across(source, target, st.st_mode, where, trouble);
    if (S_ISREG(st.st_mode)) {
        return move_file_across(source, target, static_cast<std::uint64_t>(st.st_size), st.st_mode,
                                where, trouble);
    }
    if (S_ISLNK(st.st_mode)) {
        std::string content(static_cast<std::size_t>(st.st_size) + 256, '\0');
        ssize_t n = ::readlink(source.c_str(), content.data(), content.size());
        if (n < 0) return failed_on(trouble, MoveStep::read, source);
        content.resize(static_cast<std::size_t>(n));
        if (disk::symlink(content.c_str(), target.c_str()) != 0) return fail(last_error());
        if (disk::unlink(source.c_str()) != 0) {
            IoStatus failed = failed_on(trouble, MoveStep::remove, source);
            disk::unlink(target.c_str());  // the link stays only where it was
            return failed;
        }
        return {};
    }
    return fail(IoError::with_text(EOPNOTSUPP, fill_text(kUnsupported, {path_text(source)})));
}

}  // namespace

IoStatus move_safely(const fs::path& source, const fs::path& target, std::string_view where,
                     MoveTrouble* trouble) {
    if (entry_exists(target)) {
        return fail(IoError::with_text(EEXIST, fill_text(kAlreadyThere, {path_text(target)})));
    }
    if (rename_no_replace(source, target)) return {};
    if (errno != EXDEV) return failed_on(trouble, MoveStep::rename, source);
    return move_across(source, target, where, trouble);
}

std::uint64_t in_whole_blocks(std::uint64_t bytes, std::uint64_t block) {
    if (block == 0) return bytes;
    const std::uint64_t blocks = bytes / block + (bytes % block != 0 ? 1 : 0);
    return blocks > std::numeric_limits<std::uint64_t>::max() / block
               ? std::numeric_limits<std::uint64_t>::max()
               : blocks * block;
}

std::optional<CrossingCopy> crossing_copy(const fs::path& source, const fs::path& target,
                                          std::uint64_t block) {
    struct stat from {};
    struct stat to {};
    if (::lstat(source.c_str(), &from) != 0) return std::nullopt;
    if (::stat(nearest_folder(parent_of(target)).c_str(), &to) != 0) return std::nullopt;
    if (from.st_dev == to.st_dev) return std::nullopt;
    FileBytes held;
    add_file_bytes(source, held, block, folder_room(parent_of(target)));
    return CrossingCopy{held.bytes, held.files, held.taken};
}

std::uint64_t folder_room(const fs::path& path) {
    struct stat st {};
    if (::stat(nearest_folder(path).c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

std::optional<std::uint64_t> room_needed(const fs::path& source, const fs::path& target) {
    // Only files are copied, each once the room for it and the margin is there: a link is made
    // anew, and anything else isn't moved.
    const std::optional<CrossingCopy> copy = crossing_copy(source, target, 0);
    if (!copy || copy->files == 0) return std::nullopt;
    return copy->bytes + kRoomMargin;
}

void MovesRoom::add(const CrossingCopy& copy) {
    // The move checks its room before it copies, when what the moves before it took is gone.
    if (copy.files > 0) peak_ = std::max(peak_, taken_ + copy.bytes + kRoomMargin);
    taken_ += copy.taken;
}

std::uint64_t MovesRoom::need() const {
    return std::max(peak_, taken_);
}

std::string room_shortfall_clause(std::string_view where, std::uint64_t free, std::uint64_t need) {
    const std::uint64_t missing = need > free ? need - free : 0;
    const std::vector<std::string> figures = sizes_apart({free, kRoomMargin, missing});
    return fill_text(kShortOfRoom, {std::string(where), figures[0], figures[1], figures[2]});
}

bool is_reserved_path(const std::vector<fs::path>& reserved, const fs::path& path) {
    for (const fs::path& r : reserved) {
        if (r.native() == path.native() || same_components(r, path)) return true;
    }
    return false;
}

fs::path free_file_name(const fs::path& wanted, const std::vector<fs::path>& reserved) {
    auto is_free = [&](const fs::path& p) {
        return !entry_exists(p) && !is_reserved_path(reserved, p);
    };
    if (is_free(wanted)) return wanted;
    fs::path folder = parent_of(wanted);
    const std::string whole = file_name_text(wanted);
    StemExt parts = split_stem(whole);
    const std::size_t limit = name_limit(folder);
    fs::path candidate = wanted;
    for (std::uint64_t n = 2; n <= kFreeNameBound; ++n) {
        const std::string mark = number_mark(n);
        const std::string ext = parts.ext ? "." + *parts.ext : std::string();
        std::string name;
        if (parts.stem.size() + mark.size() + ext.size() <= limit) {
            name = parts.stem + mark + ext;
        } else if (mark.size() + ext.size() < limit) {
            name = std::string(cut_name(parts.stem, limit - mark.size() - ext.size())) + mark + ext;
        } else {  // an extension too long to keep: the whole name is cut instead
            name = std::string(cut_name(whole, limit - std::min(limit, mark.size()))) + mark;
        }
        candidate = folder / name;
        if (is_free(candidate)) break;
    }
    return candidate;
}

Expected<fs::path, IoError> free_folder_name(const fs::path& root, const fs::path& rel,
                                             std::string_view name) {
    if (auto made = make_real_folders(root, rel, LinkInTheWay::refuse); !made)
        return fail(std::move(made).error());
    const fs::path parent = rel.empty() ? root : root / rel;
    const std::size_t limit = name_limit(parent);
    for (int n = 1; n <= kMaxNumbered; ++n) {
        std::string candidate(name);
        if (n > 1) {
            const std::string mark = number_mark(static_cast<std::uint64_t>(n));
            candidate = std::string(cut_name(name, limit - std::min(limit, mark.size()))) + mark;
        }
        fs::path folder = parent / candidate;
        if (disk::mkdir(folder.c_str(), 0777) == 0) return folder;
        if (errno != EEXIST) return fail(last_error());
    }
    return fail(IoError::with_text(0, std::string(kNoFolderName)));
}

std::string working_copy_name(std::string_view name, std::string_view suffix, int number,
                              std::size_t limit) {
    std::string tail = number > 1 ? number_mark(static_cast<std::uint64_t>(number)) : std::string();
    tail += suffix;
    return fitted_name(".", name, tail, limit);
}

Expected<fs::path, IoError> working_name(const fs::path& target, std::string_view suffix) {
    auto held = held_working_name(target, suffix);
    if (!held) return fail(std::move(held).error());
    return std::move(held->path);
}

IoStatus check_copy(const fs::path& source, std::uint64_t source_size, const fs::path& copy) {
    auto differs = [&] {
        return fail(IoError::with_text(0, fill_text(kCopyDiffers, {path_text(source)})));
    };
    struct stat st {};
    if (::stat(copy.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != source_size)
        return differs();
    auto a = sha256_file(source);
    if (!a) return differs();
    auto b = sha256_file(copy);
    if (!b || *a != *b) return differs();
    return {};
}

std::optional<std::uint64_t> free_space(const fs::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.f_frsize) * static_cast<std::uint64_t>(st.f_bavail);
}

IoStatus put_in_place(const fs::path& source, const fs::path& target) {
    const fs::path parent = parent_of(target);
    if (disk::rename(source.c_str(), target.c_str()) == 0) return {};
    auto held = held_working_name(target, kNewSuffix);
    if (!held) return fail(std::move(held).error());
    const fs::path& work = held->path;
    IoStatus copied = copy_content(source, work);
    if (!copied) {
        disk::unlink(work.c_str());
        return copied;
    }
    if (disk::rename(work.c_str(), target.c_str()) != 0) {
        IoError error = last_error();
        disk::unlink(work.c_str());
        return fail(std::move(error));
    }
    (void)sync_folder(parent);
    if (disk::unlink(source.c_str()) != 0) return fail(last_error());
    return {};
}

IoStatus put_in_place_at(const fs::path& source, int folder_fd, const fs::path& target,
                         MoveTrouble* trouble) {
    const std::string name = file_name_text(target);
    if (name.empty()) return fail(IoError::from_errno(EINVAL));
    if (disk::renameat(AT_FDCWD, source.c_str(), folder_fd, name.c_str()) == 0) return {};
    auto held = held_working_name(target, kNewSuffix, folder_fd);
    if (!held) return fail(std::move(held).error());
    const std::string& work = held->name;
    UniqueFd out(::fcntl(held->hold.get(), F_DUPFD_CLOEXEC, 0));
    if (!out.valid()) {
        IoError error = last_error();
        disk::unlinkat(folder_fd, work.c_str(), 0);
        return fail(std::move(error));
    }
    IoStatus copied = copy_content_to(source, std::move(out), held->path, trouble);
    if (!copied) {
        disk::unlinkat(folder_fd, work.c_str(), 0);
        return copied;
    }
    if (disk::renameat(folder_fd, work.c_str(), folder_fd, name.c_str()) != 0) {
        IoError error = last_error();
        disk::unlinkat(folder_fd, work.c_str(), 0);
        // The copy was made beside it, so the folder takes new files: what refused the rename
        // is the entry that stands at the target (its mark, say).
        struct stat st {};
        if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            note(trouble, MoveStep::replace, target);
        return fail(std::move(error));
    }
    (void)::fsync(folder_fd);
    if (disk::unlink(source.c_str()) != 0) return failed_on(trouble, MoveStep::remove, source);
    return {};
}

}  // namespace vantrel
