// Sets PATH, HOME and Wine's variables: CTest runs every test in a process of its own.
#include "play/play.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/kill_points.h"
#include "game/game_process.h"
#include "game/launch_line.h"
#include "game/plutonium_start.h"
#include "mods/install_record.h"
#include "support/change_points.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/obstacles.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_files.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

// Runs during static initialisation, ahead of every test's SetUp; the small-drive tests below
// still ask why_no_mounts and skip when it gives a reason.
const bool kPrivateMounts = testing::enter_private_mounts();

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A non-blank token makes the player read as signed in (a blank one is refused as not_signed_in),
// and the t6zm line "-windowed" is what Play swaps for kOurs and must put back byte for byte.
constexpr std::string_view kSettings = R"({"token":"tok","launchArgs":{"t6zm":"-windowed"}})";
// The line Play sets while it waits: the mod's fs_game and logfile settings, then the player's own
// "-windowed" kept at the end.
constexpr std::string_view kOurs = "+set fs_game mods/qm_transit_vorvin +set logfile 1 -windowed";
// What launch_mod reports when the Plutonium folder lies in a prefix it doesn't start itself, and
// the player has to start the launcher.
constexpr std::string_view kStartYourself =
    "Start Plutonium the way you usually do (Steam, Lutris, Bottles…) and choose Black Ops II "
    "Zombies: it opens with Grelmoor loaded.";
// Shared by stop_waiting's answer and the waiting Play's own report, so both say the same when a
// stop ends the wait.
constexpr std::string_view kStoppedMessage =
    "Stopped waiting. Grelmoor is no longer set to load, so Plutonium starts plain Black Ops II "
    "Zombies until you press Play again.";
// Short times so each Play ends fast; the second is how long Play keeps waiting after the game is
// seen, as the stop cases show by putting 60 s there.
const PlayTimes kQuick{50ms, 100ms};
// Five looks 20 ms apart; the tests below reckon {1000, 100ms} as 100 s, so the total is looks
// times gap, here 5 x 20 ms = 100 ms.
const StopTimes kQuickStop{5, 20ms};

// A normal game profile without the mod's setting: the settings fix writes it there, and the
// mod's profile from it.
constexpr std::string_view kNormalProfile = "seta sensitivity \"2\"\n";
// Both the normal profile and the mod's own profile must end up with exactly these bytes once the
// settings fix has run.
constexpr std::string_view kFixedProfile =
    "seta sensitivity \"2\"\nseta r_skinnedCacheScale \"10\"\n";
// One sentence per profile the fix wrote, the mod's first and the normal game's second, in the
// order report->settings lists them.
const std::vector<std::string> kBothProfilesFixed = {
    "Gave Grelmoor your normal game settings (screen, mouse and keys), and set it so bodies "
    "don't flicker in big hordes.",
    "Set your normal Black Ops II Zombies the same way, for when you join an Grelmoor server from "
    "there."};

// A stand-in for Wine on PATH: it writes what it was started with (arguments, working folder,
// environment, whether descriptor 47 reached it, and Plutonium's settings as they are then) to
// "record" beside itself. With "fail" beside it, it says what Wine says of a launcher it can't
// run and ends as that file says (a status, or "kill" for SIGKILL); with "start-game" beside it,
// it ends with status 0 and a game starts from its working folder that many seconds later.
constexpr std::string_view kFakeWine = R"sh(#!/bin/sh
dir=$(dirname "$0")
{
  for a in "$@"; do echo "arg $a"; done
  echo "cwd $(pwd)"
  env | sort | sed 's/^/env /'
  if [ -e /proc/$$/fd/47 ]; then echo "fd47 open"; fi
  echo "settings $(cat config.json)"
} > "$dir/record.part"
mv "$dir/record.part" "$dir/record"
if [ -f "$dir/fail" ]; then
  echo "Application could not be started, or no application associated with the specified file." >&2
  echo "ShellExecuteEx failed: Bad EXE format." >&2
  how=$(cat "$dir/fail")
  if [ "$how" = kill ]; then kill -KILL $$; fi
  exit "$how"
fi
if [ -f "$dir/start-game" ]; then
  cp /bin/sleep "$dir/t6zm.exe"
  (sleep "$(cat "$dir/start-game")"; exec "$dir/t6zm.exe" 30) > /dev/null 2>&1 &
  echo $! > "$dir/game-pid"
fi
)sh";

// A trailing newline adds no empty last line, since getline fails at the end of input rather than
// yielding an empty string.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Picks one kind of line from the script's record, such as every "arg " line, keeping the order in
// which the script wrote them.
std::vector<std::string> lines_starting(const std::string& text, std::string_view head) {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(text)) {
        if (line.starts_with(head)) out.push_back(line);
    }
    return out;
}

// Progress callbacks arrive on launch_mod's thread, which several tests run through std::async
// while the test thread reads texts(); the mutex guards the vector between them.
struct Reports {
    std::mutex lock;
    std::vector<Progress> reports;
    // The callback captures this, so the Reports object must outlive every launch handed the
    // callback; as a fixture member it does.
    ProgressFn fn() {
        return [this](Progress p) {
            std::lock_guard<std::mutex> held(lock);
            reports.push_back(std::move(p));
        };
    }
    // Flattens each report to "stage|text|done/total", adding "|doing" when doing is set; a report
    // {launch, "Black Ops II is starting with Grelmoor.", 1, 2} becomes "launch|Black Ops II is
    // starting with Grelmoor.|1/2".
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> held(lock);
        std::vector<std::string> out;
        for (const Progress& p : reports) {
            out.push_back(p.stage + "|" + p.text + "|" + std::to_string(p.done) + "/" +
                          std::to_string(p.total) + (p.doing ? "|doing" : ""));
        }
        return out;
    }
};

