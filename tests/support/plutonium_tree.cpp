#include "support/plutonium_tree.h"

#include "support/temp_dir.h"

namespace vantrel::testing {

void make_plutonium(const std::filesystem::path& folder) {
    write_file(folder / "bin/plutonium-launcher-win32.exe", "MZ");
    std::filesystem::create_directories(folder / "storage/t6");
}

}  // namespace vantrel::testing
