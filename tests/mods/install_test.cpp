// The install command end to end: through vantrel-invoke against the maker's hosts served from
// loopback TLS and temporary Plutonium trees; the wait for Plutonium also in this process.
#include "mods/install.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/busy_guard.h"
#include "core/http.h"
#include "core/json.h"
#include "mods/install_record.h"
#include "mods/remove.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::files_below;
using testing::read_file;
using testing::ReleaseFile;
using testing::ReleaseSite;
using testing::TempDir;
using testing::write_file;

constexpr const char* kUser = "player";

// Builds the release's mod.json from the version. For "0.2.0" the text is 37 bytes, and with 20000
// + 10000 + 6 + 5 bytes from the other four files that gives the 30048 bytes the in-process log
// reports.
std::string mod_json(const std::string& version) {
    return R"({"name":"Grelmoor","version":")" + version + R"("})";
}

// The refusal of a mod folder that is a link, with where it leads, why and how to mend it.
std::string mod_folder_link_text(const std::string& shown, const std::string& why,
                                 const std::string& mend) {
    // Tests pass `shown` as the link's canonical target when something is behind it, or as the
    // target exactly as written when nothing is. `mend` differs in the same way.
    return "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link to " +
           shown + ", which " + why +
           ", so the app leaves it alone: nothing was moved or deleted. Delete that link (" + mend +
           "), then try again.";
}

// Two versions of one release: mod.ff and mod.json change, maps/old.gsc is only in 0.2.0. Every
// path is in lower case (a working copy of a capitalised path would go into Your files).
std::vector<ReleaseFile> release_files(const std::string& version, std::size_t ff_size = 20000) {
    // mod.ff is filled with 'f' for 0.2.0 and with 'g' for any other version. zone/sounds.ff holds
    // half as many 's' or 't'. So mod.ff, sounds.ff and mod.json differ between versions, while
    // scripts/zm/main.gsc is "main()" in both.
    std::vector<ReleaseFile> files = {
        {"mod.ff", std::string(ff_size, version == "0.2.0" ? 'f' : 'g')},
        {"mod.json", mod_json(version)},
        {"scripts/zm/main.gsc", "main()"},
        {"zone/sounds.ff", std::string(ff_size / 2, version == "0.2.0" ? 's' : 't')},
    };
    // Only 0.2.0 carries maps/old.gsc, giving 5 files for it and 4 for any other version. An
    // update from 0.2.0 therefore leaves exactly one extra file to remove.
    if (version == "0.2.0") files.push_back({"maps/old.gsc", "old()"});
    return files;
}

// The app's working names anywhere below the folder.
std::vector<std::string> working_files(const fs::path& folder) {
    // Only the file name's suffix decides. A missing folder, or the first iteration error, ends
    // the walk with what was gathered so far, so a folder that isn't there gives an empty list.
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".vantrel-new") || name.ends_with(".vantrel-part") ||
            name.ends_with(".part"))
            out.push_back(it->path().string());
    }
    return out;
}

// One application environment for vantrel-invoke: its own home, application folder and
// Plutonium folder (or none, so that the app looks for Plutonium itself), a desktop opener that
// only notes what it was asked to open, and the maker's hosts on the loopback server.
class ToolEnv {
  public:
    // Builds the environment once: every later start() hands this same map to its child. A
    // constructed ToolEnv therefore stands for one isolated app install.
    explicit ToolEnv(bool plutonium_given) {
        env_ = testing::current_environment();
        // Variables from the test machine that could name a Plutonium folder, a Wine prefix, a
        // data home, a feed or other app settings are dropped. Otherwise the machine running the
        // tests could steer where the tool looks.
        for (const char* name : {"KIRV_PLUTONIUM_ROOT", "WINEPREFIX", "XDG_DATA_HOME",
                                 "VANTREL_STANDIN", "VANTREL_WINDOW_TOUR", "VANTREL_FEED_URL"})
            env_.erase(name);
        // HOME and USER together fix found_root(). USER must be kUser for that path to match.
        env_["HOME"] = home().string();
        env_["USER"] = kUser;
        env_["KIRV_APP_HOME"] = app_home().string();
        // The games search folder is created but stays empty, so no game folder is ever found
        // there.
        env_["VANTREL_BO2_SEARCH"] = (dir_ / "games").string();
        // Putting bin first makes the recording xdg-open win over any system opener.
        env_["PATH"] = (dir_ / "bin").string() + ":" + env_["PATH"];
        // With a root given, the tree exists before any command runs. Without one, nothing exists
        // at found_root() until a test builds it there.
        if (plutonium_given) {
            env_["KIRV_PLUTONIUM_ROOT"] = given_root().string();
            testing::make_plutonium(given_root());
        }
        fs::create_directories(home());
        fs::create_directories(dir_ / "games");
        // The stub appends each argument on its own line to opened.txt. One opened address reads
        // back as that address plus a newline, and no call at all leaves the file absent.
        testing::write_program(dir_ / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" +
                                                          (dir_ / "opened.txt").string() + "\"\n");
    }

    fs::path home() const { return dir_ / "home"; }
    fs::path app_home() const { return dir_ / "apphome"; }
    fs::path given_root() const { return dir_ / "plutonium"; }
    // Where the app looks for Plutonium when nothing names its folder.
    fs::path found_root() const {
        return home() / ".wine/drive_c/users" / kUser / "AppData/Local/Plutonium";
    }
    fs::path mod(const fs::path& root) const { return root / "storage/t6/mods/qm_transit_vorvin"; }
    ReleaseSite& site() { return site_; }
    std::string opened() const {
        return fs::exists(dir_ / "opened.txt") ? read_file(dir_ / "opened.txt") : "";
    }
    // Reads the app's log file in the app home as lines, so tests can look for or at the last
    // entry.
    std::vector<std::string> log() const { return testing::app_log_lines(app_home() / "log.txt"); }

    std::unique_ptr<Child> start(const std::string& name, const std::string& args) {
        // A single command, without --close-on-term, so SIGTERM is not turned into a close.
        return start({{name, args}}, false);
    }
    // Several commands in one tool process; `closing`: all at once, until SIGTERM closes the
    // process as closing the window does.
    std::unique_ptr<Child> start(const std::vector<std::pair<std::string, std::string>>& calls,
                                 bool closing) {
        // The CA file lets TLS to the loopback server verify. Each --connect-to mapping sends one
        // of the maker's host names to that server. The command name/argument pairs follow in the
        // order given.
        std::vector<std::string> argv = {std::string(VANTREL_BINARY_DIR) + "/vantrel-invoke",
                                         "--cacert", site_.server().ca_file()};
        for (const std::string& mapping : site_.server().connect_to()) {
            argv.push_back("--connect-to");
            argv.push_back(mapping);
        }
        if (closing) argv.push_back("--close-on-term");
        for (const auto& [name, args] : calls) {
            argv.push_back(name);
            argv.push_back(args);
        }
        // Each child writes its output under its own folder in out, named by
        // testing::letters_name(8).
        return std::make_unique<Child>(argv, env_, dir_ / "out" / testing::letters_name(8));
    }

    // The command's answer, parsed.
    Json run(const std::string& name, const std::string& args = R"({"version":null})") {
        auto child = start(name, args);
        // Waits up to 120 s. A non-zero exit or a timeout fails the test with stderr shown, but
        // the answer is still parsed and returned so later checks can print it.
        const std::optional<int> status = child->wait_for(120s);
        EXPECT_EQ(status, 0) << child->stderr_text();
        return answer_of(*child);
    }

    static Json answer_of(const Child& child) {
        auto parsed = parse_json_text(child.stdout_text());
        // Output that isn't JSON comes back as a JSON string, so contains("ok") is false and the
        // assertion prints the raw output.
        return parsed ? *parsed : Json(child.stdout_text());
    }

  private:
    TempDir dir_;
    std::map<std::string, std::string> env_;
    // Members initialise in declaration order, so dir_ exists before site_ is built inside it.
    // Moving site_ above dir_ would hand it an unset folder.
    ReleaseSite site_{dir_ / "site"};
};

