#include "app/window_data.h"

#include <cstdlib>

namespace vantrel {

std::filesystem::path window_data_folder() {
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME")) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : "") / ".local/share";
    }
    return base / "ai.vantrel.app";
}

}  // namespace vantrel
