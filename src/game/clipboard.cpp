#include "game/clipboard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/files/file_io.h"
#include "core/files/spawn.h"

namespace vantrel {

namespace {

constexpr std::string_view kCopied = "Copied. Paste it in Plutonium's setup.";
constexpr std::string_view kNotCopied =
    "Couldn't copy your game folder, so type it in Plutonium's setup: ";

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Starts the tool with a pipe as its standard input and hands it the text; the tool keeps
// running (it serves the clipboard) and is reaped whenever it ends.
bool hand_over(const std::vector<std::string>& argv, std::string_view text) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    SpawnOptions options;
    options.quiet = false;
    options.stdin_fd = read_end.get();
    auto pid = spawn_program(argv, options);
    if (!pid) return false;
    read_end.close_now();
    int err = write_all(write_end.get(), text);
    if (err == 0) err = write_end.close_now();
    if (err != 0) ::kill(*pid, SIGKILL);
    reap_in_background(*pid);
    return err == 0;
}

}  // namespace

bool copy_to_clipboard(std::string_view text) {
    if (env_set("WAYLAND_DISPLAY") && hand_over({"wl-copy"}, text)) return true;
    if (env_set("DISPLAY")) return hand_over({"xclip", "-selection", "clipboard"}, text);
    return false;
}

std::string clipboard_message(bool copied, std::string_view folder) {
    if (copied) return std::string(kCopied);
    std::string text(kNotCopied);
    text += folder;
    return text;
}

}  // namespace vantrel
