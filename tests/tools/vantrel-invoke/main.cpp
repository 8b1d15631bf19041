// vantrel-invoke [--cacert FILE] [--connect-to HOST:PORT:ADDR:PORT]... [--close-on-term]
//                NAME ['{json args}'] [NAME '{json args}']...
// vantrel-invoke-display [--cacert FILE] [--connect-to HOST:PORT:ADDR:PORT]... --on-display
//                NAME ['{json args}'] [NAME '{json args}']...
// vantrel-invoke-display [--cacert FILE] [--connect-to HOST:PORT:ADDR:PORT]... --window
// --connect-to may be given more than once (the site and the download server may be two
// servers). Runs one command through the command table, or several one after the other in the
// same process (each then with its arguments), so that what a process keeps in memory between
// commands can be seen. Each window event goes to standard error as one compact JSON line (the
// event's payload); each answer goes to standard output as one line {"ok":...} or {"err":...},
// in the order of the commands. The exit status is 0 whenever every command answered.
//
// With --close-on-term the commands all start at once, each answer is written as it comes, and
// SIGTERM, SIGINT or SIGHUP ends the process the way closing the window ends the app (the jobs
// still running are stopped or waited for, then the process ends with status 0); without one
// the tool ends once every command has answered. Those signals are blocked from the tool's
// first step on, so one that comes early is taken as well.
//
// vantrel-invoke-display is the same tool built with the window's shell. With --on-display it
// opens GTK's display ($DISPLAY) as the app does, starts the commands all at once, writes each
// answer as it comes and runs GTK's loop; when the X display goes away the process ends the way
// the app then ends (the same as closing the window, status 0), else once every command has
// answered.
//
// With --window it runs the app's own window instead, as the app does: the same page, the same
// command table and the same end, with the test transport set, so that the window can reach the
// maker's hosts served from loopback.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_exit.h"
#include "commands/dispatch.h"
#include "core/files/file_io.h"
#include "core/http.h"
#include "core/json.h"
#include "core/json_write.h"
#ifdef VANTREL_INVOKE_ON_DISPLAY
#include <gtk/gtk.h>

#include <atomic>

#include "shell/shell.h"
#endif

namespace {

using vantrel::write_all;

#ifdef VANTREL_INVOKE_ON_DISPLAY
constexpr const char* kUsage =
    "usage: vantrel-invoke-display [--cacert FILE] [--connect-to HOST:PORT:ADDR:PORT]... "
    "[--close-on-term | --on-display] NAME ['{json args}'] [NAME '{json args}']...\n"
    "       vantrel-invoke-display [--cacert FILE] [--connect-to HOST:PORT:ADDR:PORT]... "
    "--window\n";
#else
constexpr const char* kUsage =
    "usage: vantrel-invoke [--cacert FILE] [--connect-to HOST:PORT:ADDR:PORT]... "
    "[--close-on-term] NAME ['{json args}'] [NAME '{json args}']...\n";
#endif

std::mutex out_mutex;

int usage() {
    write_all(STDERR_FILENO, kUsage);
    return 2;
}

void write_answer(const vantrel::Answer& answer) {
    vantrel::Json out = vantrel::Json::object();
    out[answer.ok ? "ok" : "err"] = answer.value;
    std::lock_guard out_lock(out_mutex);
    write_all(STDOUT_FILENO, vantrel::to_compact(out) + "\n");
}

// The signals that end the tool as closing the window ends the app.
sigset_t closing_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
    return set;
}

// Starts every command at once; a closing signal (blocked in every thread, taken here) ends the
// process as closing the window does.
[[noreturn]] void run_until_closed(
    const std::vector<std::pair<std::string, vantrel::Json>>& calls) {
    const sigset_t closing = closing_signals();
    std::mutex mutex;
    std::size_t left = calls.size();
    for (const auto& [name, args] : calls) {
        vantrel::handle_invoke(name, args, [&](vantrel::Answer a) {
            write_answer(a);
            std::lock_guard lock(mutex);
            --left;
        });
    }
    for (;;) {
        const timespec look{0, 50'000'000};
        if (sigtimedwait(&closing, nullptr, &look) > 0) vantrel::end_application(0);
        std::lock_guard lock(mutex);
        if (left == 0) std::_Exit(0);
    }
}

