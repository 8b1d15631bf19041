// The desktop shell: starting GTK, the main window's set-up and the event loop.
#pragma once

#include <optional>
#include <string>

#include "shell/app_window.h"
#include "shell/shell_context.h"

namespace vantrel {

// Starts GTK. The answer is the error's text when the toolkit can't start (no display...).
std::optional<std::string> start_toolkit(const char* program_name);

// Once GTK has opened an X display: when that display goes away (a logout ends the X server,
// often before any signal comes), the process ends as closing the window ends it (status 0)
// instead of by GDK's own exit. Nothing on a Wayland display: GDK 3 ends the process itself when
// the compositor goes, and offers no hook.
void end_app_when_display_goes();

struct ShellConfig {
    DispatchFn dispatch;
};

// Registers the event sink and the exit hook, runs the set-up step (which opens the main window)
// once the loop runs, and runs the loop on this thread until the window is closed or SIGTERM,
// SIGINT or SIGHUP comes (status 0, the same end), or an exit is requested (its status). When the
// X display goes away, the process ends the same way from there (end_app_when_display_goes). A
// window that can't be built goes through the crash path and ends the process with status 101.
// The window and the web view are left standing (a closed window is only hidden): the caller ends
// the process next.
int run_shell(const ShellContext& context, const ShellConfig& config);

}  // namespace vantrel
