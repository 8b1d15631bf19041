// Names a Windows zip tool or the game can leave in a player's folders that read like paths when
// "\" is taken for a separator.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::testing {

// The path written with "\" between its parts: one name on Linux.
std::string back_slashed(const std::filesystem::path& path);

// Names that once led out of Your files, for a test folder `root`: an absolute path into it, a
// desktop entry in its home/.config/autostart, a climb four levels up (above a batch of Your
// files), one ending in the batch's working list and one ending in the batch's list.
std::vector<std::string> escaping_names(const std::filesystem::path& root);

}  // namespace vantrel::testing