// An install's answer when its wait for Plutonium was stopped.
constexpr const char* kStoppedWaiting =
    "Stopped waiting. Grelmoor 0.2.0 stays downloaded and checked in the app's own folder: press "
    "Install once Plutonium is installed (it takes a few seconds then).";

// Waits until the child's progress events hold one at that stage.
bool saw_stage(const Child& child, const std::string& stage, std::chrono::seconds limit = 60s) {
    // Polls stderr every 50 ms until the limit. The mark includes the closing quote, so "wait"
    // matches {"stage":"wait" but not a stage such as "waiting". It matches only events that begin
    // with the stage key.
    const auto until = std::chrono::steady_clock::now() + limit;
    const std::string mark = R"({"stage":")" + stage + R"(")";
    while (std::chrono::steady_clock::now() < until) {
        if (child.stderr_text().find(mark) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Four runs against one Plutonium tree: a fresh install, an update, a repair after damage, and a
// check that finds nothing to do.
TEST(InstallCommand, InstallUpdateRepairAndCheckThroughTheTool) {
    ToolEnv env(true);
    ReleaseSite& site = env.site();
    site.publish("0.2.0", release_files("0.2.0"));
    site.publish("0.3.0", release_files("0.3.0"));
    site.link_to("0.2.0");
    const fs::path mod = env.mod(env.given_root());

    Json installed = env.run("install");
    ASSERT_TRUE(installed.contains("ok")) << installed;
    const Json& first = installed["ok"];
    EXPECT_EQ(first["message"], "Installed Grelmoor 0.2.0.");
    EXPECT_EQ(first["waiting_for_plutonium"], false);
    EXPECT_TRUE(first["previous"].is_null());
    // 0.2.0 has five files, all downloaded because nothing was there before.
    EXPECT_EQ(first["total_files"], 5);
    EXPECT_EQ(first["fetch"]["downloaded_files"], 5);
    EXPECT_FALSE(first.contains("kept_in"));
    EXPECT_EQ(env.opened(), "");  // Plutonium was named: the site is never opened
    for (const ReleaseFile& file : release_files("0.2.0"))
        EXPECT_EQ(read_file(mod / file.rel), file.content) << file.rel;

    site.link_to("0.3.0");
    // Updating to 0.3.0 downloads 3 files: mod.ff, mod.json and zone/sounds.ff. main.gsc has the
    // same bytes in both versions. removed_extras is 1 for maps/old.gsc, which 0.3.0 lacks.
    Json updated = env.run("install");
    ASSERT_TRUE(updated.contains("ok")) << updated;
    EXPECT_EQ(updated["ok"]["message"], "Updated Grelmoor from 0.2.0 to 0.3.0.");
    EXPECT_EQ(updated["ok"]["previous"], "0.2.0");
    EXPECT_EQ(updated["ok"]["removed_extras"], 1);
    EXPECT_EQ(updated["ok"]["fetch"]["downloaded_files"], 3);
    EXPECT_FALSE(fs::exists(mod / "maps"));

    // Damage two files: one is deleted and one is changed by the player. The repair must download
    // exactly those 2. The edited one counts as the player's and is kept rather than overwritten.
    fs::remove(mod / "zone/sounds.ff");
    write_file(mod / "scripts/zm/main.gsc", "main() { edited(); }");
    // Zip requests are counted before the repair, so later checks compare against this baseline
    // instead of absolute totals.
    const std::size_t zips = site.requests_for(ReleaseSite::zip_target("0.3.0"));
    Json repaired = env.run("install");
    ASSERT_TRUE(repaired.contains("ok")) << repaired;
    const Json& repair = repaired["ok"];
    EXPECT_EQ(repair["fetch"]["downloaded_files"], 2);
    EXPECT_EQ(site.requests_for(ReleaseSite::zip_target("0.3.0")), zips + 4);
    EXPECT_EQ(repair["kept"], Json::parse(R"(["scripts/zm/main.gsc"])"));
    // The repair answer names the batch folder inside Your files. The edited text must be found
    // there, and the message must quote that same path.
    const std::string batch = repair["kept_in"].get<std::string>();
    EXPECT_EQ(read_file(fs::path(batch) / "scripts/zm/main.gsc"), "main() { edited(); }");
    EXPECT_EQ(repair["message"],
              "Repaired Grelmoor 0.3.0 (2 files fixed). main.gsc was moved out of Grelmoor's "
              "folder into Your files (" +
                  batch + "), so the game doesn't load it; nothing of yours was deleted.");

    // A fourth run on a complete install reports zero in every fetch count and asks the server for
    // no more zips.
    Json checked = env.run("install");
    ASSERT_TRUE(checked.contains("ok")) << checked;
    EXPECT_EQ(checked["ok"]["message"], "Grelmoor 0.3.0 is installed and every file is right.");
    EXPECT_EQ(
        checked["ok"]["fetch"],
        Json::parse(
            R"({"downloaded_files":0,"downloaded_bytes":0,"copied_files":0,"resumed_files":0})"));
    EXPECT_EQ(site.requests_for(ReleaseSite::zip_target("0.3.0")), zips + 4);
    for (const ReleaseFile& file : release_files("0.3.0"))
        EXPECT_EQ(read_file(mod / file.rel), file.content) << file.rel;
}

// Kills the install at random moments of an update between two versions, each run's target the
// other version; after each a whole install must succeed with every player's file still there.
// Fifty moments in all, in five parts that each fit a test's time.
class KilledUpdates : public ::testing::TestWithParam<int> {};

// One part of the fifty-moment run. The test parameter only labels the part in the trace, and
// every part does the same ten rounds.
TEST_P(KilledUpdates, AnUpdateKilledAtAnyMomentLosesNothing) {
    ToolEnv env(true);
    ReleaseSite& site = env.site();
    // Big enough that a run takes a while, small enough for fifty.
    constexpr std::size_t kBig = 1'000'000;
    site.publish("0.2.0", release_files("0.2.0", kBig));
    site.publish("0.3.0", release_files("0.3.0", kBig));
    const fs::path mod = env.mod(env.given_root());
    // A first install of 0.2.0 gives the updates something to replace.
    ASSERT_TRUE(env.run("install", R"({"version":"0.2.0"})").contains("ok"));

    // How long a whole update takes, to spread the kills over it.
    auto timed = std::chrono::steady_clock::now();
    ASSERT_TRUE(env.run("install", R"({"version":"0.3.0"})").contains("ok"));
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - timed);

    // A fresh seed each run, put in the trace, so a failing round's kill times can be tied back to
    // it.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("part " + std::to_string(GetParam()) + ", seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Each kill delay is drawn uniformly from 0 to the measured update time in milliseconds, both
    // ends included. A delay of 0 kills almost at once.
    std::uniform_int_distribution<long> moment(0, whole.count());
    std::vector<std::string> planted;
    std::string target = "0.2.0";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A file of the player's, and a release file the player changed.
        const std::string mine = "mine " + std::to_string(round);
        write_file(mod / ("mine" + testing::letters_name(6) + ".txt"), mine);
        planted.push_back(mine);
        const std::string edited = "edited " + std::to_string(round);
        write_file(mod / "scripts/zm/main.gsc", edited);
        planted.push_back(edited);

        const std::string args = R"({"version":")" + target + R"("})";
        // SIGKILL leaves the tool no chance to tidy up. wait_for then reaps the child before the
        // next run starts.
        auto killed = env.start("install", args);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        ::kill(killed->pid(), SIGKILL);
        killed->wait_for(30s);

        // A complete install to the same target must then succeed, whatever state the kill left.
        Json again = env.run("install", args);
        ASSERT_TRUE(again.contains("ok")) << again;
        for (const ReleaseFile& file : release_files(target, kBig)) {
            // ASSERT stops at the first wrong file. The message shows its size and first 8 bytes,
            // which is enough to tell which version, if any, the file belongs to.
            const std::string there = read_file(mod / file.rel);
            ASSERT_TRUE(there == file.content)
                << file.rel << " holds " << there.size() << " bytes beginning "
                << there.substr(0, 8) << " after " << again;
        }
        // After a finished install, no temporary file is left in the mod or app folders, and the
        // downloads folder is empty.
        EXPECT_EQ(working_files(mod), std::vector<std::string>{});
        EXPECT_EQ(working_files(env.app_home()), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(env.app_home() / "downloads"));
        // The target alternates, so every round is an update in the opposite direction to the
        // last.
        target = target == "0.2.0" ? "0.3.0" : "0.2.0";
    }

    // Every file of the player's is in Your files, once.
    std::multiset<std::string> kept;
    // A multiset counts duplicates, and kept.json is skipped. Each planted content must appear
    // exactly once: never lost, never kept twice.
    for (const auto& [path, content] : files_below(env.app_home() / "Your files"))
        if (!path.ends_with("kept.json")) kept.insert(content);
    for (const std::string& content : planted) EXPECT_EQ(kept.count(content), 1u) << content;
}

INSTANTIATE_TEST_SUITE_P(InstallCommand, KilledUpdates, ::testing::Values(1, 2, 3, 4, 5));

TEST(InstallCommand, TheWaitEndsWhenPlutoniumIsThereAndNoLongerChanging) {
    // Nothing names a root, and nothing exists at found_root(). The install downloads and then
    // waits for Plutonium to appear there.
    ToolEnv env(false);
    env.site().publish("0.2.0", release_files("0.2.0"));
    env.site().link_to("0.2.0");
    const fs::path launcher = env.found_root() / "bin/plutonium-launcher-win32.exe";

    auto install = env.start("install", R"({"version":null})");
    ASSERT_TRUE(saw_stage(*install, "wait")) << install->stderr_text();
    // The opener was called once, with the Plutonium site's address.
    EXPECT_EQ(env.opened(), "https://plutonium.pw/\n");
    // While waiting, install-waiting exists, and busy.json names the wait, offers a stop and
    // carries the tool's pid.
    EXPECT_TRUE(fs::exists(env.app_home() / "install-waiting"));
    EXPECT_EQ(read_file(env.app_home() / "busy.json"),
              R"({"what":"waiting for Plutonium","stop":"Stop waiting","pid":)" +
                  std::to_string(install->pid()) + "}");
    EXPECT_NE(install->stderr_text().find(
                  R"({"stage":"wait","text":"Downloaded and checked. Now get Plutonium from )"
                  R"(plutonium.pw and sign in: Grelmoor goes into Plutonium by itself once it's )"
                  R"(there.","done":0,"total":0,"doing":"Waiting for Plutonium"})"),
              std::string::npos)
        << install->stderr_text();

    // Plutonium's setup writes the launcher bit by bit for a while.
    std::this_thread::sleep_for(1s);
    // The storage folder comes first. Then the launcher grows by 1000 bytes every 250 ms for 16
    // steps, about four seconds of change.
    fs::create_directories(env.found_root() / "storage/t6");
    fs::create_directories(launcher.parent_path());
    for (int step = 0; step < 16; ++step) {
        std::ofstream(launcher, std::ios::app) << std::string(1000, 'M');
        std::this_thread::sleep_for(250ms);
    }
    // Right after the last append the install must still be running. It needs the launcher to stop
    // changing for a while before it acts.
    EXPECT_FALSE(install->wait_for(0ms)) << "the wait ended while the launcher still grew";

    ASSERT_EQ(install->wait_for(60s), 0) << install->stderr_text();
    Json answer = ToolEnv::answer_of(*install);
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["ok"]["waiting_for_plutonium"], false);
    EXPECT_EQ(answer["ok"]["message"], "Installed Grelmoor 0.2.0.");
    // All five files were already fetched into the app's folder before the wait. They count as
    // resumed, not downloaded again.
    EXPECT_EQ(answer["ok"]["fetch"]["resumed_files"], 5);
    EXPECT_EQ(read_file(env.mod(env.found_root()) / "mod.json"), mod_json("0.2.0"));
    EXPECT_NE(install->stderr_text().find(
                  R"({"stage":"apply","text":"Plutonium is there. Putting Grelmoor in place")"),
              std::string::npos);
    // A finished install removes the waiting marker and releases busy.json.
    EXPECT_FALSE(fs::exists(env.app_home() / "install-waiting"));
    EXPECT_FALSE(fs::exists(env.app_home() / "busy.json"));
    const std::vector<std::string> lines = env.log();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "install kirv: Plutonium is there now (" + env.found_root().string() +
                            "); putting 0.2.0 in place"),
              lines.end());
}

