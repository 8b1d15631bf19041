// Ending the application: from its window, from a command, or after a self-update.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// Set once by the window; called from any thread with the exit status the process should end
// with. Without a hook the process ends at once the way closing the window ends it
// (`end_application`).
using ExitHook = std::function<void(int status)>;
void set_app_exit_hook(ExitHook hook);
void request_app_exit(int status);

// The body of the detached thread that a successful self-update starts: sleeps 2.5 s, then asks
// the application to end with status 0.
void exit_after_update();

// Whether the command's work may wait for Plutonium or the game, and can be told to stop
// (`stop_launch`): Play and Install.
bool is_waiting_command(std::string_view name);

// Held by the thread of every running asynchronous command for its whole life, so that the end
// of the application knows what still runs.
class TaskTicket {
  public:
    explicit TaskTicket(std::string_view command);
    ~TaskTicket();
    TaskTicket(TaskTicket&& other) noexcept;
    TaskTicket(const TaskTicket&) = delete;
    TaskTicket& operator=(const TaskTicket&) = delete;
    TaskTicket& operator=(TaskTicket&&) = delete;

  private:
    std::string command_;
    bool held_ = true;
};

// How long the end of the application waits for running commands.
inline constexpr std::chrono::milliseconds kEndWait{2000};

// Ends the process the way closing the window does. A Play or an Install of this process that
// waits is stopped as `stop_launch` stops it (the launch line goes back); every running command
// is waited for until `wait` has passed; then the process ends with `status` without running
// the destructors of process-wide objects, which commands still running may use. A command cut
// short is left as a kill would leave it. Callable from any thread.
[[noreturn]] void end_application(int status, std::chrono::milliseconds wait = kEndWait);

}  // namespace vantrel
