// Finding the Plutonium folders in the player's Wine, Lutris, Steam and Bottles prefixes.
#pragma once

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
// Whether a resolved place is a Plutonium folder's "storage" folder, holds one or lies inside
// one (its "t6" and the game's own folders there with it). The Plutonium folders are those of
// `known` and any other that the place itself shows: a "storage" folder on its way followed by
// "t6", or one that holds "t6" or stands beside Plutonium's launcher; a place that holds
// "storage/t6"; a Wine prefix with Plutonium in it.
bool touches_plutonium_storage(const fs::path& place, const std::vector<fs::path>& known);
// Whether the folder holds "bin/plutonium-launcher-win32.exe" as a regular file (links followed).
bool has_plutonium_launcher(const fs::path& folder);
// The folder's entries that are folders (links to folders count), in name order.
std::vector<fs::path> subfolders_sorted(const fs::path& folder);
// Whether the folder's "config.json" shows a signed-in player, and the file's age.
PlutoniumRank plutonium_folder_rank(const fs::path& folder);

}  // namespace vantrel
