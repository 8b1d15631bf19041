#include "game/plutonium_setup.h"

namespace vantrel {

// Until Plutonium's settings are read, nothing counts as set up.
PlutoniumSetup check_plutonium_setup(const AppPaths&) {
    return PlutoniumSetup{};
}

}  // namespace vantrel
