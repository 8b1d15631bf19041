// Starting Plutonium's launcher: under a plain Wine, from the Plutonium folder, without Steam's
// variables, and only after the start rules have passed the start.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/spawn.h"

namespace vantrel {

// The address that asks Plutonium's launcher to start Black Ops II Zombies.
inline constexpr std::string_view kPlayAddress = "plutonium://play/t6zm";

// The launcher process we started. Its end is looked at without waiting; when this goes while
// the launcher still runs, it is reaped in the background, so it never lingers as a zombie.
class LauncherChild {
  public:
    LauncherChild() = default;
    explicit LauncherChild(pid_t pid) : pid_(pid) {}
    ~LauncherChild();
    LauncherChild(LauncherChild&& other) noexcept;
    LauncherChild& operator=(LauncherChild&& other) noexcept;
    LauncherChild(const LauncherChild&) = delete;
    LauncherChild& operator=(const LauncherChild&) = delete;

    // How it ended, once it has; none while it runs.
    std::optional<ChildEnd> end();

  private:
    pid_t pid_ = -1;  // -1 once reaped, or handed to the background reaper
    std::optional<ChildEnd> end_;
};

// Starts the launcher, with the play address as its last argument when one is given. Fails
// with "start_yourself" when the app can't start Plutonium here (callers treat that apart),
// the start rules' "not_plutonium" refusal, or "launch" when the start itself fails.
Result<LauncherChild> start_plutonium(const AppPaths& paths,
                                      const std::optional<std::string>& play_address);
// Starts the launcher without a play address and watches its first second: a launcher gone by
// then with an error fails with "launcher_failed". "start_yourself" says to open Plutonium.
Status open_plutonium_launcher(const AppPaths& paths);

// A launcher that ended with a status other than 0, or by a signal, failed; one that ended with
// 0 handed over to Plutonium.
bool launcher_failed(const ChildEnd& end);
// What the player is told when the launcher closed with an error before the game started.
std::string launcher_failed_message(const ChildEnd& end);

}  // namespace vantrel
