// Moving files that aren't the app's own without ever losing them, and the free names, working
// names and clean-ups around such moves. Used by "Your files", the guard's stores and the
// custom scripts set aside, and by applying a release (`put_in_place`).
//
// Errors are IoErrors whose os_code is the kind: EEXIST (already there), EXDEV, ENOSPC (no
// room), EOPNOTSUPP or ENOSYS (an unsupported kind of entry), 0 (other) or the system's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files/working_names.h"

namespace vantrel {

namespace fs = std::filesystem;

// What a cross-drive copy needs free beyond the file itself.
inline constexpr std::uint64_t kRoomMargin = 67'108'864;
inline constexpr std::string_view kPartSuffix = kWorkingPartSuffix;
inline constexpr std::string_view kNewSuffix = kWorkingNewSuffix;

using IoStatus = Expected<void, IoError>;

// What a failed move met on the item itself, and where the item stands after it.
enum class MoveStep {
    none,     // nothing of the item's own: the target's side (its folder, its drive) failed
    read,     // `entry` couldn't be read for its copy
    rename,   // `entry` couldn't be renamed (a move within one drive)
    remove,   // `entry` couldn't be deleted once its copy stood whole at the target
    replace,  // `entry`, standing at the target, couldn't be replaced by the new file
};

struct MoveTrouble {
    MoveStep step = MoveStep::none;
    fs::path entry;  // the source, or the entry in a folder that `step` concerns
    // A folder copied whole across drives whose sources couldn't all be deleted is put back
    // whole from its copy, which then goes. When the folder was put back (`undone`):
    bool undone = false;
    bool back_whole = false;  // the folder stands whole at the source again
    bool copy_whole = false;  // the copy stands whole at the target still (it couldn't go, or
                              // the folder couldn't be put back)
    // When it isn't back whole: the files and links of it still at the source, sorted.
    std::vector<fs::path> at_source;
};

// Moves a file, folder or link to a target where nothing is. On one drive a rename that never
// replaces anything; across drives a file is copied to a hidden working name beside the target,
// checked by size and fingerprint, renamed into place, and only then is the source deleted (and
// the copy deleted again when the source can't be): a failed move never leaves the file in two
// places or in none. A folder moves whole or not at all: it is copied whole under a working
// name beside the target, renamed into place, and only then are its sources deleted; a delete
// that fails there is undone from the copy (every entry already deleted is copied back under a
// working name beside its place), and the copy goes once the folder is whole again. When that
// fails too, the copy stays whole at the target and what wasn't deleted stays at the source.
// Files and folders keep their modes. A file or folder copied across drives needs its bytes and
// `kRoomMargin` free there; the refusal names the drive by `where` ("Your files"), or by the
// path of the target's folder when `where` is empty. `trouble`, when given, gets what the
// failure met on the item and where the item stands.
IoStatus move_safely(const fs::path& source, const fs::path& target, std::string_view where = {},
                     MoveTrouble* trouble = nullptr);

// The free room that moving `source` to `target` asks for on the target's drive, by the rule the
// move keeps: none within one drive (a rename needs no room), across drives the bytes of every
// file it holds and `kRoomMargin`. None too when the source can't be looked at. The target need
// not exist: its drive is that of its nearest folder that does.
std::optional<std::uint64_t> room_needed(const fs::path& source, const fs::path& target);

// The bytes rounded up to whole blocks (of 0 bytes: the bytes as they are); at most the largest
// figure.
std::uint64_t in_whole_blocks(std::uint64_t bytes, std::uint64_t block);

// What moving `source` to `target` copies onto the target's drive, where that is another drive.
struct CrossingCopy {
    std::uint64_t bytes = 0;  // the bytes of the files it holds
    std::uint64_t files = 0;  // how many: with any, the move keeps kRoomMargin to spare
    // What the copy takes there: each file in whole blocks of the size given, a block for each
    // link, and for each folder what a folder takes on that drive (`folder_room`).
    std::uint64_t taken = 0;
};
// None within one drive, or when the source can't be looked at (as `room_needed`).
std::optional<CrossingCopy> crossing_copy(const fs::path& source, const fs::path& target,
                                          std::uint64_t block);
// What a new, small folder takes of the drive that holds `path` (its nearest folder that is
// there), as that folder shows it: a block on most drives, nothing on one that keeps folders in
// memory alone.
std::uint64_t folder_room(const fs::path& path);

// The room a run of moves onto one drive asks for there, the moves added in the order they are
// made: each move from another drive is let in only while the drive keeps its bytes and
// kRoomMargin besides what the moves before it took, so the run needs the most of those, and at
// least what all of them take.
class MovesRoom {
  public:
    void add(const CrossingCopy& copy);
    std::uint64_t need() const;
    bool copies() const { return peak_ > 0; }

