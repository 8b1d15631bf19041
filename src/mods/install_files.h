// The install core: brings the mod's folder in Plutonium's mods folder to exactly one release,
// whatever state the folder is in. Installs, updates, repairs and checks are one operation; which
// it was is told at the end from what it found and did. Nothing in the folder changes before the
// release is downloaded and checked, and nothing that isn't the app's own is ever deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

namespace fs = std::filesystem;

// `version`: none for the newest release, the one the download link names. `extra_sources`:
// folders that may hold right copies of release files, looked at after the usual places. The
// caller holds the busy guard.
Result<InstallReport> install_files(const AppPaths& paths,
                                    const std::optional<std::string>& version,
                                    const std::vector<fs::path>& extra_sources,
                                    const ProgressFn& progress);

}  // namespace vantrel