// Starts an install that waits because Plutonium is missing, then stops it with the stop file. The
// stop must end the wait within two seconds and leave the download in the app's folder.
TEST(InstallCommand, InstallStopEndsTheWaitWithinOnePass) {
    ToolEnv env(false);
    env.site().publish("0.2.0", release_files("0.2.0"));
    env.site().link_to("0.2.0");
    // A stop written while no install waits never stops a later one.
    write_file(env.app_home() / "install-stop", "");

    // The install starts with that stale stop file present and must still reach the wait.
    auto install = env.start("install", R"({"version":null})");
    ASSERT_TRUE(saw_stage(*install, "wait")) << install->stderr_text();
    // Half a second into the wait, the install must still be running. This confirms the stale stop
    // file didn't end it.
    std::this_thread::sleep_for(500ms);
    ASSERT_FALSE(install->wait_for(0ms));
    // The clock starts when the stop file is written. The exit must follow within 2 s.
    const auto asked = std::chrono::steady_clock::now();
    write_file(env.app_home() / "install-stop", "");
    ASSERT_EQ(install->wait_for(30s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);

    Json answer = ToolEnv::answer_of(*install);
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["ok"]["waiting_for_plutonium"], true);
    EXPECT_EQ(answer["ok"]["message"], kStoppedWaiting);
    EXPECT_TRUE(answer["ok"]["previous"].is_null());
    // The answer still reports 5 downloaded files, since the download finished before the wait.
    EXPECT_EQ(answer["ok"]["fetch"]["downloaded_files"], 5);
    EXPECT_EQ(env.log().back(), "install kirv: stopped waiting for Plutonium");
    // The stop file is consumed, and the waiting marker and busy.json are removed.
    for (const char* gone : {"install-waiting", "install-stop", "busy.json"})
        EXPECT_FALSE(fs::exists(env.app_home() / gone)) << gone;
    // The checked download stays in downloads/0.2.0 for a later press of Install.
    for (const ReleaseFile& file : release_files("0.2.0"))
        EXPECT_EQ(read_file(env.app_home() / "downloads/0.2.0" / file.rel), file.content);
    // The app itself never creates the Plutonium folder it waits for.
    EXPECT_FALSE(fs::exists(env.found_root()));
}

// Closes the tool as closing the window closes the app, and answers its exit status (none when
// it still runs after a minute) and how long it took to end.
std::pair<std::optional<int>, std::chrono::milliseconds> close_app(Child& app) {
    // The clock starts at SIGTERM. The returned status is empty when the tool is still running
    // after 60 s.
    const auto asked = std::chrono::steady_clock::now();
    ::kill(app.pid(), SIGTERM);
    const std::optional<int> status = app.wait_for(60s);
    return {status, std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - asked)};
}

// Standard error holds the progress events and nothing else (no sanitizer or crash report).
void expect_only_progress(const Child& app) {
    // Each stderr line must parse as a JSON object with a "stage" key. An empty stderr passes
    // trivially.
    std::istringstream err(app.stderr_text());
    for (std::string line; std::getline(err, line);) {
        auto event = parse_json_text(line);
        EXPECT_TRUE(event && event->is_object() && event->contains("stage")) << line;
    }
}

