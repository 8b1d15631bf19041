#include "game/areas.h"

#include <string>

namespace vantrel {

namespace {

constexpr std::string_view kGuardArea = "guard";
constexpr std::string_view kNoSuchAreaLead = "There is no area \"";
constexpr std::string_view kNoSuchAreaFix = "Use one of: guard.";
constexpr std::string_view kGuardNotBuilt = "The Online Play guard isn't built into this app yet.";

}  // namespace

Result<Json> area_call(std::string_view area, std::string_view, const Json&) {
    if (area != kGuardArea) {
        std::string message(kNoSuchAreaLead);
        message += area;
        message += "\".";
        return fail(make_refusal("no_such_area", std::move(message), std::string(kNoSuchAreaFix)));
    }
    return fail(make_error("not_built", std::string(kGuardNotBuilt)));
}

}  // namespace vantrel
