// The self-update state file as the start-up and the finishing steps read it.
#pragma once

#include <optional>

#include "core/app_paths.h"
#include "core/records.h"

namespace vantrel {

// "self-update.json" in the application folder, read as UTF-8 text; none when it is missing,
// can't be read, isn't UTF-8 text or doesn't read as a state record.
std::optional<State> read_update_state(const AppPaths& paths);

}  // namespace vantrel
