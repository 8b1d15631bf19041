// The parts of the process start that need no window: the command line, the finish-update gate,
// the crash hook and the thread with a large stack.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "commands/crash.h"
#include "core/app_paths.h"

namespace vantrel {

// What the command line asks for. Only the first argument is looked at: exactly
// "--finish-update" makes a finish-update start, whose token is the next argument (or "").
struct StartArgs {
    bool finish_update = false;
    std::string token;
};
StartArgs read_start_args(int argc, const char* const* argv);

// The gate of a finish-update start: true when "self-update.json" reads, is in state "starting"
// and holds exactly `token`. Otherwise logs the refusal line and answers false.
bool finish_update_gate(const AppPaths& paths, std::string_view token);
inline constexpr std::string_view kRefusedFinishLine =
    "self-update: a start asked to finish an update no update planned; it closes";

// Passes the two build constants through an optimisation barrier so they stay in the image.
void keep_build_constants(const char* edition_marker, const char* build_fingerprint);

// Installs the process-wide crash hook: an exception that escapes a thread is reported through
// `report_crash` and the process ends with status 101.
void install_crash_hook();
inline constexpr int kCrashStatus = 101;

// Describes the exception being handled (call inside a catch block).
CrashInfo crash_of_current_exception(std::source_location where = std::source_location::current());
// Describes a failure at `where` that is no exception.
CrashInfo crash_at(std::string message,
                   std::source_location where = std::source_location::current());

// Reports the crash through the crash hook and ends the process with status 101.
[[noreturn]] void end_with_crash(const CrashInfo& crash);
// The same for the exception being handled (call inside a catch block).
[[noreturn]] void end_after_crash(std::source_location where = std::source_location::current());

// Runs `body` on the main thread; an exception out of it goes through the crash path and ends
// the process with status 101.
int run_guarded(const std::function<int()>& body);

// Runs `body` on a new thread with an 8 MiB stack and waits for it.
enum class ThreadOutcome { done, crashed, not_started };
ThreadOutcome run_on_own_thread(const std::function<void()>& body);
inline constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;

}  // namespace vantrel
