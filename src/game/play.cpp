/*
 * Launching and stopping each fail at once with a "not_built" error and change nothing, so their
 * arguments go unused.
 */
#include "game/play.h"

namespace vantrel {

namespace {
// One message shared by both failures.
constexpr std::string_view kNotBuilt = "Playing from the app isn't built into this app yet.";
}  // namespace

Result<LaunchReport> launch_mod(const AppPaths&, std::chrono::seconds, const ProgressFn&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

Result<StopReport> stop_waiting(const AppPaths&) {
    return fail(make_error("not_built", std::string(kNotBuilt)));
}

}  // namespace vantrel
