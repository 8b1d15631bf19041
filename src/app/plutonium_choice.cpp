#include "app/plutonium_choice.h"

#include "app/app_info.h"
#include "core/plutonium_choice.h"
#include "game/launch_line.h"

namespace vantrel {

namespace {

constexpr std::string_view kLaunchPendingMessage =
    "Play is still waiting to put Plutonium's launch line back in this folder's settings, so "
    "the app keeps this folder for now.";
constexpr std::string_view kLaunchPendingFix =
    "Wait until the game has started (or close the app and open it again), then choose the "
    "folder.";

}  // namespace

Result<Json> set_plutonium_choice(const AppPaths& paths, const std::optional<std::string>& path) {
    if (launch_note_pending(paths)) {
        return fail(make_refusal("launch_pending", std::string(kLaunchPendingMessage),
                                 std::string(kLaunchPendingFix)));
    }
    Status saved = save_plutonium_choice(paths.app_home, path);
    if (!saved) return fail(std::move(saved).error());
    return build_app_info(app_paths());
}

}  // namespace vantrel
