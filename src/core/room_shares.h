// The room a plan's writes ask for, counted per drive: the writes that land on one drive ask for
// their room there together, whichever part of the job makes them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/write_cause.h"

namespace vantrel {

namespace fs = std::filesystem;

// What one drive a plan writes to must have free, named by the first folder written in there.
struct RoomShare {
    fs::path folder;
    dev_t drive = 0;
    std::uint64_t need = 0;
};

// Adds what writing a file of `bytes` in `folder` (it need not be there yet) takes to the share
// of the drive that holds the folder (at its nearest level that is there): the text in whole
// blocks (a new file stands beside the one it replaces until it is renamed over it), and a
// block for each folder of the way that is made. A drive not met before gets a share named by
// `folder`.
void add_file_room(std::vector<RoomShare>& shares, const fs::path& folder, std::uint64_t bytes);
// Adds every share of `more` to the drive it falls on.
void add_shares(std::vector<RoomShare>& shares, const std::vector<RoomShare>& more);
// Adds `bytes` as they are to the share of the drive that holds `folder` (at its nearest level
// that is there).
void add_room(std::vector<RoomShare>& shares, const fs::path& folder, std::uint64_t bytes);
// What the shares ask of the drive that holds `folder`: nothing for a drive not among them.
std::uint64_t room_on(const std::vector<RoomShare>& shares, const fs::path& folder);

// The first share whose drive hasn't the room it needs now, with the full-drive cause as
// `room_cause` words it (a drive mounted read-only or whose room can't be told passes).
struct ShortShare {
    std::size_t index = 0;
    WriteCause cause;
};
std::optional<ShortShare> short_share(const std::vector<RoomShare>& shares);

}  // namespace vantrel
