// Windows paths written by Plutonium and the game under Wine, mapped to Linux paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantrel {

namespace fs = std::filesystem;

// Maps a Windows path (with "\" or "/" separators and maybe a drive letter) through the Wine
// prefix above `reference` (a path at or below the prefix's "drive_c"). A drive goes through
// the prefix's "dosdevices" link when that leads somewhere, C: falls back to "drive_c", and any
// other drive (or every drive without a prefix) to the root. A path without a drive comes back
// as it is, "\" turned into "/". The result is only ever read or compared, never resolved here.
fs::path linux_path_from_windows(const fs::path& reference, std::string_view windows_text);

// The Wine prefix holding `path`: the parent of its nearest ancestor (itself included) whose
// last component is exactly "drive_c". Nothing when there is none.
std::optional<fs::path> prefix_above_drive_c(const fs::path& path);

}  // namespace vantrel
