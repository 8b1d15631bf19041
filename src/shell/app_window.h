// The application's window: one web view showing the embedded page, and the page bridge.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "core/json.h"
#include "core/result.h"
#include "shell/shell_context.h"

namespace vantrel {

// How the window hands a page call to the commands.
using DispatchFn = std::function<void(const std::string& name, const Json& args, Responder)>;

inline constexpr unsigned kFirstViewLimitMs = 3000;

// A page whose process ends is loaded again, unless it ended this many times within the span:
// then the window shows a message in its place.
inline constexpr int kPageEndsBeforeMessage = 3;
inline constexpr unsigned kPageEndsSpanMs = 60000;

struct WindowSettings {
    DispatchFn dispatch;
    const ShellContext* context = nullptr;  // must outlive the window
    std::string start_address{kStartPage};
    std::filesystem::path data_folder;  // the web view's data and cache
    std::string title = "Vantrel";
    int width = 1180;
    int height = 780;
    int min_width = 860;
    int min_height = 600;
    std::function<void()> on_closed;  // called once, when the window is closed or gone
    // When set, the web view stays hidden over the page's background until a page call for
    // which this answers true, or until `first_view_limit_ms` has passed since the page began
    // to load: the window shows the page's first view as its first frame, and no half-built
    // page before it.
    std::function<bool(const std::string& name, const Json& args)> first_view;
    unsigned first_view_limit_ms = kFirstViewLimitMs;
    // Whether a command is one the page runs as a job: a call of a page whose process ended,
    // still running, keeps the page that replaces it busy (the event kEarlierJobEvent).
    std::function<bool(const std::string& name)> is_job;
    // Whether a job command's wait can be stopped with `stop_launch`.
    std::function<bool(const std::string& name)> job_waits;
    // Where a line for the app's log goes, and the log file the window's message names.
    std::function<void(std::string_view line)> log;
    std::filesystem::path log_file;
    // Called with the whole text of the window's message each time it is shown or changes.
    std::function<void(const std::string& text)> on_message;
};

class AppWindow;

// Builds and shows the window (main thread, GTK started). The window owns itself and goes when
// it is closed. The error is a short text naming what could not be built.
Expected<AppWindow*, std::string> open_app_window(const WindowSettings& settings);

// Hands one event to the page of every open window; callable from any thread. Events reach each
// page in the order they were sent; an event sent while no page listens is lost, but for a
// running job's last, which a page that replaces the one that started the job hears
// (kEarlierJobEvent).
void send_event_to_windows(std::string_view event, const Json& payload);

// The event that tells a page that a job of a page before it, whose process ended, still runs:
// { "running": true, "stop": { "modId": … } or null } once the page has drawn its first view,
// and { "running": false } when the last such job has ended. `stop` holds the arguments of
// `stop_launch` when the job's wait can be stopped. The first is followed by the last event the
// commands sent since a job was started (the job's progress so far), when there is one.
inline constexpr std::string_view kEarlierJobEvent = "earlier-job";

// The page-side bridge script (global `__vantrelBridge` with invoke and listen).
std::string_view bridge_script();

// The texts a page call is answered with when the shell itself refuses or loses it.
inline constexpr std::string_view kNotOurPage = "Only the app's own page may call its commands.";
inline constexpr std::string_view kUnreadableCall = "The call couldn't be read.";
inline constexpr std::string_view kNoAnswer = "The command ended without an answer.";
inline constexpr std::string_view kPageGone = "The page that made this call has gone.";

// The window's log lines when its page's process ends, and the message shown in place of the
// page once it ended kPageEndsBeforeMessage times within kPageEndsSpanMs. Filled in turn: the
// reason; the reason and the count; the count; the log's path.
inline constexpr std::string_view kPageEndedLog =
    "window: the page's process ended ({}); the page is loaded again";
inline constexpr std::string_view kPageEndedStopLog =
    "window: the page's process ended ({}), {} times within a minute; the window shows a "
    "message in its place and loads it no more";
inline constexpr std::string_view kEndCrashed = "it crashed";
inline constexpr std::string_view kEndMemory = "it went over its memory limit";
inline constexpr std::string_view kEndAsked = "the app ended it";
inline constexpr std::string_view kEndUnknown = "for a reason WebKit doesn't name";
inline constexpr std::string_view kMessageTitle = "The window stopped working";
inline constexpr std::string_view kMessageText =
    "Its page crashed {} times within a minute, so the app stopped loading it again. Close "
    "the app and open it again to start afresh.";
inline constexpr std::string_view kMessageLog = "What happened is in the app's log: {}";
inline constexpr std::string_view kMessageStillBusy =
    "The app is still finishing what you started. This line changes once it is done.";
inline constexpr std::string_view kMessageDone = "What you started is done.";

}  // namespace vantrel
