#include "game/plutonium_start.h"

#include <algorithm>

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

}  // namespace

Status start_plutonium(const AppPaths& paths, const std::optional<std::string>& play_address) {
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
    if (!allowed) return allowed;

    std::vector<std::string> argv{command->program.native()};
    argv.insert(argv.end(), command->args.begin(), command->args.end());
    SpawnOptions options;
    options.set_env = command->env;
    options.unset_env = kSteamVariables;
    options.cwd = paths.plutonium_root.native();
    options.quiet = false;  // the launcher shares our standard streams
    auto started = spawn_program(argv, options);
    if (!started) return fail(error_from_io("launch", kCouldntStart, started.error()));
    // Not watched: only reaped when it ends, so it never lingers as a zombie of ours.
    reap_in_background(*started);
    return {};
}

Status open_plutonium_launcher(const AppPaths& paths) {
    Status started = start_plutonium(paths, std::nullopt);
    if (!started && started.error().code == "start_yourself") {
        return fail(make_error("start_yourself", std::string(kOpenYourself)));
    }
    return started;
}

}  // namespace vantrel
