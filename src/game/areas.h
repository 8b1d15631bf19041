// Named areas that answer verbs: the Online Play guard ("guard"), with its five verbs, and the
// guard's findings for the setup check.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

namespace fs = std::filesystem;

// Runs `verb` of `area` with its arguments (null counts as an empty object).
Result<Json> area_call(std::string_view area, std::string_view verb, const Json& args);
// scan, online-play-ok, deep-out, plugins-aside, plugins-back; on the app's own paths.
Result<Json> guard_verb(std::string_view verb, const Json& args);

// Moves the offline-only items out of the Plutonium folder into the app's "moved-out" store.
// Refused ("move_out", naming the folder; nothing moves) when a folder it would read or write in
// can't be, or the store's drive hasn't the room the batch asks for.
Result<Json> move_deep_out(const AppPaths& paths);
// Moves the player's client plugins into the "plugins-aside" store: each file, and each link in
// the plugins folder (the folder itself when it is one) as the link. Refused ("move_out", naming
// the folder; nothing moves) when the plugins folder can't be read at every depth, a folder it
// would write in can't be written, or the store's drive hasn't the room the batch asks for.
Result<Json> move_plugins_aside(const AppPaths& paths);
// Puts set-aside plugins back, oldest batch first: {"put_back": count, "refused": [paths that
// Put back never puts there]}. Each plugin whose folders can be used goes back; one whose
// folder can't be written (or is a file now) stays set aside, and the setup check says why.
// Refused ("put_back", naming the folder) when no plugin can go back for such a folder, or a
// folder of the store can't be read, and nothing moves then; a move that fails midway fails the
// answer ("put_back"), which names what stayed and carries the counts in its details.
Result<Json> put_plugins_back(const AppPaths& paths);

struct GuardFindings {
    std::vector<Finding> findings;
    std::vector<std::string> fixed;
    // With `plan_move` and no `fix`: why moving the offline-only items out would be refused now,
    // before its first change, as Fix would be answered (its fixes end with the view's Check
    // again); none when it could act or nothing is to move.
    std::optional<AppError> move_out_refused;
};
// The Online Play and client plugin findings; with `fix`, moves the offline-only items out first;
// without, and with `plan_move`, runs the move's plan check on the same look (changing nothing).
GuardFindings guard_findings(const AppPaths& paths, bool fix, bool plan_move = false);

}  // namespace vantrel
