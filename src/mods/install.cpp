#include "mods/install.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt = "Installing mods isn't built into this app yet.";
}  // namespace

Result<InstallReport> install_mod(const AppPaths&, const std::optional<std::string>&,
                                  const std::vector<std::string>&, std::chrono::seconds,
                                  const OpenSiteFn&, const ProgressFn&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
