// The new copy of an update in the self-update tests. It starts as the app does (the
// finish-update gate of a "--finish-update" start, the application folder of KIRV_APP_HOME),
// answers app_started through finish_update, then behaves as VANTREL_NEW_COPY_PLAN asks:
//
//   VANTREL_NEW_COPY_PLAN="{version} {edition} {then}"
//
// {version} and {edition} are what this copy claims to be; {then} is one of
//   stay     stays up until it is killed (at most a minute)
//   exit0    ends with status 0 half a second later
//   exit1    ends with status 1 half a second later
//   signal   is ended by SIGTERM half a second later
//   never    never finishes the update, stays up until it is killed
//   once     ends with status 0 at once
// When VANTREL_NEW_COPY_ANSWER names a file, the answer of finish_update is written there.
// VANTREL_NEW_COPY_KILL ("swapping", "halfway", "placed" or "swapped") kills this copy with
// SIGKILL at that point of its swap.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/app_start.h"
#include "app/copy_kind.h"
#include "commands/start_up.h"
#include "core/app_paths.h"
#include "core/files/file_io.h"
#include "core/files/writer.h"
#include "core/json_write.h"
#include "core/kill_points.h"

namespace {

vantrel::KillPoint kill_at = vantrel::KillPoint::after_keep;

void kill_here(vantrel::KillPoint point, const std::filesystem::path&) {
    if (point == kill_at) ::kill(::getpid(), SIGKILL);
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    const char* plan_text = std::getenv("VANTREL_NEW_COPY_PLAN");
    std::istringstream plan(plan_text ? plan_text : "");
    std::string version, edition, then;
    plan >> version >> edition >> then;

    if (const char* kill = std::getenv("VANTREL_NEW_COPY_KILL")) {
        const std::string where(kill);
        kill_at = where == "swapping"  ? KillPoint::update_swapping
                  : where == "halfway" ? KillPoint::update_halfway
                  : where == "placed"  ? KillPoint::update_placed
                                       : KillPoint::update_swapped;
        set_kill_point_hook(kill_here);
    }

    const AppPaths paths = app_paths();
    const StartArgs args = read_start_args(argc, argv);
    std::optional<std::string> token;
    if (args.finish_update) {
        if (!finish_update_gate(paths, args.token)) std::_Exit(3);
        token = args.token;
    }

    if (then != "never") {
        Json answer = finish_update(paths, current_app_file().path, token, version, edition,
                                    static_cast<std::uint32_t>(::getpid()));
        if (const char* out = std::getenv("VANTREL_NEW_COPY_ANSWER")) {
            [[maybe_unused]] auto written = write_file_in_place(out, to_compact(answer));
        }
    }

    if (then == "once") std::_Exit(0);
    if (then == "exit0" || then == "exit1" || then == "signal") {
        pause_ms(500);
        if (then == "signal") ::kill(::getpid(), SIGTERM);
        std::_Exit(then == "exit1" ? 1 : 0);
    }
    pause_ms(60000);
    std::_Exit(0);
}
