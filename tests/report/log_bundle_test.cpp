/*
 * Tests saving a log bundle: a zip of the game's console logs, the launcher log, the app's own
 * log, a setup report and a README, with secret values hidden, written to a chosen folder.
 * PlayerHome builds a fake home whose default folders app_paths() resolves, and OfflineSite lets
 * the setup check run without a network for every test. Most tests call save_log_bundle and then
 * read the zip back with two outside readers. They check entry names, order and contents, plus the
 * answer's message, tail and included list. Later tests cover the helpers the bundle is built
 * from: pick_save_folder, game_console_logs, setup_report_text, plutonium_revision and log_stamps.
 */
#include "report/log_bundle.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/walk_files.h"
#include "core/http.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/plutonium_choice.h"
#include "game/plutonium_setup.h"
#include "report/log_redaction.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

// Every secret value planted in the first test's logs; each zip entry is searched for all of them,
// so a secret added to a log there belongs here too.
const char* const kSecrets[] = {"qqAlpha", "qqBravo", "qqCharlie", "qqDelta", "qqEcho", "qqFox"};

// A player's home: HOME points into a temporary folder and nothing is redirected, so the
// application folder is ~/.local/share/ai.vantrel.app and the bundle goes to Downloads.
class PlayerHome {
  public:
    // Each test builds its own PlayerHome, so these environment changes are redone per test; HOME
    // is set before app_paths() is called so the default folders land under the temporary
    // directory.
    PlayerHome() {
        ::setenv("HOME", home().c_str(), 1);
        // Any of these left set, by the outer environment or by an earlier test such as the
        // XDG_DATA_HOME one below, would redirect the app or Plutonium folders and change where
        // the bundle goes.
        for (const char* name : {"KIRV_APP_HOME", "KIRV_PLUTONIUM_ROOT", "XDG_DATA_HOME",
                                 "WINEPREFIX", "VANTREL_STANDIN"})
            ::unsetenv(name);
        fs::create_directories(app_home());
        testing::make_plutonium(plutonium());
        // Saving this choice is what lets app_paths() resolve plutonium_root to plutonium(), as
        // the first test asserts, without KIRV_PLUTONIUM_ROOT being set.
        EXPECT_TRUE(save_plutonium_choice(app_home(), plutonium().string()).ok());
    }
    fs::path home() const { return dir_ / "home"; }
    fs::path app_home() const { return home() / ".local" / "share" / "ai.vantrel.app"; }
    fs::path plutonium() const { return home() / "games" / "plutonium"; }
    // The bundle stores this log as game-console-grelmoor.log, while main_log() becomes
    // game-console-main.log.
    fs::path mod_log() const {
        return plutonium() / "storage/t6/mods/qm_transit_vorvin/console_zm.log";
    }
    fs::path main_log() const { return plutonium() / "storage/t6/main/console_zm.log"; }

  private:
    // The temporary folder that every path above is built from; home() and the others only read
    // it.
    TempDir dir_;
};

// Expects exactly the fifteen-character name stamp with no counter suffix: it splits at the last
// dash, so a name ending in "-1405-2" would split at the counter instead of the time.
std::string stamp_text_of(const std::string& name_stamp) {
    // "2026-12-12-1405" -> "2026-12-12 14:05"
    const std::size_t dash = name_stamp.rfind('-');
    const std::string hm = name_stamp.substr(dash + 1);
    return name_stamp.substr(0, dash) + " " + hm.substr(0, 2) + ":" + hm.substr(2);
}

// The setup check inside every bundle asks the maker's site; here nothing answers, as offline.
class OfflineSite : public ::testing::Environment {
  public:
    void SetUp() override {
        // Each listed host and port is sent to local port 1 instead, so the setup check inside a
        // bundle can't reach the site and reports that, as the "Couldn't reach Vantrel" note in
        // the first test expects.
        set_http_test_transport(HttpTestTransport{
            "", {"vantrel.ai:443:127.0.0.1:1", "dl.vantrel.ai:443:127.0.0.1:1"}, std::nullopt});
    }
};
// Registered during static initialisation so the transport is set before any test runs; googletest
// takes ownership of the environment, and the variable exists only to force the call.
[[maybe_unused]] ::testing::Environment* const kOfflineSite =
    ::testing::AddGlobalTestEnvironment(new OfflineSite);

// Keeps the zip's own order, so comparing the result checks the order of entries as well as their
// names.
std::vector<std::string> entry_names(const testing::ZipListing& listing) {
    std::vector<std::string> names;
    for (const auto& e : listing.entries) names.push_back(e.name);
    return names;
}

