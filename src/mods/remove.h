// Removing the mod that an AppPaths names: only what is provably the app's own and unchanged is
// deleted; everything else in the mod's folder moves into "Your files".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"
#include "mods/file_plan.h"
#include "mods/your_files.h"

namespace vantrel {

// Under its own busy guard, after the link, developer-copy and running-game checks and the
// check of every step (`remove_mod_files`): puts the launch line back, empties the mod's folder
// (keeping everything that isn't its own unchanged file in "Your files" first, then deleting its
// own) and removes it, or the link that stood for it, never the folder a link points to; then
// deletes the app's record of it and the downloads of every version. The check covers the record
// and the downloads it deletes too (a mark on them, something else in the record's place). When
// a keep fails, nothing of the mod's and none of the downloads has gone; when the record can't go
// at the end, the answer says what went and that the record is left, and the downloads stay.
Result<RemoveReport> remove_mod(const AppPaths& paths);

// Empties the mod's folder against what the app knows it put there. First the whole plan: the
// app's working files to clear, the mod's own unchanged files to delete, the folders on the way
// to the mod's files to remove, and everything else to keep (a folder that leads to none of the
// mod's files is the player's and is kept whole, empty or not; it is never deleted). Then a
// check that this user can do every step: a refusal names the first thing in the way with its
// cause and fix ("remove", or "keep" for an entry to keep) and changes nothing. Only then, after
// `checked` has run: every entry to keep moves into "Your files", and only once all of them are
// there the app's own files are deleted; then the emptied folder goes, or the link when the
// folder is one. A failure says " {name} is still installed and nothing of it was removed." as
// long as nothing was deleted (" Nothing in {name}'s folder was removed." when not `installed`:
// no version is there and no record tells one), else what was deleted and the state it left.
// The plan also clears what stopped jobs left in the mods folder; `also_check` checks the
// caller's own steps with the same probes (none when they can all be done).
Status remove_mod_files(const std::filesystem::path& mod_folder, const FileMap& known,
                        KeepSession& keeps, std::string_view mod_name,
                        const std::optional<std::string>& version, bool installed,
                        const std::function<std::optional<AppError>(FolderProbes&)>& also_check,
                        const std::function<void()>& checked);

// None when the path is not a symbolic link (or can't be looked at), else the link's target as
// text (empty when it can't be read).
std::optional<std::string> link_target(const std::filesystem::path& path);

}  // namespace vantrel