// Closes the app while install, releases, status and save_logs are all stalled on the server. Each
// copy must exit cleanly within ten seconds, and a later install must still finish normally.
TEST(InstallCommand, ClosingWhileCommandsRunEndsAtOnceAndTheNextInstallConverges) {
    ToolEnv env(true);
    ReleaseSite& site = env.site();
    site.publish("0.2.0", release_files("0.2.0"));
    site.link_to("0.2.0");
    // The zip and the release list never come: the commands are all mid-way when it closes.
    const std::string zip = ReleaseSite::zip_target("0.2.0");
    // Holds the zip and the feed open, so the install and the release list both hang mid-request.
    site.server().stall(zip);
    site.server().stall("/feed/v1.json");
    // The install downloads in one copy of the app, with the release list and the status beside
    // it; a log bundle is saved in a second copy meanwhile, whose setup check finds the busy guard
    // taken (in one copy the two would race for it, and the install could be the one refused).
    auto app = env.start(
        {{"install", R"({"version":null})"}, {"releases", "{}"}, {"status", R"({"online":true})"}},
        true);
    // Waits until the zip was asked for, so the install holds the busy guard before the second
    // copy starts. The ASSERT checks once more, showing both outputs, in case the wait ended
    // without it.
    testing::eventually([&] { return site.requests_for(zip) > 0; });
    ASSERT_GT(site.requests_for(zip), 0u) << app->stdout_text() << app->stderr_text();
    // save_logs starts in a second process with close-on-term. It is closed second, right after
    // the install's copy.
    auto logs = env.start({{"save_logs", "{}"}}, true);
    // Waits until that copy has printed something on either stream before closing anything.
    testing::eventually(
        [&] { return !logs->stderr_text().empty() || !logs->stdout_text().empty(); });

    // Each copy in turn gets SIGTERM. Each must exit with 0 within 10 s and write only progress
    // events to stderr.
    for (Child* copy : {app.get(), logs.get()}) {
        const auto [status, took] = close_app(*copy);
        EXPECT_EQ(status, 0) << copy->stderr_text();
        // About 2 s for the jobs; the rest is slack for a busy machine.
        EXPECT_LT(took, 10s);
        expect_only_progress(*copy);
    }
    // The install never answered busy, so it kept the guard and was not the one refused.
    EXPECT_EQ(app->stdout_text().find(R"("code":"busy")"), std::string::npos) << app->stdout_text();

    // The stalls are lifted and the release is published again before a fresh install in a new
    // process.
    site.server().release_stalls();
    site.publish("0.2.0", release_files("0.2.0"));
    Json again = env.run("install");
    ASSERT_TRUE(again.contains("ok")) << again;
    EXPECT_EQ(again["ok"]["message"], "Installed Grelmoor 0.2.0.");
    for (const ReleaseFile& file : release_files("0.2.0"))
        EXPECT_EQ(read_file(env.mod(env.given_root()) / file.rel), file.content) << file.rel;
    // The interrupted download leaves no temporary files in the mod folder, and busy.json is gone.
    EXPECT_EQ(working_files(env.mod(env.given_root())), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(env.app_home() / "busy.json"));
}

TEST(InstallCommand, ClosingStopsTheWaitForPlutoniumAsStopLaunchDoes) {
    ToolEnv env(false);
    env.site().publish("0.2.0", release_files("0.2.0"));
    env.site().link_to("0.2.0");
    // The true flag adds --close-on-term, so SIGTERM acts like closing the window.
    auto install = env.start({{"install", R"({"version":null})"}}, true);
    ASSERT_TRUE(saw_stage(*install, "wait")) << install->stderr_text();

    // SIGTERM arrives while the install is waiting for Plutonium, not while it is downloading.
    const auto [status, took] = close_app(*install);
    EXPECT_EQ(status, 0) << install->stderr_text();
    EXPECT_LT(took, 10s);
    expect_only_progress(*install);
    // The install answered before the process ended: it was stopped, not cut short.
    Json answer = ToolEnv::answer_of(*install);
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["ok"]["waiting_for_plutonium"], true);
    EXPECT_EQ(answer["ok"]["message"], kStoppedWaiting);
    EXPECT_EQ(env.log().back(), "install kirv: stopped waiting for Plutonium");
    for (const char* gone : {"install-waiting", "install-stop", "busy.json"})
        EXPECT_FALSE(fs::exists(env.app_home() / gone)) << gone;
}

// ---- install_mod in this process, with short ticks ----

class InstallMod : public ::testing::Test {
  protected:
    // Runs install_mod in this process. Leaving the root unset makes build_paths report
    // root_not_given, and USER must match root(). HTTP goes through the test server's transport,
    // and 0.2.0 is published and linked.
    void SetUp() override {
        ::unsetenv("KIRV_PLUTONIUM_ROOT");
        ::setenv("USER", kUser, 1);
        ::setenv("VANTREL_BO2_SEARCH", (env.root() / "games").c_str(), 1);
        paths = build_paths(env.app_home());
        set_http_test_transport(site.server().transport());
        site.publish("0.2.0", release_files("0.2.0"));
        site.link_to("0.2.0");
    }
    // Restores the default transport, so later tests don't reach this fixture's server.
    void TearDown() override { set_http_test_transport(std::nullopt); }

    Result<InstallReport> install(std::chrono::seconds limit,
                                  std::function<void(const Progress&)> on_progress = {}) {
        // Installs with no version requested, counting opener calls in `opened`. on_progress runs
        // before the event is recorded. A callback that pushes once per event therefore fills an
        // array whose index i matches progress[i].
        return install_mod(
            paths, std::nullopt, {}, limit, [&] { ++opened; },
            [&](Progress p) {
                if (on_progress) on_progress(p);
                progress.push_back(std::move(p));
            },
            ticks);
    }

    std::string busy_text() const {
        return fs::exists(env.app_home() / "busy.json") ? read_file(env.app_home() / "busy.json")
                                                        : "";
    }
    fs::path root() const {
        return env.home() / ".wine/drive_c/users" / kUser / "AppData/Local/Plutonium";
    }

    testing::CommandEnv env;
    // Declared after env, so env.root() exists when the site is built.
    ReleaseSite site{env.root() / "site"};
    AppPaths paths;
    // Short wait ticks handed to install_mod, so the waits in these tests take well under a second
    // each.
    PlutoniumWaitTicks ticks{100ms, 20ms, 100ms};
    int opened = 0;
    std::vector<Progress> progress;
};

TEST_F(InstallMod, AZeroLimitDownloadsAndAnswersAtOnce) {
    ASSERT_TRUE(paths.root_not_given);
    // A zero limit downloads and checks, calls the opener once, and answers at once with
    // waiting_for_plutonium set instead of waiting.
    auto result = install(0s);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(result->waiting_for_plutonium);
    EXPECT_EQ(result->version, "0.2.0");
    EXPECT_EQ(result->total_files, 5u);
    // "30 KB" is the release's 30048 bytes.
    EXPECT_EQ(result->message,
              "Downloaded and checked Grelmoor 0.2.0 (30 KB) in the app's own folder. Plutonium "
              "isn't on this PC yet, so it goes into Plutonium's mods folder once Plutonium is "
              "there: press Install again then (it takes a few seconds).");
    // Progress runs from a "check" event to a "done" event whose text is the final message.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().stage, "check");
    EXPECT_EQ(progress.back().stage, "done");
    EXPECT_EQ(progress.back().text, result->message);
    EXPECT_EQ(env.log_texts().back(),
              "install kirv 0.2.0 before Plutonium: downloaded 5 files (30048 bytes), resumed 0, "
              "into the app's folder");
    // The busy guard is released once the call returns.
    EXPECT_EQ(busy_text(), "");

    // A second zero-limit call finds the checked download. It resumes all 5 files and downloads
    // none.
    auto again = install(0s);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->fetch.resumed_files, 5u);
    EXPECT_EQ(env.log_texts().back(),
              "install kirv 0.2.0 before Plutonium: downloaded 0 files (0 bytes), resumed 5, "
              "into the app's folder");
}

