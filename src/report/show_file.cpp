#include "report/show_file.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt = "Showing files isn't built into this app yet.";
}  // namespace

Status show_file(const std::string&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
