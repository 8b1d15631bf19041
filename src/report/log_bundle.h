// The log bundle zip.
#pragma once

#include <filesystem>
#include <optional>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

// Writes the bundle into `folder` (none: Downloads, ~/Downloads, ~/Desktop, the app folder).
Result<LogBundle> save_log_bundle(const AppPaths& paths,
                                  const std::optional<std::filesystem::path>& folder,
                                  const ProgressFn& progress);

}  // namespace vantrel
