#include "play/play.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/app_log.h"
#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/kill_points.h"
#include "core/write_cause.h"
#include "game/game_process.h"
#include "game/game_settings.h"
#include "game/guard_scan.h"
#include "game/launch_line.h"
#include "game/plutonium_setup.h"
#include "game/plutonium_start.h"
#include "mods/file_checks.h"
#include "mods/install.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "play/file_problems.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBuiltinId = "kirv";
constexpr std::string_view kLaunchStop = "launch-stop";
constexpr std::string_view kInstallStop = "install-stop";
constexpr std::string_view kInstallWaiting = "install-waiting";
constexpr std::string_view kNoteName = "launch-args.json";
constexpr std::string_view kStage = "launch";

constexpr std::string_view kBusyJob = "getting the game ready to play";
constexpr std::string_view kBusyStop = "Stop waiting";

constexpr std::string_view kPlutoniumMissingStart = "Plutonium isn't installed. Get it free from ";
constexpr std::string_view kPlutoniumMissingEnd = ", then come back.";
constexpr std::string_view kNotSignedIn =
    "You're not signed in to Plutonium. Open Plutonium, sign in, then press ";
constexpr std::string_view kAgain = " again.";
constexpr std::string_view kNotInstalled = " isn't installed yet. Press Install first.";
constexpr std::string_view kGameRunning =
    "Black Ops II is already running. Switch to it, or close it and press ";
constexpr std::string_view kFilesChangedEnd =
    " The game could break like this: press Repair first, or Update when a newer version is "
    "out (either downloads only what's wrong).";

constexpr std::string_view kStartingStart =
    "Starting Plutonium. If it asks you to sign in or update, do that; the game opens with ";
constexpr std::string_view kStartingEnd = " loaded.";
constexpr std::string_view kGameSeenStart = "Black Ops II is starting with ";
constexpr std::string_view kStartedStart = "Black Ops II Zombies is starting with ";
constexpr std::string_view kStoppedStart = "Stopped waiting. ";
constexpr std::string_view kNoLongerSet =
    " is no longer set to load, so Plutonium starts plain Black Ops II Zombies until you press ";
constexpr std::string_view kDidntStart =
    "Black Ops II didn't start. If Plutonium asked you to sign in or update, finish that and "
    "press Play again.";
constexpr std::string_view kNotStartedWithin = "Plutonium wasn't started within ";
constexpr std::string_view kSetBackToNormal = " minutes, so ";
constexpr std::string_view kSetBackEnd =
    " is set back to normal. Press {word} again when you are about to start it.";
constexpr std::string_view kPlayWord = "Play";

constexpr std::string_view kStoppedForPlutonium = "Stopped waiting for Plutonium.";
constexpr std::string_view kNothingWaiting =
    "Nothing is waiting to start: Plutonium starts as it always does.";
constexpr std::string_view kCantStopInstall = "Couldn't tell the waiting Install to stop";
constexpr std::string_view kCantStopPlay = "Couldn't tell the waiting Play to stop";

constexpr std::string_view kLogStarted = "launch: launcher started";
constexpr std::string_view kLogStartYourself = "launch: waiting for the player to start Plutonium";
constexpr std::string_view kLogNobodyWaiting =
    "launch: stop waiting, no Play was waiting; launch line put back";
constexpr std::string_view kLogHead = "launch: ";

void remove_quietly(const fs::path& path) {
    (void)remove_entry(path);
}

