/*
 * Starts Plutonium's launcher under Wine and reports how it ends. start_plutonium takes the
 * command from wine_start_command, adds the play address, and checks that the launcher is on the
 * command line and that check_plutonium_start passes the start. It then spawns the launcher from
 * the Plutonium folder without Steam's id variables, and the watcher's callback logs the end
 * through log_launcher_end. LauncherChild hands on only the ChildEnd, and open_plutonium_launcher
 * starts without an address and waits a short watch for an early failure.
 */
#include "game/plutonium_start.h"

#include <algorithm>

#include "core/app_log.h"
#include "core/files/spawn.h"
#include "core/path_keys.h"
#include "core/secret_lines.h"
#include "game/bo2_folder.h"
#include "game/plutonium_setup.h"
#include "game/start_rules.h"

namespace vantrel {

namespace {

constexpr std::string_view kLauncher = "bin/plutonium-launcher-win32.exe";
constexpr std::string_view kLauncherFolder = "bin";
// Steam's app id variables: a launcher that inherits them could start the game through Steam.
const std::vector<std::string> kSteamVariables = {"SteamAppId", "SteamGameId",
                                                  "STEAM_COMPAT_APP_ID", "SteamOverlayGameId"};

constexpr std::string_view kStartYourself =
    "Start Plutonium the way you usually do (Steam, Lutris, Bottles…) and choose Black Ops II "
    "Zombies: it opens with Grelmoor loaded.";
constexpr std::string_view kOpenYourself =
    "Open Plutonium the way you usually do (Steam, Lutris, Bottles…).";
constexpr std::string_view kNotTheLauncher =
    "The app starts only Plutonium's own programs, and this start didn't run Plutonium's "
    "launcher, so nothing was started.";
constexpr std::string_view kNotTheLauncherFix = "Choose your Plutonium folder again on This app.";
constexpr std::string_view kCouldntStart = "Couldn't start Plutonium";
constexpr std::string_view kLauncherFailedStart =
    "Plutonium's launcher closed with an error before the game started (";
constexpr std::string_view kLauncherFailedEnd =
    "). Start Plutonium the way you usually do, and check the app's log on This app.";
constexpr std::string_view kOpenLogHead = "open plutonium: ";
constexpr std::string_view kLogEnded = "launcher ended (";
constexpr std::string_view kLogSaid = "launcher said: ";

// The most of the launcher's standard error that goes into the log when it fails.
constexpr std::size_t kStderrKept = 4096;

// Logs the launcher's end, and when it failed the last lines it wrote on standard error
// (Wine's own complaints among them), with secrets hidden as in the log bundle.
void log_launcher_end(const fs::path& app_home, const std::string& head, const WatchedEnd& end) {
    append_app_log(app_home, head + std::string(kLogEnded) + child_end_text(end.end) + ")");
    // A launcher that ended with 0 gets only the end line.
    if (!launcher_failed(end.end)) return;
    const std::string said = hide_secret_lines(end.stderr_tail);
    // Each line ends at \n, a trailing \r is cut and blank lines are skipped, so "bad dll\r\n\n"
    // logs one line, "bad dll".
    std::size_t pos = 0;
    while (pos < said.size()) {
        std::size_t lf = said.find('\n', pos);
        if (lf == std::string::npos) lf = said.size();
        std::string_view line(said.data() + pos, lf - pos);
        pos = lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        append_app_log(app_home, head + std::string(kLogSaid) + std::string(line));
    }
}

}  // namespace

std::optional<ChildEnd> LauncherChild::end() const {
    std::optional<WatchedEnd> end = watched_.end();
    // Only the end itself is handed on; the stderr tail stays with the watcher.
    if (!end) return std::nullopt;
    return end->end;
}

std::optional<ChildEnd> LauncherChild::wait_end(std::chrono::milliseconds most) const {
    std::optional<WatchedEnd> end = watched_.wait_end(most);
    if (!end) return std::nullopt;
    return end->end;
}

bool launcher_failed(const ChildEnd& end) {
    // An end that isn't a normal exit counts as failure whatever its code, as does any exit code
    // other than 0.
    return !end.exited || end.code != 0;
}

std::string launcher_failed_message(const ChildEnd& end) {
    return std::string(kLauncherFailedStart) + child_end_text(end) +
           std::string(kLauncherFailedEnd);
}

Result<LauncherChild> start_plutonium(const AppPaths& paths,
                                      const std::optional<std::string>& play_address,
                                      std::string_view log_head) {
    std::optional<WineCommand> command = wine_start_command(paths);
    // Callers tell this code apart, so its message can be swapped, as open_plutonium_launcher
    // does.
    if (!command) return fail(make_error("start_yourself", std::string(kStartYourself)));
    if (play_address) command->args.push_back(*play_address);

    const fs::path launcher = paths.plutonium_root / kLauncher;
    std::vector<std::string> line{path_text(command->program)};
    for (const std::string& arg : command->args) line.push_back(component_text(arg));
    const std::string launcher_text = path_text(launcher);
    // The check compares shown text: the launcher's path must appear exactly as one entry of the
    // program-and-arguments line, else nothing is started.
    if (std::find(line.begin(), line.end(), launcher_text) == line.end()) {
        return fail(make_refusal("not_plutonium", std::string(kNotTheLauncher),
                                 std::string(kNotTheLauncherFix)));
    }

    PlutoniumStart start;
    start.program = launcher;
    start.launcher_folder = paths.plutonium_root / kLauncherFolder;
    if (play_address) start.play_addresses.push_back(*play_address);
    // The start rules see this shown line, while the spawn below uses the native strings of the
    // same command.
    start.args = line;
    start.env = command->env;
    start.bo2_folder = bo2_folder_from_config(paths);
    Status allowed = check_plutonium_start(start);
    // A refusal from the start rules is passed on unchanged and nothing is spawned.
    if (!allowed) return fail(std::move(allowed).error());

    std::vector<std::string> argv{command->program.native()};
    argv.insert(argv.end(), command->args.begin(), command->args.end());
    SpawnOptions options;
    options.set_env = command->env;
    // Steam's ids are removed while WINEPREFIX is added, and the launcher runs from the Plutonium
    // folder.
    options.unset_env = kSteamVariables;
    options.cwd = paths.plutonium_root.native();
    options.quiet = false;  // the launcher shares our standard input and output
    auto started =
        spawn_watched(argv, options, kStderrKept,
                      [app_home = paths.app_home, head = std::string(log_head)](
                          const WatchedEnd& end) { log_launcher_end(app_home, head, end); });
    if (!started) return fail(error_from_io("launch", kCouldntStart, started.error()));
    return LauncherChild(std::move(started).value());
}

Status open_plutonium_launcher(const AppPaths& paths, std::chrono::milliseconds watch) {
    Result<LauncherChild> started = start_plutonium(paths, std::nullopt, kOpenLogHead);
    if (!started) {
        // Only the start_yourself message is swapped for the shorter one that fits opening without
        // a game; other errors pass on as they are.
        if (started.error().code == "start_yourself") {
            return fail(make_error("start_yourself", std::string(kOpenYourself)));
        }
        return fail(std::move(started).error());
    }
    // A launcher that can't run under this Wine ends within the watch; tell that now rather
    // than leave the player waiting for a window that never comes.
    std::optional<ChildEnd> end = started->wait_end(watch);
    // No end within the watch means the launcher still runs, and an exit with 0 means it handed
    // over; both count as opened.
    if (end && launcher_failed(*end)) {
        return fail(make_error("launcher_failed", launcher_failed_message(*end)));
    }
    return {};
}

}  // namespace vantrel
