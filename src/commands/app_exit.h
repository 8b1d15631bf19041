// Ending the application from outside its window: the window registers how, commands ask.
#pragma once

#include <functional>

namespace vantrel {

// Set once by the window; called from any thread with the exit status the process should end
// with. Without a hook the process ends at once with that status.
using ExitHook = std::function<void(int status)>;
void set_app_exit_hook(ExitHook hook);
void request_app_exit(int status);

// The body of the detached thread that a successful self-update starts: sleeps 2.5 s, then asks
// the application to end with status 0.
void exit_after_update();

}  // namespace vantrel
