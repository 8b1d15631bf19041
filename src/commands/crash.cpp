/*
 * Turns crashes and fatal messages into a line in the application log plus text on standard error,
 * and holds the process-wide hand-over token. in_crash_path is set on this thread while it works
 * out or writes the log path, so a crash inside that work does not re-enter it and goes to
 * standard error only. The token can be set only once. Its value is published by a release store
 * that handover_token's acquire load pairs with.
 */
#include "commands/crash.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "core/app_log.h"
#include "core/app_paths.h"

namespace vantrel {

namespace {

constexpr std::string_view kCrashLead = "Something went wrong and the app has to close: ";
constexpr std::string_view kLogIsIn = "The app's log is in ";

// Per thread, so a crash on one thread does not silence logging on another.
thread_local bool in_crash_path = false;

void write_stderr(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::size_t off = 0;
    // Writes in pieces until every byte is out, and gives up at the first failed or zero-length
    // write.
    while (off < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
    }
}

// The call_once guard, the value, and a flag that tells readers the value is complete.
std::once_flag token_once;
std::optional<std::string> token_value;
std::atomic<bool> token_set{false};

}  // namespace

std::string crash_text(const CrashInfo& crash, const std::filesystem::path& log_path) {
    std::string text(kCrashLead);
    text += crash.file + ":" + std::to_string(crash.line) + ":" + std::to_string(crash.column);
    if (crash.message) {
        text += "\n";
        text += *crash.message;
    }
    text += "\n\n";
    text += kLogIsIn;
    text += log_path.string();
    text += ".";
    return text;
}

void fatal(std::string_view text) {
    // When already inside the crash path, the log append is skipped and only standard error gets
    // the text.
    if (!in_crash_path) {
        in_crash_path = true;
        try {
            append_app_log(app_home_folder(), "fatal: " + std::string(text));
        } catch (...) {
        }
        in_crash_path = false;
    }
    write_stderr(text);
}

void report_crash(const CrashInfo& crash) {
    if (in_crash_path) {
        // Settling the application folder crashed inside the hook: say what we can and stop.
        write_stderr(crash_text(crash, "log.txt"));
        return;
    }
    // The flag covers app_home_folder(), so a crash raised while it runs takes the early branch
    // above.
    std::filesystem::path log_path;
    in_crash_path = true;
    try {
        log_path = app_home_folder() / "log.txt";
    } catch (...) {
        log_path = "log.txt";
    }
    in_crash_path = false;
    fatal(crash_text(crash, log_path));
}

void set_handover_token(std::optional<std::string> token) {
    // Only the first call stores anything; later calls, even with another token, are ignored.
    std::call_once(token_once, [&] {
        token_value = std::move(token);
        token_set.store(true, std::memory_order_release);
    });
}

std::optional<std::string> handover_token() {
    // Before any set it gives none, the same as a set with none. Once the flag is seen true,
    // token_value is never written again.
    if (!token_set.load(std::memory_order_acquire)) return std::nullopt;
    return token_value;
}

}  // namespace vantrel