#ifdef VANTREL_INVOKE_ON_DISPLAY
// Starts every command at once on GTK's display, and runs GTK's loop until the display goes away
// (which ends the process as it ends the app) or every command has answered.
[[noreturn]] void run_on_display(const std::vector<std::pair<std::string, vantrel::Json>>& calls) {
    if (std::optional<std::string> error = vantrel::start_toolkit("vantrel-invoke-display")) {
        write_all(STDERR_FILENO, "vantrel-invoke: " + *error + "\n");
        std::_Exit(2);
    }
    vantrel::end_app_when_display_goes();
    static std::atomic<std::size_t> left;
    left = calls.size();
    for (const auto& [name, args] : calls) {
        vantrel::handle_invoke(name, args, [](vantrel::Answer a) {
            write_answer(a);
            --left;
        });
    }
    g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            if (left == 0) std::_Exit(0);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    gtk_main();
    std::_Exit(0);
}

// The app's window, page and command table, run as the app runs them; ends as the app ends.
[[noreturn]] void run_window() {
    const vantrel::ShellContext context = vantrel::build_shell_context();
    if (std::optional<std::string> error = vantrel::start_toolkit("vantrel-invoke-display")) {
        write_all(STDERR_FILENO, "vantrel-invoke: " + *error + "\n");
        std::_Exit(2);
    }
    vantrel::ShellConfig config;
    config.dispatch = &vantrel::handle_invoke;
    vantrel::end_application(vantrel::run_shell(context, config));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, and so in every thread started later; given back below unless the
    // tool ends on them.
    const sigset_t closing = closing_signals();
    sigset_t given;
    pthread_sigmask(SIG_BLOCK, &closing, &given);

    std::optional<std::string> cacert;
    std::vector<std::string> connect_to;
    std::vector<std::string> rest;
    bool close_on_term = false;
    [[maybe_unused]] bool on_display = false;
    [[maybe_unused]] bool window = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--close-on-term" && rest.empty()) {
            close_on_term = true;
#ifdef VANTREL_INVOKE_ON_DISPLAY
        } else if (arg == "--on-display" && rest.empty()) {
            on_display = true;
        } else if (arg == "--window" && rest.empty()) {
            window = true;
#endif
        } else if ((arg == "--cacert" || arg == "--connect-to") && rest.empty()) {
            if (i + 1 >= argc) return usage();
            if (arg == "--cacert") {
                cacert = argv[++i];
            } else {
                connect_to.push_back(argv[++i]);
            }
        } else {
            rest.push_back(arg);
        }
    }
    if (window ? !rest.empty() : (rest.empty() || (rest.size() > 2 && rest.size() % 2 != 0)))
        return usage();

    // (name, arguments) of each command, in order.
    std::vector<std::pair<std::string, vantrel::Json>> calls;
    for (std::size_t i = 0; i < rest.size(); i += 2) {
        vantrel::Json args = vantrel::Json::object();
        if (i + 1 < rest.size()) {
            auto parsed = vantrel::parse_json_text(rest[i + 1]);
            if (!parsed) {
                write_all(STDERR_FILENO, "vantrel-invoke: the arguments aren't JSON: " +
                                             parsed.error().text() + "\n");
                return 2;
            }
            args = std::move(parsed).value();
        }
        calls.emplace_back(rest[i], std::move(args));
    }
    if (cacert || !connect_to.empty()) {
        vantrel::HttpTestTransport transport;
        if (cacert) transport.ca_file = *cacert;
        transport.connect_to = connect_to;
        vantrel::set_http_test_transport(transport);
    }

#ifdef VANTREL_INVOKE_ON_DISPLAY
    if (window) {
        // The window takes the closing signals itself, as the app does.
        pthread_sigmask(SIG_SETMASK, &given, nullptr);
        run_window();
    }
#endif
    vantrel::set_event_sink([](std::string_view, const vantrel::Json& payload) {
        std::lock_guard lock(out_mutex);
        write_all(STDERR_FILENO, vantrel::to_compact(payload) + "\n");
    });

#ifdef VANTREL_INVOKE_ON_DISPLAY
    if (on_display) run_on_display(calls);
#endif
    if (close_on_term) run_until_closed(calls);
    pthread_sigmask(SIG_SETMASK, &given, nullptr);
    for (const auto& [name, args] : calls) {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<vantrel::Answer> answer;
        vantrel::handle_invoke(name, args, [&](vantrel::Answer a) {
            std::lock_guard lock(mutex);
            answer = std::move(a);
            answered.notify_all();
        });
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return answer.has_value(); });
        write_answer(*answer);
    }
    // Detached work (a self-update's exit timer) must not outlive the answer.
    std::_Exit(0);
}
