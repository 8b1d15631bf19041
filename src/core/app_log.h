// The application log: log.txt in the application folder, one line per event.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_paths.h"

namespace vantrel {

// The log's file in the application folder.
std::filesystem::path app_log_file(const std::filesystem::path& app_home);

// Appends "<seconds> <text>\n"; never fails; safe from any thread.
void append_app_log(const AppPaths& paths, std::string_view text);
void append_app_log(const std::filesystem::path& app_home, std::string_view text);

}  // namespace vantrel
