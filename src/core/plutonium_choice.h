// The Plutonium folder the player chose: "plutonium-folder.json" in the application folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace vantrel {

namespace fs = std::filesystem;

// The stored choice, unchecked: the non-empty text "path" of the file's object. Nothing when
// the file is missing, unreadable, not UTF-8, not JSON or of another shape.
std::optional<fs::path> read_plutonium_choice(const fs::path& app_home);

// Checks and stores a choice (kept exactly as given), or forgets it when `chosen` is absent.
// Refuses with "not_full_path", "app_folder" or "not_plutonium"; a failed write, or a failed
// removal other than the file being already gone, gives "choice_write".
Status save_plutonium_choice(const fs::path& app_home, const std::optional<std::string>& chosen);

// Whether one folder lies inside the other or they are the same: by resolved form (a path
// that can't be resolved is used as given), comparing whole components.
bool paths_overlap(const fs::path& a, const fs::path& b);

}  // namespace vantrel
