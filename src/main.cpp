// The process entry: crash hook, command line, finish-update gate, launch-line repair, the
// hand-over token, the shell's context on its own thread, then the window and its loop.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "commands/app_exit.h"
#include "commands/crash.h"
#include "commands/dispatch.h"
#include "commands/start_up.h"
#include "core/app_paths.h"
#include "core/http.h"
#include "game/launch_line.h"
#ifndef VANTREL_WITHOUT_WINDOW
#include "shell/shell.h"
#endif

#ifndef VANTREL_BUILD_FINGERPRINT
#define VANTREL_BUILD_FINGERPRINT "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace {

constexpr char kEditionMarker[] = "vantrel.edition=public.1";
constexpr char kBuildFingerprint[] = VANTREL_BUILD_FINGERPRINT;
static_assert(sizeof kEditionMarker - 1 == 24);
static_assert(sizeof kBuildFingerprint - 1 == 64);

constexpr std::string_view kWindowCouldNotOpen =
    "The app's window couldn't open ({e}). On Linux it needs WebKitGTK 4.1 (webkit2gtk-4.1).";
constexpr std::string_view kContextCrashed =
    "The shell's generated context crashed while it was being created.";
constexpr int kRefusedFinishStatus = 3;
#ifdef VANTREL_WITHOUT_WINDOW
constexpr std::string_view kBuiltWithoutWindow =
    "this copy of the app was built without its window";
#endif

std::string window_error_text(const std::string& error) {
    std::string text(kWindowCouldNotOpen);
    text.replace(text.find("{e}"), 3, error);
    return text;
}

int start(int argc, char** argv) {
    using namespace vantrel;
    StartArgs args = read_start_args(argc, argv);
    if (args.finish_update) {
        if (!finish_update_gate(app_paths(), args.token)) std::exit(kRefusedFinishStatus);
    } else {
        // A copy whose Play waits holds the busy lock: its line stays until it puts it back.
        [[maybe_unused]] Result<bool> put_back = put_launch_line_back_at_start(app_paths());
    }
    set_handover_token(args.finish_update ? std::optional<std::string>(args.token) : std::nullopt);

#ifdef VANTREL_WITHOUT_WINDOW
    fatal(window_error_text(std::string(kBuiltWithoutWindow)));
    return 0;
#else
    ShellConfig config;
    config.dispatch = &handle_invoke;

    std::optional<ShellContext> context;
    switch (run_on_own_thread([&context] { context = build_shell_context(); })) {
        case ThreadOutcome::done:
            break;
        case ThreadOutcome::crashed: {
            std::string line = std::string(kContextCrashed) + "\n";
            [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
            std::exit(kCrashStatus);
        }
        case ThreadOutcome::not_started:
            end_with_crash(crash_at("The shell's context thread couldn't start."));
    }

    if (std::optional<std::string> error = start_toolkit(argc > 0 ? argv[0] : "vantrel")) {
        fatal(window_error_text(*error));
        return 0;
    }
    // However the window ended, the process ends as closing it does: jobs still running are
    // stopped or waited for a short while, and nothing is torn down under them.
    end_application(run_shell(*context, config));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    vantrel::keep_build_constants(kEditionMarker, kBuildFingerprint);
    vantrel::install_crash_hook();
    std::signal(SIGPIPE, SIG_IGN);
    vantrel::http_global_init();
    return vantrel::run_guarded([argc, argv] { return start(argc, argv); });
}
