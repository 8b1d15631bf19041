// The app's working names, wherever they lie. A cross-drive copy writes its file under
// ".<name>.vantrel-part" (or a numbered or shortened form, `working_copy_name`) beside its target,
// a replacement writes ".<name>.vantrel-new" beside the file it replaces, and the write probe
// makes ".vantrel-write-test-<process id>". Such a file is never the player's: every look in a
// folder (the scans, the setup check, the set-asides, Put back, keep-first, the log bundle) asks
// here, and never counts, moves, lists or keeps one as the player's.
//
// A job that writes a working file (a write probe too) holds an exclusive flock on it from the
// moment it is made until it has its final name or is gone (`hold_working_file`), so a look can
// tell a file that a stopped job left from one that another job still writes. The process id in
// a probe's name only keeps two processes' probes apart: after a restart it may name any
// process, so it never says whether the probe's maker runs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_io.h"

namespace vantrel {

namespace fs = std::filesystem;

inline constexpr std::string_view kWorkingPartSuffix = ".vantrel-part";
inline constexpr std::string_view kWorkingNewSuffix = ".vantrel-new";
inline constexpr std::string_view kWriteTestPrefix = ".vantrel-write-test-";

enum class WorkingName {
    none,         // not a working name of the app's
    copy,         // a cross-drive copy's ".<name>.vantrel-part"
    replacement,  // a replacement's ".<name>.vantrel-new"
    write_test,   // the write probe's ".vantrel-write-test-<process id>"
};

// What kind of working name `name` (one entry's name, not a path) is.
WorkingName working_name_kind(std::string_view name);
// True for any of the app's working names.
bool is_app_working_name(std::string_view name);
// The same for the last name of a path.
bool is_app_working_path(const fs::path& path);

// The process id a write probe's name carries; none for any other name.
std::optional<pid_t> write_test_owner(std::string_view name);

// Takes the exclusive lock that marks the open working file as being written; false when
// another job holds it. The lock goes with the descriptor.
bool hold_working_file(int fd);

// Removes the working file at `path` when a stopped job left it: a regular file under a working
// name (a link, a folder or anything else under such a name is left alone) that no job holds
// (`hold_working_file`). True when it was removed.
bool clear_working_leftover(const fs::path& path);

// The same for a working file that the caller names itself, whatever its name: the working
// name of a file it replaces through `replace_file` (a record's "<name>.part"), which no look
// could tell from a player's file by its name alone. Removed when it is a regular file that no
// job holds; true when it was removed.
bool clear_own_working_file(const fs::path& path);

// Why the working file at `path` couldn't be cleared now: the open's error (a file this user
// can't read), or EBUSY while a job holds it. None when `clear_working_leftover` would clear it
// (as far as its folder can be written).
std::optional<IoError> leftover_in_the_way(const fs::path& path);

// Deletes the real folder at `path`, whatever it holds, when it has a working name and no job
// holds it: what a stopped copy of a whole folder left. A link there is left alone. True when
// it is gone.
bool clear_working_folder(const fs::path& path);

// `clear_working_leftover` for every entry directly in `folder` that has a working name; the
// names removed. A folder that can't be listed gives nothing.
std::vector<std::string> clear_working_leftovers(const fs::path& folder);

// The same for every file at any depth below `folder`, and every real folder under a working
// name there that no job holds goes whole (`clear_working_folder`: a copy of a folder that never
// arrived); a link there, `folder` itself included, is an entry, never a way (`walk_entries`).
// The paths removed.
std::vector<fs::path> clear_working_leftovers_below(const fs::path& folder);

}  // namespace vantrel