class Play : public ::testing::Test {
  protected:
    // The tools folder goes first on PATH so a wine written there is the one Play finds;
    // SteamAppId is cleared so a test sees Steam variables only when it sets them.
    void SetUp() override {
        paths.mod_info = &builtin_mod();
        paths.app_home = tmp / "apphome";
        use_root(tmp / "wine/drive_c/Plutonium");
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((tmp / "tools").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(),
                 1);
        ::unsetenv("SteamAppId");
    }
    // The script's game runs sleep 30 in the background; killing it by the pid it wrote keeps it
    // from outliving the test and holding the folder.
    void TearDown() override {
        if (fs::exists(tools() / "game-pid")) {
            pid_t game = std::atoi(read_file(tools() / "game-pid").c_str());
            if (game > 0) ::kill(game, SIGKILL);
        }
    }
    // A Plutonium folder, signed in, with the mod installed by the app.
    void use_root(const fs::path& root) {
        // Resets the whole Plutonium side for a root: a marked tree, signed-in settings, three
        // release files and a record of them; tests that move the root call it again.
        paths.plutonium_root = root;
        testing::make_marked_plutonium(root);
        write_file(root / "config.json", kSettings);
        const testing::ReleaseContent files = {
            {"mod.json", R"({"name":"Grelmoor","version":"1.0.0"})"},
            {"mod.ff", "the mod's fast file"},
            {"scripts/zm/main.gsc", "main"},
        };
        // The record describes the same content that was written, so the file check finds every
        // file the release's own and nothing changed.
        testing::write_release(mod_folder(paths), files);
        ASSERT_TRUE(record_placed_files(
            paths.app_home, "kirv", mod_folder(paths),
            testing::make_record("Grelmoor", "1.0.0", "qm_transit_vorvin", files)));
    }
    fs::path tools() const { return tmp / "tools"; }
    // start-game holds the seconds the script sleeps before the game appears; without the file the
    // script just ends and no game ever comes.
    void fake_wine(bool starts_game, std::string_view game_after = "0") {
        testing::write_program(tools() / "wine", kFakeWine);
        if (starts_game) write_file(tools() / "start-game", game_after);
    }
    // A copy of the app's command runner on the same folders, as a second window would be.
    std::string stop_from_another_copy() {
        // Runs vantrel-invoke stop_launch as a separate process on the same app home and Plutonium
        // root, so the stop reaches Play only through files; answers its JSON without the trailing
        // newline.
        std::map<std::string, std::string> env = testing::current_environment();
        env["KIRV_APP_HOME"] = paths.app_home.native();
        env["KIRV_PLUTONIUM_ROOT"] = paths.plutonium_root.native();
        testing::Child tool(
            {std::string(VANTREL_BINARY_DIR) + "/vantrel-invoke", "stop_launch", "{}"}, env,
            tmp / "out");
        EXPECT_EQ(tool.wait_for(60s), 0) << tool.stderr_text();
        std::string answer = tool.stdout_text();
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }
    // Counts exact matches, so a test can demand a line logged once and not merely present.
    std::size_t log_count(std::string_view line) const {
        const std::vector<std::string> lines = log();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::string settings() const { return read_file(paths.plutonium_root / "config.json"); }
    std::vector<std::string> log() const {
        return testing::app_log_lines(paths.app_home / "log.txt");
    }

    TempDir tmp;
    AppPaths paths;
    Reports seen;
};

TEST_F(Play, StartsTheLauncherWaitsForTheGameAndPutsTheLineBack) {
    // A game is started by the script at once (0 s), so Play sees it and ends its wait as started.
    fake_wine(true);
    ::setenv("SteamAppId", "212910", 1);
    ::setenv("SteamGameId", "212910", 1);
    // A descriptor of ours that a child must not get.
    UniqueFd stray(::open("/dev/null", O_RDONLY));
    // Descriptor 47 stays open here; the script looks for /proc/$$/fd/47, so an "fd47" line in the
    // record would mean Play let it reach the child.
    ASSERT_EQ(::dup2(stray.get(), 47), 47);
    // A stop marker left over must not end this Play at once; the test later checks that Play
    // removed it.
    write_file(paths.app_home / "launch-stop", "");  // left from an earlier run

    auto report = launch_mod(paths, 30s, seen.fn(), kQuick);
    ::close(47);
    // Descriptor 47 is closed before this line, so a failing assertion doesn't leave it open for
    // later tests.
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->started);
    EXPECT_FALSE(report->stopped);
    EXPECT_EQ(report->message, "Black Ops II Zombies is starting with Grelmoor loaded.");
    // A non-empty list shows the settings fix ran before the launcher started.
    EXPECT_FALSE(report->settings.empty());  // the game settings fix ran

    const std::string record = read_file(tools() / "record");
    const std::string launcher =
        (paths.plutonium_root / "bin/plutonium-launcher-win32.exe").string();
    // Wine gets the launcher's full path and the play address, and the script ran with the
    // Plutonium root as its working folder.
    EXPECT_EQ(lines_starting(record, "arg "),
              (std::vector<std::string>{"arg " + launcher, "arg plutonium://play/t6zm"}));
    EXPECT_EQ(lines_starting(record, "cwd "),
              std::vector<std::string>{"cwd " + paths.plutonium_root.string()});
    EXPECT_EQ(lines_starting(record, "env WINEPREFIX="),
              std::vector<std::string>{"env WINEPREFIX=" + (tmp / "wine").string()});
    // SteamAppId and SteamGameId were set above, so no "env Steam" line means Play dropped them
    // from the launcher's environment.
    EXPECT_TRUE(lines_starting(record, "env Steam").empty()) << record;
    EXPECT_TRUE(lines_starting(record, "fd47").empty());
    // While the launcher started, the mod's line stood in Plutonium's settings.
    EXPECT_EQ(lines_starting(record, "settings "),
              std::vector<std::string>{"settings " +
                                       std::string(R"({"token":"tok","launchArgs":{"t6zm":")") +
                                       std::string(kOurs) + R"("}})"});

    // Once the game started, config.json is back to kSettings exactly and no launch note is left
    // for the next start to undo.
    EXPECT_EQ(settings(), kSettings);
    EXPECT_FALSE(launch_note_pending(paths));
    EXPECT_FALSE(fs::exists(paths.app_home / "launch-stop"));
    // Two reports in order: the start notice at 0/0, then 1/2 once the game is seen.
    EXPECT_EQ(seen.texts(),
              (std::vector<std::string>{
                  "launch|Starting Plutonium. If it asks you to sign in or update, do that; the "
                  "game opens with Grelmoor loaded.|0/0",
                  "launch|Black Ops II is starting with Grelmoor.|1/2"}));
    const std::vector<std::string> lines = log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "launch: launcher started"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "launch: game started true, stopped false, launch line put back"),
              lines.end());
    // The busy guard is free again.
    EXPECT_TRUE(begin_busy(paths, "next", std::nullopt));
}

// The script ends without starting a game, so after the 1 s wait Play reports neither started nor
// stopped, and still puts the line back.
TEST_F(Play, TheGameThatNeverComes) {
    fake_wine(false);
    auto report = launch_mod(paths, 1s, seen.fn(), kQuick);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_FALSE(report->started);
    EXPECT_FALSE(report->stopped);
    EXPECT_EQ(report->message,
              "Black Ops II didn't start. If Plutonium asked you to sign in or update, finish that "
              "and press Play again.");
    EXPECT_EQ(settings(), kSettings);
    EXPECT_FALSE(launch_note_pending(paths));
}

// A job stopped after every file of 1.1.0 was in place, before its record was rewritten: the
// record is still marked unfinished, but every file is the release's own, so Play reads the mod
// as finished and plays it. With one file not yet placed it is refused, naming what was placed.
TEST_F(Play, AnUnfinishedRecordWhoseFilesAreAllInPlaceIsFinished) {
    fake_wine(false);
    const testing::ReleaseContent newer = {
        {"mod.json", R"({"name":"Grelmoor","version":"1.1.0"})"},
        {"mod.ff", "the mod's fast file, newer"},
        {"scripts/zm/main.gsc", "main"},
    };
    // A 1.1.0 record whose mod.ff differs from the 1.0.0 file on disk; main.gsc is the same text
    // in both releases.
    const Record record = testing::make_record("Grelmoor", "1.1.0", "qm_transit_vorvin", newer);
    ASSERT_TRUE(mark_install_unfinished(paths.app_home, "kirv", mod_folder(paths), record));
    // Only mod.json is written anew, so on disk one file is 1.1.0's, mod.ff is still 1.0.0's, and
    // main.gsc fits both.
    write_file(mod_folder(paths) / "mod.json", newer[0].second);

    // Refused as files_changed; the message names mod.json as placed, while main.gsc, the same in
    // both releases, isn't named.
    auto refused = launch_mod(paths, 1s, seen.fn(), kQuick);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "files_changed");
    EXPECT_EQ(refused.error().message,
              "Putting Grelmoor's files in place didn't finish. mod.json is already 1.1.0's. The "
              "game could break like this: press Repair first, or Update when a newer version is "
              "out (either downloads only what's wrong).");

    // Writing 1.1.0's mod.ff makes every file the release's own; Play now takes the unfinished
    // record as finished and goes on, reporting no game since none starts.
    write_file(mod_folder(paths) / "mod.ff", newer[1].second);
    auto report = launch_mod(paths, 1s, seen.fn(), kQuick);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_FALSE(report->started);
}

