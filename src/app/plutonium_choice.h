// The player's choice of Plutonium folder, as the This app view sets it.
#pragma once

#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

// Stores the chosen folder (none: forgets the choice) and answers the AppInfo of the paths as
// they are afterwards. Refuses "launch_pending" while Play still has to put Plutonium's launch
// line back, then "busy" while another job runs in this or another copy of the app; otherwise
// the store's own refusals and errors pass unchanged. Nothing is stored when it refuses.
Result<Json> set_plutonium_choice(const AppPaths& paths, const std::optional<std::string>& path);

}  // namespace vantrel