TEST_F(InstallMod, TheWaitTimesOutAndRelabelsTheJob) {
    std::vector<std::string> busy;
    // Records busy.json's text at each progress event. By the callback order, busy[i] belongs to
    // progress[i].
    auto result = install(1s, [&](const Progress&) { busy.push_back(busy_text()); });
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->waiting_for_plutonium);
    EXPECT_EQ(result->message,
              "Plutonium still isn't on this PC, so Grelmoor 0.2.0 waits, downloaded and checked, "
              "in the app's own folder. Press Install once Plutonium is installed: it takes a few "
              "seconds then.");
    const std::string pid = std::to_string(::getpid());
    std::size_t waits = 0;
    // Every wait event must show the wait label, the stop offer and this process's pid, since the
    // install runs in-process.
    for (std::size_t i = 0; i < progress.size(); ++i) {
        if (progress[i].stage != "wait") continue;
        ++waits;
        EXPECT_EQ(progress[i].doing, "Waiting for Plutonium");
        EXPECT_EQ(busy[i],
                  R"({"what":"waiting for Plutonium","stop":"Stop waiting","pid":)" + pid + "}");
    }
    // With short ticks, a 1 s limit gives at least five wait events.
    EXPECT_GE(waits, 5u);
    // At the last event the job has been relabelled to putting files in place. busy.json is
    // removed after the call returns.
    EXPECT_EQ(busy.back(), R"({"what":"putting Grelmoor's files in place","pid":)" + pid + "}");
    EXPECT_EQ(busy_text(), "");
    EXPECT_FALSE(fs::exists(env.app_home() / "install-waiting"));
}

TEST_F(InstallMod, PlutoniumShowingUpWithFilesInTheModFolderLeavesThemAlone) {
    // The mod folder already holds a nested file of the player's before Plutonium exists.
    write_file(root() / "storage/t6/mods/qm_transit_vorvin/deep/down/mine.txt", "mine");
    auto result = install(60s, [&](const Progress& p) {
        // Plutonium appears at the first wait event, and make_plutonium runs again on each later
        // one.
        if (p.stage == "wait") testing::make_plutonium(root());
    });
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(result->waiting_for_plutonium);
    EXPECT_EQ(result->message,
              "Plutonium is there now, and Grelmoor is already in its mods folder "
              "(mods\\qm_transit_vorvin), so the app left that folder as it is. Grelmoor 0.2.0 "
              "stays downloaded in the app's own folder; the Library shows that copy and what you "
              "can do with it.");
    EXPECT_EQ(read_file(root() / "storage/t6/mods/qm_transit_vorvin/deep/down/mine.txt"), "mine");
    // The folder is left exactly as found: the player's file stays and no release file is written
    // beside it.
    EXPECT_FALSE(fs::exists(root() / "storage/t6/mods/qm_transit_vorvin/mod.ff"));
    EXPECT_EQ(env.log_texts().back(),
              "install kirv: Plutonium is there now (" + root().string() +
                  "), and its mod folder holds files already: left as it is");
}

// Once Plutonium is there, a mod folder linked into its mods or storage folder, into the very
// download the wait kept ready, or to nothing, is refused, and nothing there changes.
TEST_F(InstallMod, PlutoniumShowingUpWithTheModFolderLinkedIntoWhatItOwnsIsARefusal) {
    // Relative targets resolve from the mods folder: "." is the mods folder itself, and
    // "../players" is storage/t6/players.
    const fs::path mods = root() / "storage/t6/mods";
    const fs::path staging = env.app_home() / "downloads/0.2.0";
    fs::create_directories(env.app_home());
    const std::pair<fs::path, std::string> links[] = {
        {".", "leads back to Plutonium's mods folder and the other mods in it"},
        {"../players",
         "leads into a Plutonium folder's storage folder, where the game keeps its "
         "own folders"},
        {staging, "leads into the app's own folder (" + fs::canonical(env.app_home()).string() +
                      "), where it keeps its downloads and your files"},
        {"../gone", "doesn't exist"},
    };
    for (const auto& [target, why] : links) {
        SCOPED_TRACE(target.string());
        // Each round rebuilds the Plutonium tree from nothing, with another mod and a config to
        // guard.
        fs::remove_all(root());
        write_file(mods / "aa_other/mod.ff", "another mod");
        write_file(root() / "storage/t6/players/config.cfg", "my config");
        fs::create_symlink(target, mods / "qm_transit_vorvin");
        std::map<std::string, std::string> before;
        auto result = install(60s, [&](const Progress& p) {
            // The bin check makes Plutonium appear only once per round. The snapshot is taken
            // right then, leaving out the log, busy files, lock and waiting marker that the job
            // itself writes.
            if (p.stage != "wait" || fs::exists(root() / "bin")) return;
            testing::make_plutonium(root());
            before = testing::entries_below(
                env.root(), {env.app_home() / "log.txt", env.app_home() / "busy.json",
                             env.app_home() / "busy.lock", env.app_home() / "install-waiting"});
        });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, "mod_folder_link");
        // Only "../gone" has nothing behind it. For that link the message shows the target as
        // written with "nothing is behind it". Every other link shows its canonical path with "the
        // folder it points to stays".
        const bool gone = !fs::exists(mods / "qm_transit_vorvin");
        EXPECT_EQ(result.error().message,
                  mod_folder_link_text(
                      gone ? target.string() : fs::canonical(mods / "qm_transit_vorvin").string(),
                      why, gone ? "nothing is behind it" : "the folder it points to stays"));
        EXPECT_EQ(
            testing::entries_below(
                env.root(), {env.app_home() / "log.txt", env.app_home() / "busy.json",
                             env.app_home() / "busy.lock", env.app_home() / "install-waiting"}),
            before);
        // The staged download survives the refusal, and nothing is moved into Your files.
        EXPECT_EQ(read_file(staging / "mod.json"), mod_json("0.2.0"));
        EXPECT_FALSE(fs::exists(env.app_home() / "Your files"));
    }
}

TEST_F(InstallMod, AnEmptyModFolderIsInstalledInto) {
    // Only empty folders are inside, which counts as no files, so the install goes ahead into it.
    fs::create_directories(root() / "storage/t6/mods/qm_transit_vorvin/empty/too");
    auto result = install(60s, [&](const Progress& p) {
        if (p.stage == "wait") testing::make_plutonium(root());
    });
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(result->waiting_for_plutonium);
    EXPECT_EQ(result->message, "Installed Grelmoor 0.2.0.");
    EXPECT_EQ(read_file(root() / "storage/t6/mods/qm_transit_vorvin/mod.json"), mod_json("0.2.0"));
}

TEST_F(InstallMod, ANamedFolderOrAHeldGuardNeverWaits) {
    AppPaths named = paths;
    // A named root that doesn't exist fails with plutonium_missing at once. It never waits and
    // never calls the opener.
    named.root_not_given = false;
    auto missing = install_mod(
        named, std::nullopt, {}, 60s, [&] { ++opened; }, {}, ticks);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "plutonium_missing");
    EXPECT_EQ(opened, 0);

    // `held` keeps the busy guard until the test ends, so the next install finds it taken and
    // answers busy without opening anything.
    auto held = begin_busy(paths, "checking your setup", std::nullopt);
    ASSERT_TRUE(held.ok());
    auto busy = install(60s);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().code, "busy");
    EXPECT_EQ(opened, 0);
}

// ---- folders that are links to the player's own ----

