// Ending the app as closing its window does: running commands are waited for a bounded time,
// and a waiting Play is stopped the way stop_launch stops it, so Plutonium's settings are the
// player's own again before the process ends.
#include "commands/app_exit.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "core/app_paths.h"
#include "game/launch_line.h"
#include "mods/install_record.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Without a window (the test runner), an exit request ends the process as closing the window
// does: a running command is waited for, a bounded time, and the status is the one asked for.
TEST(EndApplication, WaitsABoundedTimeForRunningCommands) {
    EXPECT_EXIT(
        {
            std::thread([ticket = TaskTicket("status")] {
                std::this_thread::sleep_for(100ms);
            }).detach();
            request_app_exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            TaskTicket stuck("status");
            end_application(4, 100ms);
        },
        ::testing::ExitedWithCode(4), "");
}

// A stand-in for Wine on PATH: it notes that it ran; with "start-game" beside it, it also
// starts a game (a copy of sleep named t6zm.exe) from its working folder, Plutonium's.
constexpr std::string_view kFakeWine = R"sh(#!/bin/sh
dir=$(dirname "$0")
if [ -f "$dir/start-game" ]; then
  cp /bin/sleep "$dir/t6zm.exe"
  "$dir/t6zm.exe" 60 > /dev/null 2>&1 &
  echo $! > "$dir/game-pid"
fi
echo started > "$dir/started"
)sh";

// Plutonium's settings with keys in the player's order; the app must give back these bytes.
constexpr std::string_view kSettings =
    R"({"token":"tok","launchArgs":{"t6mp":"x","t6zm":"-windowed"},"big":18446744073709551615})";

// A Plutonium folder, signed in, with the mod installed by the app, and the stand-in Wine.
class PlayWaits : public ::testing::Test {
  protected:
    void SetUp() override {
        AppPaths paths;
        paths.mod_info = &builtin_mod();
        paths.app_home = dir / "apphome";
        paths.plutonium_root = root;
        testing::make_marked_plutonium(root);
        write_file(root / "config.json", kSettings);
        fs::permissions(root / "config.json", kMode, fs::perm_options::replace);
        const testing::ReleaseContent files = {
            {"mod.json", R"({"name":"Grelmoor","version":"1.0.0"})"}, {"mod.ff", "fast file"}};
        testing::write_release(mod_folder(paths), files);
        ASSERT_TRUE(record_placed_files(
            paths.app_home, "kirv", mod_folder(paths),
            testing::make_record("Grelmoor", "1.0.0", "qm_transit_vorvin", files)));
        testing::write_program(dir / "tools/wine", kFakeWine);
        env = testing::current_environment();
        env.erase("SteamAppId");
        env["KIRV_APP_HOME"] = paths.app_home.string();
        env["KIRV_PLUTONIUM_ROOT"] = root.string();
        env["HOME"] = (dir / "home").string();
        env["PATH"] = (dir / "tools").string() + ":/usr/bin:/bin";
    }
    void TearDown() override {
        if (fs::exists(dir / "tools/game-pid")) {
            const pid_t game = std::atoi(read_file(dir / "tools/game-pid").c_str());
            if (game > 0) ::kill(game, SIGKILL);
        }
    }
    // Play through the tool, which ends on SIGTERM, SIGINT or SIGHUP as closing the window does.
    std::unique_ptr<testing::Child> start_play() const {
        return std::make_unique<testing::Child>(
            std::vector<std::string>{std::string(VANTREL_BINARY_DIR) + "/vantrel-invoke",
                                     "--close-on-term", "launch", "{}"},
            env, dir / "out");
    }

    static constexpr fs::perms kMode =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    TempDir dir;
    const fs::path root = dir / "wine/drive_c/Plutonium";
    std::map<std::string, std::string> env;
};

struct Closing {
    const char* name;
    bool game_comes;
    int signal;
    bool stale_install_mark;  // left by an Install that was killed while it waited
    bool shared = false;      // config.json is a link to a file another prefix shares
};

