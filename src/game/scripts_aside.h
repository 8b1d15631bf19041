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

// The custom entries under storage/t6/scripts and storage/t6/raw (never raw/scriptdata), sorted
// by path: each file, and each link as one entry (a script folder itself when it is a link; a
// link at raw only when the game loads something through it besides its scriptdata).
std::vector<fs::path> find_custom_scripts(const AppPaths& paths);
// Moves every custom entry into a new batch of the store, a link as the link; the count moved.
// Refused ("set_aside", naming the folder; nothing moves) when a script folder can't be read, a
// folder it would write in can't be written (or a file stands in its place), an entry carries a
// mark that keeps it in place, or the store's drive has no room for the batch (its list, and the
// room the moves from another drive ask for there). Fails ("set_aside") naming each one that
// stayed in place midway and why, with the others moved and listed; a batch that got nothing is
// removed, and so is the store when the batch made it.
Result<std::uint64_t> move_scripts_aside(const AppPaths& paths);
// Puts every set-aside script back where its old place is free and its folders can be used,
// newest batch first; the count put back. A script whose folder can't be written (or is a file
// now, or carries a mark), or whose kept copy or batch this user can't read, stays set aside,
// and the setup check says why. Refused ("put_back", naming the folder; nothing moves) when no
// script can go back; fails ("put_back") naming each script that stayed after a move failed
// midway, and how many went back.
Result<std::uint64_t> put_scripts_back(const AppPaths& paths);

}  // namespace vantrel
