// The application's own update.
#pragma once

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

// Downloads, verifies and starts the new version; answers AppUpdate once it has taken over.
Result<Json> update_app(const AppPaths& paths, const ProgressFn& progress);

}  // namespace vantrel
