// The status of the built-in mod on this PC, for the Home view's card: what is installed, what
// is newest, whether the files are right, what Plutonium and the game look like, which files in
// the mod's folder are the player's, and the card made from all that.
#pragma once

#include "core/app_paths.h"
#include "core/result_records.h"

namespace vantrel {

// Only reads: no file changes, no busy guard, no log line, never a failure. `online` false
// means no network request at all; true means at most three (the download link, the newest
// release record, the installed version's record).
ModStatus build_status(const AppPaths& paths, bool online);

}  // namespace vantrel
