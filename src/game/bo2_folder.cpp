#include "game/bo2_folder.h"

namespace vantrel {

// Until the game folder search is built, no folder is found.
std::optional<std::string> find_bo2_folder_for_plutonium() {
    return std::nullopt;
}

}  // namespace vantrel