TEST(LogBundle, PacksEveryLogWithItsSecretsHiddenIntoTheDownloadsFolder) {
    PlayerHome player;
    // The settings file uses CRLF line ends, a comment, an indented line and three download
    // entries. The bundle landing in "Stuff dl" shows that the last entry wins, that $HOME is
    // expanded and that a space inside quotes is kept, even though Elsewhere exists and Gone does
    // not.
    write_file(player.home() / ".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\r\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\n"
               " XDG_DOWNLOAD_DIR=\"$HOME/Elsewhere\"\r\nXDG_DOWNLOAD_DIR=\"$HOME/Gone\"\r\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Stuff dl\"\r\n");
    fs::create_directories(player.home() / "Stuff dl");
    fs::create_directories(player.home() / "Elsewhere");
    fs::create_directories(player.home() / "Downloads");

    // Each log is paired with its expected redacted text: a line naming a password or token keeps
    // its text up to the key name and everything after is replaced, so "\"sv_password\"
    // is:\"qqBravo^7\"" becomes "\"sv_password [hidden by the app]".
    const std::string main_log =
        "------- Game Initialization -------\nset rcon_password qqAlpha\n"
        "Loaded 12 scripts\r\nERROR: could not find zone\n"
        "\"sv_password\" is:\"qqBravo^7\"\nfinal secret=qqEcho";
    const std::string main_hidden =
        "------- Game Initialization -------\nset rcon_password [hidden by the app]\n"
        "Loaded 12 scripts\r\nERROR: could not find zone\n"
        "\"sv_password [hidden by the app]\nfinal secret [hidden by the app]";
    const std::string mod_log = "mod loaded\nAuthorization: Bearer qqCharlie\n";
    const std::string mod_hidden = "mod loaded\nAuthorization [hidden by the app]\n";
    // A hidden line ends in "\n" even when the original ended in "\r\n", while untouched lines
    // keep their "\r\n"; here "bearer qqDelta\r\n" becomes "bearer [hidden by the app]\n" next to
    // an unchanged "Updated.\r\n".
    const std::string launcher_log = "Launcher started\r\nbearer qqDelta\r\nUpdated.\r\n";
    const std::string launcher_hidden =
        "Launcher started\r\nbearer [hidden by the app]\nUpdated.\r\n";
    // Query-string tokens count too: "access_token=qqFox" loses everything from the "=" on.
    const std::string app_log = "1700000000 install: done\r\nGET /x?access_token=qqFox\r\n";
    const std::string app_hidden =
        "1700000000 install: done\r\nGET /x?access_token [hidden by the app]\n";
    write_file(player.main_log(), main_log);
    write_file(player.mod_log(), mod_log);
    // The mod's log is the older one, so the main log comes first and gives the tail.
    fs::last_write_time(player.mod_log(),
                        fs::last_write_time(player.main_log()) - std::chrono::hours(1));
    write_file(player.plutonium() / "console.log", launcher_log);
    write_file(player.app_home() / "log.txt", app_log);
    // This revision must reappear as "revision 4190" in setup.txt below.
    write_file(player.plutonium() / "info.json", R"({"revision": 4190, "x": 1})");

    // Confirms the fake home resolves as planned before saving, so a failure further down is about
    // the bundle and not about path lookup.
    const AppPaths paths = app_paths();
    ASSERT_EQ(paths.plutonium_root, player.plutonium());
    std::vector<Progress> seen;
    auto saved = save_log_bundle(paths, [&](Progress p) { seen.push_back(p); });
    ASSERT_TRUE(saved.ok()) << saved.error().debug_text();
    const LogBundle& bundle = *saved;

    const fs::path zip = bundle.path;
    EXPECT_EQ(zip.parent_path(), player.home() / "Stuff dl");
    const std::string name = zip.filename().string();
    // The name's length matches a sample with a four-digit year and no counter, so this also shows
    // that the first save in a folder gets no "-2" style suffix.
    ASSERT_EQ(name.size(), std::string("KirV-log-2026-12-12-1405.zip").size()) << name;
    ASSERT_EQ(name.substr(0, 9), "KirV-log-");
    // Skips the nine characters of "KirV-log-" and takes the fifteen of the date and time, giving
    // the minute the bundle was stamped with; setup.txt and README.txt must show that same minute.
    const std::string stamp = stamp_text_of(name.substr(9, 15));
    EXPECT_EQ(bundle.size, fs::file_size(zip));
    EXPECT_FALSE(bundle.no_game_log);
    // The tail comes only from the newest game log, here the main one, redacted like its zip entry
    // but with every "\r\n" turned into "\n": "Loaded 12 scripts\r\n" appears as "Loaded 12
    // scripts\n", while the zip entry keeps the "\r".
    EXPECT_EQ(bundle.tail,
              "------- Game Initialization -------\nset rcon_password [hidden by the app]\n"
              "Loaded 12 scripts\nERROR: could not find zone\n"
              "\"sv_password [hidden by the app]\nfinal secret [hidden by the app]");
    // Same order as the zip entries below, newest game log first; README.txt is never listed here.
    const std::vector<std::string> included = {
        "the game's console log (game-console-main.log)",
        "the game's console log (game-console-grelmoor.log)",
        "Plutonium's launcher log",
        "this app's log",
        "a short report of your setup (versions, and what the setup check found)",
    };
    EXPECT_EQ(bundle.included, included);
    // Outside the Downloads folder the message names the folder by its full path; the tests that
    // save into Downloads expect "in your Downloads folder" instead.
    EXPECT_EQ(bundle.message, "Saved " + name + " in " + (player.home() / "Stuff dl").string() +
                                  ". Drag it into the Discord chat, or attach it at "
                                  "vantrel.ai/kirv#report.");

    // Two separate readers check the zip: unzip's own test must pass, and the Python listing must
    // report nothing bad.
    const auto unzip = testing::unzip_test(zip);
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    const auto listing = testing::python_zip_listing(zip);
    ASSERT_TRUE(listing.read);
    EXPECT_EQ(listing.bad, "");
    const std::vector<std::string> names = {"game-console-main.log",
                                            "game-console-grelmoor.log",
                                            "plutonium-launcher.log",
                                            "app.log",
                                            "setup.txt",
                                            "README.txt"};
    ASSERT_EQ(entry_names(listing), names);
    for (const auto& e : listing.entries) {
        // Every entry must carry the same flags, no extra field, and the first entry's date, so
        // all entries share one timestamp.
        EXPECT_EQ(e.flags, 0x0800u) << e.name;
        EXPECT_EQ(e.extra, "") << e.name;
        EXPECT_EQ(e.date, listing.entries[0].date) << e.name;
        // All six secrets are checked against every entry, setup.txt and README.txt included, not
        // just the log each was planted in.
        for (const char* secret : kSecrets)
            EXPECT_EQ(e.data.find(secret), std::string::npos) << e.name << " " << secret;
    }
    EXPECT_EQ(listing.entries[0].data, main_hidden);
    EXPECT_EQ(listing.entries[1].data, mod_hidden);
    EXPECT_EQ(listing.entries[2].data, launcher_hidden);
    EXPECT_EQ(listing.entries[3].data, app_hidden);

    // The setup report: the facts, then the setup check's own lines.
    const PlutoniumSetup setup = check_plutonium_setup(paths);
    // "couldn't check" follows from OfflineSite, "revision 4190" comes from info.json above, and
    // no Grelmoor install exists in this home.
    const std::string facts = "Vantrel app 0.1.0 on linux (x86_64), " + stamp +
                              "\n\nGrelmoor installed: no\n"
                              "Newest on the releases page: couldn't check\n"
                              "Plutonium installed: " +
                              (setup.installed ? "yes" : "no") +
                              ", revision 4190\nSigned in to Plutonium: no\n"
                              "Black Ops II folder found: no\n"
                              "Black Ops II running now: no\n"
                              "Other mods' files that load into every game: 0\n\nDoctor: ";
    const std::string& setup_txt = listing.entries[4].data;
    EXPECT_EQ(setup_txt.substr(0, facts.size()), facts);
    // The setup check's own report follows: its summary, then every finding.
    EXPECT_NE(setup_txt.find("\nDoctor: Found 3 problems: each says what to do.\n"
                             "  [ok] Plutonium is installed\n"
                             "  [problem] You're not signed in to Plutonium: "),
              std::string::npos)
        << setup_txt;
    EXPECT_NE(setup_txt.find("  [note] Couldn't reach Vantrel: Your files can't be checked "),
              std::string::npos);
    // setup.txt uses "\n" only and ends with one, while README.txt below uses "\r\n" throughout.
    EXPECT_EQ(setup_txt.back(), '\n');
    EXPECT_EQ(setup_txt.find('\r'), std::string::npos);

    // The README repeats the included list joined by "; ", carries the same minute stamp, and
    // states what is never packed.
    EXPECT_EQ(listing.entries[5].data,
              "Grelmoor: your logs, made by the app on " + stamp +
                  ".\r\n\r\nSend this zip to us: drag it into the Discord chat, or attach it at "
                  "https://vantrel.ai/kirv#report.\r\n\r\nWhat's inside: the game's console log "
                  "(game-console-main.log); the game's console log (game-console-grelmoor.log); "
                  "Plutonium's launcher log; this app's log; a short report of your setup "
                  "(versions, and what the setup check found).\r\nWhat's never inside: your "
                  "Plutonium login and your game settings. Any line naming a password or token "
                  "has its value hidden.\r\n");

    // The app's own log gets a line per save naming the zip, its byte size and how many game logs
    // went in; the count here is 2.
    const std::vector<std::string> logged = testing::app_log_lines(player.app_home() / "log.txt");
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(),
              "logs: saved " + name + " (" + std::to_string(bundle.size) + " bytes, 2 game logs)");
}

