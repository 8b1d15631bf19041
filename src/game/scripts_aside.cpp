#include "game/scripts_aside.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt = "Setting scripts aside isn't built into this app yet.";
}  // namespace

Result<std::uint64_t> move_scripts_aside(const AppPaths&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

Result<std::uint64_t> put_scripts_back(const AppPaths&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
