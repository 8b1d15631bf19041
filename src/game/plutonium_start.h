// Starting Plutonium's launcher: under a plain Wine, from the Plutonium folder, without Steam's
// variables, and only after the start rules have passed the start.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/files/spawn.h"
#include "core/watched_child.h"

namespace vantrel {

// The address that asks Plutonium's launcher to start Black Ops II Zombies.
inline constexpr std::string_view kPlayAddress = "plutonium://play/t6zm";

// The launcher process we started, watched on a thread of its own: it is reaped the moment it
// ends and its end is logged (with its last lines on standard error when it failed), also when
// nobody looks at it any more.
class LauncherChild {
  public:
    explicit LauncherChild(WatchedChild watched) : watched_(std::move(watched)) {}

    // How it ended, once it has and that is in the log; none while it runs.
    std::optional<ChildEnd> end() const;
    // The same, waiting up to `most` for the end.
    std::optional<ChildEnd> wait_end(std::chrono::milliseconds most) const;

  private:
    WatchedChild watched_;
};

// How long open_plutonium watches the launcher it started: a launcher that can't run under
// this Wine ends within it, also on a Wine whose server has yet to start.
inline constexpr std::chrono::milliseconds kLauncherWatch{5000};

// Starts the launcher, with the play address as its last argument when one is given; the log
// lines of its end begin with `log_head` ("launch: "). Fails with "start_yourself" when the app
// can't start Plutonium here (callers treat that apart), the start rules' "not_plutonium"
// refusal, or "launch" when the start itself fails.
Result<LauncherChild> start_plutonium(const AppPaths& paths,
                                      const std::optional<std::string>& play_address,
                                      std::string_view log_head);
// Starts the launcher without a play address and watches it through `watch`: one that ends
// with an error by then fails with "launcher_failed" as soon as it ends; one that ends with 0
// or still runs opened fine. "start_yourself" says to open Plutonium.
Status open_plutonium_launcher(const AppPaths& paths,
                               std::chrono::milliseconds watch = kLauncherWatch);

// A launcher that ended with a status other than 0, or by a signal, failed; one that ended with
// 0 handed over to Plutonium.
bool launcher_failed(const ChildEnd& end);
// What the player is told when the launcher closed with an error before the game started.
std::string launcher_failed_message(const ChildEnd& end);

}  // namespace vantrel
