// The application's own update, from the updating window's side: under the update lock it
// checks again for a newer version this copy may take, downloads and verifies it beside the
// application file, records the plan, starts the new version detached with the hand-over token
// and watches the state file while the new copy swaps the files; every failure after the
// download puts the old version back where it can.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/copy_kind.h"
#include "core/app_paths.h"
#include "core/error.h"
#include "core/files/spawn.h"
#include "core/json.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// The waits of an update run.
struct UpdateTimings {
    int lock_tries = 20;
    std::chrono::milliseconds lock_pause{50};
    // Between looks at "self-update.json" while the new copy starts.
    std::chrono::milliseconds look_pause{250};
    // The new copy must reach "swapped" within this time of its start.
    std::chrono::milliseconds swap_limit{90'000};
    // How long it must stay up once it has swapped.
    std::chrono::seconds watch{10};
    // New starts while the system says the program file is busy, and the pause before each.
    int busy_starts = 20;
    std::chrono::milliseconds busy_pause{50};
};

// Downloads, verifies and starts the new version; answers AppUpdate once it has taken over.
Result<Json> update_app(const AppPaths& paths, const ProgressFn& progress);

// The whole run with every input given.
Result<Json> run_update(const AppPaths& paths, const AppFileFacts& app_file,
                        std::string_view feed_url, std::string_view system_name,
                        std::string_view edition, const std::optional<std::string>& update_key,
                        const ProgressFn& progress, const UpdateTimings& timings = {});

// The failure path once the new version lies beside the application file: kills the started
// new copy (our own child) when given, puts the old version back where it can, removes the
// verified new file, records "failed" and answers "new_didnt_start".
AppError fail_update(const AppPaths& paths, std::string_view reason, std::optional<pid_t> child,
                     State planned);

// A program to start detached from this process.
struct DetachedStart {
    fs::path program;
    std::vector<std::string> args;
    std::optional<fs::path> folder;
};

// What the new process does before the program is loaded: a session of its own, every signal
// back to its default and none blocked, and no descriptor of ours above 2. Standard input,
// output and error and the environment stay ours.
SpawnOptions detach_child(const std::optional<fs::path>& folder);

// Starts the program with detach_child's settings; while the system reports the program file
// busy it starts again, `busy_starts` times, after a pause each. The process id, or the error.
Expected<pid_t, IoError> spawn_detached(
    const DetachedStart& start, int busy_starts = 20,
    std::chrono::milliseconds busy_pause = std::chrono::milliseconds(50));

}  // namespace vantrel