// A Plutonium folder holding another mod and a loose file beside Grelmoor's place, and the
// player's Downloads folder with files and folders of their own, one named as a version.
class LinkedFolders : public ::testing::Test {
  protected:
    // The root is named, so no job waits. The player's Downloads holds a "0.3.0" folder with its
    // own mod.ff. A downloads link into it would look like that version's staging.
    void SetUp() override {
        paths.plutonium_root = dir / "plutonium";
        paths.app_home = dir / "apphome";
        paths.mod_info = &builtin_mod();
        paths.root_not_given = false;
        testing::make_plutonium(paths.plutonium_root);
        write_file(mods() / "aa_other/mod.ff", "another mod");
        write_file(mods() / "aa_other/zone/a.ff", "its zone");
        write_file(mods() / "notes.txt", "the player's notes");
        write_file(player() / "holiday photos/beach.jpg", "sand");
        write_file(player() / "2.0/notes.txt", "two");
        write_file(player() / "0.3.0/mod.ff", "the player's own mod.ff");
        write_file(player() / "loose.txt", "loose");
        set_http_test_transport(site.server().transport());
        site.publish("0.2.0", release_files("0.2.0"));
        site.publish("0.3.0", release_files("0.3.0"));
        site.link_to("0.2.0");
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    fs::path mods() const { return paths.plutonium_root / "storage/t6/mods"; }
    fs::path mod() const { return mods() / "qm_transit_vorvin"; }
    fs::path player() const { return dir / "Downloads"; }
    fs::path downloads() const { return paths.app_home / "downloads"; }
    // Every entry outside the app's folder (and the release site's) and the places given.
    std::map<std::string, std::string> outside(std::vector<fs::path> also = {}) const {
        also.push_back(paths.app_home);
        also.push_back(dir / "site");
        return testing::entries_below(dir.path(), also);
    }
    Result<InstallReport> install(const AppPaths& at, const std::optional<std::string>& version) {
        // A zero limit with no opener or progress callbacks. Combined with a named root, no job
        // here ever waits.
        return install_mod(at, version, {}, 0s, {}, {});
    }

    TempDir dir;
    AppPaths paths;
    ReleaseSite site{dir / "site"};
};

template <class T>
std::optional<AppError> error_of(Result<T> result) {
    // Empty on success. Otherwise the error is moved out of the result.
    if (result) return std::nullopt;
    return std::move(result).error();
}

std::string downloads_link_message(const fs::path& link, const fs::path& target) {
    // The link target is shown in canonical form, as the app reports it.
    return "The app's download folder " + link.string() + " is a link to " +
           fs::canonical(target).string() +
           ", so the app doesn't download into it or clear it: nothing was moved or deleted. "
           "Delete that link (the folder it points to stays), then press the button again.";
}

TEST_F(LinkedFolders, ALinkedDownloadsFolderIsRefusedByInstallAndUpdateAndKeepsEveryFile) {
    fs::create_directories(paths.app_home);
    // The app's downloads folder is a link to the player's Downloads.
    fs::create_directory_symlink(player(), downloads());
    const auto untouched = outside();

    // Before Plutonium is there, and with Plutonium.
    AppPaths before_plutonium = paths;
    // The same check with the root neither present nor named, so the refusal comes before any wait
    // as well.
    before_plutonium.plutonium_root = dir / "noplutonium";
    before_plutonium.root_not_given = true;
    for (const AppPaths& at : {before_plutonium, paths}) {
        SCOPED_TRACE(at.plutonium_root.string());
        auto refused = install(at, std::nullopt);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, "downloads_link");
        EXPECT_EQ(refused.error().message, downloads_link_message(downloads(), player()));
        EXPECT_EQ(outside(), untouched);
    }

    // An update: 0.2.0 went in through a folder of the app's own, which is a link now.
    fs::remove(downloads());
    ASSERT_TRUE(install(paths, "0.2.0").ok());
    fs::remove_all(downloads());
    fs::create_directory_symlink(player(), downloads());
    const auto installed = outside();
    auto update = install(paths, "0.3.0");
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error().code, "downloads_link");
    EXPECT_EQ(update.error().message, downloads_link_message(downloads(), player()));
    EXPECT_EQ(outside(), installed);

    // The version's own download folder as a link.
    fs::remove(downloads());
    fs::create_directories(downloads());
    fs::create_directory_symlink(player(), downloads() / "0.3.0");
    auto staged = install(paths, "0.3.0");
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error().code, "downloads_link");
    EXPECT_EQ(staged.error().message, downloads_link_message(downloads() / "0.3.0", player()));
    EXPECT_EQ(outside(), installed);
    EXPECT_EQ(read_file(mod() / "mod.json"), mod_json("0.2.0"));
}

TEST_F(LinkedFolders, AModFolderLinkedBackIntoTheModsFolderIsRefusedAndMovesNothing) {
    // Relative targets resolve from the mods folder: "." is mods itself, ".." is storage/t6, and
    // "aa_other" is a sibling mod. Each message shows the canonical place.
    const std::pair<fs::path, fs::path> links[] = {
        {".", mods()},
        {"..", paths.plutonium_root / "storage/t6"},
        {"aa_other", mods() / "aa_other"},
    };
    for (const auto& [target, place] : links) {
        SCOPED_TRACE(target.string());
        fs::create_symlink(target, mod());
        const auto untouched = outside();
        auto refused = install(paths, std::nullopt);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, "mod_folder_link");
        EXPECT_EQ(refused.error().message,
                  "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link "
                  "to " +
                      fs::canonical(place).string() +
                      ", which leads back to Plutonium's mods folder and the other mods in it, so "
                      "the app leaves it alone: nothing was moved or deleted. Delete that link "
                      "(the folder it points to stays), then try again.");
        EXPECT_EQ(outside(), untouched);
        EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
        // Each link is removed before the next round, so every case starts without a mod folder.
        fs::remove(mod());
    }

    // A mod kept in a folder elsewhere, through a link, installs as ever.
    write_file(dir / "elsewhere/mine.txt", "mine");
    // A link to a folder outside the Plutonium tree is accepted. The player's mine.txt inside it
    // is reported as kept.
    fs::create_directory_symlink(dir / "elsewhere", mod());
    // The game settings fix writes the mod's profile.
    const std::vector<fs::path> changing = {dir / "elsewhere",
                                            paths.plutonium_root / "storage/t6/players"};
    const auto others = outside(changing);
    auto linked = install(paths, std::nullopt);
    ASSERT_TRUE(linked.ok()) << linked.error().message;
    EXPECT_EQ(linked->kept, std::vector<std::string>{"mine.txt"});
    for (const ReleaseFile& file : release_files("0.2.0"))
        EXPECT_EQ(read_file(dir / "elsewhere" / file.rel), file.content) << file.rel;
    EXPECT_EQ(outside(changing), others);
}

// Game profiles shared by two Wine prefixes through links get Install's settings fix where the
// links lead, and the links stay. Once a profile's link leads nowhere, nothing is made there:
// Install tells nothing of the fix, as with any failure of it (the setup check names the link).
TEST_F(LinkedFolders, GameProfilesSharedThroughLinksAreFixedWhereTheyLead) {
    const fs::path players = paths.plutonium_root / "storage/t6/players";
    const fs::path shared = dir / "shared";
    write_file(shared / "normal.cfg", "seta sensitivity \"2\"\n");
    write_file(shared / "mod.cfg", "seta name \"me\"\n");
    fs::create_directories(players / "mods/qm_transit_vorvin");
    // Both profiles are links into `shared`. The install must write the setting through them while
    // leaving the links in place.
    fs::create_symlink(shared / "normal.cfg", players / "plutonium_zm.cfg");
    fs::create_symlink(shared / "mod.cfg", players / "mods/qm_transit_vorvin/plutonium_zm.cfg");
    const auto links = testing::entries_below(players);

    auto installed = install(paths, "0.2.0");
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    EXPECT_EQ(installed->settings,
              (std::vector<std::string>{
                  "Set Grelmoor so bodies don't flicker in big hordes.",
                  "Set your normal Black Ops II Zombies the same way, for when you join an "
                  "Grelmoor server from there."}));
    EXPECT_EQ(
        testing::entries_below(shared),
        (std::map<std::string, std::string>{
            {"mod.cfg", "file:seta name \"me\"\nseta r_skinnedCacheScale \"10\"\n"},
            {"normal.cfg", "file:seta sensitivity \"2\"\nseta r_skinnedCacheScale \"10\"\n"}}));
    EXPECT_EQ(testing::entries_below(players), links);

    // normal.cfg is deleted, so its profile link now leads nowhere. The next install reports no
    // settings change and creates nothing at the missing target.
    fs::remove(shared / "normal.cfg");
    const auto before = outside();
    auto repaired = install(paths, "0.2.0");
    ASSERT_TRUE(repaired.ok()) << repaired.error().message;
    EXPECT_TRUE(repaired->settings.empty());
    EXPECT_EQ(outside(), before);
}

