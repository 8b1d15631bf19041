/*
 * Keeps one running RoomShare per device id, found with stat on the folder or, per the header, its
 * nearest level that exists. add_file_room and add_room pass their bytes to add_to_drive, which
 * adds them to the share already on that device or appends a new share named by the folder.
 * room_on reads a device's total back. short_share asks room_cause, in list order, whether each
 * drive lacks its total.
 */
#include "core/room_shares.h"

#include <sys/stat.h>

#include <limits>
#include <string>

#include "core/files/file_io.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

// A folder that stat can't reach gets device 0, so every such folder pools into one share with
// drive 0.
dev_t drive_of(const fs::path& folder) {
    struct stat st {};
    return ::stat(nearest_there(folder).c_str(), &st) == 0 ? st.st_dev : 0;
}

// Saturates instead of wrapping: with a = max - 5 and b = 10, b exceeds 5, so the sum stays at the
// maximum.
std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// The first share on the same drive takes the need and keeps its own folder name, so each drive
// has one share as long as the vector is filled only through here.
void add_to_drive(std::vector<RoomShare>& shares, const RoomShare& added) {
    for (RoomShare& share : shares) {
        if (share.drive != added.drive) continue;
        share.need = add_capped(share.need, added.need);
        return;
    }
    shares.push_back(added);
}

std::uint64_t file_room(const fs::path& folder, std::uint64_t bytes) {
    std::uint64_t made = 0;
    const std::vector<std::string> parts = split_path(folder);
    // Counts the levels of the path that are not folders yet, from the deepest up; for a/b/c with
    // only a present, it stops at a, so made is 2.
    for (std::size_t n = parts.size(); n > 0 && !is_folder(join_components(parts, n)); --n) ++made;
    const std::uint64_t block = block_size_near(folder);
    // Each folder still to be made costs one block on top of the file's bytes rounded to whole
    // blocks.
    return add_capped(in_whole_blocks(bytes, block), made * block);
}

}  // namespace

void add_file_room(std::vector<RoomShare>& shares, const fs::path& folder, std::uint64_t bytes) {
    add_to_drive(shares, RoomShare{folder, drive_of(folder), file_room(folder, bytes)});
}

void add_shares(std::vector<RoomShare>& shares, const std::vector<RoomShare>& more) {
    for (const RoomShare& share : more) add_to_drive(shares, share);
}

void add_room(std::vector<RoomShare>& shares, const fs::path& folder, std::uint64_t bytes) {
    add_to_drive(shares, RoomShare{folder, drive_of(folder), bytes});
}

// Returns the first matching share's need, which is the drive's whole total when shares were
// merged by add_to_drive; a folder stat can't reach matches a share with drive 0.
std::uint64_t room_on(const std::vector<RoomShare>& shares, const fs::path& folder) {
    const dev_t drive = drive_of(folder);
    for (const RoomShare& share : shares) {
        if (share.drive == drive) return share.need;
    }
    return 0;
}

// Stops at the first share room_cause reports, so the index points into the same vector the caller
// passed.
std::optional<ShortShare> short_share(const std::vector<RoomShare>& shares) {
    for (std::size_t i = 0; i < shares.size(); ++i) {
        if (std::optional<WriteCause> full = room_cause(shares[i].folder, shares[i].need))
            return ShortShare{i, std::move(*full)};
    }
    return std::nullopt;
}

}  // namespace vantrel
