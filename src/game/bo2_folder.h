// Finding the Black Ops II folder on this PC.
#pragma once

#include <optional>
#include <string>

namespace vantrel {

// The first Black Ops II folder found, in the Windows form Plutonium's setup wants (Z:).
std::optional<std::string> find_bo2_folder_for_plutonium();

}  // namespace vantrel
