#include "commands/app_exit.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "core/app_paths.h"
#include "core/busy_guard.h"
#include "play/play.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// Play and Install (is_waiting_command).
constexpr std::string_view kWaitingCommands[] = {"launch", "install"};
constexpr std::chrono::milliseconds kStopLook{100};

std::mutex hook_mutex;
ExitHook exit_hook;

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<std::string, std::size_t, std::less<>> commands;  // name -> running calls
    std::size_t count = 0;
};

// Never destroyed: command threads may still end while the process ends.
Running& running() {
    static Running* tasks = new Running;
    return *tasks;
}

bool waiting_command_runs() {
    Running& tasks = running();
    std::lock_guard lock(tasks.mutex);
    return std::any_of(std::begin(kWaitingCommands), std::end(kWaitingCommands),
                       [&](std::string_view name) { return tasks.commands.contains(name); });
}

// Asks a waiting Play or Install of this process to stop the way stop_launch asks it, until
// the stop was taken (or the line put back) or `deadline` passes. A Play that hasn't set its
// launch line yet is asked again as soon as it has.
void stop_waiting_jobs(Clock::time_point deadline) {
    const AppPaths paths = app_paths();
    while (Clock::now() < deadline && waiting_command_runs()) {
        // Only while this process holds the busy guard: then no other copy of the app waits,
        // and the markers can reach no job but ours.
        if (busy_held_here(paths.app_home)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const StopTimes times{std::max(1, static_cast<int>(left / kStopLook)), kStopLook};
            Result<StopReport> stopped = stop_waiting(paths, times);
            if (stopped && stopped->stopped) return;
        }
        std::this_thread::sleep_for(kStopLook);
    }
}

void wait_for_tasks(Clock::time_point deadline) {
    Running& tasks = running();
    std::unique_lock lock(tasks.mutex);
    tasks.ended.wait_until(lock, deadline, [&] { return tasks.count == 0; });
}

}  // namespace

bool is_waiting_command(std::string_view name) {
    return std::find(std::begin(kWaitingCommands), std::end(kWaitingCommands), name) !=
           std::end(kWaitingCommands);
}

void set_app_exit_hook(ExitHook hook) {
    std::lock_guard<std::mutex> lock(hook_mutex);
    exit_hook = std::move(hook);
}

void request_app_exit(int status) {
    ExitHook hook;
    {
        std::lock_guard<std::mutex> lock(hook_mutex);
        hook = exit_hook;
    }
    if (hook) {
        hook(status);
    } else {
        end_application(status);
    }
}

void exit_after_update() {
    timespec left{2, 500'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    request_app_exit(0);
}

TaskTicket::TaskTicket(std::string_view command) : command_(command) {
    Running& tasks = running();
    std::lock_guard lock(tasks.mutex);
    ++tasks.commands[command_];
    ++tasks.count;
}

TaskTicket::TaskTicket(TaskTicket&& other) noexcept
    : command_(std::move(other.command_)), held_(other.held_) {
    other.held_ = false;
}

TaskTicket::~TaskTicket() {
    if (!held_) return;
    Running& tasks = running();
    std::lock_guard lock(tasks.mutex);
    auto at = tasks.commands.find(command_);
    if (at != tasks.commands.end() && --at->second == 0) tasks.commands.erase(at);
    --tasks.count;
    tasks.ended.notify_all();
}

void end_application(int status, std::chrono::milliseconds wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    // The stop request waits for the job to take it, so it goes on a thread of its own: the end
    // comes at the deadline whatever it still waits for.
    if (waiting_command_runs()) {
        try {
            std::thread([deadline] {
                try {
                    stop_waiting_jobs(deadline);
                } catch (...) {
                    // A job not stopped is left as a kill leaves it.
                }
            }).detach();
        } catch (...) {
            // No thread: the jobs are only waited for.
        }
    }
    wait_for_tasks(deadline);
    // The log is written line by line without a buffer, so nothing is left to flush. The
    // destructors of process-wide objects (the command table, the mod catalogue, the TLS
    // library's clean-up) don't run: commands still running may be using them.
    ::_exit(status);
}

}  // namespace vantrel
