#include "app/plutonium_choice.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt =
    "Choosing the Plutonium folder isn't built into this app yet.";
}  // namespace

Result<Json> set_plutonium_choice(const AppPaths&, const std::optional<std::string>&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
