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
};

class AppWindow;

// Builds and shows the window (main thread, GTK started). The window owns itself and goes when
// it is closed. The error is a short text naming what could not be built.
Expected<AppWindow*, std::string> open_app_window(const WindowSettings& settings);

// Hands one event to the page of every open window; callable from any thread. Events reach each
// page in the order they were sent; an event sent while no page listens is lost.
void send_event_to_windows(std::string_view event, const Json& payload);

// The page-side bridge script (global `__vantrelBridge` with invoke and listen).
std::string_view bridge_script();

// The texts a page call is answered with when the shell itself refuses or loses it.
inline constexpr std::string_view kNotOurPage = "Only the app's own page may call its commands.";
inline constexpr std::string_view kUnreadableCall = "The call couldn't be read.";
inline constexpr std::string_view kNoAnswer = "The command ended without an answer.";

}  // namespace vantrel
