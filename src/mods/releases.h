// The release list of a mod and the notes of one release.
#pragma once

#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

// The ReleaseList of the mod (none: the built-in mod). `online`: read the feed and the
// download link over the network; `with_notes`: also fetch the listed releases' notes.
Result<Json> list_releases(const AppPaths& paths, const std::optional<std::string>& mod_id,
                           bool online, bool with_notes);
// The ReleaseNotes of one version of the mod (none: the built-in mod).
Result<Json> get_release_notes(const AppPaths& paths, const std::optional<std::string>& mod_id,
                               const std::string& version);

}  // namespace vantrel
