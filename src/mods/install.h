// Install, Update and Repair of the mod that an AppPaths names.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

// `version`: none for the newest release. `files` are handed on to the install core.
// Waits for Plutonium up to `wait_limit` when the app found or chose its folder.
Result<InstallReport> install_mod(const AppPaths& paths, const std::optional<std::string>& version,
                                  const std::vector<std::string>& files,
                                  std::chrono::seconds wait_limit, const OpenSiteFn& open_site,
                                  const ProgressFn& progress);

}  // namespace vantrel