// For roots under each of these three prefix layouts both open_plutonium_launcher and
// start_plutonium refuse with start_yourself, not marked refused and with no fix.
TEST_F(Play, PrefixesTheAppDoesntStartAskThePlayer) {
    fake_wine(true);
    for (std::string_view where :
         {"steam/steamapps/compatdata/abc/pfx", "lutris/Games/bo", "data/bottles/bottles/bo"}) {
        SCOPED_TRACE(std::string(where));
        // use_root makes a fresh marked tree and record under each layout, so only the folder's
        // place differs between rounds.
        use_root(tmp / where / "drive_c/Plutonium");
        Status opened = open_plutonium_launcher(paths);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, "start_yourself");
        EXPECT_EQ(opened.error().message,
                  "Open Plutonium the way you usually do (Steam, Lutris, Bottles…).");
        Result<LauncherChild> started =
            start_plutonium(paths, std::string(kPlayAddress), "launch: ");
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().code, "start_yourself");
        EXPECT_EQ(started.error().message, kStartYourself);
        EXPECT_FALSE(started.error().refused);
        EXPECT_TRUE(started.error().fix.empty());
    }
    // launch_mod doesn't fail here: it reports the start notice, waits the given 1 s for the
    // player, then sets the line back.
    auto report = launch_mod(paths, 1s, seen.fn(), kQuick);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_FALSE(report->started);
    EXPECT_EQ(report->message,
              "Plutonium wasn't started within 1 minutes, so Grelmoor is set back to normal. "
              "Press Get ready to play again when you are about to start it.");
    EXPECT_EQ(seen.texts(),
              std::vector<std::string>{"launch|" + std::string(kStartYourself) + "|0/0"});
    // The script writes its record on every run, so no record means Wine was never started.
    EXPECT_FALSE(fs::exists(tools() / "record"));  // nothing was started
    EXPECT_EQ(settings(), kSettings);
    const std::vector<std::string> lines = log();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "launch: waiting for the player to start Plutonium"),
        lines.end());
}

TEST_F(Play, StoppingAWaitingPlay) {
    fake_wine(false);
    // Play runs on another thread with a 60 s wait; the record appearing shows the launcher has
    // run and Play is waiting for the game.
    auto play = std::async(std::launch::async, [&] { return launch_mod(paths, 60s, {}, kQuick); });
    while (!fs::exists(tools() / "record")) std::this_thread::sleep_for(10ms);
    // Up to 30 looks 100 ms apart, about 3 s, for the waiting Play to take the stop.
    auto stop = stop_waiting(paths, {30, 100ms});
    ASSERT_TRUE(stop) << stop.error().message;
    EXPECT_TRUE(stop->stopped);
    EXPECT_EQ(stop->message, kStoppedMessage);
    // play.get() waits for Play to end; the stop's answer and Play's report must carry the same
    // message, and the marker must be gone.
    auto report = play.get();
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->stopped);
    EXPECT_FALSE(report->started);
    EXPECT_EQ(report->message, kStoppedMessage);
    EXPECT_EQ(settings(), kSettings);
    EXPECT_FALSE(fs::exists(paths.app_home / "launch-stop"));
}

// Held at the point where Play takes stop requests and has set no launch line yet, until a stop
// request is there.
std::atomic<bool> g_hold_when_ready{false};
std::atomic<bool> g_ready{false};
fs::path g_stop_marker;
// With the hold on, reaching play_ready sets g_ready and then holds Play, which has set no line
// yet, until the other copy's stop marker exists.
void hold_until_stopped(KillPoint point, const fs::path&) {
    if (point != KillPoint::play_ready || !g_hold_when_ready) return;
    g_ready = true;
    // 3000 looks of 10 ms bound the hold at 30 s, the same 30 s the test allows each case.
    for (int look = 0; look < 3000 && !fs::exists(g_stop_marker); ++look) {
        std::this_thread::sleep_for(10ms);
    }
}

TEST_F(Play, AStopFromAnotherCopyReachesPlayAtEveryStage) {
    // when names the stage, game says whether the script starts a game, after_seen is Play's wait
    // after the game is seen, and ready tells the test thread Play has reached that stage.
    struct Case {
        const char* when;
        bool game;
        std::chrono::milliseconds after_seen;
        std::function<bool()> ready;
    };
    const std::string seen_text = "launch|Black Ops II is starting with Grelmoor.|1/2";
    // The third case keeps Play waiting 60 s after the game is seen so the stop lands in that
    // time; in the others no game starts and after_seen never comes into play.
    const std::vector<Case> cases = {
        {"before the launch line is set", false, 100ms, [] { return g_ready.load(); }},
        {"while Play waits for the game", false, 100ms,
         [&] { return fs::exists(tools() / "record"); }},
        {"in the time after the game is seen", true, 60s,
         [&] {
             std::vector<std::string> texts = seen.texts();
             return std::find(texts.begin(), texts.end(), seen_text) != texts.end();
         }},
    };
    // The marker the hook waits for is the same launch-stop file Play must remove afterwards.
    g_stop_marker = paths.app_home / "launch-stop";
    // One hook for every case; it holds Play only while g_hold_when_ready is set, and it is
    // removed after the loop so later tests run unhooked.
    set_kill_point_hook(hold_until_stopped);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        // Fresh tools and log for each case, so the record and the log counts belong to this case
        // alone.
        fs::remove_all(tools());
        fs::remove(paths.app_home / "log.txt");
        fake_wine(c.game);
        g_ready = false;
        // Only the first case holds Play at play_ready.
        g_hold_when_ready = std::string_view(c.when) == cases[0].when;
        const auto begun = std::chrono::steady_clock::now();
        auto play = std::async(std::launch::async, [&] {
            return launch_mod(paths, 60s, seen.fn(), PlayTimes{50ms, c.after_seen});
        });
        while (!c.ready()) std::this_thread::sleep_for(10ms);

        // The other copy answers stopped true with the same message, because a Play was waiting to
        // take the stop.
        EXPECT_EQ(stop_from_another_copy(),
                  R"({"ok":{"stopped":true,"message":")" + std::string(kStoppedMessage) + R"("}})");
        auto report = play.get();
        ASSERT_TRUE(report) << report.error().message;
        // Under 30 s shows the stop, not the 60 s wait or the hold's 30 s bound, ended Play.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);
        EXPECT_TRUE(report->stopped);
        EXPECT_EQ(report->started, c.game);
        // Once the game was seen Play reports it starting even though it was also stopped; before
        // that it reports the stop message.
        EXPECT_EQ(report->message, c.game ? "Black Ops II Zombies is starting with Grelmoor loaded."
                                          : std::string(kStoppedMessage));
        // Held before the launcher starts, Play is stopped with no record written; in the later
        // stages the launcher ran.
        EXPECT_EQ(fs::exists(tools() / "record"), !g_hold_when_ready);  // started only once set
        // Play alone put the line back, once.
        EXPECT_EQ(settings(), kSettings);
        EXPECT_FALSE(launch_note_pending(paths));
        EXPECT_FALSE(fs::exists(paths.app_home / "launch-stop"));
        // Play itself logs putting the line back exactly once, with stopped true.
        EXPECT_EQ(log_count(std::string("launch: game started ") + (c.game ? "true" : "false") +
                            ", stopped true, launch line put back"),
                  1u);
        // The other copy never logs putting the line back itself, since a Play was waiting and did
        // it.
        EXPECT_EQ(log_count("launch: stop waiting, no Play was waiting; launch line put back"), 0u);
    }
    set_kill_point_hook(nullptr);
}