std::string no_longer_set(const std::string& name, const std::string& word) {
    return name + std::string(kNoLongerSet) + word + std::string(kAgain);
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

// "{name} is set back..." once the player didn't start Plutonium within the limit.
std::string not_started_message(const std::string& name, const std::string& word,
                                std::chrono::seconds limit) {
    const long long minutes = (static_cast<long long>(limit.count()) + 59) / 60;
    std::string end(kSetBackEnd);
    end.replace(end.find("{word}"), 6, word);
    return std::string(kNotStartedWithin) + std::to_string(minutes) +
           std::string(kSetBackToNormal) + name + end;
}

// Writes the marker and looks whether the waiting job takes it away: `times.looks` times, and
// on for as long as `keep_looking` says the job that would take it is still there.
Expected<bool, IoError> ask_to_stop(const fs::path& marker, const StopTimes& times,
                                    const std::function<bool()>& keep_looking = {}) {
    auto written = write_file_in_place(marker, "");
    if (!written) return fail(written.error());
    for (int look = 0; look < times.looks || (keep_looking && keep_looking()); ++look) {
        std::this_thread::sleep_for(times.apart);
        if (!entry_exists(marker)) return true;
    }
    return false;
}

// Whether a Play holds the busy guard of this app folder, in this copy of the app or another,
// past the point where it takes stop requests (its busy label then names the stop button).
bool play_holds_guard(const AppPaths& paths) {
    std::optional<BusyHolder> holder = busy_holder(paths.app_home);
    return holder && holder->job && holder->job->what == kBusyJob && holder->job->stop;
}

// Whether the busy guard of this app folder may be held by an Install that waits for
// Plutonium, in this copy of the app or another: its label says so, or can't be read just now.
bool waiting_install_may_hold_guard(const AppPaths& paths) {
    std::optional<BusyHolder> holder = busy_holder(paths.app_home);
    return holder && (!holder->job || is_install_wait_label(holder->job->what));
}

// Takes a stop request for Play: true when there was one.
bool take_stop_request(const AppPaths& paths) {
    const fs::path marker = paths.app_home / kLaunchStop;
    if (!entry_exists(marker)) return false;
    remove_quietly(marker);
    return true;
}

// Sleeps up to `span` in ticks, looking for a stop request after each; true when one came.
bool sleep_unless_stopped(const AppPaths& paths, std::chrono::milliseconds span,
                          std::chrono::milliseconds tick) {
    const auto begun = Clock::now();
    while (Clock::now() - begun < span) {
        const auto left =
            span - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
        std::this_thread::sleep_for(std::min(tick, left));
        if (take_stop_request(paths)) return true;
    }
    return false;
}

void report(const ProgressFn& progress, std::string text, std::uint64_t done, std::uint64_t total) {
    if (progress) progress(make_progress(std::string(kStage), std::move(text), done, total));
}

Result<LaunchReport> play_guarded(const AppPaths& paths, std::chrono::seconds wait_limit,
                                  const ProgressFn& progress, const PlayTimes& times) {
    const ModInfo& mod = *paths.mod_info;
    // A stop request left from an earlier run goes before the busy label says Play can be
    // stopped; from then on every request is Play's to take.
    remove_quietly(paths.app_home / kLaunchStop);
    write_busy_file(paths, kBusyJob, std::string(kBusyStop));
    kill_point(KillPoint::play_ready, paths.app_home);
    Status online = check_online_play(paths);
    if (!online) return fail(std::move(online).error());
    const std::string word = play_word(paths);

    PlutoniumSetup setup = check_plutonium_setup(paths);
    if (!setup.installed) {
        return fail(make_error("plutonium_missing", std::string(kPlutoniumMissingStart) +
                                                        config::plutonium_site_host +
                                                        std::string(kPlutoniumMissingEnd)));
    }
    // A settings file shared through a link that can't be followed to a file reads as missing:
    // the link is named before anything else is said of it.
    if (Status followed = check_config_link(paths); !followed) {
        return fail(std::move(followed).error());
    }
    if (!setup.signed_in) {
        return fail(
            make_error("not_signed_in", std::string(kNotSignedIn) + word + std::string(kAgain)));
    }
    const fs::path folder = mod_folder(paths);
    std::optional<std::string> version =
        find_installed_version(paths.app_home, mod.id, folder, mod.name);
    if (!version) return fail(make_error("not_installed", mod.name + std::string(kNotInstalled)));
    if (is_game_running(paths.plutonium_root)) {
        return fail(
            make_error("game_running", std::string(kGameRunning) + word + std::string(kAgain)));
    }
    const bool dev_copy = !find_dev_scripts(folder).empty();
    std::optional<FilesCheck> check = read_mod_files(paths.app_home, mod.id, folder, *version);
    if (check && !dev_copy && files_need_repair(*check)) {
        return fail(make_error("files_changed", describe_file_problems(mod.name, *check) +
                                                    std::string(kFilesChangedEnd)));
    }

    // Everything setting the launch line checks is checked before the settings fix writes: a
    // Play refused for the line (its note, Plutonium's settings, the room they need) changes
    // nothing.
    Result<std::vector<RoomShare>> line_room = check_set_launch_line(paths);
    if (!line_room) return fail(std::move(line_room).error());

    LaunchReport result;
    if (mod.id == kBuiltinId && !dev_copy) {
        // A fix that can't act writes nothing, and Play goes on: that includes profiles that fit
        // on their drive only in the room the line's writes need there.
        result.settings = run_game_settings_fix(paths, *line_room).changed;
    }
    Status set = set_launch_line(paths);
    if (!set) return fail(std::move(set).error());
    remember_plutonium_folder(paths);

    // A stop that came while Play was getting ready: nothing is started.
    result.stopped = take_stop_request(paths);
    std::optional<LauncherChild> launcher;
    if (!result.stopped) {
        Result<LauncherChild> started = start_plutonium(paths, std::string(kPlayAddress), kLogHead);
        if (started) {
            launcher = std::move(started).value();
            append_app_log(paths, kLogStarted);
            report(progress, std::string(kStartingStart) + mod.name + std::string(kStartingEnd), 0,
                   0);
        } else if (started.error().code == "start_yourself") {
            append_app_log(paths, kLogStartYourself);
            report(progress, started.error().message, 0, 0);
        } else {
            (void)put_launch_line_back(paths);
            return fail(std::move(started).error());
        }
    }

    // The launcher we started is looked at as well: one that closes with an error before the
    // game is seen ends the wait, as the game won't come. It is reaped and its end logged on a
    // thread of its own, whenever it ends.
    std::optional<ChildEnd> launcher_end;
    const auto begun = Clock::now();
    while (!result.stopped && Clock::now() - begun < wait_limit) {
        std::this_thread::sleep_for(times.tick);
        kill_point(KillPoint::launch_wait, paths.app_home);
        if (take_stop_request(paths)) {
            result.stopped = true;
            break;
        }
        if (is_game_running(paths.plutonium_root)) {
            result.started = true;
            report(progress, std::string(kGameSeenStart) + mod.name + ".", 1, 2);
            // The game reads the launch line as it starts; a stop now puts it back at once.
            result.stopped = sleep_unless_stopped(paths, times.after_seen, times.tick);
            break;
        }
        if (launcher && !launcher_end) {
            launcher_end = launcher->end();
            if (launcher_end && launcher_failed(*launcher_end)) break;
        }
    }

    Result<bool> back = put_launch_line_back(paths);
    if (!back) return fail(std::move(back).error());
    append_app_log(paths, "launch: game started " + flag(result.started) + ", stopped " +
                              flag(result.stopped) + ", launch line put back");

    if (result.started) {
        result.message = std::string(kStartedStart) + mod.name + std::string(kStartingEnd);
    } else if (result.stopped) {
        result.message = std::string(kStoppedStart) + no_longer_set(mod.name, word);
    } else if (launcher_end && launcher_failed(*launcher_end)) {
        result.message = launcher_failed_message(*launcher_end);
    } else if (word == kPlayWord) {
        result.message = std::string(kDidntStart);
    } else {
        result.message = not_started_message(mod.name, word, wait_limit);
    }
    return result;
}

}  // namespace

