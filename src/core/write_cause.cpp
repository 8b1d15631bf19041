/*
 * Turns a failed write, delete or read into a bracketed clause naming a cause the player can act
 * on, plus a sentence saying what to do. write_trouble sorts an IoError into a kind. write_cause
 * and delete_cause build the WriteCause, looking at the nearest folder that exists for its free
 * room, read-only mount and immutable or append-only marks. error_from_write and error_from_delete
 * wrap the cause into an AppError, or fall back to error_from_io when there is none. The remaining
 * helpers find a file or folder standing where the app needs the other kind.
 */
#include "core/write_cause.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "core/files/file_io.h"
#include "core/files/safe_moves.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/text_rules.h"

namespace vantrel {

namespace {

// Each {} is filled in order by fill_text.
constexpr std::string_view kFull = "the drive that holds {} is full";
constexpr std::string_view kFullFree = "the drive that holds {} is full ({} free)";
constexpr std::string_view kFullNeed =
    "the drive that holds {} is full: this needs about {} free there";
constexpr std::string_view kFullNeedFree =
    "the drive that holds {} is full: this needs about {} free there and it has {}";
constexpr std::string_view kReadOnly = "the drive that holds {} is read-only";
constexpr std::string_view kNoPermission = "this user isn't allowed to write in {}";

constexpr std::string_view kMarkedFixed = "{} is marked so that it can't be changed or deleted";
constexpr std::string_view kMarkedAddOnly =
    "{} is marked so that it can only be added to, never deleted";
constexpr std::string_view kDeleteRefused = "this user may not delete {} ({})";

constexpr std::string_view kFileInFolderPlace = "{} is a file, where the app needs a folder";
constexpr std::string_view kFileInFolderPlaceFix = "Move or rename that file, then try again.";
constexpr std::string_view kFolderInFilePlace = "{} is a folder, where the app needs a file";
constexpr std::string_view kFolderInFilePlaceFix = "Move or rename that folder, then try again.";

constexpr std::string_view kMarkedFixedFix =
    "Take that mark off it (chattr -i, run as root), then try again.";
constexpr std::string_view kMarkedAddOnlyFix =
    "Take that mark off it (chattr -a, run as root), then try again.";
constexpr std::string_view kFullFix = "Free some space on that drive, then try again.";
constexpr std::string_view kReadOnlyFix =
    "Make that drive writable again (it is mounted read-only), then try again.";
constexpr std::string_view kNoPermissionFix =
    "Make that folder writable for your user, then try again.";

// Picks the fullest text the known numbers allow. With 5 GB needed and 2 GB free, it names both.
// When only the need is known, or the room is at least the need, only the need is named. With room
// alone it gives the room, and with neither just the drive.
std::string full_clause(const std::string& folder, std::optional<std::uint64_t> needed) {
    const std::optional<std::uint64_t> room = free_space_near(fs::path(folder));
    if (needed && room && *room < *needed) {
        auto [need_text, room_text] = size_texts_apart(*needed, *room);
        return fill_text(kFullNeedFree, {folder, std::move(need_text), std::move(room_text)});
    }
    if (needed) return fill_text(kFullNeed, {folder, size_text(*needed)});
    if (room) return fill_text(kFullFree, {folder, size_text(*room)});
    return fill_text(kFull, {folder});
}

}  // namespace

WriteTrouble write_trouble(const IoError& error) {
    // The permission flag wins even over an error that carries its own message; any other error
    // with a message is left to that message.
    if (error.permission) return WriteTrouble::no_permission;
    if (!error.message.empty()) return WriteTrouble::none;
    switch (error.os_code) {
        case ENOSPC:
        case EDQUOT:
            return WriteTrouble::no_space;
        case EROFS:
            return WriteTrouble::read_only;
        case EACCES:
        case EPERM:
            return WriteTrouble::no_permission;
        default:
            return WriteTrouble::none;
    }
}

std::optional<WriteCause> write_cause(const IoError& error, const fs::path& folder,
                                      std::optional<std::uint64_t> needed) {
    const WriteTrouble trouble = write_trouble(error);
    switch (trouble) {
        case WriteTrouble::none:
            return std::nullopt;
        case WriteTrouble::no_space:
            return WriteCause{trouble, full_clause(path_text(folder), needed),
                              std::string(kFullFix)};
        case WriteTrouble::read_only:
            return WriteCause{trouble, fill_text(kReadOnly, {path_text(folder)}),
                              std::string(kReadOnlyFix)};
        case WriteTrouble::no_permission: {
            // The folder that stopped the write: the nearest one there, when the folder written
            // in is yet to be made. A mark on it stops everyone, root included: that is named.
            const fs::path stopped = nearest_there(folder);
            // A mark on the folder stops root as well, so it is named before the plain permission
            // clause.
            if (std::optional<WriteCause> marked = entry_mark_cause(stopped)) return marked;
            return WriteCause{trouble, fill_text(kNoPermission, {path_text(stopped)}),
                              std::string(kNoPermissionFix)};
        }
    }
    // Reached only for a value outside the listed kinds.
    return std::nullopt;
}

// For example, context "Saving failed" with a full-drive clause gives "Saving failed (the drive
// that holds … is full)." together with the fix.
AppError error_with_clause(std::string code, std::string_view context, std::string_view clause,
                           std::string fix) {
    std::string message(context);
    message += " (";
    message += clause;
    message += ").";
    AppError out = make_error(std::move(code), std::move(message));
    out.fix = std::move(fix);
    return out;
}

AppError error_from_write(std::string code, std::string_view context, const IoError& error,
                          const fs::path& folder, std::optional<std::uint64_t> needed) {
    std::optional<WriteCause> cause = write_cause(error, folder, needed);
    if (!cause) return error_from_io(std::move(code), context, error);
    return error_with_clause(std::move(code), context, cause->clause, std::move(cause->fix));
}

// Goes through IoError::from_code, with no needed size.
AppError error_from_write(std::string code, std::string_view context, const std::error_code& error,
                          const fs::path& folder) {
    return error_from_write(std::move(code), context, IoError::from_code(error), folder);
}

bool read_refused(const IoError& error) {
    // Unlike write_trouble, an error's own message doesn't exempt it here.
    return error.permission || error.os_code == EACCES || error.os_code == EPERM;
}

std::string read_clause(const IoError& error, const fs::path& path) {
    return read_refused(error) ? fill_text(kNotAllowedToRead, {path_text(path)}) : error.text();
}

std::string read_fix(const IoError& error, bool folder) {
    if (!read_refused(error)) return {};
    return std::string(folder ? kMakeFolderReadable : kMakeFileReadable);
}

std::optional<WriteCause> entry_mark_cause(const fs::path& entry) {
    // When the marks can't be read, there is no cause. Immutable is checked first, so an entry
    // carrying both marks is named immutable.
    const std::optional<EntryMarks> marks = entry_marks(entry);
    if (!marks) return std::nullopt;
    if (marks->immutable) {
        return WriteCause{WriteTrouble::no_permission, fill_text(kMarkedFixed, {path_text(entry)}),
                          std::string(kMarkedFixedFix)};
    }
    if (marks->append_only) {
        return WriteCause{WriteTrouble::no_permission,
                          fill_text(kMarkedAddOnly, {path_text(entry)}),
                          std::string(kMarkedAddOnlyFix)};
    }
    return std::nullopt;
}

std::optional<fs::path> entry_in_folder_place(const fs::path& folder) {
    const std::vector<std::string> parts = split_path(folder);
    // `there` counts the components of nearest_folder's result, and `next` is one component
    // deeper. For /a/b/c with nearest_folder giving /a, `next` is /a/b.
    const std::size_t there = split_path(nearest_folder(folder)).size();
    // The folder itself is already there as a folder, so nothing is in its way.
    if (there >= parts.size()) return std::nullopt;
    const fs::path next = join_components(parts, there + 1);
    struct stat st {};
    // An entry that is gone, a folder or a link is not reported.
    if (::lstat(next.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        return std::nullopt;
    return next;
}

WriteCause file_in_folder_place_cause(const fs::path& entry) {
    return WriteCause{WriteTrouble::none, fill_text(kFileInFolderPlace, {path_text(entry)}),
                      std::string(kFileInFolderPlaceFix)};
}

std::optional<WriteCause> folder_place_cause(const fs::path& folder) {
    std::optional<fs::path> entry = entry_in_folder_place(folder);
    if (!entry) return std::nullopt;
    return file_in_folder_place_cause(*entry);
}

std::optional<WriteCause> file_place_cause(const fs::path& file) {
    struct stat st {};
    // lstat keeps a link from being followed. Anything that is neither a regular file nor a link,
    // such as a folder or a socket, gets the folder clause.
    if (::lstat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return std::nullopt;
    return WriteCause{WriteTrouble::none, fill_text(kFolderInFilePlace, {path_text(file)}),
                      std::string(kFolderInFilePlaceFix)};
}

bool folder_writable(const fs::path& folder) {
    // AT_EACCESS judges with the effective ids. Write and search rights are both needed to make or
    // delete entries in a folder.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<WriteCause> delete_cause(const IoError& error, const fs::path& entry) {
    const std::vector<std::string> parts = split_path(entry);
    // The parent is found by components; a single-component entry such as "save.dat" gets ".".
    const fs::path folder =
        parts.size() > 1 ? join_components(parts, parts.size() - 1) : fs::path(".");
    const WriteTrouble trouble = write_trouble(error);
    // Any error other than a refusal, or a refusal where the folder itself can't be written, is
    // worded as write_cause words it for the folder.
    if (trouble != WriteTrouble::no_permission || !folder_writable(folder))
        return write_cause(error, folder);
    // The folder lets this user delete in it: the refusal is the entry's own, or the mark of a
    // folder that may only be added to.
    if (std::optional<WriteCause> marked = entry_mark_cause(entry)) return marked;
    if (std::optional<WriteCause> marked = entry_mark_cause(folder)) return marked;
    // The fix is left empty.
    return WriteCause{trouble, fill_text(kDeleteRefused, {path_text(entry), error.text()}), {}};
}

AppError error_from_delete(std::string code, std::string_view context, const IoError& error,
                           const fs::path& entry) {
    std::optional<WriteCause> cause = delete_cause(error, entry);
    if (!cause) return error_from_io(std::move(code), context, error);
    return error_with_clause(std::move(code), context, cause->clause, std::move(cause->fix));
}

std::optional<std::uint64_t> free_space_near(const fs::path& path) {
    return free_space(nearest_there(path));
}

bool on_read_only_drive(const fs::path& path) {
    struct statvfs st {};
    // A failed statvfs counts as not read-only.
    return ::statvfs(nearest_there(path).c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

std::optional<WriteCause> room_cause(const fs::path& folder, std::uint64_t need) {
    const std::optional<std::uint64_t> free = free_space_near(folder);
    // With 1000 bytes needed and 400 free, this gives the full-drive cause naming 1000. A
    // read-only drive gives none, so that its own cause is reported when the write fails.
    if (!free || *free >= need || on_read_only_drive(folder)) return std::nullopt;
    return write_cause(IoError::from_errno(ENOSPC), folder, need);
}

std::uint64_t block_size_near(const fs::path& path) {
    constexpr std::uint64_t kPage = 4096;
    struct statvfs st {};
    if (::statvfs(nearest_there(path).c_str(), &st) != 0) return kPage;
    // The larger of the two block sizes, at least kPage: 512 and 4096 give 4096, and 65536 gives
    // 65536. A failed statvfs gives kPage.
    const std::uint64_t block = std::max<std::uint64_t>(st.f_frsize, st.f_bsize);
    return block == 0 ? kPage : std::max(block, kPage);
}

}  // namespace vantrel