TEST_F(Play, ALauncherThatClosesWithAnErrorEndsTheWaitAtOnce) {
    // Plutonium's own settings, in its key order and with its own permissions.
    const std::string original =
        R"({"token":"tok","launchArgs":{"t6zm":"-windowed","t6mp":"x"},"t6Path":"C:\\BO2"})";
    const fs::path config = paths.plutonium_root / "config.json";
    struct Case {
        const char* fail;
        const char* status;
    };
    // The script ends with status 1, or kills itself with SIGKILL; each pairs with the status
    // wording the message and log must carry.
    for (const Case& c : {Case{"1", "exit status: 1"}, Case{"kill", "signal: 9 (SIGKILL)"}}) {
        SCOPED_TRACE(c.fail);
        fs::remove(paths.app_home / "log.txt");
        fake_wine(false);
        write_file(tools() / "fail", c.fail);
        write_file(config, original);
        // Owner read and write only, so the permission check below can tell whether Play's rewrite
        // kept the mode.
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        const std::string said =
            "Plutonium's launcher closed with an error before the game started (" +
            std::string(c.status) +
            "). Start Plutonium the way you usually do, and check the app's log on This app.";

        const auto begun = std::chrono::steady_clock::now();
        // A 600 s wait with the default times; the launcher's failure has to end the wait, not the
        // timer.
        auto report = launch_mod(paths, 600s, seen.fn());
        ASSERT_TRUE(report) << report.error().message;
        // Under 15 s shows the failure ended Play rather than the 10-minute wait.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 15s);  // not the 10 minutes
        EXPECT_FALSE(report->started);
        EXPECT_FALSE(report->stopped);
        EXPECT_EQ(report->message, said);
        // Byte for byte, key order included, and the mode too.
        EXPECT_EQ(settings(), original);
        EXPECT_EQ(fs::status(config).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(launch_note_pending(paths));
        EXPECT_EQ(log_count("launch: launcher ended (" + std::string(c.status) + ")"), 1u);

        // Opening the launcher without Play runs the same script, fails the same way with code
        // launcher_failed and the same sentence, and logs under its own head.
        Status opened = open_plutonium_launcher(paths);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, "launcher_failed");
        EXPECT_EQ(opened.error().message, said);
        EXPECT_EQ(log_count("open plutonium: launcher ended (" + std::string(c.status) + ")"), 1u);
        // What Wine said on its way out is in the log, once for each start.
        for (std::string_view head : {"launch: ", "open plutonium: "}) {
            for (std::string_view line :
                 {"Application could not be started, or no application associated with the "
                  "specified file.",
                  "ShellExecuteEx failed: Bad EXE format."}) {
                EXPECT_EQ(log_count(std::string(head) + "launcher said: " + std::string(line)), 1u);
            }
        }
    }
}

TEST_F(Play, ALauncherThatHandsOverKeepsTheWaitGoing) {
    // Wine ends with 0 before the game exists; an exit 0 isn't taken as failure, and Play keeps
    // waiting until the game comes a second later.
    fake_wine(true, "1");  // Wine ends with 0; the game comes a second later
    auto report = launch_mod(paths, 60s, seen.fn(), PlayTimes{50ms, 100ms});
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->started);
    EXPECT_EQ(report->message, "Black Ops II Zombies is starting with Grelmoor loaded.");
    EXPECT_EQ(log_count("launch: launcher ended (exit status: 0)"), 1u);
    EXPECT_EQ(settings(), kSettings);

    // open_plutonium: a launcher that is still running, or that ended with 0, opened fine.
    ASSERT_TRUE(open_plutonium_launcher(paths));
}

TEST_F(Play, TheWineThatRunsIsTheWineThatWasFound) {
    // Relative and empty PATH entries mean our working folder, never Plutonium's.
    const fs::path work = tmp / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    // The working folder moves to work; the same script is written under work and under the
    // Plutonium root, so the record shows which one ran.
    fs::current_path(work);
    for (std::string_view entry : {"relbin", ""}) {
        SCOPED_TRACE(std::string(entry));
        for (const fs::path& base : {work, paths.plutonium_root}) {
            testing::write_program(base / entry / "wine", kFakeWine);
            fs::remove(base / entry / "record");
        }
        ::setenv("PATH", (std::string(entry) + ":/usr/bin:/bin").c_str(), 1);
        // Only the copy under work may write a record; the Plutonium root is the launcher's
        // working folder, and its copy must stay unrun.
        ASSERT_TRUE(open_plutonium_launcher(paths));
        EXPECT_TRUE(fs::exists(work / entry / "record"));
        EXPECT_FALSE(fs::exists(paths.plutonium_root / entry / "record"));
        // open_plutonium_launcher passes only the launcher's path, no play address.
        EXPECT_EQ(
            lines_starting(read_file(work / entry / "record"), "arg "),
            std::vector<std::string>{
                "arg " + (paths.plutonium_root / "bin/plutonium-launcher-win32.exe").native()});
    }
    // Puts the working folder back, so later tests resolve paths as before.
    fs::current_path(before);
}

TEST_F(Play, StoppingWithNobodyWaiting) {
    fake_wine(false);
    // With no note, no Play and no Install, there is nothing to stop and stopped is false.
    auto stop = stop_waiting(paths, kQuickStop);
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->stopped);
    EXPECT_EQ(stop->message, "Nothing is waiting to start: Plutonium starts as it always does.");

    // A line left by a Play that is gone is put back.
    ASSERT_TRUE(set_launch_line(paths));
    // A line set with no Play running is put back by the stop, which says so and logs it.
    stop = stop_waiting(paths, kQuickStop);
    ASSERT_TRUE(stop) << stop.error().message;
    EXPECT_TRUE(stop->stopped);
    EXPECT_EQ(stop->message,
              "Grelmoor is no longer set to load, so Plutonium starts plain Black Ops II Zombies "
              "until you press Play again.");
    EXPECT_EQ(settings(), kSettings);
    EXPECT_FALSE(fs::exists(paths.app_home / "launch-stop"));
    const std::vector<std::string> lines = log();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "launch: stop waiting, no Play was waiting; launch line put back"),
              lines.end());

    // A note whose line the player has changed since: it goes, and nothing is said to be put
    // back.
    ASSERT_TRUE(set_launch_line(paths));
    // The player has edited the line since it was set, so it no longer matches Play's own.
    const std::string players = R"({"token":"tok","launchArgs":{"t6zm":"-windowed +set x 1"}})";
    write_file(paths.plutonium_root / "config.json", players);
    // The stop keeps the player's line untouched and drops the note, reporting nothing stopped.
    stop = stop_waiting(paths, kQuickStop);
    ASSERT_TRUE(stop) << stop.error().message;
    EXPECT_FALSE(stop->stopped);
    EXPECT_EQ(stop->message, "Nothing is waiting to start: Plutonium starts as it always does.");
    EXPECT_EQ(settings(), players);
    EXPECT_FALSE(launch_note_pending(paths));
    // kSettings again, so the Install rounds below start from the normal settings.
    write_file(paths.plutonium_root / "config.json", kSettings);

    // A waiting mark of an Install that is gone (the busy guard is free, or held by a job that
    // isn't a waiting Install) goes at once, without the looks that would take 100 s here; one
    // whose Install holds the guard as it waits but doesn't answer goes after them. Either way,
    // both markers go.
    struct Holder {
        // what is the busy guard's label, or none for a free guard; stop is the stop action, which
        // only the waiting Install has.
        std::optional<std::string> what;
        std::optional<std::string> stop;
    };
    // Three rounds: a free guard, a guard held by a job that isn't a waiting Install, and a
    // waiting Install that never removes install-stop.
    for (const Holder& holder : {Holder{}, Holder{"putting Grelmoor's files in place", {}},
                                 Holder{"waiting for Plutonium", "Stop waiting"}}) {
        SCOPED_TRACE(holder.what.value_or("nobody"));
        const bool asked = holder.stop.has_value();
        // The guard lives only for this round and is released when the round ends.
        std::optional<Result<BusyGuard>> held;
        if (holder.what) held.emplace(begin_busy(paths, *holder.what, holder.stop));
        write_file(paths.app_home / "install-waiting", "");
        const auto begun = std::chrono::steady_clock::now();
        // Only the silent waiting Install gets the quick 5 x 20 ms looks; the other two get 1000 x
        // 100 ms = 100 s, so finishing under 60 s shows no looks were taken.
        stop = stop_waiting(paths, asked ? kQuickStop : StopTimes{1000, 100ms});
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 60s);
        ASSERT_TRUE(stop);
        EXPECT_FALSE(stop->stopped);
        EXPECT_EQ(stop->message,
                  "Nothing is waiting to start: Plutonium starts as it always does.");
        // In every round both markers go: install-waiting and any install-stop written for the
        // Install.
        EXPECT_FALSE(fs::exists(paths.app_home / "install-waiting"));
        EXPECT_FALSE(fs::exists(paths.app_home / "install-stop"));
    }
}