Result<LaunchReport> launch_mod(const AppPaths& paths, std::chrono::seconds wait_limit,
                                const ProgressFn& progress, const PlayTimes& times) {
    Result<BusyGuard> guard = begin_busy(paths, kBusyJob, std::nullopt);
    if (!guard) return fail(std::move(guard).error());
    return play_guarded(paths, wait_limit, progress, times);
}

Result<StopReport> stop_waiting(const AppPaths& paths, const StopTimes& times) {
    const std::string& name = paths.mod_info->name;
    if (entry_exists(paths.app_home / kInstallWaiting)) {
        // Only an Install that waits holds the guard under its waiting label; with the guard
        // free or held by another job (a Play), the marker was left by one that is gone.
        if (waiting_install_may_hold_guard(paths)) {
            auto taken = ask_to_stop(paths.app_home / kInstallStop, times);
            if (!taken)
                return fail(error_from_write("app_folder", kCantStopInstall, taken.error(),
                                             paths.app_home));
            if (*taken) return StopReport{true, std::string(kStoppedForPlutonium)};
        }
        remove_quietly(paths.app_home / kInstallStop);
        remove_quietly(paths.app_home / kInstallWaiting);
    }
    const std::string word = play_word(paths);
    // A Play getting ready has no launch note yet, but holds the guard and takes the request.
    if (!entry_exists(paths.app_home / kNoteName) && !old_launch_note_path(paths) &&
        !play_holds_guard(paths)) {
        return StopReport{false, std::string(kNothingWaiting)};
    }
    // While a Play holds the guard, it alone puts the line back: it takes the request at its
    // next look, so the request stays for it.
    auto taken = ask_to_stop(paths.app_home / kLaunchStop, times,
                             [&paths] { return play_holds_guard(paths); });
    if (!taken)
        return fail(error_from_write("app_folder", kCantStopPlay, taken.error(), paths.app_home));
    if (*taken) return StopReport{true, std::string(kStoppedStart) + no_longer_set(name, word)};
    remove_quietly(paths.app_home / kLaunchStop);
    // A note whose line no longer stands in the settings is only dropped: nothing was set.
    Result<bool> back = put_left_launch_line_back(paths);
    if (!back) return fail(std::move(back).error());
    if (!*back) return StopReport{false, std::string(kNothingWaiting)};
    append_app_log(paths, kLogNobodyWaiting);
    return StopReport{true, no_longer_set(name, word)};
}

}  // namespace vantrel
