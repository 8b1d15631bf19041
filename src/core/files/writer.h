// The one writer: every file the app writes, in its own folder or in Plutonium's, is opened,
// written, renamed or locked here. A link under the file's own name is never written through
// unless the caller chose to follow it (`LinkAtName::follow`), and then only to a regular file.
// The folders that hold a file are taken as given: the app makes its own through real folders
// first (`make_real_folders`).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/files/file_io.h"
#include "core/result.h"

namespace vantrel {

namespace fs = std::filesystem;

// What the writer does with a symbolic link that stands under the file's own name.
enum class LinkAtName {
    // The app's own file: the link goes (what it leads to stays as it is) and a real file takes
    // its place.
    replace,
    // Fail with ELOOP, changing nothing.
    refuse,
    // A file the player shares through a link (Plutonium's settings): the change lands in the
    // regular file at the end of the chain, written aside in that file's own folder and renamed
    // there, so the link stays. A chain that ends nowhere, loops, or ends in anything but a
    // regular file is refused with a text that names the link; nothing is written.
    follow,
};

// How `replace_file` writes: the working name is "<name><suffix>", or ".<name><suffix>" when
// `hidden`, beside the file it replaces.
struct Replacing {
    std::string_view suffix = {};
    bool hidden = false;
    // Flush the folder after the rename, where losing the change would hurt the player.
    bool sync_folder = true;
    // Only the owner may read the working copy (a file that holds a secret) until it gets the
    // old file's mode; a mode it can't be given fails the replace.
    bool private_working = false;
    LinkAtName links = LinkAtName::replace;
    // Runs with the working file's path once it is whole and flushed, before the rename.
    std::function<void(const fs::path&)> before_rename = {};
    // Runs when the replaced file's mode couldn't be given to the new one, with that mode and
    // the mode the new file has instead; the replace goes on.
    std::function<void(mode_t old_mode, mode_t new_mode)> mode_not_kept = {};
};

// The working name `replace_file` uses for a file named `name`.
std::string replacing_working_name(std::string_view name, const Replacing& how);

// The file a write of `target` lands in: the target itself, or with `follow` the regular file
// at the end of its chain of links. A link is refused (ELOOP) or leads nowhere (its error names
// it) as `links` says; a missing target is written anew.
Expected<fs::path, IoError> write_destination(const fs::path& target, LinkAtName links);

// Replaces the file with `bytes`: any old working file is removed, a new one made (mode 0666
// before the umask), written whole, given the mode of the regular file it replaces, flushed to
// the disk and renamed over the file; the working file is removed again after a failure. An
// interrupted run leaves the old file or the new one.
Expected<void, IoError> replace_file(const fs::path& target, std::string_view bytes,
                                     const Replacing& how);

// Creates or truncates the app's own small file and writes the whole text in place, not through
// a temporary name. A link under its name is replaced, or refused (ELOOP); in place never
// follows one (`follow` is taken as `refuse`).
Expected<void, IoError> write_file_in_place(const fs::path& path, std::string_view text,
                                            LinkAtName links = LinkAtName::replace);
// The same relative to the open folder `dir_fd`.
Expected<void, IoError> write_file_in_place_at(int dir_fd, const char* name, std::string_view text,
                                               LinkAtName links = LinkAtName::replace);

// How `open_for_writing` opens a file for the caller to fill.
enum class OpenToWrite {
    create_new,  // a new file; anything already under the name (a link too) gives EEXIST
    truncate,    // created or emptied
    append,      // created or appended to
    lock,        // created or opened as it is, for a lock; nothing is written
};

// Opens a regular file for writing (close-on-exec, without blocking on a pipe planted there):
// a link under its name is replaced, except for `create_new`, which never opens an existing
// entry. Anything but a regular file is refused.
Expected<UniqueFd, IoError> open_for_writing(const fs::path& path, OpenToWrite how,
                                             mode_t mode = 0666);

// Renames an entry over whatever is at `to` (a link there is replaced, never followed).
Expected<void, IoError> rename_entry(const fs::path& from, const fs::path& to);
// One rename that never replaces what is already at the target (false when it didn't move,
// with errno set; EEXIST when something is at the target).
bool rename_no_replace(const fs::path& from, const fs::path& to);

// Gives the file at `file` a second name `name` (a hard link), which never replaces anything
// already there (EEXIST). A link at `file` gets the second name itself (link(2)).
Expected<void, IoError> add_second_name(const fs::path& file, const fs::path& name);

// Sets the mode of the open file.
Expected<void, IoError> set_file_mode(int fd, mode_t mode);

// Whether a file can be made in the folder, found the one sure way (the permission bits tell
// nothing for root, nor about a drive mounted read-only): the hidden, empty
// ".vantrel-write-test-{process id}" is created there, held (`hold_working_file`) while it
// exists, and removed again. The create's error when it can't be made, or the remove's when it
// can't go again. Every test file in the folder that no job holds (a stopped job's, whatever
// process id it names) is a leftover and goes first. A folder marked immutable or append-only
// (where the test file could be made but never removed) gives EPERM, and nothing is made there.
Expected<void, IoError> probe_write(const fs::path& folder);

// `probe_write` for each folder of a plan once: the answer for a folder asked again is the first.
class FolderProbes {
  public:
    // The error of making a file in the folder; none when it can be written.
    std::optional<IoError> failure(const fs::path& folder);

  private:
    std::map<std::string, std::optional<IoError>> seen_;
};

// Whether the file can be given a second name beside it and lose it again, as moving it aside
// without ever leaving its place empty does: the file gets the name
// ".vantrel-write-test-{process id}" in its folder (link(2), which the system refuses for a file
// of another user's that this one may not write), and the name is removed again. The error of
// either step; a test name this process id left there before is replaced.
Expected<void, IoError> probe_second_name(const fs::path& file);

// Flushes a folder's entries to the disk; the errno of a failure, or 0.
int sync_folder(const fs::path& folder);

}  // namespace vantrel
