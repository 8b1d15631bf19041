// Play: the launch line, Plutonium's launcher and the wait for the game.
#pragma once

#include <chrono>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

// Starts the mod and waits for the game up to `wait_limit`.
Result<LaunchReport> launch_mod(const AppPaths& paths, std::chrono::seconds wait_limit,
                                const ProgressFn& progress);
// Asks a waiting Install, else a waiting Play, to stop.
Result<StopReport> stop_waiting(const AppPaths& paths);

}  // namespace vantrel
