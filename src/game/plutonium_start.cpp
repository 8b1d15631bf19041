#include "game/plutonium_start.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/app_log.h"
#include "core/path_keys.h"
#include "core/spawn.h"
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
constexpr std::string_view kLogOpenEnded = "open plutonium: launcher ended (";

// How long open_plutonium watches the launcher it started, and how often it looks.
constexpr auto kFirstSecond = std::chrono::seconds(1);
constexpr auto kFirstSecondLook = std::chrono::milliseconds(50);

}  // namespace

LauncherChild::~LauncherChild() {
    if (pid_ > 0 && !end()) reap_in_background(pid_);
}

LauncherChild::LauncherChild(LauncherChild&& other) noexcept : pid_(other.pid_), end_(other.end_) {
    other.pid_ = -1;
}

LauncherChild& LauncherChild::operator=(LauncherChild&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0 && !end()) reap_in_background(pid_);
        pid_ = other.pid_;
        end_ = other.end_;
        other.pid_ = -1;
    }
    return *this;
}

std::optional<ChildEnd> LauncherChild::end() {
    if (!end_ && pid_ > 0) {
        end_ = child_end_now(pid_);
        if (end_) pid_ = -1;
    }
    return end_;
}

bool launcher_failed(const ChildEnd& end) {
    return !end.exited || end.code != 0;
}

std::string launcher_failed_message(const ChildEnd& end) {
    return std::string(kLauncherFailedStart) + child_end_text(end) +
           std::string(kLauncherFailedEnd);
}

Result<LauncherChild> start_plutonium(const AppPaths& paths,
                                      const std::optional<std::string>& play_address) {
    std::optional<WineCommand> command = wine_start_command(paths);
    if (!command) return fail(make_error("start_yourself", std::string(kStartYourself)));
    if (play_address) command->args.push_back(*play_address);

    const fs::path launcher = paths.plutonium_root / kLauncher;
    std::vector<std::string> line{path_text(command->program)};
    for (const std::string& arg : command->args) line.push_back(component_text(arg));
    const std::string launcher_text = path_text(launcher);
    if (std::find(line.begin(), line.end(), launcher_text) == line.end()) {
        return fail(make_refusal("not_plutonium", std::string(kNotTheLauncher),
                                 std::string(kNotTheLauncherFix)));
    }

    PlutoniumStart start;
    start.program = launcher;
    start.launcher_folder = paths.plutonium_root / kLauncherFolder;
    if (play_address) start.play_addresses.push_back(*play_address);
    start.args = line;
    start.env = command->env;
    start.bo2_folder = bo2_folder_from_config(paths);
    Status allowed = check_plutonium_start(start);
    if (!allowed) return fail(std::move(allowed).error());

    std::vector<std::string> argv{command->program.native()};
    argv.insert(argv.end(), command->args.begin(), command->args.end());
    SpawnOptions options;
    options.set_env = command->env;
    options.unset_env = kSteamVariables;
    options.cwd = paths.plutonium_root.native();
    options.quiet = false;  // the launcher shares our standard streams
    auto started = spawn_program(argv, options);
    if (!started) return fail(error_from_io("launch", kCouldntStart, started.error()));
    return LauncherChild(*started);
}

Status open_plutonium_launcher(const AppPaths& paths) {
    Result<LauncherChild> started = start_plutonium(paths, std::nullopt);
    if (!started) {
        if (started.error().code == "start_yourself") {
            return fail(make_error("start_yourself", std::string(kOpenYourself)));
        }
        return fail(std::move(started).error());
    }
    // A launcher that can't run under this Wine is gone within a second; tell that now rather
    // than leave the player waiting for a window that never comes.
    const auto begun = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begun < kFirstSecond) {
        std::this_thread::sleep_for(kFirstSecondLook);
        std::optional<ChildEnd> end = started->end();
        if (!end) continue;
        append_app_log(paths, std::string(kLogOpenEnded) + child_end_text(*end) + ")");
        if (!launcher_failed(*end)) break;
        return fail(make_error("launcher_failed", launcher_failed_message(*end)));
    }
    return {};
}

}  // namespace vantrel