  private:
    std::uint64_t peak_ = 0;
    std::uint64_t taken_ = 0;
};

// Why the drive that holds `where` has no room for a move, as a clause to stand in brackets:
// "the drive that holds {where} is full ({free} free, and a move from another drive keeps
// {margin} to spare besides its size, so it needs {missing} more)". `need` is what the move
// asks for (`room_needed`), above `free`; figures that would read alike are written to the byte.
std::string room_shortfall_clause(std::string_view where, std::uint64_t free, std::uint64_t need);

// The wanted path when nothing is there and it isn't reserved, else "stem (N).ext" beside it
// with the smallest free N from 2, the stem cut (never inside a character) where the numbered
// name would be too long for the folder. Touches nothing.
fs::path free_file_name(const fs::path& wanted, const std::vector<fs::path>& reserved);
// True when the path equals one of the list, byte for byte or component by component.
bool is_reserved_path(const std::vector<fs::path>& reserved, const fs::path& path);

// Makes the folder `rel` below `root` through real folders (a link on the way is refused: the
// app's stores are written only through real folders) and in it a new folder named `name`, or
// "name (N)" for the first free N from 2 to 999 (the name cut to fit); gives the folder made.
Expected<fs::path, IoError> free_folder_name(const fs::path& root, const fs::path& rel,
                                             std::string_view name);

// The name of the working copy number N (1 for the plain one) beside a file named `name`:
// ".<name><suffix>" or ".<name> (N)<suffix>", or, when that is longer than `limit`, the
// shortened form of `fitted_name` (a cut name and a hash of the whole one). Whatever looks for
// the working copies of a file after an interruption asks this for their names.
std::string working_copy_name(std::string_view name, std::string_view suffix, int number,
                              std::size_t limit);
// Creates an empty file beside the target under the first free `working_copy_name`, N from 1
// to 999, with the folder's own name limit, and gives its path; the file is the caller's.
Expected<fs::path, IoError> working_name(const fs::path& target, std::string_view suffix);

// Success when the copy has the source's size and fingerprint.
IoStatus check_copy(const fs::path& source, std::uint64_t source_size, const fs::path& copy);

// The bytes available to the user on the drive that holds the path; none when unknown.
std::optional<std::uint64_t> free_space(const fs::path& path);

// Puts a staged file at the target, replacing what is there: a rename, or across drives a copy
// to a ".vantrel-new" working name renamed over the target, then the staged file deleted.
// Never leaves a working copy behind after a failed copy or rename. The target's folder must be
// there already (made through real folders by `make_real_folders`).
IoStatus put_in_place(const fs::path& source, const fs::path& target);
// The same into the open folder `folder_fd`, under the last name of `target` (its path, shown in
// texts): the file lands in the folder that was opened, whatever the path names meanwhile.
// `trouble`, when given, gets what the failure met on an entry of its own: the staged file that
// couldn't be read (`read`) or deleted once the target stood in place (`remove`), or the file at
// the target that the new one couldn't replace (`replace`, a rename refused by that file's own
// mark, say).
IoStatus put_in_place_at(const fs::path& source, int folder_fd, const fs::path& target,
                         MoveTrouble* trouble = nullptr);

}  // namespace vantrel
