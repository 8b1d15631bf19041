// The version of a mod installed in its folder now.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

// The folder's mod.json version when its name matches, else the finished install record's;
// none when no installed version can be told. Never fails and changes nothing.
std::optional<std::string> find_installed_version(const std::filesystem::path& app_home,
                                                  const std::string& mod_id,
                                                  const std::filesystem::path& mod_folder,
                                                  const std::string& mod_name);

}  // namespace vantrel
