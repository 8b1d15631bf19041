#include "mods/remove.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt = "Removing mods isn't built into this app yet.";
}  // namespace

Result<RemoveReport> remove_mod(const AppPaths&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
