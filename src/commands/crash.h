// The crash hook, the fatal-message path and the hand-over token of a finish-update start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// One crash: where it happened and, when it carries one, its message.
struct CrashInfo {
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::optional<std::string> message;
};

// "Something went wrong and the app has to close: <place>[\n<message>]\n\nThe app's log is in
// <log path>."
std::string crash_text(const CrashInfo& crash, const std::filesystem::path& log_path);

// Writes the crash text through `fatal`. Never ends the process. A crash while building the
// paths inside the hook itself doesn't recurse: it is written to standard error alone.
void report_crash(const CrashInfo& crash);

// Appends "fatal: " + text to the application log and writes text + "\n" to standard error.
void fatal(std::string_view text);

// The process-wide hand-over token: set once by main before the window exists.
void set_handover_token(std::optional<std::string> token);
std::optional<std::string> handover_token();

}  // namespace vantrel
