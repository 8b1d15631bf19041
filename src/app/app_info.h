// The facts of This app: the version, the Plutonium folder in use and how it was decided, the
// player's stored choice, the Plutonium folders found, and the app's own folders.
#pragma once

#include "core/app_paths.h"
#include "core/json.h"

namespace vantrel {

// The AppInfo object: version, os, plutonium (using, looks_right, how, chosen, chosen_missing,
// found), app_home, log, window_data. Never fails: what can't be read shows as null, false or
// an empty list. Paths that aren't valid UTF-8 are shown with U+FFFD in place of the bad bytes.
Json build_app_info(const AppPaths& paths);

}  // namespace vantrel