// An Install killed while it waited for Plutonium left its mark: a stop while Play waits goes to
// Play at once (not after the looks that would take 100 s here), and the mark goes.
TEST_F(Play, StoppingAWaitingPlayPastAnInstallsMarkLeftBehind) {
    fake_wine(false);
    // An install-waiting mark with no busy guard held, as an Install killed mid-wait leaves it.
    write_file(paths.app_home / "install-waiting", "");
    auto play = std::async(std::launch::async, [&] { return launch_mod(paths, 60s, {}, kQuick); });
    while (!fs::exists(tools() / "record")) std::this_thread::sleep_for(10ms);
    const auto begun = std::chrono::steady_clock::now();
    // 1000 looks of 100 ms would take 100 s; the stop must go to the waiting Play and end well
    // under 60 s.
    auto stop = stop_waiting(paths, {1000, 100ms});
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 60s);
    ASSERT_TRUE(stop) << stop.error().message;
    EXPECT_TRUE(stop->stopped);
    EXPECT_EQ(stop->message, kStoppedMessage);
    auto report = play.get();
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->stopped);
    EXPECT_EQ(report->message, kStoppedMessage);
    EXPECT_EQ(settings(), kSettings);
    // Play's stop marker and both Install markers are all gone afterwards.
    for (const char* left : {"launch-stop", "install-waiting", "install-stop"}) {
        EXPECT_FALSE(fs::exists(paths.app_home / left)) << left;
    }
}

TEST_F(Play, StoppingAWaitingInstall) {
    // The guard as a waiting Install holds it, with a stop action, so stop_waiting talks to the
    // Install.
    auto held = begin_busy(paths, "waiting for Plutonium", std::string("Stop waiting"));
    ASSERT_TRUE(held);
    write_file(paths.app_home / "install-waiting", "");
    // A pending launch note too, which the stop must leave alone because it goes to the Install.
    ASSERT_TRUE(set_launch_line(paths));  // Play isn't looked at
    // Plays the Install's side: waits for install-stop and removes it, which is the answer
    // stop_waiting waits for.
    auto install = std::async(std::launch::async, [&] {
        while (!fs::exists(paths.app_home / "install-stop")) std::this_thread::sleep_for(5ms);
        fs::remove(paths.app_home / "install-stop");
    });
    auto stop = stop_waiting(paths, {30, 100ms});
    // Waits for the Install thread, so the marker is surely gone before the checks.
    install.get();
    ASSERT_TRUE(stop);
    EXPECT_TRUE(stop->stopped);
    EXPECT_EQ(stop->message, "Stopped waiting for Plutonium.");
    // The note and the Install's own mark are still there; only the Install was told to stop.
    EXPECT_TRUE(launch_note_pending(paths));
    EXPECT_TRUE(fs::exists(paths.app_home / "install-waiting"));
}

TEST_F(Play, StopRequestsThatCantBeWritten) {
    auto held = begin_busy(paths, "waiting for Plutonium", std::string("Stop waiting"));
    ASSERT_TRUE(held);
    write_file(paths.app_home / "install-waiting", "");
    // A folder at install-stop's path, so the stop request can't be written and stop_waiting fails
    // with app_folder.
    fs::create_directories(paths.app_home / "install-stop");
    auto stop = stop_waiting(paths, kQuickStop);
    ASSERT_FALSE(stop);
    EXPECT_EQ(stop.error().code, "app_folder");
    EXPECT_TRUE(stop.error().message.starts_with("Couldn't tell the waiting Install to stop ("))
        << stop.error().message;
}

TEST_F(Play, Refusals) {
    fake_wine(true);
    struct Case {
        std::string code;
        std::string message;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    // Keeps the running game alive from the game_running case's arrange until its undo resets it.
    std::unique_ptr<testing::Child> game;
    // Each case sets up one cause, expects launch_mod to refuse with its code and exact message,
    // then undoes the cause before the next case.
    const std::vector<Case> cases = {
        {"plutonium_missing",
         "Plutonium isn't installed. Get it free from " + std::string(config::plutonium_site_host) +
             ", then come back.",
         [&] {
             fs::rename(paths.plutonium_root / "bin/plutonium-launcher-win32.exe",
                        tmp / "launcher");
         },
         [&] {
             fs::rename(tmp / "launcher",
                        paths.plutonium_root / "bin/plutonium-launcher-win32.exe");
         }},
        {"not_signed_in",
         "You're not signed in to Plutonium. Open Plutonium, sign in, then press Play again.",
         [&] { write_file(paths.plutonium_root / "config.json", R"({"token":"  "})"); },
         [&] { write_file(paths.plutonium_root / "config.json", kSettings); }},
        {"not_signed_in",
         "You're not signed in to Plutonium. Open Plutonium, sign in, then press Play again.",
         [&] { fs::remove(paths.plutonium_root / "config.json"); },
         [&] { write_file(paths.plutonium_root / "config.json", kSettings); }},
        {"not_installed", "Grelmoor isn't installed yet. Press Install first.",
         [&] { fs::rename(mod_folder(paths), tmp / "modaside"); },
         [&] { fs::rename(tmp / "modaside", mod_folder(paths)); }},
        {"game_running",
         "Black Ops II is already running. Switch to it, or close it and press Play again.",
         [&] {
             game = testing::start_stand_in_game(tmp / "game", paths.plutonium_root);
             // Up to 500 looks of 10 ms, about 5 s, until is_game_running sees the game, so the
             // refusal comes from a running game.
             for (int look = 0; look < 500 && !is_game_running(paths.plutonium_root); ++look) {
                 std::this_thread::sleep_for(10ms);
             }
         },
         [&] { game.reset(); }},
        {"files_changed",
         "mod.ff changed since the app put it there. The game could break like this: press "
         "Repair first, or Update when a newer version is out (either downloads only what's "
         "wrong).",
         [&] { write_file(mod_folder(paths) / "mod.ff", "edited by the player"); }, [&] {}},
        {"config_link",
         "Plutonium's settings file " + (paths.plutonium_root / "config.json").string() +
             " is a link that leads nowhere, so the app can't set the launch line. Make the link "
             "lead to the settings file, or put the file itself in its place, then press Play "
             "again.",
         [&] {
             fs::rename(paths.plutonium_root / "config.json", tmp / "config-aside");
             fs::create_symlink(tmp / "gone.json", paths.plutonium_root / "config.json");
         },
         [&] {
             fs::remove(paths.plutonium_root / "config.json");
             fs::rename(tmp / "config-aside", paths.plutonium_root / "config.json");
         }},
        {"config_link",
         "Plutonium's settings file " + (paths.plutonium_root / "config.json").string() +
             " is a link to " + tmp.path().string() +
             ", which isn't a file, so the app can't set the launch line. Make the link lead to "
             "the settings file, or put the file itself in its place, then press Play again.",
         [&] {
             fs::rename(paths.plutonium_root / "config.json", tmp / "config-aside");
             fs::create_symlink(tmp.path(), paths.plutonium_root / "config.json");
         },
         [&] {
             fs::remove(paths.plutonium_root / "config.json");
             fs::rename(tmp / "config-aside", paths.plutonium_root / "config.json");
         }},
        {"busy", "", [] {}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        c.arrange();
        std::optional<Result<BusyGuard>> held;
        // Only for the busy case, a guard held by another job while launch_mod runs.
        if (c.code == "busy") held.emplace(begin_busy(paths, "putting files in place", {}));
        auto report = launch_mod(paths, 1s, seen.fn(), kQuick);
        // Released at once after the call, so the next case finds the guard free.
        held.reset();
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(report.error().message, c.message);
        }
        // Refusals other than busy carry no fix and aren't marked refused.
        if (c.code != "busy") {
            EXPECT_TRUE(report.error().fix.empty());
            EXPECT_FALSE(report.error().refused);
        }
        c.undo();
        // Every refusal comes before the launcher starts, before a note is written, and before any
        // profile folder is made.
        EXPECT_FALSE(fs::exists(tools() / "record"));
        EXPECT_FALSE(launch_note_pending(paths));
        EXPECT_FALSE(fs::exists(paths.plutonium_root / "storage/t6/players"));
    }
    // After every case and its undo, the settings are still kSettings exactly.
    EXPECT_EQ(settings(), kSettings);
}

// Plutonium's settings file and the normal game profile shared by two Wine prefixes through
// links: the launcher starts with Play's line in the shared file, the settings fix lands in the
// shared profile, and once the game has started the shared settings file has its bytes and mode
// back. Both links stay.
TEST_F(Play, SettingsSharedThroughLinksAreChangedWhereTheyLead) {
    fake_wine(true);
    const fs::path shared = tmp / "shared";
    const fs::path config = paths.plutonium_root / "config.json";
    const fs::path profile = players_folder(paths) / "plutonium_zm.cfg";
    fs::create_directories(shared);
    fs::rename(config, shared / "config.json");
    // 0600 by replacing every bit, so the mode check at the end compares against a known value.
    fs::permissions(shared / "config.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    // config.json and the profile are both links into shared; Play's writes must land where the
    // links lead.
    fs::create_symlink(shared / "config.json", config);
    write_file(shared / "plutonium_zm.cfg", "seta sensitivity \"2\"\n");
    fs::create_directories(players_folder(paths));
    fs::create_symlink(shared / "plutonium_zm.cfg", profile);

    auto report = launch_mod(paths, 30s, seen.fn(), kQuick);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->started);
    EXPECT_EQ(report->settings,
              (std::vector<std::string>{
                  "Gave Grelmoor your normal game settings (screen, mouse and keys), and set it so "
                  "bodies don't flicker in big hordes.",
                  "Set your normal Black Ops II Zombies the same way, for when you join an "
                  "Grelmoor server from there."}));
    EXPECT_EQ(lines_starting(read_file(tools() / "record"), "settings "),
              std::vector<std::string>{"settings " +
                                       std::string(R"({"token":"tok","launchArgs":{"t6zm":")") +
                                       std::string(kOurs) + R"("}})"});
    // shared holds just the two files: the settings back to kSettings and the profile with the
    // fix, with no temporaries left.
    EXPECT_EQ(testing::entries_below(shared),
              (std::map<std::string, std::string>{
                  {"config.json", "file:" + std::string(kSettings)},
                  {"plutonium_zm.cfg",
                   "file:seta sensitivity \"2\"\nseta r_skinnedCacheScale \"10\"\n"}}));
    EXPECT_EQ(fs::status(shared / "config.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // Both are still links to the shared files, not files written in their place.
    EXPECT_EQ(fs::read_symlink(config), shared / "config.json");
    EXPECT_EQ(fs::read_symlink(profile), shared / "plutonium_zm.cfg");
    EXPECT_FALSE(launch_note_pending(paths));
}

TEST_F(Play, ADeveloperCopyPlaysWithChangedFilesAndNoSettingsFix) {
    fake_wine(true);
    // mod.ff edited and a dev menu script added: Play goes on here, while in Refusals an edited
    // mod.ff alone is refused as files_changed.
    write_file(mod_folder(paths) / "mod.ff", "edited by the developer");
    write_file(mod_folder(paths) / "scripts/zm/zelk_dev_menu.gsc", "dev");
    auto report = launch_mod(paths, 30s, seen.fn(), kQuick);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->started);
    // The settings fix is skipped: no sentences and no players folder made.
    EXPECT_TRUE(report->settings.empty());
    EXPECT_FALSE(fs::exists(paths.plutonium_root / "storage/t6/players"));
}

TEST_F(Play, ALauncherWithoutPlutoniumsMarkIsNotStartedAndTheLineGoesBack) {
    fake_wine(true);
    // A launcher file with other bytes than Plutonium's; launch_mod refuses it as not_plutonium,
    // marked refused, before Wine runs.
    write_file(paths.plutonium_root / "bin/plutonium-launcher-win32.exe", "MZ only");
    auto report = launch_mod(paths, 1s, seen.fn(), kQuick);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().code, "not_plutonium");
    EXPECT_TRUE(report.error().refused);
    // The line was put back and the note cleared, so config.json is kSettings again.
    EXPECT_EQ(settings(), kSettings);
    EXPECT_FALSE(launch_note_pending(paths));
    EXPECT_FALSE(fs::exists(tools() / "record"));
}