// An update whose download folder holds a link to a folder of the player's, one holding other
// bytes under a release file's name and one a right copy: the links go, and nothing behind them
// changes or is taken into the mod.
TEST_F(LinkedFolders, AnUpdateNeverWritesOrTakesThroughALinkInItsDownloadFolder) {
    ASSERT_TRUE(install(paths, "0.2.0").ok());
    const fs::path stuff = dir / "Stuff";
    write_file(stuff / "sounds.ff", "the player's other bytes");
    write_file(stuff / "right/main.gsc", "main()");
    // Stages 0.3.0 in advance with two folder links: zone goes to Stuff, where sounds.ff has other
    // bytes, and scripts/zm goes to Stuff/right, which holds a correct main.gsc.
    fs::create_directories(downloads() / "0.3.0/scripts");
    fs::create_directory_symlink(stuff, downloads() / "0.3.0/zone");
    fs::create_directory_symlink(stuff / "right", downloads() / "0.3.0/scripts/zm");
    const auto before = testing::entries_below(stuff);

    auto update = install(paths, "0.3.0");
    ASSERT_TRUE(update.ok()) << update.error().message;
    EXPECT_EQ(update->message, "Updated Grelmoor from 0.2.0 to 0.3.0.");
    // Nothing behind either link changed, and the mod still got the release's own bytes.
    EXPECT_EQ(testing::entries_below(stuff), before);
    for (const ReleaseFile& file : release_files("0.3.0"))
        EXPECT_EQ(read_file(mod() / file.rel), file.content) << file.rel;
}

// The mod's folder linked, directly, through a chain or relatively, into what the app or a
// Plutonium folder owns (its storage, its programs, the prefix that holds it), into the home
// folder, to a file or to nothing: Install, Update, Repair and Remove each refuse at once, before
// anything is asked of the server, and nothing anywhere changes, the app's own folder included.
TEST_F(LinkedFolders, AModFolderLinkedIntoWhatTheAppOrPlutoniumOwnsIsRefusedByEveryJob) {
    const fs::path home = dir / "home";
    // HOME points into the temp folder, so the home folder case and the second prefix stay inside
    // it. HOME is set back at the end.
    const fs::path saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    // A second Plutonium folder inside a Wine prefix under that home, with its own mod and config.
    const fs::path other = home / "Games/plutonium/drive_c/users/player/AppData/Local/Plutonium";
    testing::make_plutonium(other);
    write_file(other / "storage/t6/mods/zz_theirs/mod.ff", "another prefix's mod");
    write_file(other / "storage/t6/players/config.cfg", "their config");
    write_file(paths.plutonium_root / "storage/t6/players/config.cfg", "my config");
    write_file(home / "notes.txt", "home notes");
    // What an Install stopped before Plutonium leaves, with the player's script put inside.
    write_file(downloads() / "0.2.0/mod.json", mod_json("0.2.0"));
    write_file(downloads() / "0.2.0/scripts/zm/my_own.gsc", "my own script");
    write_file(paths.app_home / "Your files/Grelmoor/old batch/kept.gsc", "kept before");
    fs::create_symlink(downloads() / "0.2.0", dir / "hop");
    fs::create_symlink(dir / "hop", dir / "hop again");
    write_file(dir / "notes.txt", "a file of the player's");
    fs::create_symlink(dir / "notes.txt", dir / "to notes");

    const std::string app = "leads into the app's own folder (" +
                            fs::canonical(paths.app_home).string() +
                            "), where it keeps its downloads and your files";
    const std::string storage =
        "leads into a Plutonium folder's storage folder, where the game keeps its own folders";
    const std::string stays = "the folder it points to stays";
    const std::string keeps = "), where Plutonium keeps its own programs and settings";
    const std::string in_this =
        "leads into a Plutonium folder (" + fs::canonical(paths.plutonium_root).string() + keeps;
    const std::string holds_other =
        "holds a Plutonium folder (" + fs::canonical(other).string() + keeps;
    const std::string file = "is a file, not a folder";
    const std::string file_stays = "the file it points to stays";
    struct Link {
        fs::path target;
        std::string why;
        std::string shown;  // where the message says it leads
        std::string mend;
    };
    // The relative target resolves from dir/plutonium/storage/t6/mods. Its four ".." steps reach
    // dir, then apphome/downloads/0.2.0 follows, the same place as the first entry.
    const Link links[] = {
        {downloads() / "0.2.0", app, "", stays},
        {dir / "hop again", app, "", stays},
        {"../../../../apphome/downloads/0.2.0", app, "", stays},
        {paths.app_home / "Your files", app, "", stays},
        {paths.app_home, app, "", stays},
        {"../players", storage, "", stays},
        {other / "storage/t6/mods", storage, "", stays},
        {other / "storage/t6", storage, "", stays},
        {paths.plutonium_root / "bin", in_this, "", stays},
        {home / "Games/plutonium/drive_c", holds_other, "", stays},
        {dir / "notes.txt", file, "", file_stays},
        {dir / "to notes", file, "", file_stays},
        {home, "is your home folder or a folder that holds it", "", stays},
        {"/", "leads back to Plutonium's mods folder and the other mods in it", "", stays},
        {"../gone", "doesn't exist", "../gone", "nothing is behind it"},
    };
    // Files the job itself may touch, plus the site folder, are left out of the snapshot.
    // Everything else under dir must stay byte for byte.
    const std::vector<fs::path> busy_files = {paths.app_home / "busy.lock",
                                              paths.app_home / "busy.json",
                                              paths.app_home / "log.txt", dir / "site"};
    using Job = std::function<std::optional<AppError>()>;
    const std::pair<const char*, Job> jobs[] = {
        {"install or update", [&] { return error_of(install(paths, std::nullopt)); }},
        {"repair", [&] { return error_of(install(paths, "0.2.0")); }},
        {"remove", [&] { return error_of(remove_mod(paths)); }},
    };
    // With 0.3.0 linked, a job that reached the server would find a release to fetch. The empty
    // request list at the end proves none did.
    site.link_to("0.3.0");
    for (const Link& link : links) {
        fs::create_symlink(link.target, mod());
        // The message shows the canonical target, except for "../gone", which has nothing to
        // resolve and is shown as written.
        const std::string shown = link.shown.empty() ? fs::canonical(mod()).string() : link.shown;
        for (const auto& [job, run] : jobs) {
            SCOPED_TRACE(link.target.string() + ", " + job);
            const auto untouched = testing::entries_below(dir.path(), busy_files);
            std::optional<AppError> refused = run();
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->code, "mod_folder_link");
            EXPECT_EQ(refused->message, mod_folder_link_text(shown, link.why, link.mend));
            EXPECT_EQ(testing::entries_below(dir.path(), busy_files), untouched);
        }
        fs::remove(mod());
    }
    // The whole table ran without a single server request, and the player's script in the stopped
    // download is intact.
    EXPECT_TRUE(site.server().requests().empty());
    EXPECT_EQ(read_file(downloads() / "0.2.0/scripts/zm/my_own.gsc"), "my own script");
    ::setenv("HOME", saved_home.c_str(), 1);
}

