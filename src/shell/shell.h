// The desktop shell: starting GTK, the main window's set-up and the event loop.
#pragma once

#include <optional>
#include <string>

#include "shell/app_window.h"
#include "shell/shell_context.h"

namespace vantrel {

// Starts GTK. The answer is the error's text when the toolkit can't start (no display...).
std::optional<std::string> start_toolkit(const char* program_name);

struct ShellConfig {
    DispatchFn dispatch;
};

// Registers the event sink and the exit hook, runs the set-up step (which opens the main window)
// once the loop runs, and runs the loop on this thread until the window is closed or SIGTERM,
// SIGINT or SIGHUP comes (status 0, the same end), or an exit is requested (its status). A window
// that can't be built goes through the crash path and ends the process with status 101. The window
// and the web view are left standing (a closed window is only hidden): the caller ends the process
// next.
int run_shell(const ShellContext& context, const ShellConfig& config);

}  // namespace vantrel