TEST_F(Play, AFolderTheNoteCantNameIsRefusedBeforeAnythingChanges) {
    fake_wine(true);
    // A root path with an invalid UTF-8 byte, which the launch note can't name.
    use_root(tmp / "wine/drive_c/Plu\xFFtonium");
    auto report = launch_mod(paths, 1s, seen.fn(), kQuick);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().code, "app_folder");
    // Refused before anything changes: settings, profiles, note and launcher all untouched.
    EXPECT_EQ(report.error().message,
              "Couldn't save the launch note (path contains invalid UTF-8 characters).");
    EXPECT_EQ(settings(), kSettings);
    EXPECT_FALSE(fs::exists(paths.plutonium_root / "storage/t6/players"));
    EXPECT_FALSE(launch_note_pending(paths));
    EXPECT_FALSE(fs::exists(tools() / "record"));
}

// A Play refused because the launch line can't be set is refused before the settings fix: the
// game profiles, and every other file, stay as they were. The rows of the app's folder and of
// Plutonium's settings were refused only after the profiles were written before; the full drive
// of Plutonium's folder is the control, where the fix's own check keeps it from writing.
TEST_F(Play, ARefusalForTheLaunchLineLeavesTheProfilesAndEveryFileAsTheyWere) {
    using testing::ObstacleKind;
    fake_wine(true);
    const fs::path root = paths.plutonium_root;
    const fs::path config = root / "config.json";
    // Plutonium's folder on a small drive of its own from the start, so that the mod's files are
    // as the app put them there.
    const fs::path drive_root = tmp / "disk/wine/drive_c/Plutonium";
    const std::string full_fix = "Free some space on that drive, then try again.";
    const std::string rights_fix = "Make that folder writable for your user, then try again.";
    // Each row names one obstacle and the exact code, message and fix expected; root picks the
    // normal folder or the one on the small drive.
    const struct {
        std::string name;
        fs::path root;
        std::optional<ObstacleKind> kind;  // put at `at`; a full drive of Plutonium's folder is
        fs::path at;                       // the small drive it lies on, filled
        fs::path nobody;                   // a folder given to nobody, Play run as a plain user
        std::string code;
        std::string message;
        std::string fix;
    } rows[] = {
        {"the app's drive full",
         root,
         ObstacleKind::full_drive,
         paths.app_home,
         {},
         "app_folder",
         "Couldn't save the launch note (the drive that holds " + paths.app_home.string() +
             " is full: this needs about 4 KB free there and it has 0 bytes).",
         full_fix},
        {"the app's folder another user's",
         root,
         std::nullopt,
         {},
         paths.app_home,
         "app_folder",
         "Couldn't save the launch note (this user isn't allowed to write in " +
             paths.app_home.string() + ").",
         rights_fix},
        {"Plutonium's folder another user's",
         root,
         std::nullopt,
         {},
         root,
         "config_write",
         "Couldn't write Plutonium's settings (this user isn't allowed to write in " +
             root.string() + ").",
         rights_fix},
        {"the settings file marked",
         root,
         ObstacleKind::marked,
         config,
         {},
         "config_write",
         "Couldn't write Plutonium's settings (" +
             testing::obstacle_words(ObstacleKind::marked, config).clause + ").",
         testing::obstacle_words(ObstacleKind::marked, config).fix},
        {"Plutonium's drive full",
         drive_root,
         ObstacleKind::full_drive,
         drive_root,
         {},
         "config_write",
         "Couldn't write Plutonium's settings (the drive that holds " + drive_root.string() +
             " is full: this needs about 4 KB free there and it has 0 bytes).",
         full_fix},
    };
    // Each row builds its own obstacle on a fresh app home and root, refuses, then checks nothing
    // in the temp folder changed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<testing::SmallDrive> drive;
        // Only the row on the small drive mounts one, and it is skipped where mounts can't be
        // made.
        if (row.root == drive_root) {
            if (std::optional<std::string> why = testing::why_no_mounts()) GTEST_SKIP() << *why;
            // A 4 MiB drive at tmp/disk, filled below, so Plutonium's folder has no room.
            drive.emplace(tmp / "disk", 4 * 1024 * 1024);
            ASSERT_TRUE(drive->mounted()) << drive->failure();
        }
        // Fresh folders each row, so the previous row's obstacle and files don't carry over.
        fs::remove_all(paths.app_home);
        fs::remove_all(root);
        use_root(row.root);
        // A normal profile for the fix to act on, so a fix that ran before the refusal would show
        // as changed bytes.
        write_file(players_folder(paths) / "plutonium_zm.cfg", kNormalProfile);
        // The busy lock is there from an earlier job, as it is once the app has run.
        ASSERT_TRUE(begin_busy(paths, "installing", std::nullopt));
        std::optional<testing::Obstacle> obstacle;
        if (drive) {
            ASSERT_TRUE(drive->fill());
        } else if (row.kind) {
            // The obstacle goes on the row's path; when it can't be put there the row is skipped.
            obstacle.emplace(*row.kind, row.at, fs::is_regular_file(row.at));
            if (!obstacle->held()) GTEST_SKIP() << obstacle->failure();
        }
        if (!row.nobody.empty()) {
            // The folder is handed to another user with mode 0755, and the WithoutFileRights scope
            // below runs Play as a plain user.
            ASSERT_TRUE(testing::give_to_nobody(row.nobody, 0755));
        }
        // A map of every entry under the temp folder, compared after the refusal.
        const std::map<std::string, std::string> before = testing::entries_below(tmp.path());
        std::optional<Result<LaunchReport>> report;
        {
            // The plain user lasts only for the call, so the checks and the clean-up run with the
            // test's rights again.
            std::optional<testing::WithoutFileRights> plain_user;
            if (!row.nobody.empty()) {
                plain_user.emplace();
                if (!plain_user->held()) GTEST_SKIP() << "file rights can't be given up here";
            }
            report = launch_mod(paths, 1s, seen.fn(), kQuick);
        }
        ASSERT_FALSE(*report);
        EXPECT_EQ(report->error().code, row.code);
        EXPECT_EQ(report->error().message, row.message);
        EXPECT_EQ(report->error().fix, row.fix);
        // Every entry is the same as before: the profiles weren't written even though the fix
        // would come first.
        EXPECT_EQ(testing::entries_below(tmp.path()), before);
        if (!row.nobody.empty()) {
            // Hands the folder to user and group 0 again before the next row removes it.
            ASSERT_EQ(::lchown(row.nobody.c_str(), 0, 0), 0);
        }
    }
}

