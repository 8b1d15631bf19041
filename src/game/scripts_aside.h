// Custom scripts set aside into the app's folder and put back.
#pragma once

#include <cstdint>

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

// Moves every custom script of Plutonium's script folders into a new store; the count moved.
Result<std::uint64_t> move_scripts_aside(const AppPaths& paths);
// Puts every set-aside file back where its old place is free; the count put back.
Result<std::uint64_t> put_scripts_back(const AppPaths& paths);

}  // namespace vantrel