// The mods folder (or a folder above it) linked into Plutonium's own places: Install, Update,
// Repair and Remove each refuse at once, naming that link, before anything is asked of the
// server, and nothing in the Plutonium folder, the home folder or the app's folder changes.
TEST_F(LinkedFolders, AModsFolderLinkedIntoPlutoniumsOwnPlacesIsRefusedByEveryJob) {
    const fs::path home = dir / "home";
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    write_file(home / "notes.txt", "home notes");
    ::setenv("HOME", home.c_str(), 1);
    // Each case moves a real folder aside, puts a link in its place, and runs all three jobs.
    const fs::path root = paths.plutonium_root;
    const fs::path t6 = root / "storage/t6";
    write_file(t6 / "players/config.cfg", "my config");
    write_file(t6 / "raw/maps/mp.gsc", "raw script");
    write_file(root / "games/game.txt", "a game");
    write_file(paths.app_home / "Your files/Grelmoor/old batch/kept.gsc", "kept before");
    const std::string real_root = fs::canonical(root).string();
    const std::string storage =
        "leads into a Plutonium folder's storage folder, where the game keeps its own folders";
    const std::string inside = "leads into a Plutonium folder (" + real_root +
                               "), where Plutonium keeps its own programs and settings";
    const std::string itself =
        "is a Plutonium folder, where Plutonium keeps its own programs and settings";
    struct Link {
        fs::path at;      // where the link stands, the real folder moved aside
        fs::path target;  // what it says
        std::string name;
        std::string in;
        std::string why;
    };
    const std::string in_t6 = "Plutonium's storage\\t6 folder";
    // Relative targets resolve from the link's own folder: from mods, "raw" is storage/t6/raw and
    // "../.." is the Plutonium folder itself.
    const Link links[] = {
        {mods(), t6 / "players", "mods", in_t6, storage},
        {mods(), "raw", "mods", in_t6, storage},
        {mods(), root / "bin", "mods", in_t6, inside},
        {mods(), root, "mods", in_t6, itself},
        {mods(), "../..", "mods", in_t6, itself},
        {t6, root / "games", "t6", "Plutonium's storage folder", inside},
        {root / "storage", root / "bin", "storage", "the Plutonium folder", inside},
    };
    const std::vector<fs::path> busy_files = {paths.app_home / "busy.lock",
                                              paths.app_home / "busy.json",
                                              paths.app_home / "log.txt", dir / "site"};
    using Job = std::function<std::optional<AppError>()>;
    const std::pair<const char*, Job> jobs[] = {
        {"install or update", [&] { return error_of(install(paths, std::nullopt)); }},
        {"repair", [&] { return error_of(install(paths, "0.2.0")); }},
        {"remove", [&] { return error_of(remove_mod(paths)); }},
    };
    for (const Link& link : links) {
        const fs::path aside = dir / "aside";
        // The real folder is restored after each case, so later cases see the original tree.
        fs::rename(link.at, aside);
        fs::create_symlink(link.target, link.at);
        // Built per link: the folder's name, where it sits, its canonical target and the reason
        // the app gives.
        const std::string message =
            "The folder " + link.name + " in " + link.in + " is a link to " +
            fs::canonical(link.at).string() + ", which " + link.why +
            ", so the app leaves it alone: nothing was moved or deleted. Delete that link (the "
            "folder it points to stays), then try again.";
        for (const auto& [job, run] : jobs) {
            SCOPED_TRACE(link.at.string() + " to " + link.target.string() + ", " + job);
            const auto untouched = testing::entries_below(dir.path(), busy_files);
            std::optional<AppError> refused = run();
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->code, "mod_folder_link");
            EXPECT_EQ(refused->message, message);
            EXPECT_EQ(testing::entries_below(dir.path(), busy_files), untouched);
        }
        fs::remove(link.at);
        fs::rename(aside, link.at);
    }
    // No job got as far as asking the server.
    EXPECT_TRUE(site.server().requests().empty());
    ::setenv("HOME", saved_home.c_str(), 1);
}

// A mods folder shared through a link to a folder outside the Plutonium folder works as ever:
// the mod lands there byte for byte, and nothing else in the Plutonium folder changes but the
// profiles the settings fix writes.
TEST_F(LinkedFolders, AModsFolderLinkedOutOfThePlutoniumFolderIsInstalledThrough) {
    const fs::path shared = dir / "shared mods";
    write_file(shared / "zz_theirs/mod.ff", "another prefix's mod");
    // The real mods folder is replaced by a link to a shared folder outside the Plutonium tree.
    fs::remove_all(mods());
    fs::create_directory_symlink(shared, mods());
    const std::vector<fs::path> changing = {shared, paths.plutonium_root / "storage/t6/players"};
    const auto others = outside(changing);
    auto installed = install(paths, std::nullopt);
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    EXPECT_EQ(installed->message, "Installed Grelmoor 0.2.0.");
    std::map<std::string, std::string> expected = {
        {"zz_theirs", "folder"},
        {"zz_theirs/mod.ff", "file:another prefix's mod"},
        {"qm_transit_vorvin", "folder"}};
    for (const ReleaseFile& file : release_files("0.2.0")) {
        fs::path at = "qm_transit_vorvin";
        // Each file's parent folders are listed as "folder" entries. For scripts/zm/main.gsc these
        // are qm_transit_vorvin/scripts and qm_transit_vorvin/scripts/zm. The map drops folders
        // that repeat.
        for (const fs::path& part : fs::path(file.rel).parent_path()) {
            at /= part;
            expected[at.string()] = "folder";
        }
        expected["qm_transit_vorvin/" + file.rel] = "file:" + file.content;
    }
    EXPECT_EQ(testing::entries_below(shared), expected);
    EXPECT_EQ(outside(changing), others);
    // The link itself is left in place, still pointing at the shared folder.
    EXPECT_EQ(fs::read_symlink(mods()), shared);
}

// A mods folder on a drive that isn't there: every job names the link before any download,
// never "File exists".
TEST_F(LinkedFolders, AModsFolderLinkThatLeadsNowhereIsNamedBeforeAnyDownload) {
    // The link target is never created, standing in for a drive that isn't connected.
    const fs::path gone = dir / "drive/mods";
    fs::remove_all(mods());
    fs::create_directory_symlink(gone, mods());
    const std::string message =
        mods().string() + " is a link to " + gone.string() +
        ", which isn't there. Connect the drive or folder it leads to, or remove the link, then "
        "press again.";
    const std::vector<fs::path> busy_files = {paths.app_home / "busy.lock",
                                              paths.app_home / "busy.json",
                                              paths.app_home / "log.txt", dir / "site"};
    // The app home exists before the snapshot, so only the job's own changes would show.
    fs::create_directories(paths.app_home);
    const auto untouched = testing::entries_below(dir.path(), busy_files);
    // Install, repair and remove all give the same message naming the link.
    for (const std::optional<AppError>& refused :
         {error_of(install(paths, std::nullopt)), error_of(install(paths, "0.2.0")),
          error_of(remove_mod(paths))}) {
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, "mod_folder_link");
        EXPECT_EQ(refused->message, message);
    }
    EXPECT_EQ(testing::entries_below(dir.path(), busy_files), untouched);
    EXPECT_TRUE(site.server().requests().empty());
}

TEST(InstallWaitFacts, FolderHasFilesAndLauncherStamps) {
    TempDir dir;
    // A missing path has no files.
    EXPECT_FALSE(folder_has_files(dir / "none"));
    fs::create_directories(dir / "a/b/c");
    fs::create_directories(dir / "a/d");
    // A folder tree holding only empty folders has no files.
    EXPECT_FALSE(folder_has_files(dir / "a"));
    // A link, even one that leads nowhere, counts as a file.
    fs::create_directory_symlink(dir / "none", dir / "a/b/c/link");
    EXPECT_TRUE(folder_has_files(dir / "a"));
    fs::remove(dir / "a/b/c/link");
    write_file(dir / "a/d/e.txt", "");
    EXPECT_TRUE(folder_has_files(dir / "a"));
    write_file(dir / "file.txt", "x");
    // A path that is itself a file is not a folder with files.
    EXPECT_FALSE(folder_has_files(dir / "file.txt"));

    // No launcher gives no stamp.
    EXPECT_FALSE(launcher_stamp(dir / "plutonium"));
    testing::make_plutonium(dir / "plutonium");
    const auto first = launcher_stamp(dir / "plutonium");
    ASSERT_TRUE(first);
    // make_plutonium's launcher is 2 bytes long, and its modification time is set.
    EXPECT_EQ(first->size, 2u);
    EXPECT_TRUE(first->mtime_ns);
    // An unchanged launcher gives an equal stamp. A launcher rewritten with 3 bytes gives a
    // different one, which is what the wait watches for.
    EXPECT_EQ(launcher_stamp(dir / "plutonium"), first);
    write_file(dir / "plutonium/bin/plutonium-launcher-win32.exe", "MZZ");
    EXPECT_NE(launcher_stamp(dir / "plutonium"), first);
}

}  // namespace
}  // namespace vantrel