// With room and rights Play writes what it wrote before, in its order: the game profiles, then
// the launch note and Play's line; the line goes back once the game has started.
TEST_F(Play, GoingOnItWritesTheProfilesThenTheLine) {
    fake_wine(true);
    const fs::path normal = players_folder(paths) / "plutonium_zm.cfg";
    write_file(normal, kNormalProfile);
    std::vector<std::string> renames;
    Result<LaunchReport> report = [&] {
        // Counts changes only while launch_mod runs inside this lambda; the renames are picked out
        // in their order.
        testing::ChangePoints counted;
        Result<LaunchReport> played = launch_mod(paths, 30s, seen.fn(), kQuick);
        for (const std::string& change : counted.changes()) {
            if (change.starts_with("rename ")) renames.push_back(change);
        }
        return played;
    }();
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->started);
    EXPECT_EQ(report->settings, kBothProfilesFixed);
    const std::string config = (paths.plutonium_root / "config.json.kirv-tmp").string();
    // Five renames in order: the mod's profile, the normal profile, the launch note, config.json
    // with Play's line, then config.json put back.
    EXPECT_EQ(renames, (std::vector<std::string>{
                           "rename " + mod_settings_path(paths).string() + ".kirv-tmp",
                           "rename " + normal.string() + ".kirv-tmp",
                           "rename " + (paths.app_home / "launch-args.json.part").string(),
                           "rename " + config,
                           "rename " + config,
                       }));
    EXPECT_EQ(lines_starting(read_file(tools() / "record"), "settings "),
              std::vector<std::string>{"settings " +
                                       std::string(R"({"token":"tok","launchArgs":{"t6zm":")") +
                                       std::string(kOurs) + R"("}})"});
    // Both profiles now carry the flicker setting, and config.json is back to kSettings.
    EXPECT_EQ(read_file(normal), kFixedProfile);
    EXPECT_EQ(read_file(mod_settings_path(paths)), kFixedProfile);
    EXPECT_EQ(settings(), kSettings);
}