// Ends the process once the first entry of a bundle is written, as a close or a kill would.
void killed_at_first_entry(KillPoint point, const fs::path&) {
    // Called at each kill point; SIGKILL can't be caught, so the save stops with no cleanup and
    // leaves its working file just as a crash would.
    if (point == KillPoint::bundle_entry) ::raise(SIGKILL);
}

TEST(LogBundle, ACutBundleNeverHasAFinishedNameAndTheNextSaveClearsItAway) {
    PlayerHome player;
    const fs::path downloads = player.home() / "Downloads";
    fs::create_directories(downloads);
    write_file(player.main_log(), "round 1\n");
    // Forked so that the kill ends only the child and this test can inspect what it left behind.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The hook is set only in the child, so the parent's own save below runs to the end; if
        // the hook never fired, the child would exit with 0 and the signal check below would fail.
        set_kill_point_hook(killed_at_first_entry);
        (void)save_log_bundle(app_paths(), {});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // After the kill, the folder holds only a hidden working file: the zip's name with a leading
    // dot and ".vantrel-new" appended, and no finished zip.
    const std::vector<std::string> left = list_folder_sorted(downloads).value();
    ASSERT_EQ(left.size(), 1u) << "only the working file";
    const std::string cut = left[0];
    EXPECT_TRUE(cut.starts_with(".KirV-log-") && cut.ends_with(".zip.vantrel-new")) << cut;

    // The player's own files that look like it, a folder of that kind of name, and the working
    // file of a save that is still writing: all of them stay.
    const std::vector<std::string> players = {
        ".KirV-log-notes.zip.vantrel-new",
        ".KirV-log-1999-12-12-1405.zip",
        "KirV-log-1999-12-12-1405.zip.vantrel-new",
        ".KirV-log-1999-12-12-1405-1.zip.vantrel-new",
        ".KirV-log-1999-12-12-1405-100.zip.vantrel-new",
        ".KirV-log-1999-12-12-14055.zip.vantrel-new",
        ".KirV-log-1999-12-12-1405.zip.vantrel-new.old",
        "KirV-log-1999-12-12-1405.zip",
    };
    // Each planted name differs from a leftover working file in one way: not a stamp, no
    // ".vantrel-new" or an extra ".old", no leading dot, a counter of 1 or 100 outside the -2 to
    // -99 range, or a five-digit time. Cleanup must leave all of them.
    for (const std::string& name : players) write_file(downloads / name, "mine");
    // A folder with a working file's exact name stays, with its content, so cleanup leaves folders
    // alone.
    const fs::path folder = downloads / ".KirV-log-1999-12-12-1406.zip.vantrel-new";
    write_file(folder / "keep.txt", "mine");
    // This name fits the working-file pattern, counter included; only the exclusive flock held
    // below marks it as another save still writing, and cleanup must leave a locked file.
    const fs::path writing = downloads / ".KirV-log-1999-12-12-1407-2.zip.vantrel-new";
    write_file(writing, "writing");
    // The descriptor must stay open across the save, because closing it would release the lock.
    UniqueFd held(::open(writing.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    auto saved = save_log_bundle(app_paths(), {});
    ASSERT_TRUE(saved.ok()) << saved.error().debug_text();
    EXPECT_EQ(testing::unzip_test(saved->path).status, 0);
    // The killed child's working file is gone, cleared by this next save.
    EXPECT_FALSE(fs::exists(downloads / cut));
    for (const std::string& name : players) EXPECT_EQ(testing::read_file(downloads / name), "mine");
    EXPECT_EQ(testing::read_file(folder / "keep.txt"), "mine");
    EXPECT_EQ(testing::read_file(writing), "writing");
    std::vector<std::string> expected = players;
    expected.push_back(folder.filename().string());
    expected.push_back(writing.filename().string());
    expected.push_back(fs::path(saved->path).filename().string());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> now = list_folder_sorted(downloads).value();
    std::sort(now.begin(), now.end());
    // Both lists are sorted so the comparison ignores listing order; the only new name is the
    // finished zip.
    EXPECT_EQ(now, expected) << "no working file of its own left";
}

TEST(LogBundle, SaveLogsAnswersTheBundleThroughTheCommandTable) {
    PlayerHome player;
    fs::create_directories(player.home() / "Downloads");
    write_file(player.main_log(), "round 1\nsv_password qqAlpha\r\n");
    // Runs the built command tool as a separate process with the "save_logs" command and an empty
    // JSON argument, in this test's environment with HOME already set.
    testing::Child tool({std::string(VANTREL_BINARY_DIR) + "/vantrel-invoke", "save_logs", "{}"},
                        testing::current_environment(), player.home() / "out");
    // Allows the tool up to 60 seconds and requires exit status 0.
    ASSERT_EQ(tool.wait_for(std::chrono::seconds(60)), 0) << tool.stderr_text();
    const Json answer = Json::parse(tool.stdout_text());
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const Json& ok = answer["ok"];
    // The answer's fields must appear in exactly this order, not merely all be present.
    const std::vector<std::string> keys = {"path",        "size", "included",
                                           "no_game_log", "tail", "message"};
    std::vector<std::string> seen;
    for (const auto& [key, value] : ok.items()) seen.push_back(key);
    EXPECT_EQ(seen, keys);
    const fs::path zip = ok["path"].get<std::string>();
    EXPECT_EQ(zip.parent_path(), player.home() / "Downloads");
    EXPECT_EQ(ok["size"].get<std::uint64_t>(), fs::file_size(zip));
    // The tail drops the final line break: the log ends in "sv_password qqAlpha\r\n", but the tail
    // ends at the hidden marker.
    EXPECT_EQ(ok["tail"], "round 1\nsv_password [hidden by the app]");
    EXPECT_EQ(ok["no_game_log"], false);
    EXPECT_EQ(testing::unzip_test(zip).status, 0);
}

TEST(LogBundle, WithoutGameLogsSaysSoAndKeepsAnEmptyAppLog) {
    PlayerHome player;
    fs::create_directories(player.home() / "Downloads");
    // Empty game and launcher logs are left out of the zip, while an empty app log is still
    // packed, as the listing below shows.
    write_file(player.mod_log(), "");  // empty: no game log
    write_file(player.plutonium() / "console.log", "");
    write_file(player.app_home() / "log.txt", "");
    // Planted in place of logs: never waited on, never read.
    fs::create_directories(player.main_log().parent_path());
    // Opening a FIFO for reading blocks until a writer appears, so if the bundle opened this file
    // the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(player.main_log().c_str(), 0600), 0);

    auto saved = save_log_bundle(app_paths(), {});
    ASSERT_TRUE(saved.ok()) << saved.error().debug_text();
    EXPECT_EQ(fs::path(saved->path).parent_path(), player.home() / "Downloads");
    // No game log was read, so no_game_log is set, the tail is empty and the message says how to
    // get the game to write one.
    EXPECT_TRUE(saved->no_game_log);
    EXPECT_EQ(saved->tail, "");
    const std::string name = fs::path(saved->path).filename().string();
    EXPECT_EQ(saved->message,
              "Saved " + name +
                  " in your Downloads folder. The game hasn't written a log yet: start it once "
                  "with the app's Play button (that turns its log on), then press this again.");
    const std::vector<std::string> included = {
        "this app's log",
        "a short report of your setup (versions, and what the setup check found)"};
    EXPECT_EQ(saved->included, included);
    const auto listing = testing::python_zip_listing(saved->path);
    const std::vector<std::string> names = {"app.log", "setup.txt", "README.txt"};
    ASSERT_EQ(entry_names(listing), names);
    EXPECT_EQ(listing.entries[0].data, "");
    EXPECT_EQ(listing.bad, "");
}

TEST(LogBundle, PlantedPipesAndDevicesAreLeftOut) {
    PlayerHome player;
    fs::create_directories(player.home() / "Desktop");
    fs::create_directories(player.mod_log().parent_path());
    // Reading /dev/zero never ends, so a link to it, like the FIFO, must be skipped rather than
    // read; the app log is linked too and is also left out.
    fs::create_symlink("/dev/zero", player.mod_log());
    ASSERT_EQ(::mkfifo((player.plutonium() / "console.log").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", player.app_home() / "log.txt");
    auto saved = save_log_bundle(app_paths(), {});
    ASSERT_TRUE(saved.ok()) << saved.error().debug_text();
    // With only Desktop present, the bundle goes there, matching pick_save_folder below.
    EXPECT_EQ(fs::path(saved->path).parent_path(), player.home() / "Desktop");
    const auto listing = testing::python_zip_listing(saved->path);
    const std::vector<std::string> names = {"setup.txt", "README.txt"};
    EXPECT_EQ(entry_names(listing), names);
}

TEST(LogBundle, RedirectedFoldersKeepTheBundleInTheAppFolderUnderFreeNames) {
    testing::CommandEnv env;  // KIRV_APP_HOME and KIRV_PLUTONIUM_ROOT point into a temp tree
    // Downloads exists, yet with the folders redirected the bundle still goes to the app folder.
    fs::create_directories(env.home() / "Downloads");
    fs::create_directories(env.app_home());
    testing::make_plutonium(env.plutonium_root());
    // Names carry the current minute, so the whole run is retried once if the minute turns during
    // it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string before = log_stamps(local_time()).name;
        const std::string start = "KirV-log-" + before;
        // A name taken by a dangling link is skipped, and the link left as it is.
        const fs::path taken = env.app_home() / (start + "-4.zip");
        fs::create_symlink(env.root() / "nowhere", taken);
        std::vector<std::string> names;
        for (int i = 0; i < 4; ++i) {
            auto saved = save_log_bundle(app_paths(), {});
            ASSERT_TRUE(saved.ok()) << saved.error().debug_text();
            EXPECT_EQ(fs::path(saved->path).parent_path(), env.app_home());
            names.push_back(fs::path(saved->path).filename().string());
            // "Saved " is 6 characters and " in " is 4, so this compares the message up to the
            // folder: for "KirV-log-2026-12-12-1405.zip" that is 6 + 28 + 4 = 38 characters.
            EXPECT_EQ(saved->message.substr(0, 6 + names.back().size() + 4),
                      "Saved " + names.back() + " in ");
        }
        if (log_stamps(local_time()).name != before) {  // the minute turned: again
            // The dangling link also ends in ".zip", and fs::remove deletes a link itself, so it
            // goes too and the retry starts clean.
            for (const auto& entry : fs::directory_iterator(env.app_home()))
                if (entry.path().extension() == ".zip") fs::remove(entry.path());
            continue;
        }
        EXPECT_TRUE(fs::is_symlink(taken));
        // The link's target was never created, so no save wrote through it.
        EXPECT_FALSE(fs::exists(env.root() / "nowhere"));
        // Free names start with the bare stamp, then count from -2, skipping the taken -4.
        const std::vector<std::string> expected = {start + ".zip", start + "-2.zip",
                                                   start + "-3.zip", start + "-5.zip"};
        EXPECT_EQ(names, expected);
        return;
    }
    FAIL() << "the minute turned twice";
}

TEST(LogBundle, NeverReplacesAFileWhenEveryNameIsTaken) {
    testing::CommandEnv env;
    fs::create_directories(env.app_home());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string start = "KirV-log-" + log_stamps(local_time()).name;
        // Fills the bare name and every counter from -2 to -99, so no free name is left in this
        // minute.
        write_file(env.app_home() / (start + ".zip"), "mine");
        for (int n = 2; n <= 99; ++n)
            write_file(env.app_home() / (start + "-" + std::to_string(n) + ".zip"), "mine");
        auto saved = save_log_bundle(app_paths(), {});
        // A success means the stamp changed between filling and saving, so the next attempt fills
        // the new minute's names.
        if (saved.ok()) continue;  // the minute turned: the new stamp's name was free
        // EEXIST comes through in the message with its OS text, and neither the first nor the last
        // of the player's files is overwritten.
        EXPECT_EQ(saved.error().code, "logs");
        EXPECT_EQ(saved.error().message, "Couldn't save the zip of your logs in " +
                                             env.app_home().string() +
                                             " (File exists (os error 17)).");
        EXPECT_EQ(testing::read_file(env.app_home() / (start + "-99.zip")), "mine");
        EXPECT_EQ(testing::read_file(env.app_home() / (start + ".zip")), "mine");
        return;
    }
    FAIL() << "the minute turned twice";
}

// A game log this user can't read (a `sudo wine` leaves it to root) is named as a file it can't
// read: the bundle goes on without it and says so, in its answer and in its own setup report.
TEST(LogBundle, ALogThisUserCantReadStaysOutAndTheBundleSaysSo) {
    PlayerHome player;
    fs::create_directories(player.home() / "Downloads");
    write_file(player.main_log(), "round 1\n");
    write_file(player.mod_log(), "mod loaded\n");
    // The mod's log is the older one: the unreadable main log comes first.
    fs::last_write_time(player.mod_log(),
                        fs::last_write_time(player.main_log()) - std::chrono::hours(1));
    // The file goes to another owner with mode 0600, so only that owner can read it.
    ASSERT_TRUE(testing::give_to_nobody(player.main_log(), 0600));

    // Starts as a failure and is assigned only inside the block below.
    Result<LogBundle> saved = fail(AppError{});
    {
        // Scoped so that only the save runs without the rights to override file modes.
        testing::WithoutFileRights user;
        // Without giving those rights up, a run as root would read the file anyway and the case
        // couldn't be shown.
        if (!user.held()) GTEST_SKIP() << "this thread can't give up root's rights over files";
        saved = save_log_bundle(app_paths(), {});
    }
    ASSERT_TRUE(saved.ok()) << saved.error().debug_text();
    const std::string name = fs::path(saved->path).filename().string();
    const std::string unread = "this user isn't allowed to read " + player.main_log().string();
    // The message names the missing log, gives the reason in the OS's terms, and ends with the fix
    // of making it readable.
    EXPECT_EQ(saved->message,
              "Saved " + name +
                  " in your Downloads folder. Drag it into the Discord chat, or attach it at "
                  "vantrel.ai/kirv#report. The game's console log (game-console-main.log) isn't "
                  "in it, because " +
                  unread +
                  ". Make that file readable for your user, then press Get my game log again.");
    // One game log was still read, so no_game_log stays false, and the tail comes from the mod's
    // log with its final line break dropped.
    EXPECT_FALSE(saved->no_game_log);
    EXPECT_EQ(saved->tail, "mod loaded");
    // The launcher and app logs were never written in this home, so only the readable game log and
    // the setup report are listed.
    EXPECT_EQ(saved->included,
              (std::vector<std::string>{
                  "the game's console log (game-console-grelmoor.log)",
                  "a short report of your setup (versions, and what the setup check found)"}));
    const auto listing = testing::python_zip_listing(saved->path);
    EXPECT_EQ(entry_names(listing),
              (std::vector<std::string>{"game-console-grelmoor.log", "setup.txt", "README.txt"}));
    ASSERT_EQ(listing.entries.size(), 3u);
    // The reason is recorded in setup.txt too, as a "Left out:" line between the facts and the
    // Doctor section.
    EXPECT_NE(listing.entries[1].data.find(
                  "Other mods' files that load into every game: 0\n"
                  "Left out: the game's console log (game-console-main.log), because " +
                  unread + "\n\nDoctor: "),
              std::string::npos)
        << listing.entries[2].data;
    // The count here is 1: only game logs that went into the zip count.
    EXPECT_EQ(testing::app_log_lines(player.app_home() / "log.txt").back(),
              "logs: saved " + name + " (" + std::to_string(saved->size) + " bytes, 1 game logs)");
}

// The mod's log as a link to another file of the player's: the bundle holds none of that file's
// text, in the zip or the tail, and says which link it left out and where it leads.
TEST(LogBundle, ALogThatIsALinkIsNamedAndWhatItLeadsToStaysOut) {
    // letter.txt stands for one of the player's private files, and the mod log is made a link to
    // it.
    PlayerHome player;
    fs::create_directories(player.home() / "Downloads");
    const fs::path letter = player.home() / "Documents/letter.txt";
    write_file(letter, "qqPrivate words of the player\n");
    write_file(player.main_log(), "round 1\n");
    fs::create_directories(player.mod_log().parent_path());
    fs::create_symlink(letter, player.mod_log());

    auto saved = save_log_bundle(app_paths(), {});
    ASSERT_TRUE(saved.ok()) << saved.error().debug_text();
    const std::string name = fs::path(saved->path).filename().string();
    // The reason names both the link and where it leads, without the leading file ever being
    // opened.
    const std::string why = player.mod_log().string() + " is a link to " + letter.string() +
                            ", and the app doesn't read what a link leads to";
    EXPECT_EQ(saved->message,
              "Saved " + name +
                  " in your Downloads folder. Drag it into the Discord chat, or attach it at "
                  "vantrel.ai/kirv#report. The game's console log (game-console-grelmoor.log) "
                  "isn't in it, because " +
                  why + ".");
    // With the mod log left out, the tail comes from the main log alone.
    EXPECT_EQ(saved->tail, "round 1");
    const auto listing = testing::python_zip_listing(saved->path);
    EXPECT_EQ(entry_names(listing),
              (std::vector<std::string>{"game-console-main.log", "setup.txt", "README.txt"}));
    // None of the letter's words may appear in any entry.
    for (const auto& entry : listing.entries)
        EXPECT_EQ(entry.data.find("qqPrivate"), std::string::npos) << entry.name;
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_NE(
        listing.entries[1].data.find(
            "Left out: the game's console log (game-console-grelmoor.log), because " + why + "\n"),
        std::string::npos)
        << listing.entries[1].data;
    // The letter itself stays untouched.
    EXPECT_EQ(testing::read_file(letter), "qqPrivate words of the player\n");
}

// A Downloads folder on a drive too small for the bundle: the room named is the drive's once the
// bundle's own working file is gone, and no part of it stays.
TEST(LogBundle, AFullDriveIsMeasuredWithoutTheBundlesOwnBytes) {
    // Small drives need mounts of this program's own; where those can't be made, the test is
    // skipped.
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    PlayerHome player;
    // The drive holds 1,048,576 bytes, far less than the three million bytes written below.
    testing::SmallDrive downloads(player.home() / "Downloads", 1'048'576);
    if (!downloads.mounted()) GTEST_SKIP() << "No small drive: " << downloads.failure() << ".";
    // Bytes that don't compress, more than the drive holds.
    std::string noise(3'000'000, '\0');
    // Each byte is the top eight bits of a 32-bit state stepped by a wrapping multiply and add, so
    // the text looks random and compression can't shrink it below the drive's size.
    std::uint32_t x = 7;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    write_file(player.plutonium() / "console.log", noise);

    auto saved = save_log_bundle(app_paths(), {});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, "logs");
    // The free room is measured after the bundle's own working file is removed, so the empty
    // drive's space is reported as 1 MB rather than the little left while writing.
    EXPECT_EQ(saved.error().message, "Couldn't save the zip of your logs (the drive that holds " +
                                         downloads.path().string() + " is full (1 MB free)).");
    EXPECT_EQ(saved.error().fix,
              "Free some space on that drive, then press Get my game log again.");
    // Nothing of the failed save stays on the drive, working file included.
    EXPECT_EQ(list_folder_sorted(downloads.path()).value(), std::vector<std::string>{});
}

TEST(LogBundle, AFolderThatCantTakeTheFileIsTheLogsError) {
    testing::CommandEnv env;
    // A file where the application folder goes: the setup check can't take the busy state and
    // says so in setup.txt, and the zip can't be made there.
    write_file(env.app_home(), "not a folder");
    // The app folder is a plain file, so creating the zip there fails with ENOTDIR, the general
    // retry fix is given and refused stays false.
    auto saved = save_log_bundle(app_paths(), {});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, "logs");
    EXPECT_EQ(saved.error().message, "Couldn't save the zip of your logs in " +
                                         env.app_home().string() +
                                         " (Not a directory (os error 20)).");
    EXPECT_EQ(saved.error().fix, "Try again; if it keeps happening, check that folder has room.");
    EXPECT_FALSE(saved.error().refused);

    // A folder that can't be written is named as such, with the fix for its cause.
    TempDir dir;
    const std::string folder = dir.path().string();
    // save_failed_error turns an OS error into the message and fix: EACCES names the user's write
    // rights, and EROFS names the read-only drive.
    const AppError denied = save_failed_error(dir.path(), IoError::from_errno(EACCES));
    EXPECT_EQ(
        denied.message,
        "Couldn't save the zip of your logs (this user isn't allowed to write in " + folder + ").");
    EXPECT_EQ(denied.fix,
              "Make sure you may save files in that folder, then press Get my game log again.");
    const AppError read_only = save_failed_error(dir.path(), IoError::from_errno(EROFS));
    EXPECT_EQ(read_only.message, "Couldn't save the zip of your logs (the drive that holds " +
                                     folder + " is read-only).");
    EXPECT_EQ(read_only.fix,
              "Make that drive writable again (it is mounted read-only), then press Get my game "
              "log again.");
}

