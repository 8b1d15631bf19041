// Putting back a launch line that an interrupted Play left in Plutonium's settings.
#pragma once

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

// Answers whether a line was put back.
Result<bool> put_launch_line_back(const AppPaths& paths);

// Whether a launch line that Play wrote still has to be put back in Plutonium's settings.
bool launch_note_pending(const AppPaths& paths);

}  // namespace vantrel
