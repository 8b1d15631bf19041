#include "mods/installed_version.h"

namespace vantrel {

// Until the install record and the mod folder checks are built, no version can be told.
std::optional<std::string> find_installed_version(const std::filesystem::path&, const std::string&,
                                                  const std::filesystem::path&,
                                                  const std::string&) {
    return std::nullopt;
}

}  // namespace vantrel
