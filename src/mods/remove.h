// Removing the mod that an AppPaths names: only what is provably the app's own and unchanged is
// deleted; everything else in the mod's folder moves into "Your files".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"
#include "mods/file_plan.h"
#include "mods/your_files.h"

namespace vantrel {

// Under its own busy guard, after the link, developer-copy and running-game checks: puts the
// launch line back, empties the mod's folder (keeping everything that isn't its own unchanged
// file in "Your files" first, then deleting its own) and removes it, or the link that stood for
// it, never the folder a link points to; then deletes the downloads of every version. When a
// keep fails, nothing of the mod's and none of the downloads has gone.
Result<RemoveReport> remove_mod(const AppPaths& paths);

// Empties the mod's folder against what the app knows it put there: moves every entry that
// isn't the app's own and unchanged into "Your files", and only once all of them are there
// deletes the app's own files; then removes the emptied folder, or the link when the folder is
// one. A failed keep ("keep", "keep_inside") has deleted nothing; a failed delete is "remove".
Status remove_mod_files(const std::filesystem::path& mod_folder, const FileMap& known,
                        KeepSession& keeps);

// None when the path is not a symbolic link (or can't be looked at), else the link's target as
// text (empty when it can't be read).
std::optional<std::string> link_target(const std::filesystem::path& path);

}  // namespace vantrel
