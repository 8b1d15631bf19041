#include "app/self_update.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt = "Updating the app isn't built into this app yet.";
}  // namespace

Result<Json> update_app(const AppPaths&, const ProgressFn&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
