// What Plutonium's setup looks like in the Plutonium folder in use.
#pragma once

#include "core/app_paths.h"

namespace vantrel {

struct PlutoniumSetup {
    bool installed = false;
    bool config_found = false;
    bool signed_in = false;
    bool bo2_folder_set = false;
    bool bo2_folder_ok = false;
    bool played_once = false;
};

// Never fails: what can't be read counts as not set up.
PlutoniumSetup check_plutonium_setup(const AppPaths& paths);

}  // namespace vantrel
