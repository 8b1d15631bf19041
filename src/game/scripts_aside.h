// Custom scripts set aside into the app's "set-aside" store and put back. Plutonium loads every
// script of storage/t6/scripts and storage/t6/raw into every game, the mod's included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

namespace fs = std::filesystem;

// The files under storage/t6/scripts and storage/t6/raw (never raw/scriptdata), sorted by path.
std::vector<fs::path> find_custom_scripts(const AppPaths& paths);
// Moves every custom script into a new batch of the store; the count moved.
Result<std::uint64_t> move_scripts_aside(const AppPaths& paths);
// Puts every set-aside script back where its old place is free, newest batch first; the count
// put back. Never fails.
Result<std::uint64_t> put_scripts_back(const AppPaths& paths);

}  // namespace vantrel
