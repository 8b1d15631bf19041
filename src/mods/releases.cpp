#include "mods/releases.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt = "Reading Vantrel's releases isn't built into this app yet.";
}  // namespace

Result<Json> list_releases(const AppPaths&, const std::optional<std::string>&, bool, bool) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

Result<Json> get_release_notes(const AppPaths&, const std::optional<std::string>&,
                               const std::string&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
