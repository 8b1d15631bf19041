// The version of a mod installed in its folder now.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

// The install record's version when the record is complete, belongs to this folder, lists
// mod.json and at least one other file still there; else none.
std::optional<std::string> recorded_version(const std::filesystem::path& app_home,
                                            const std::string& mod_id,
                                            const std::filesystem::path& mod_folder);

// The folder's mod.json version when its name matches, else none for a developer copy, else the
// finished install record's; none when no installed version can be told. Never fails and changes
// nothing.
std::optional<std::string> find_installed_version(const std::filesystem::path& app_home,
                                                  const std::string& mod_id,
                                                  const std::filesystem::path& mod_folder,
                                                  const std::string& mod_name);

}  // namespace vantrel
