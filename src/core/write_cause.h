// The true cause of a write that failed for a reason the player can mend: a full drive (ENOSPC,
// EDQUOT), or a folder that can't be written (EROFS, EACCES, EPERM). Every message about a
// failed write names such a cause in these words instead of appending the system's text to
// advice about something else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/files/safe_moves.h"

namespace vantrel {

namespace fs = std::filesystem;

enum class WriteTrouble {
    none,           // another kind of error: its own text says what happened
    no_space,       // ENOSPC or EDQUOT
    read_only,      // EROFS
    no_permission,  // EACCES or EPERM, or an error made with the permission kind
};

// The kind of a write's error. An error with a text of its own (a refusal in the system's
// words, such as the room check of a move) is `none`: its text already says what to do.
WriteTrouble write_trouble(const IoError& error);

struct WriteCause {
    WriteTrouble trouble = WriteTrouble::none;
    // A clause without a capital or a full stop, to stand in brackets after what failed:
    // "the drive that holds {folder} is full: this needs about {need} free there and it has
    // {free}", "the drive that holds {folder} is read-only", "this user isn't allowed to write
    // in {folder}".
    std::string clause;
    // The sentence that tells the player what to do about it.
    std::string fix;
};

// The cause of a failed write in `folder` (the folder written in; it need not exist yet), with
// the bytes the job needs free there when they are known. None when the error is of another
// kind. The room free is measured now, at the nearest folder that exists. A folder that this
// user can't write in because it carries a mark (`entry_mark_cause`) is named by its mark.
std::optional<WriteCause> write_cause(const IoError& error, const fs::path& folder,
                                      std::optional<std::uint64_t> needed = std::nullopt);

// "{context} ({clause})." with the fix: a failure whose cause is named in the system's words.
AppError error_with_clause(std::string code, std::string_view context, std::string_view clause,
                           std::string fix);
// `error_from_io` for a write in `folder`: with a cause, "{context} ({clause})." and the cause's
// fix; any other error as `error_from_io` words it.
AppError error_from_write(std::string code, std::string_view context, const IoError& error,
                          const fs::path& folder,
                          std::optional<std::uint64_t> needed = std::nullopt);
AppError error_from_write(std::string code, std::string_view context, const std::error_code& error,
                          const fs::path& folder);

// Why the entry at `entry` couldn't be deleted: the drive or the folder that holds it can't be
// written, as `write_cause` words it for that folder; or, for a refusal (EPERM, EACCES) in a
// folder this user may write in, the entry's own cause: its mark (`entry_mark_cause`), the
// folder's append-only mark, or when neither carries one, "this user may not delete {entry} ({the
// system's text})" without a fix. None for
// an error of another kind.
std::optional<WriteCause> delete_cause(const IoError& error, const fs::path& entry);
// `error_from_io` for a delete of `entry`: with a cause, "{context} ({clause})." and its fix.
AppError error_from_delete(std::string code, std::string_view context, const IoError& error,
                           const fs::path& entry);
// The mark that keeps everyone, root included, from deleting or renaming the entry: "{entry} is
// marked so that it can't be changed or deleted" (immutable) or "{entry} is marked so that it can
// only be added to, never deleted" (append-only), with the fix that takes it off. None when it
// carries neither.
std::optional<WriteCause> entry_mark_cause(const fs::path& entry);
// What stands in the way of the folder `folder` (it need not exist yet): the first entry on the
// way down to it from the nearest folder that is there, when that entry is there and is neither
// a folder nor a symbolic link (a link is judged where links are). None when nothing is. A plan
// asks before its first change, where a write would meet it as ENOTDIR.
std::optional<fs::path> entry_in_folder_place(const fs::path& folder);
// The cause for such an entry: "{entry} is a file, where the app needs a folder", and the fix
// that moves it out of the way.
WriteCause file_in_folder_place_cause(const fs::path& entry);
// The same for the folder `folder`, when an entry stands in its way; none when none does.
std::optional<WriteCause> folder_place_cause(const fs::path& folder);
// The cause for a folder (or anything but a file or a link) that stands where the app keeps the
// file `file`: "{file} is a folder, where the app needs a file", and the fix; none when a file,
// a link or nothing is there.
std::optional<WriteCause> file_place_cause(const fs::path& file);
// Whether this user may make and delete entries in the folder now (its rights and marks, and
// its drive, as the system judges them).
bool folder_writable(const fs::path& folder);

// A read that this user isn't allowed to make: whether an error is one (EACCES, EPERM, or an
// error made with the permission kind), the clause, to stand in brackets after what failed, and
// what to do about a folder or a file it names.
bool read_refused(const IoError& error);
inline constexpr std::string_view kNotAllowedToRead = "this user isn't allowed to read {}";
inline constexpr std::string_view kMakeFolderReadable =
    "Make that folder readable for your user, then try again.";
inline constexpr std::string_view kMakeFileReadable =
    "Make that file readable for your user, then try again.";
// The clause for a read of `path` that failed: kNotAllowedToRead for a refused one, else the
// error's own text.
std::string read_clause(const IoError& error, const fs::path& path);
// The fix for a read of a folder (or a file) that was refused; none for any other error.
std::string read_fix(const IoError& error, bool folder = true);

// The bytes available to the user on the drive that holds the path, measured at its nearest
// folder that exists; none when unknown.
std::optional<std::uint64_t> free_space_near(const fs::path& path);
// Whether the drive that holds the path (at its nearest folder that exists) is mounted
// read-only: its free room says nothing about what can be written there.
bool on_read_only_drive(const fs::path& path);
// The full-drive cause (as `write_cause` words ENOSPC, with `need`) when the drive that holds the
// folder has less than `need` bytes free for this user now; none when it has the room, when its
// room can't be told, or when it is mounted read-only (a write there names that cause instead).
std::optional<WriteCause> room_cause(const fs::path& folder, std::uint64_t need);
// The size of the blocks the drive that holds the path (at its nearest folder that exists) gives
// a file, at least a page: what a small file the app writes there takes, at the least.
std::uint64_t block_size_near(const fs::path& path);

}  // namespace vantrel
