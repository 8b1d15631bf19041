#include "shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>

#include "app/window_data.h"
#include "commands/app_exit.h"
#include "commands/crash.h"
#include "commands/immediate.h"
#include "commands/start_up.h"
#include "commands/table.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "shell/main_queue.h"

// Xlib's macros (None, Bool, Status...) come after every other header.
#include <gdk/gdkx.h>

namespace vantrel {

namespace {

// The name under which the window tour keeps the text of the message shown in the page's place.
constexpr const char* kMessageTextId = "window-message";

// The desktop entry's id (ai.vantrel.app.desktop), which its icon and metadata share.
constexpr const char* kDesktopId = "ai.vantrel.app";

struct ShellRun {
    const ShellContext* context = nullptr;
    const ShellConfig* config = nullptr;
    int status = 0;
    bool quitting = false;
};

void quit_loop(ShellRun* run, int status) {
    if (run->quitting) return;
    run->quitting = true;
    run->status = status;
    gtk_main_quit();
}

// A logout, a shutdown or Ctrl+C in a terminal ends the app as closing its window does. The
// handlers stay for the rest of the process: a second signal while it ends is taken as well,
// and can't cut the end short.
constexpr int kClosingSignals[] = {SIGTERM, SIGINT, SIGHUP};
ShellRun* running_shell = nullptr;  // main thread only

gboolean closing_signal_cb(gpointer) {
    if (running_shell != nullptr) quit_loop(running_shell, 0);
    return G_SOURCE_CONTINUE;
}

// A logout usually ends the X server before any signal comes. Xlib then runs the process-wide
// I/O error handler, and the display's exit handler only if that one returns; GDK's handler ends
// the process at once with status 1, so the launch line of a waiting Play would stay. This one
// ends the app as closing its window does, on the thread that met the error (the main one, in
// GDK's event source), and never returns. The display is gone: nothing here touches GTK, GDK or
// the web view.
constexpr std::string_view kDisplayGoneLog =
    "window: the display went away; the app ends as when its window is closed";

int display_gone_cb(Display*) {
    append_app_log(app_home_folder(), kDisplayGoneLog);
    end_application(0);
}

// The set-up step: builds the main window once the loop is ready.
gboolean setup_app_cb(gpointer data) {
    auto* run = static_cast<ShellRun*>(data);
    WindowSettings settings;
    settings.dispatch = run->config->dispatch;
    settings.context = run->context;
    settings.data_folder = window_data_folder();
    settings.on_closed = [run] { quit_loop(run, 0); };
    settings.first_view = &notes_a_drawn_view;
    settings.is_job = [](const std::string& name) { return is_job_command(name); };
    settings.job_waits = [](const std::string& name) { return is_waiting_command(name); };
    settings.log = [](std::string_view line) { append_app_log(app_home_folder(), line); };
    settings.log_file = app_log_file(app_home_folder());
    // The window tour keeps the message's text with the views' texts.
    settings.on_message = [](const std::string& text) { window_text(kMessageTextId, text); };
    Expected<AppWindow*, std::string> window = open_app_window(settings);
    if (!window) {
        end_with_crash(crash_at("The main window couldn't be built: " + window.error()));
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<std::string> start_toolkit(const char* program_name) {
    // The window's name for the desktop, whatever the program file is called: GTK makes the
    // Wayland app id and the X11 WM_CLASS name from the program name, and the class is set to
    // the same, so the desktop matches the window to its entry (StartupWMClass).
    g_set_prgname(kDesktopId);
    // GTK sees no argument of ours: the command line doesn't change what the window does.
    int argc = 1;
    char* args[] = {const_cast<char*>(program_name), nullptr};
    char** argv = args;
    GError* error = nullptr;
    if (gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
        gdk_set_program_class(kDesktopId);
        return std::nullopt;
    }
    std::string text = error ? error->message : "GTK couldn't start";
    if (error) g_error_free(error);
    return text;
}

void end_app_when_display_goes() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    // GDK put its own handler in when it opened the display, and opens no other.
    XSetIOErrorHandler(display_gone_cb);
}

int run_shell(const ShellContext& context, const ShellConfig& config) {
    ShellRun run;
    run.context = &context;
    run.config = &config;

    set_event_sink(
        [](std::string_view event, const Json& payload) { send_event_to_windows(event, payload); });
    set_app_exit_hook(
        [&run](int status) { post_to_main([&run, status] { quit_loop(&run, status); }); });

    end_app_when_display_goes();
    running_shell = &run;
    for (int signal : kClosingSignals) g_unix_signal_add(signal, closing_signal_cb, nullptr);
    g_idle_add(setup_app_cb, &run);
    gtk_main();
    running_shell = nullptr;
    set_app_exit_hook(nullptr);
    // The hidden window leaves the screen now, not when the process has ended.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    return run.status;
}

}  // namespace vantrel
