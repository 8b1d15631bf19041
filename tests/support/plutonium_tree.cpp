/*
 * Builds Plutonium folders for tests: a launcher in bin plus an empty storage/t6 folder, where the
 * launcher is either two bytes or the site host amid filler.
 */
#include "support/plutonium_tree.h"

#include "support/temp_dir.h"
#include "vantrel/config.h"

namespace vantrel::testing {

void make_plutonium(const std::filesystem::path& folder) {
    write_file(folder / "bin/plutonium-launcher-win32.exe", "MZ");
    std::filesystem::create_directories(folder / "storage/t6");
}

std::string marked_launcher_bytes() {
    // The explicit length 5 keeps the embedded zero byte, which would end a plain C string.
    return std::string("MZ\x90\0\x03", 5) + std::string(5000, '\0') + config::plutonium_site_host +
           std::string(300, 'x');
}

void make_marked_plutonium(const std::filesystem::path& folder) {
    write_file(folder / "bin/plutonium-launcher-win32.exe", marked_launcher_bytes());
    std::filesystem::create_directories(folder / "storage/t6");
}

}  // namespace vantrel::testing
