// Play: get Black Ops II Zombies started with the mod loaded. The launch line is set, Plutonium's
// launcher started (or the player asked to start Plutonium), the game waited for, and the
// previous launch line put back. A waiting Install or Play is stopped through marker files in
// the app's folder.
#pragma once

#include <chrono>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

// How often Play looks while it waits, and how long it waits on once the game is seen.
struct PlayTimes {
    std::chrono::milliseconds tick{1000};
    std::chrono::milliseconds after_seen{20000};
};

// How often a stop request looks whether the waiting job took its marker away.
struct StopTimes {
    int looks = 30;
    std::chrono::milliseconds apart{100};
};

// Starts the mod and waits for the game up to `wait_limit`, holding the busy guard throughout.
Result<LaunchReport> launch_mod(const AppPaths& paths, std::chrono::seconds wait_limit,
                                const ProgressFn& progress, const PlayTimes& times = {});
// Asks a waiting Install, else a waiting Play, to stop; with nobody waiting, puts a left-over
// launch line back.
Result<StopReport> stop_waiting(const AppPaths& paths, const StopTimes& times = {});

}  // namespace vantrel
