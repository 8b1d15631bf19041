// Where the window's web view keeps its data.
#pragma once

#include <filesystem>

namespace vantrel {

// XDG_DATA_HOME when that variable is set (unchanged, also when empty or relative), else HOME
// (empty when unset) joined with ".local/share"; then joined with "ai.vantrel.app".
std::filesystem::path window_data_folder();

}  // namespace vantrel