TEST(PickSaveFolder, UsesTheDownloadsFolderOnlyWhenNothingIsRedirected) {
    PlayerHome player;
    AppPaths paths = app_paths();
    const fs::path home = player.home();
    // With neither Desktop nor Downloads present, the app folder is used.
    EXPECT_EQ(pick_save_folder(paths), player.app_home());  // no candidate is a folder
    fs::create_directories(home / "Desktop");
    EXPECT_EQ(pick_save_folder(paths), home / "Desktop");
    fs::create_directories(home / "Downloads");
    // Downloads is preferred over Desktop once both exist.
    EXPECT_EQ(pick_save_folder(paths), home / "Downloads");
    // A download entry in the settings file wins over the default Downloads, even when it points
    // at the root folder.
    write_file(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/\"\n");
    EXPECT_EQ(pick_save_folder(paths), fs::path("/"));

    AppPaths named = paths;
    // Redirecting either the Plutonium root or the app folder sends the bundle to the app folder,
    // wherever that is.
    named.root_not_given = false;  // KIRV_PLUTONIUM_ROOT
    EXPECT_EQ(pick_save_folder(named), player.app_home());
    AppPaths moved = paths;
    moved.app_home = home / "other";  // KIRV_APP_HOME
    EXPECT_EQ(pick_save_folder(moved), home / "other");
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // XDG_DATA_HOME moves the app folder; it stays set after this test, and the next PlayerHome
    // unsets it.
    AppPaths xdg = app_paths();
    EXPECT_EQ(pick_save_folder(xdg), home / "data" / "ai.vantrel.app");
}

