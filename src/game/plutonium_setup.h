// What Plutonium's setup looks like in the Plutonium folder in use.
#pragma once

#include "core/app_paths.h"
#include "core/result_records.h"

namespace vantrel {

// Never fails: what can't be read counts as not set up.
PlutoniumSetup check_plutonium_setup(const AppPaths& paths);

}  // namespace vantrel
