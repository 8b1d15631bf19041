// The setup check ("Your setup"): Plutonium, the sign-in, the game folder, a running game, a
// developer copy, the maker's site, the mod's version and every file (or the mod's folder as a
// link the app leaves alone), leftovers in the wrong place, the game settings, a launch line Play
// left behind, the Online Play guard and other mods' scripts. With Fix the same pass repairs what
// it safely can, in that order; what it tried and failed to do is not offered to it again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"
#include "core/result_records.h"

namespace vantrel {

// Checks the whole setup under the busy guard and, with `fix`, repairs what it safely can.
// Never fails: every failure becomes a finding, an exact text, a log line or the busy report.
DoctorReport check_setup(const AppPaths& paths, bool fix, const ProgressFn& progress);

// The checks alone, for a caller that holds the busy guard; the report's mod id, Your files
// facts and set-aside list are left for check_setup.
DoctorReport run_checks(const AppPaths& paths, bool fix, const ProgressFn& progress);

// The player's own files in the mod folder that installing `record` would move into Your files
// (paths inside the mod folder). The installed version's release counts as the app's own too.
std::vector<std::string> yours_in_folder(const AppPaths& paths,
                                         const std::filesystem::path& mod_folder,
                                         const Record& record,
                                         const std::optional<std::string>& installed);

// Folders that hold a whole unzipped release of the built-in mod in the wrong place: entries of
// the mods folder and of storage/t6 with files/mods/<folder> inside, sorted by path. The game's
// own folders in storage/t6 (mods, scripts, raw and the others) never are: when one of them
// holds files/mods/<folder>, its "files" folder is.
std::vector<std::filesystem::path> find_unzipped_downloads(const AppPaths& paths);
// Other folders of the mods folder whose mod.json names this mod, sorted by path.
std::vector<std::filesystem::path> find_renamed_copies(const AppPaths& paths);

}  // namespace vantrel