TEST(GameConsoleLogs, NewestFirstAndOnlyNonEmptyRegularFiles) {
    PlayerHome player;
    const AppPaths paths = app_paths();
    // No log files exist yet, so the list is empty.
    EXPECT_TRUE(game_console_logs(paths).empty());
    write_file(player.mod_log(), "a\n");
    write_file(player.main_log(), "b\n");
    // Uses the mod log's own time as the base, then moves the main log five minutes to either side
    // of it to flip the order.
    const auto now = fs::last_write_time(player.mod_log());
    fs::last_write_time(player.main_log(), now - std::chrono::minutes(5));
    EXPECT_EQ(game_console_logs(paths),
              (std::vector<fs::path>{player.mod_log(), player.main_log()}));
    fs::last_write_time(player.main_log(), now + std::chrono::minutes(5));
    EXPECT_EQ(game_console_logs(paths),
              (std::vector<fs::path>{player.main_log(), player.mod_log()}));
    fs::last_write_time(player.main_log(), now);  // equal times keep the mod's log first
    EXPECT_EQ(game_console_logs(paths),
              (std::vector<fs::path>{player.mod_log(), player.main_log()}));
    // A log emptied out drops from the list.
    write_file(player.mod_log(), "");
    EXPECT_EQ(game_console_logs(paths), (std::vector<fs::path>{player.main_log()}));
    // A link is listed whatever it leads to, so the bundle can name it.
    fs::remove(player.mod_log());
    fs::create_symlink(player.home() / "nowhere.log", player.mod_log());
    EXPECT_EQ(game_console_logs(paths),
              (std::vector<fs::path>{player.main_log(), player.mod_log()}));
}

