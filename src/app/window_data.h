// Where the window's web view keeps its data.
#pragma once

#include <filesystem>

namespace vantrel {

// The app's folder where it lies by default (`default_app_folder`): XDG_DATA_HOME when it is an
// absolute path (an empty or relative value is ignored, as the XDG rule says), else
// HOME/.local/share; then joined with "ai.vantrel.app".
std::filesystem::path window_data_folder();

}  // namespace vantrel
