// The player's choice of Plutonium folder, as the This app view sets it.
#pragma once

#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

// Stores the chosen folder (none: forget the choice); answers the new AppInfo.
Result<Json> set_plutonium_choice(const AppPaths& paths, const std::optional<std::string>& path);

}  // namespace vantrel