void PrintTo(const Closing& c, std::ostream* out) {
    *out << c.name;
}

class ClosingDuringPlay : public PlayWaits, public ::testing::WithParamInterface<Closing> {};

// While Play waits for a game that never comes, and in the 20 s after the game is seen, closing
// (a logout's SIGTERM or SIGHUP, Ctrl+C's SIGINT) puts the launch line back before the process
// ends with 0: the same bytes (so the same key order) and the same mode as before Play. An
// Install's waiting mark left behind by one that is gone doesn't hold the stop up. A settings
// file shared through a link gets them back through that link, which stays.
TEST_P(ClosingDuringPlay, PutsPlutoniumsSettingsBackBeforeTheEnd) {
    const bool game_comes = GetParam().game_comes;
    const fs::path shared = dir / "shared/config.json";
    if (GetParam().shared) {
        fs::create_directories(shared.parent_path());
        fs::rename(root / "config.json", shared);
        fs::create_symlink(shared, root / "config.json");
    }
    if (game_comes) write_file(dir / "tools/start-game", "");
    if (GetParam().stale_install_mark) write_file(dir / "apphome/install-waiting", "");
    std::unique_ptr<testing::Child> play = start_play();
    testing::Child& app = *play;
    const std::string seen_game =
        R"({"stage":"launch","text":"Black Ops II is starting with Grelmoor.","done":1,"total":2})";
    ASSERT_TRUE(testing::eventually([&] {
        return game_comes ? app.stderr_text().find(seen_game) != std::string::npos
                          : fs::exists(dir / "tools/started");
    })) << app.stderr_text();
    ASSERT_NE(read_file(root / "config.json"), kSettings);  // Play's line is in

    const auto asked = std::chrono::steady_clock::now();
    ::kill(app.pid(), GetParam().signal);
    EXPECT_EQ(app.wait_for(60s), 0) << app.stderr_text();
    // About 2 s at most; the rest is slack for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_EQ(read_file(root / "config.json"), kSettings);
    EXPECT_EQ(fs::status(root / "config.json").permissions(), kMode);
    if (GetParam().shared) {
        EXPECT_EQ(fs::read_symlink(root / "config.json"), shared);
        EXPECT_EQ(testing::entries_below(shared.parent_path()),
                  (std::map<std::string, std::string>{
                      {"config.json", "file:" + std::string(kSettings)}}));
    }
    for (const char* left :
         {"launch-args.json", "launch-stop", "install-waiting", "install-stop"}) {
        EXPECT_FALSE(fs::exists(dir / "apphome" / left)) << left;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WhileWaiting, ClosingDuringPlay,
    ::testing::Values(Closing{"ForTheGame", false, SIGTERM, false},
                      Closing{"AfterTheGameIsSeen", true, SIGTERM, false},
                      Closing{"ByCtrlC", false, SIGINT, false},
                      Closing{"ByAHangUp", false, SIGHUP, false},
                      Closing{"WithAnInstallsMarkLeftBehind", false, SIGTERM, true},
                      Closing{"WithTheSettingsSharedThroughALink", false, SIGTERM, false, true}),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

// How many threads the process runs now.
std::size_t threads_of(pid_t pid) {
    std::error_code ec;
    std::size_t count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
         !ec && it != end; it.increment(ec)) {
        ++count;
    }
    return count;
}

// A signal that comes as the tool starts its commands, before Play has got anywhere, ends it
// the way closing ends it too, not by the signal's default action. (No program can take a
// signal before its own first step; the tool's first thread beside its main one shows that it
// is past it.)
TEST_F(PlayWaits, ASignalAsTheToolStartsEndsItAsClosingDoes) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::unique_ptr<testing::Child> app = start_play();
        ASSERT_TRUE(testing::eventually([&] { return threads_of(app->pid()) > 1; }))
            << app->stderr_text();
        ::kill(app->pid(), signal);
        EXPECT_EQ(app->wait_for(60s), 0) << app->stderr_text();
    }
}

}  // namespace
}  // namespace vantrel
