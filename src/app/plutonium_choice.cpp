/*
 * Stores or clears the player's Plutonium folder, refusing first while a launch-line restore is
 * pending and then while the busy guard can't be taken. After a successful save it answers with
 * freshly built AppInfo.
 */
#include "app/plutonium_choice.h"

#include "app/app_info.h"
#include "core/busy_guard.h"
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
constexpr std::string_view kBusyJob = "working on your mods";
constexpr std::string_view kBusyMessageEnd = " The folder stays as it is until then.";
constexpr std::string_view kBusyFix = "Choose the folder when it has finished.";

}  // namespace

Result<Json> set_plutonium_choice(const AppPaths& paths, const std::optional<std::string>& path) {
    if (launch_note_pending(paths)) {
        return fail(make_refusal("launch_pending", std::string(kLaunchPendingMessage),
                                 std::string(kLaunchPendingFix)));
    }
    // A "busy" refusal gets the folder sentence appended and this view's own fix; any other error
    // from begin_busy passes unchanged.
    Result<BusyGuard> busy = begin_busy(paths, kBusyJob, std::nullopt);
    if (!busy) {
        AppError error = std::move(busy).error();
        if (error.code != "busy") return fail(std::move(error));
        return fail(make_refusal("busy", error.message + std::string(kBusyMessageEnd),
                                 std::string(kBusyFix)));
    }
    // The guard is held until the answer is built, saved or not.
    Status saved = save_plutonium_choice(paths.app_home, path);
    // The store's error is returned as it is, and nothing else is changed.
    if (!saved) return fail(std::move(saved).error());
    // Built from app_paths() afresh, not from the paths argument.
    return build_app_info(app_paths());
}

}  // namespace vantrel