// The game profiles and Plutonium's settings on one drive: the settings fix writes only where
// it leaves the launch line the room that line needs there. With exactly the room for both, the
// fix writes the profiles; with a page less, it writes nothing and Play sets its line and goes
// on all the same.
TEST_F(Play, TheSettingsFixLeavesTheLaunchLineItsRoom) {
    if (std::optional<std::string> why = testing::why_no_mounts()) GTEST_SKIP() << *why;
    // No game starts, so each row's Play ends after the 1 s wait and puts its line back.
    fake_wine(false);
    testing::SmallDrive drive(tmp / "disk", 4 * 1024 * 1024);
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    use_root(tmp / "disk/wine/drive_c/Plutonium");
    const fs::path normal = players_folder(paths) / "plutonium_zm.cfg";
    // As the checks count it, in whole pages: Play's line in config.json takes one; the mod's
    // profile one, and one for each of the two folders made for it; the normal profile one.
    constexpr std::uint64_t kPage = 4096;
    const struct {
        std::uint64_t room;
        std::vector<std::string> settings;
        std::map<std::string, std::string> profiles;
    } rows[] = {
        {5 * kPage,
         kBothProfilesFixed,
         {{"plutonium_zm.cfg", "file:" + std::string(kFixedProfile)},
          {"mods", "folder"},
          {"mods/qm_transit_vorvin", "folder"},
          {"mods/qm_transit_vorvin/plutonium_zm.cfg", "file:" + std::string(kFixedProfile)}}},
        {4 * kPage, {}, {{"plutonium_zm.cfg", "file:" + std::string(kNormalProfile)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.room);
        fs::remove_all(players_folder(paths));
        write_file(normal, kNormalProfile);
        fs::remove(tools() / "record");
        // The drive is resized to its used space plus the row's room, so the free room is exactly
        // that.
        ASSERT_TRUE(drive.resize(drive.used() + row.room));
        auto report = launch_mod(paths, 1s, seen.fn(), kQuick);
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_EQ(report->settings, row.settings);
        EXPECT_EQ(testing::entries_below(players_folder(paths)), row.profiles);
        // In both rows the line was set, so the launcher saw kOurs.
        EXPECT_EQ(lines_starting(read_file(tools() / "record"), "settings "),
                  std::vector<std::string>{"settings " +
                                           std::string(R"({"token":"tok","launchArgs":{"t6zm":")") +
                                           std::string(kOurs) + R"("}})"});
        EXPECT_EQ(settings(), kSettings);
        EXPECT_FALSE(launch_note_pending(paths));
    }
}

// Kill -9 at each step of Play: the next start puts Plutonium's settings back exactly.
KillPoint g_kill_target = KillPoint::after_launch_note;
// Raises SIGKILL at the chosen point, so that process dies with no clean-up.
void kill_at(KillPoint point, const fs::path&) {
    if (point == g_kill_target) ::raise(SIGKILL);
}

TEST_F(Play, KilledAtAnyStepTheNextStartPutsTheSettingsBack) {
    use_root(tmp / "steam/steamapps/compatdata/abc/pfx/drive_c/Plutonium");
    // Extra keys in a given order, an integer too big for a signed 64-bit value and a non-ASCII
    // name; putting the settings back must keep them all byte for byte.
    const std::string original =
        R"({"token":"tok","launchArgs":{"t6mp":"x","t6zm":"+set fs_game mods/other -windowed"},"big":18446744073709551615,"name":"Grélmoor"})";
    for (KillPoint point :
         {KillPoint::after_launch_note, KillPoint::launch_wait, KillPoint::after_line_back}) {
        SCOPED_TRACE(static_cast<int>(point));
        write_file(paths.plutonium_root / "config.json", original);
        // Play runs in a forked child so the SIGKILL ends only the child; the parent then checks
        // what it left.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_kill_target = point;
            set_kill_point_hook(kill_at);
            ::_exit(launch_mod(paths, 1s, {}, kQuick) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        // At every point a note is left for the next start.
        EXPECT_TRUE(launch_note_pending(paths));
        // Killed after the line went back: the settings are already original, yet the note
        // remains.
        if (point == KillPoint::after_line_back) {
            EXPECT_EQ(settings(), original);
        }
        // Killed while waiting: config.json still holds Play's line.
        if (point == KillPoint::launch_wait) {
            EXPECT_NE(settings(), original);
        }
        // put_launch_line_back_at_start answers true here, and afterwards the settings are
        // original and no note is pending.
        auto back = put_launch_line_back_at_start(paths);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_TRUE(*back);
        EXPECT_EQ(settings(), original);
        EXPECT_FALSE(launch_note_pending(paths));
    }
}

// The processes whose parent is this one, ended or not.
std::vector<pid_t> our_children() {
    std::vector<pid_t> out;
    // Reads every /proc/<pid>/stat; zombies count too, since their stat is still there with the
    // parent's pid.
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = ::readdir(proc)) {
        // Entries that aren't numbers give 0 and are skipped.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The name field sits in parentheses and may hold spaces or ')', so parsing starts after
        // the last ')'; the next two characters are ") ", then state and parent pid.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid()) out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

// Play under the real Wine, from a Plutonium folder inside a fresh prefix that holds the
// stand-ins for Plutonium's launcher and the game.
class PlayUnderWine : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SteamAppId", "212910", 1);
        wine.emplace(tmp.path());
        // Skips the whole fixture where WinePrefix reports what is missing.
        if (!wine->missing().empty()) GTEST_SKIP() << wine->missing();
        for (const auto& [name, value] : wine->environment()) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("WINEPREFIX");  // Play names the prefix itself

        paths.mod_info = &builtin_mod();
        paths.app_home = tmp / "apphome";
        // The Plutonium root inside the fresh prefix's drive_c, so the launcher's working folder
        // has a Windows path.
        paths.plutonium_root = wine->drive_c() / "Plutonium";
        fs::create_directories(bin());
        fs::create_directories(paths.plutonium_root / "storage/t6");
        for (const char* program : {"plutonium-launcher-win32.exe", "t6zm.exe"}) {
            // Copies the two built Windows programs into Plutonium's bin folder.
            fs::copy_file(*testing::wine_programs_folder() / program, bin() / program);
        }
        write_file(paths.plutonium_root / "config.json", kSettings);
        const testing::ReleaseContent files = {
            {"mod.json", R"({"name":"Grelmoor","version":"1.0.0"})"},
            {"mod.ff", "the mod's fast file"},
        };
        testing::write_release(mod_folder(paths), files);
        ASSERT_TRUE(record_placed_files(
            paths.app_home, "kirv", mod_folder(paths),
            testing::make_record("Grelmoor", "1.0.0", "qm_transit_vorvin", files)));
    }
    fs::path bin() const { return paths.plutonium_root / "bin"; }
    std::size_t log_count(std::string_view line) const {
        const std::vector<std::string> lines = testing::app_log_lines(paths.app_home / "log.txt");
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    TempDir tmp;
    std::optional<testing::WinePrefix> wine;
    AppPaths paths;
    Reports seen;
};

TEST_F(PlayUnderWine, FromAPlutoniumFolderInsideThePrefix) {
    // Play waits on long after the game is seen, until it is told to stop.
    auto play = std::async(std::launch::async, [&] {
        // {1s, 600s}: Play keeps waiting up to 600 s after the game is seen, so only a stop ends
        // it.
        return launch_mod(paths, 60s, seen.fn(), {1s, 600s});
    });
    const bool game_seen = testing::eventually(
        [&] {
            const std::vector<std::string> texts = seen.texts();
            return std::find(texts.begin(), texts.end(),
                             "launch|Black Ops II is starting with Grelmoor.|1/2") != texts.end();
        },
        120s);
    // Writes the stop before the assertion, so a failing test doesn't leave the future's
    // destructor waiting for Play's 60 s.
    if (!game_seen) write_file(paths.app_home / "launch-stop", "");
    ASSERT_TRUE(game_seen);
    // Wine's process for the launcher ends once the launcher has started the game; it is reaped
    // then, while Play still waits, and doesn't stay behind as a zombie of ours.
    EXPECT_TRUE(testing::eventually([] { return our_children().empty(); }, 60s));
    // Play is still waiting after its Wine child has gone.
    EXPECT_NE(play.wait_for(0s), std::future_status::ready);
    write_file(paths.app_home / "launch-stop", "");

    auto report = play.get();
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->started);
    EXPECT_TRUE(report->stopped);
    EXPECT_EQ(report->message, "Black Ops II Zombies is starting with Grelmoor loaded.");
    EXPECT_EQ(log_count("launch: launcher ended (exit status: 0)"), 1u);

    // The record comes from the launcher program itself, under Plutonium's bin folder.
    const std::string record = read_file(bin() / "launcher-record.txt");
    EXPECT_EQ(lines_starting(record, "arg "),
              std::vector<std::string>{"arg plutonium://play/t6zm"});
    // The working folder as Wine names it in Windows form.
    EXPECT_EQ(lines_starting(record, "cwd "),
              std::vector<std::string>{"cwd " + wine->windows_path(paths.plutonium_root)});
    EXPECT_TRUE(lines_starting(record, "env Steam").empty()) << record;
    EXPECT_TRUE(lines_starting(record, "env STEAM").empty()) << record;
    EXPECT_EQ(lines_starting(record, "env WINEPREFIX="),
              std::vector<std::string>{"env WINEPREFIX=" + wine->path().string()});
    EXPECT_EQ(read_file(paths.plutonium_root / "config.json"), kSettings);
    EXPECT_FALSE(launch_note_pending(paths));
    // Ends the prefix's Wine processes so none outlive the test.
    wine->stop_all();
}

TEST_F(PlayUnderWine, ALauncherThatFailsOnAColdWineIsToldAndItsWordsAreLogged) {
    // Launcher output with a CRLF line and a password line; the log must hold the words with the
    // password's value hidden.
    write_file(bin() / "launcher-fail.txt",
               "stand-in launcher: can't go on from here\r\npassword=hunter2\n");
    const std::string said =
        "Plutonium's launcher closed with an error before the game started (exit status: 1). "
        "Start Plutonium the way you usually do, and check the app's log on This app.";

    // As after login: no Wine server runs yet, and the launcher's Wine has to start one, which
    // takes it seconds. The watch is generous here; its end comes with the launcher's.
    wine->stop_all();
    // A 300 s watch for a launcher that has to start a Wine server from nothing.
    Status opened = open_plutonium_launcher(paths, 300s);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, "launcher_failed");
    EXPECT_EQ(opened.error().message, said);

    // Stopped again so launch_mod also starts on a cold Wine.
    wine->stop_all();
    // With {1s, 1s} Play still reports the launcher's failure, not the end of a wait.
    auto report = launch_mod(paths, 600s, seen.fn(), {1s, 1s});
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_FALSE(report->started);
    EXPECT_EQ(report->message, said);

    // The end and the launcher's own last words, secrets hidden as in the log bundle.
    for (std::string_view head : {"open plutonium: ", "launch: "}) {
        SCOPED_TRACE(std::string(head));
        for (std::string_view line : {"launcher ended (exit status: 1)",
                                      "launcher said: stand-in launcher: can't go on from here",
                                      "launcher said: password [hidden by the app]"}) {
            // Each of the three lines is logged exactly once under each head.
            EXPECT_EQ(log_count(std::string(head) + std::string(line)), 1u) << line;
        }
    }
    // The password's value appears nowhere in the log.
    EXPECT_EQ(read_file(paths.app_home / "log.txt").find("hunter2"), std::string::npos);
    wine->stop_all();
}

}  // namespace
}  // namespace vantrel
