// Starting Plutonium's launcher.
#pragma once

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

// Starts the launcher without a play address. When the app doesn't start Plutonium itself,
// fails with "start_yourself".
Status open_plutonium_launcher(const AppPaths& paths);

}  // namespace vantrel
