// The one way the app deletes, prunes and makes folders: a link is an entry, never a way. A link
// met anywhere (the entry handed in included) is removed as a link or refused, and never listed,
// emptied or written through, so nothing behind one ever changes. Built on openat/unlinkat with
// O_NOFOLLOW | O_DIRECTORY at every step below the folder the caller starts from.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/files/file_io.h"
#include "core/result.h"

namespace vantrel {

namespace fs = std::filesystem;

// Deletes the entry at `path` as it stands: a link (whatever it leads to) or a file is unlinked;
// a folder is emptied at every depth, each entry judged by its own type, and then removed. The
// folders above `path` are taken as given. True when nothing is left at `path`.
bool delete_tree(const fs::path& path);

// Removes every empty folder below `folder`, deepest first, and `folder` itself unless it is
// `root`. When `folder` lies below `root`, `root` is opened as given and every folder from
// there down to `folder` must be a real folder; otherwise `folder` itself must be one. A link
// at any depth is left as it is and never listed through. Failures are ignored.
void prune_empty_folders(const fs::path& folder, const fs::path& root);

// Deletes the file `name` in `folder`, the empty folders below it and then `folder` itself,
// which must be a real folder (a link there is left alone: ELOOP or ENOTDIR). The error of
// removing the folder (it still holds something: ENOTEMPTY).
Expected<void, IoError> remove_and_prune(const fs::path& folder, std::string_view name);

// Removes the file at `path`, or the link there as the link (unlink): a folder gives EISDIR. The
// folders above `path` are taken as given.
Expected<void, IoError> remove_file(const fs::path& path);
// Removes the folder at `path` when it is empty (rmdir): one that holds anything gives ENOTEMPTY,
// a link there ENOTDIR.
Expected<void, IoError> remove_empty_folder(const fs::path& path);
// Removes the file or link at `path`, or the folder there when it is empty; nothing there is no
// error.
Expected<void, IoError> remove_entry(const fs::path& path);

// Makes the folder and every folder above it that is missing, a link on the way followed: a
// folder the caller names as given (the app's own folder, which the player may keep anywhere
// through a link). Nothing to do when the folder is there. A link in the folder's place, or in
// the place of a folder above it, that leads nowhere is named with what it says ("{link} is a
// link to {target}, which isn't there"), and nothing is made where it leads.
Expected<void, IoError> make_folders(const fs::path& folder);

// What `make_real_folders` does with a link that stands where a folder should be.
enum class LinkInTheWay {
    refuse,   // fail with ELOOP and a text that names the link and where it leads ("{link} is a
              // link to {place}"), changing nothing there
    replace,  // remove the link (what it leads to stays) and make a real folder in its place
};

// Makes every folder of `rel` below `root` that is missing, so that the whole way from `root`
// to `root / rel` runs through real folders. `root` is taken as given (and made when missing;
// a link there that leads nowhere gives ENOENT with a text that names it); a link on the way is
// refused or replaced as `links` says; anything else that isn't a folder gives ENOTDIR.
Expected<void, IoError> make_real_folders(const fs::path& root, const fs::path& rel,
                                          LinkInTheWay links);
// The same below the open folder `folder_fd` (shown in texts as `folder`, taken as it is open,
// whatever its path names meanwhile): gives the last folder of the way, opened.
Expected<UniqueFd, IoError> open_real_folders_at(int folder_fd, const fs::path& folder,
                                                 const fs::path& rel, LinkInTheWay links);
// The same for the folders that hold the file `file_rel` below `root` (its last name left out).
Expected<void, IoError> make_folders_for_file(const fs::path& root, const fs::path& file_rel,
                                              LinkInTheWay links);

// A link on the way down from a folder to one below it.
struct LinkOnWay {
    fs::path link;                  // where it stands: the folder joined with the names down to it
    std::size_t depth = 0;          // how many names below the folder it stands (1 for the first)
    fs::path target;                // its own text
    std::optional<fs::path> place;  // its real place; none when its chain of links leads nowhere
};

// The first link on the way from `root` down to `root / rel` (every name of `rel` judged, the
// last one included; `root` itself taken as given) that leads nowhere, or whose real place is,
// or lies in, the real place of `root`. A link that leads out of `root` is passed, and the way
// goes on where it leads. None when there is no such link; a name that isn't there ends the look.
std::optional<LinkOnWay> link_back_into(const fs::path& root, const fs::path& rel);

// The folder itself, or the nearest folder above it, as a link that leads nowhere (a drive
// that isn't mounted): the link, how many names above `folder` it stands (0 for the folder
// itself), and its own text. None when there is no such link.
std::optional<LinkOnWay> link_to_nowhere_above(const fs::path& folder);

// Why `make_folders_leading_out` stopped: the error, and the link it refused (with ELOOP).
struct FolderWayError {
    IoError error;
    std::optional<LinkOnWay> link;
};

// Makes every folder of `rel` below `root` that is missing, one name at a time from `root`
// (which must be there), passing a link on the way only where `link_back_into` passes it: to a
// place out of `root`. A link that leads nowhere or back into `root` is refused before anything
// is made below it; anything else that isn't a folder gives ENOTDIR.
Expected<void, FolderWayError> make_folders_leading_out(const fs::path& root, const fs::path& rel);
// The same, giving the last folder of the way, opened: what is written there through it lands
// in the folder that was judged, whatever the path names meanwhile.
Expected<UniqueFd, FolderWayError> open_folders_leading_out(const fs::path& root,
                                                            const fs::path& rel);

// What a folder's path named at one moment: the folder it led to (links followed), and whether
// a link stood at the path itself.
struct FolderMark {
    bool there = false;  // a folder was there
    dev_t device = 0;
    ino_t inode = 0;
    bool link = false;
};
FolderMark mark_folder(const fs::path& path);
// Whether `path` (links followed) names the open folder.
bool names_open_folder(const fs::path& path, int folder_fd);
// Whether the open folder is the one `mark` names: that very folder, or, when none was there,
// a real folder made since at `path` (not a link that came in meanwhile).
bool is_marked_folder(const FolderMark& mark, const fs::path& path, int folder_fd);
// Removes every empty folder below the open folder, deepest first; links are left as they are.
void prune_empty_folders_at(int folder_fd);

}  // namespace vantrel
