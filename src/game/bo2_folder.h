// Finding the Black Ops II folder on this PC, in the form Plutonium's setup takes, and reading
// back the one Plutonium's settings name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"

namespace vantrel {

namespace fs = std::filesystem;

// The Black Ops II folders found in Steam's libraries (or below the folders VANTREL_BO2_SEARCH
// names), in search order, without repeats.
std::vector<fs::path> find_bo2_folders();
// The library paths of a libraryfolders.vdf text, in order.
std::vector<fs::path> library_folders(std::string_view vdf_text);
// zone/all/zm_transit.ff under the folder is a regular file (links followed).
bool is_bo2_folder(const fs::path& folder);
// The path on Wine's drive Z: "/home/me/games" becomes "Z:\home\me\games".
std::string to_wine_path(const fs::path& path);
// The first Black Ops II folder found, in the Windows form Plutonium's setup wants (Z:).
std::optional<std::string> find_bo2_folder_for_plutonium();
// The Wine prefix that holds the folder: above its "drive_c", or a Steam or Bottles "pfx"
// beside it.
std::optional<fs::path> wine_prefix_of(const fs::path& path);
// The game folder Plutonium's config.json names (t6Path), as a Linux path.
std::optional<fs::path> bo2_folder_from_config(const AppPaths& paths);

}  // namespace vantrel
