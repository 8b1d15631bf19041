// Finding the Plutonium folders in the player's Wine, Lutris, Steam and Bottles prefixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vantrel {

namespace fs = std::filesystem;

// The sort key of a Plutonium folder: signed-in folders first, then the youngest "config.json".
struct PlutoniumRank {
    bool signed_in = false;
    std::uint64_t age_seconds = 0;  // the largest value when the time can't be read or is ahead

    // Ascending order: signed in before signed out, then the smaller age.
    bool operator<(const PlutoniumRank& other) const;
};

// The home folder: HOME byte for byte, "." when it is unset, the empty path when set but empty.
fs::path home_folder();

// Every Plutonium folder under the home folder, once each, best first.
std::vector<fs::path> find_plutonium_folders();
// The search under home folder `home`, in the order WINEPREFIX, ~/.wine, Lutris games, Steam's
// compatdata roots, Bottles' roots; repeats (by resolved place) dropped, keeping the first
// form; stably sorted by rank.
std::vector<fs::path> scan_plutonium_folders(const fs::path& home);
// Appends each "drive_c/users/<user>/AppData/Local/Plutonium" of the prefix that holds
// Plutonium's launcher, users in name order.
void plutonium_folders_in_prefix(const fs::path& prefix, std::vector<fs::path>& list);
// The game's own folders in a Plutonium folder's storage/t6: "main", "mods", "players", "raw"
// and "scripts", in any letter case, as Wine finds them either way.
bool is_game_folder_name(std::string_view name);
// Whether a resolved place is a Plutonium folder's "storage" folder or lies inside one (its "t6"
// and the game's own folders there with it). The Plutonium folders are those of `known` and any
// other that the place's own path shows: a "storage" folder on its way followed by "t6", or one
// that holds "t6" or stands beside Plutonium's launcher.
bool lies_in_plutonium_storage(const fs::path& place, const std::vector<fs::path>& known);

// Whether a folder is a Plutonium folder by what it holds: Plutonium's launcher in "bin" (a
// regular file) or a "storage/t6" folder, links followed, whether or not any search found it.
bool is_plutonium_folder(const fs::path& folder);

// How far the search below a place for a Plutonium folder goes: the levels of folders below it
// (a Plutonium folder in a Steam prefix lies 8 below the prefixes' "compatdata" folder), and the
// entries looked at in all.
struct PlutoniumSearch {
    std::size_t levels = 8;
    std::size_t entries = 20'000;
};

// How a resolved place meets a Plutonium folder.
enum class PlutoniumMeet {
    none,
    is_one,
    lies_in_one,
    holds_one,
    too_many_to_tell,  // the search below the place ran out of entries before it ended
};
struct PlutoniumFolderMeet {
    PlutoniumMeet how = PlutoniumMeet::none;
    fs::path folder;  // the Plutonium folder met (canonical), for is_one, lies_in_one, holds_one
};
// Whether a resolved place is, lies in or holds a Plutonium folder: one of `known`, the place
// itself or a folder it lies in when `is_plutonium_folder` says so, or such a folder below it,
// searched nearest first through real folders only (a link below the place is an entry, never
// followed) within the search's bounds.
PlutoniumFolderMeet meet_plutonium_folder(const fs::path& place, const std::vector<fs::path>& known,
                                          const PlutoniumSearch& search = {});

// Whether the folder holds "bin/plutonium-launcher-win32.exe" as a regular file (links followed).
bool has_plutonium_launcher(const fs::path& folder);
// The folder's entries that are folders (links to folders count), in name order.
std::vector<fs::path> subfolders_sorted(const fs::path& folder);
// Whether the folder's "config.json" shows a signed-in player, and the file's age.
PlutoniumRank plutonium_folder_rank(const fs::path& folder);

}  // namespace vantrel
