#include "game/plutonium_start.h"

namespace vantrel {

namespace {

constexpr std::string_view kStartYourself =
    "Open Plutonium the way you usually do (Steam, Lutris, Bottles…).";

}  // namespace

// Until the launcher start is built, the player starts Plutonium.
Status open_plutonium_launcher(const AppPaths&) {
    return fail(make_error("start_yourself", std::string(kStartYourself)));
}

}  // namespace vantrel
