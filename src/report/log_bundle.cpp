#include "report/log_bundle.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt = "Saving the logs isn't built into this app yet.";
}  // namespace

Result<LogBundle> save_log_bundle(const AppPaths&, const std::optional<std::filesystem::path>&,
                                  const ProgressFn&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
