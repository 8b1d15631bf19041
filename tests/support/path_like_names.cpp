/*
 * Builds names with backslashes that read like paths if "\" were a separator, so tests can check
 * that such names stay single names on Linux and never leave their folder.
 */
#include "support/path_like_names.h"

#include <algorithm>

namespace vantrel::testing {

std::string back_slashed(const std::filesystem::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::vector<std::string> escaping_names(const std::filesystem::path& root) {
    return {
        back_slashed(root / "x/ESCAPED.txt"),
        back_slashed(root / "home/.config/autostart/evil.desktop"),
        "..\\..\\..\\..\\UP.txt",
        "x\\..\\.kept.json.part",
        ".\\kept.json",
    };
}

}  // namespace vantrel::testing