TEST(SetupReport, WritesTheFactsThenEveryFinding) {
    // Fields left unset here, such as the Black Ops II folder, print as "no"; the revision string
    // is printed as given, quotes included.
    SetupFacts facts;
    facts.text_stamp = "2026-12-12 14:05";
    facts.mod_name = "Grelmoor";
    facts.installed = "0.2.0";
    facts.plutonium.installed = true;
    facts.plutonium.signed_in = true;
    facts.revision = "\"r4190\"";
    facts.game_running = true;
    facts.custom_scripts = 3;
    DoctorReport report;
    report.latest = "0.3.0";
    report.summary = "2 things need a look.";
    // Each finding prints as its level in brackets and its title, plus ": " and the detail only
    // when the detail is non-empty; the first and fifth values don't appear in the text.
    report.findings = {{"plutonium", "ok", "Plutonium is installed", "", "none"},
                       {"files", "problem", "Some files are wrong", "mod.ff changed", "repair"}};
    EXPECT_EQ(setup_report_text(facts, report),
              "Vantrel app 0.1.0 on linux (x86_64), 2026-12-12 14:05\n\n"
              "Grelmoor installed: 0.2.0\n"
              "Newest on the releases page: 0.3.0\n"
              "Plutonium installed: yes, revision \"r4190\"\n"
              "Signed in to Plutonium: yes\n"
              "Black Ops II folder found: no\n"
              "Black Ops II running now: yes\n"
              "Other mods' files that load into every game: 3\n\n"
              "Doctor: 2 things need a look.\n"
              "  [ok] Plutonium is installed\n"
              "  [problem] Some files are wrong: mod.ff changed\n");
}

