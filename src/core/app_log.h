// The application log: "log.txt" in the application folder, one line per event.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_paths.h"

namespace vantrel {

namespace fs = std::filesystem;

// Appends "<seconds since 1970> <text>\n" to "log.txt" in the application folder, moving a
// "log.txt" larger than 2,000,000 bytes aside to "log.old.txt" first. Makes the folder when
// needed. Every failure is ignored; safe from any thread, also from the crash path.
void append_app_log(const AppPaths& paths, std::string_view text);
void append_app_log(const fs::path& app_home, std::string_view text);

}  // namespace vantrel