TEST(SetupReport, RevisionIsInfoJsonsValueAsCompactJson) {
    TempDir dir;
    // info is the whole text of info.json, and revision is the expected result.
    struct Case {
        const char* info;  // null: no info.json
        const char* revision;
    };
    // A found revision is printed as compact JSON, so a string keeps its quotes and an object
    // loses its spaces; a missing key, a top-level array, unparsable text or no file each give
    // "unknown".
    const Case cases[] = {
        {R"({"revision": 4190})", "4190"},
        {R"({"revision": "r 4190"})", "\"r 4190\""},
        {R"({"revision": {"a": [1, 2]}})", "{\"a\":[1,2]}"},
        {R"({"rev": 1})", "unknown"},
        {R"([4190])", "unknown"},
        {"{\"revision\": \"\xff\"}", "unknown"},
        {"not json", "unknown"},
        {nullptr, "unknown"},
    };
    for (const Case& c : cases) {
        // fs::remove returns false without throwing when there is no file, so the first case and
        // the null case both start from none.
        fs::remove(dir / "info.json");
        if (c.info) write_file(dir / "info.json", c.info);
        EXPECT_EQ(plutonium_revision(dir.path()), c.revision) << (c.info ? c.info : "none");
    }
}

TEST(LogStamps, PadEverythingButTheYear) {
    // The arguments are year, month, day, hour, minute and second; seconds never appear, and the
    // name form drops the space and the colon.
    EXPECT_EQ(log_stamps({2026, 12, 12, 14, 5, 33}).text, "2026-12-12 14:05");
    EXPECT_EQ(log_stamps({2026, 12, 12, 14, 5, 33}).name, "2026-12-12-1405");
    // A three-digit year stays three digits and a five-digit year stays five, while every other
    // part is padded to two.
    EXPECT_EQ(log_stamps({987, 1, 2, 3, 4, 5}).text, "987-01-02 03:04");
    EXPECT_EQ(log_stamps({12026, 1, 2, 0, 0, 0}).name, "12026-01-02-0000");
}

}  // namespace
}  // namespace vantrel
