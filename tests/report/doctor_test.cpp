#include "report/doctor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fingerprint.h"
#include "core/http.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/result_json.h"
#include "game/areas.h"
#include "game/launch_line.h"
#include "game/moved_stores.h"
#include "game/scripts_aside.h"
#include "mods/file_checks.h"
#include "mods/install_files.h"
#include "mods/install_record.h"
#include "mods/target_release.h"
#include "mods/your_files.h"
#include "play/play.h"
#include "report/status.h"
#include "support/change_points.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/obstacles.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_files.h"
#include "support/release_site.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReleaseContent;
using testing::TempDir;
using testing::TestServer;
using testing::write_file;

constexpr const char* kSlot = "qm_transit_vorvin";

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

ReleaseContent release_of(const std::string& version) {
    return {{"mod.json", R"({"name":"Grelmoor","version":")" + version + R"("})"},
            {"mod.ff", "TAff grelmoor " + version},
            {"maps/transit.gsc", "main() {}"}};
}

std::vector<testing::ReleaseFile> release_files(const std::string& version) {
    std::vector<testing::ReleaseFile> files;
    for (auto& [rel, content] : release_of(version)) files.push_back({rel, content});
    return files;
}

// "id state action" of every finding, in order.
std::vector<std::string> outline(const DoctorReport& report) {
    std::vector<std::string> out;
    for (const Finding& f : report.findings) out.push_back(f.id + " " + f.state + " " + f.action);
    return out;
}

const Finding* find(const DoctorReport& report, std::string_view id) {
    for (const Finding& f : report.findings)
        if (f.id == id) return &f;
    return nullptr;
}

// Every file below the folder with its content, to show that a run changed nothing; the
// folders left out are not looked into.
std::map<std::string, std::string> snapshot(const fs::path& folder,
                                            const std::vector<fs::path>& left_out = {}) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        const fs::path& path = it->path();
        if (std::find(left_out.begin(), left_out.end(), path) != left_out.end()) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files[path.string()] = testing::read_file(path);
        } else {
            files[path.string()] = "<entry>";
        }
    }
    return files;
}

// A Plutonium folder inside a Wine prefix, signed in and pointed at a Black Ops II folder, with
// the maker's site and download server on loopback.
class SetupTree : public ::testing::Test {
  protected:
    void SetUp() override {
        paths.mod_info = &builtin_mod();
        paths.app_home = tmp / "apphome";
        paths.plutonium_root = tmp / "wine/drive_c/users/me/AppData/Local/Plutonium";
        testing::make_plutonium(paths.plutonium_root);
        write_file(tmp / "wine/drive_c/Games/BO2/zone/all/zm_transit.ff", "ff");
        write_file(paths.plutonium_root / "config.json",
                   R"({"token":"tok","t6Path":"C:\\Games\\BO2"})");
        set_http_test_transport(server.transport());
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    fs::path root() const { return paths.plutonium_root; }
    fs::path t6() const { return root() / "storage/t6"; }
    fs::path mod() const { return t6() / "mods" / kSlot; }

    void publish(const std::string& version) {
        add_record(version);
        site.link_to(version);
    }
    void add_record(const std::string& version) { site.publish(version, release_files(version)); }
    void install(const std::string& version) {
        testing::write_release(mod(), release_of(version));
        // Both profiles already have the settings line.
        write_file(t6() / "players/plutonium_zm.cfg", "seta r_skinnedCacheScale \"10\"\n");
        write_file(t6() / "players/mods" / kSlot / "plutonium_zm.cfg",
                   "seta r_skinnedCacheScale \"10\"\n");
    }
    // A signed-in Plutonium folder made afresh with `version` in place and recorded as placed
    // from `record`, and an app folder with nothing else in it. Whether the record was written.
    bool installed_afresh(const std::string& version, const Record& record) {
        fs::remove_all(root() / "storage");
        fs::remove_all(paths.app_home);
        testing::make_plutonium(root());
        write_file(root() / "config.json", R"({"token":"tok","t6Path":"C:\\Games\\BO2"})");
        install(version);
        return record_placed_files(paths.app_home, "kirv", mod(), record).ok();
    }
    DoctorReport check(bool fix) {
        return check_setup(paths, fix, [](Progress) {});
    }
    // The setup check, then Fix, as a plain user; nothing when this thread can't give up root's
    // rights.
    std::optional<std::pair<DoctorReport, DoctorReport>> check_then_fix_as_player() {
        testing::WithoutFileRights player;
        if (!player.held()) return std::nullopt;
        DoctorReport checked = check(false);
        DoctorReport fixed = check(true);
        return std::pair{std::move(checked), std::move(fixed)};
    }

    // What Fix has to do in `expect_counted_as_fix_acts`.
    enum class FixJob { repair, update, install };
    static const char* fix_job_name(FixJob job) {
        return job == FixJob::repair ? "repair" : job == FixJob::update ? "update" : "install";
    }
    // What a row puts in Fix's way, once the job is laid out, and what takes it away again once
    // the check and Fix have run; none when it can't be put there here.
    using Obstruct = std::function<std::optional<std::function<void()>>()>;

    // Lays out `job` anew (the site serving 0.1.4 as the newest, and 0.1.3's record): a repair
    // of 0.1.4 whose maps/transit.gsc is damaged, with both profiles lacking the settings line; an
    // update from 0.1.3; or an install into a mod's folder that holds a file of the player's.
    // Then, with `obstruct` in the way, runs the check and then Fix as a plain user: the check
    // counts as Fix's exactly what Fix then puts right, a repair counted as done leaves the record
    // as Play reads it, and a Fix that did nothing changed nothing (the app's record included).
    // A job the check doesn't count says why: with `said`, a finding without an action says it;
    // without, the check's reason is the very answer Fix then got from the job.
    // With `acted`, whether Fix did the job is told there.
    void expect_counted_as_fix_acts(FixJob job, const Obstruct& obstruct,
                                    const std::optional<std::string>& said = std::nullopt,
                                    bool* acted = nullptr) {
        fs::remove_all(root() / "storage");
        fs::remove_all(paths.app_home);
        fs::create_directories(t6());
        switch (job) {
            case FixJob::repair:
                install("0.1.4");
                ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), record_of("0.1.4")));
                write_file(mod() / "maps/transit.gsc", "damaged");
                write_file(t6() / "players/plutonium_zm.cfg", "seta sensitivity 2\n");
                write_file(t6() / "players/mods" / kSlot / "plutonium_zm.cfg", "seta cg_fov 90\n");
                break;
            case FixJob::update:
                install("0.1.3");
                ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), record_of("0.1.3")));
                break;
            case FixJob::install:
                write_file(mod() / "maps/mine.txt", "the player's map notes");
                break;
        }
        const std::vector<fs::path> not_looked_at = {
            paths.app_home / "log.txt", paths.app_home / "busy.lock", paths.app_home / "busy.json"};
        std::optional<std::function<void()>> take_away = obstruct();
        if (!take_away) GTEST_SKIP() << "can't put that in the way here";
        const auto before = snapshot(root());
        const auto app_before = testing::entries_below(paths.app_home, not_looked_at);
        auto reports = check_then_fix_as_player();
        if (!reports) GTEST_SKIP() << "this thread can't give up root's rights";
        const auto& [checked, fixed] = *reports;
        const bool acted_any = expect_fix_acted_as_counted(checked, fixed, before);
        // The job's finding, as the check and then Fix told it.
        const char* id = job == FixJob::repair   ? "files"
                         : job == FixJob::update ? "version"
                                                 : "installed";
        const char* verb = job == FixJob::repair   ? "Repairing"
                           : job == FixJob::update ? "Updating"
                                                   : "Installing";
        const Finding* was = find(checked, id);
        const Finding* now = find(fixed, id);
        if (acted != nullptr)
            *acted = now != nullptr && (now->state == "fixed" || now->state == "ok");
        for (const Finding& f : checked.findings) {
            if (!said || f.state != "problem" || f.action != "none" ||
                (f.id != "files" && f.id != "skinned_cache"))
                continue;
            EXPECT_NE(f.detail.find(*said), std::string::npos) << f.detail;
        }
        if (!said && was != nullptr && now != nullptr && was->state == "problem" &&
            was->action == "none") {
            const std::string lead =
                "Online Play is off until they move out: storage/t6/mods/lanbuild. They belong out "
                "of "
                "your Plutonium folder; online they could get your Plutonium account banned.";
            const std::string cant = " Fix can't change this now: ";
            const std::size_t at = was->detail.find(cant);
            ASSERT_NE(at, std::string::npos) << was->detail;
            EXPECT_EQ(now->detail, was->detail.substr(0, at) + " " + verb +
                                       " didn't work: " + was->detail.substr(at + cant.size()));
        }
        if (!acted_any && !said) {
            EXPECT_EQ(testing::entries_below(paths.app_home, not_looked_at), app_before);
        }
        (*take_away)();
    }

    // The records the site serves, by version, as the tables publish them.
    std::map<std::string, Record> published;
    Record record_of(const std::string& version) const { return published.at(version); }

    // After the check and then Fix on the same tree: what the check counted as Fix's (its
    // problems that offer Fix, Repair or moving the offline files out) is what Fix then put right;
    // a repair, update or install it counts as done leaves what Play reads right; and a Fix that
    // acted on nothing changed nothing of `before` (the Plutonium folder before both) but the app's
    // working files. Whether Fix acted on anything.
    bool expect_fix_acted_as_counted(const DoctorReport& checked, const DoctorReport& fixed,
                                     const std::map<std::string, std::string>& before);

    TempDir tmp;
    AppPaths paths;
    testing::ReleaseSite site{tmp / "site"};
    TestServer& server = site.server();
};

TEST_F(SetupTree, PlutoniumMissingIsTheOnlyFinding) {
    fs::remove(root() / "bin/plutonium-launcher-win32.exe");
    write_file(paths.app_home / "Your files/Grelmoor/kept.json", "[]");
    DoctorReport report = check(true);
    ASSERT_EQ(outline(report), std::vector<std::string>{"plutonium problem get_plutonium"});
    EXPECT_EQ(report.findings[0].detail,
              "Grelmoor runs in Plutonium, the free Black Ops II client. Get it from plutonium.pw, "
              "sign in, start Black Ops II Zombies in it once, then check your setup again.");
    EXPECT_TRUE(report.checked);
    EXPECT_EQ(report.problems, 1u);
    EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");
    EXPECT_FALSE(report.installed.has_value());
    EXPECT_FALSE(report.latest.has_value());
    EXPECT_FALSE(report.fix_confirm.has_value());
    EXPECT_EQ(report.mod_id, "kirv");
    EXPECT_EQ(report.your_files_folder, (paths.app_home / "Your files").string());
    EXPECT_TRUE(report.your_files_kept);
    EXPECT_TRUE(server.requests().empty());

    write_file(paths.app_home / "plutonium-seen.json", R"({"path":"/old/Plutonium"})");
    report = check(false);
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].title, "Plutonium isn't where it was");
    EXPECT_EQ(report.findings[0].detail,
              "It was in /old/Plutonium. If you moved it, choose its new folder on This app; if "
              "you removed it, get it again from plutonium.pw.");
}

TEST_F(SetupTree, InstalledAndRightOnlineAndOffline) {
    publish("0.1.4");
    install("0.1.4");
    std::vector<Progress> steps;
    DoctorReport report = check_setup(paths, false, [&](Progress p) { steps.push_back(p); });
    EXPECT_EQ(outline(report),
              (std::vector<std::string>{"plutonium ok none", "signed_in ok none",
                                        "bo2_folder ok none", "files ok none", "ww_in_hand ok none",
                                        "skinned_cache ok none", "deep_in_online ok none"}));
    EXPECT_EQ(find(report, "files")->title,
              "Grelmoor 0.1.4 is installed and all 3 files are right");
    EXPECT_EQ(find(report, "files")->detail, "That's the newest version.");
    EXPECT_EQ(report.summary, "Everything looks right.");
    EXPECT_EQ(report.installed, "0.1.4");
    EXPECT_EQ(report.latest, "0.1.4");
    EXPECT_TRUE(report.exact.empty());
    EXPECT_TRUE(report.your_files.empty());
    EXPECT_FALSE(report.your_files_kept);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0].text, "Checking Plutonium");
    EXPECT_EQ(steps[1].text, "Asking the releases page for the newest version");
    // No token anywhere in the report.
    EXPECT_EQ(to_json_value(report).value().dump().find("tok\""), std::string::npos);

    auto offline = server.transport();
    offline.connect_to = {"vantrel.ai:443:127.0.0.1:1", "dl.vantrel.ai:443:127.0.0.1:1"};
    set_http_test_transport(offline);
    report = check(true);
    EXPECT_EQ(outline(report), (std::vector<std::string>{
                                   "plutonium ok none", "signed_in ok none", "bo2_folder ok none",
                                   "online note none", "files note none", "ww_in_hand ok none",
                                   "skinned_cache ok none", "deep_in_online ok none"}));
    EXPECT_EQ(find(report, "files")->title, "Grelmoor 0.1.4 is installed");
    EXPECT_EQ(report.exact.at("online"), "Couldn't reach Vantrel.");
    EXPECT_EQ(report.exact.at("files"), "Couldn't reach Vantrel.");
    EXPECT_EQ(report.summary,
              "Nothing wrong was found, but the mod's files couldn't be checked against the "
              "release.");
    EXPECT_FALSE(report.latest.has_value());
}

// The normal profile shared through a link that leads nowhere: Fix can't give it the setting,
// and the finding names the link; nothing is made where it leads, and the link stays.
TEST_F(SetupTree, AProfileLinkThatLeadsNowhereIsNamedInTheFinding) {
    publish("0.1.4");
    install("0.1.4");
    const fs::path normal = t6() / "players/plutonium_zm.cfg";
    const fs::path shared = tmp / "shared/plutonium_zm.cfg";
    fs::remove(normal);
    fs::create_symlink(shared, normal);
    DoctorReport report = check(true);
    const Finding* flicker = find(report, "skinned_cache");
    ASSERT_NE(flicker, nullptr);
    EXPECT_EQ(flicker->state, "problem");
    EXPECT_EQ(flicker->action, "none");  // Fix tried and failed: it isn't offered again
    EXPECT_EQ(flicker->title, "Bodies may flicker in big hordes");
    EXPECT_EQ(flicker->detail, "Couldn't save the game's settings (" + normal.string() +
                                   " is a link that leads nowhere).");
    EXPECT_FALSE(fs::exists(tmp / "shared"));
    EXPECT_EQ(fs::read_symlink(normal), shared);
}

// The player's normal profile holds a name that isn't UTF-8: the settings fix would stop before
// writing anything, so it is neither offered nor counted, a Fix changes neither profile and
// lists nothing, and the finding names the file and says how to set the line by hand.
TEST_F(SetupTree, ASettingsFixThatWouldStopIsNotOffered) {
    publish("0.1.4");
    install("0.1.4");
    const fs::path normal = t6() / "players/plutonium_zm.cfg";
    const fs::path mod_profile = t6() / "players/mods" / kSlot / "plutonium_zm.cfg";
    write_file(normal, "seta name \"pl\xe4yer\"\n");
    fs::remove(mod_profile);
    const auto before = snapshot(root());
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "fix" : "check");
        DoctorReport report = check(fix);
        const Finding* flicker = find(report, "skinned_cache");
        ASSERT_NE(flicker, nullptr);
        EXPECT_EQ(flicker->state, "problem");
        EXPECT_EQ(flicker->action, "none");
        EXPECT_EQ(flicker->detail,
                  "Couldn't read the game's settings in " + normal.string() +
                      " (stream did not contain valid UTF-8). Nothing was changed. To set it "
                      "yourself, type seta r_skinnedCacheScale 10 in the game's console, once "
                      "with Grelmoor loaded and once in normal Zombies.");
        EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");
        EXPECT_TRUE(report.fixed.empty());
        EXPECT_EQ(snapshot(root()), before);
    }
}

// A script folder, a plugin folder or anything below them that is a link is one entry of the
// lists, whatever lies behind it.
TEST_F(SetupTree, LinkedScriptsAndPluginsAreListedAsOneEntryEach) {
    publish("0.1.4");
    install("0.1.4");
    write_file(tmp / "gsc/a.gsc", "a");
    write_file(tmp / "gsc/b.gsc", "b");
    write_file(tmp / "gsc/.git/HEAD", "ref: refs/heads/main");
    write_file(tmp / "tools/x.dll", "x");
    write_file(tmp / "tools/y.dll", "y");
    fs::create_directories(t6() / "scripts");
    fs::create_directory_symlink(tmp / "gsc", t6() / "scripts/zm");
    fs::create_directories(root() / "plugins");
    fs::create_directory_symlink(tmp / "tools", root() / "plugins/tools");
    DoctorReport report = check(false);
    const Finding* scripts = find(report, "global_scripts");
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(scripts->title, "1 file(s) from other mods load into every game");
    EXPECT_EQ(report.exact.at("global_scripts"), "scripts/zm");
    const Finding* plugins = find(report, "client_plugins");
    ASSERT_NE(plugins, nullptr);
    EXPECT_EQ(plugins->title, "1 client plugin file(s) in your Plutonium folder");
    EXPECT_EQ(plugins->detail,
              "Plutonium loads these into every game it starts: plugins/tools. Client plugins can "
              "get a Plutonium account banned when you play online. If you didn't mean to have "
              "them, move them out (Put back brings them back).");
}

TEST_F(SetupTree, WrongFilesAndThePlayersOwn) {
    publish("0.1.4");
    install("0.1.4");
    fs::remove(mod() / "maps/transit.gsc");
    write_file(mod() / "mod.ff", "TAff changed by hand");
    write_file(mod() / "notes.txt", "mine");
    const auto before = snapshot(root());
    DoctorReport report = check(false);
    const Finding* files = find(report, "files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->state, "problem");
    EXPECT_EQ(files->action, "repair");
    const std::string your_files = (paths.app_home / "Your files/Grelmoor").string();
    EXPECT_EQ(files->detail,
              "maps/transit.gsc is missing from Grelmoor's folder, and mod.ff is not the release's "
              "own copy. notes.txt is in its folder but not part of Grelmoor 0.1.4. mod.ff and "
              "notes.txt are yours, not the mod's own: Fix moves them into Your files (" +
                  your_files + "), never deleting them.");
    EXPECT_EQ(report.your_files, (std::vector<std::string>{"mod.ff", "notes.txt"}));
    ASSERT_TRUE(report.fix_confirm.has_value());
    EXPECT_EQ(report.fix_confirm->title, "Your files in Grelmoor's folder");
    EXPECT_EQ(report.summary, "Found 1 problem; Fix takes care of it.");
    EXPECT_EQ(snapshot(root()), before);
}

TEST_F(SetupTree, OutOfDateOffersFixWithTheWeaponsNote) {
    publish("0.1.4");
    add_record("0.1.3");
    install("0.1.3");
    DoctorReport report = check(false);
    const Finding* version = find(report, "version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->title, "Grelmoor 0.1.3 is out of date");
    EXPECT_EQ(version->detail,
              "You have 0.1.3; 0.1.4 is out. Everyone playing together needs the same version. "
              "The update also fixes the Mire Rifle and the KRS-7 not showing in your hands. Fix "
              "updates it to 0.1.4.");
    EXPECT_EQ(version->action, "fix");
    EXPECT_EQ(find(report, "ww_in_hand")->state, "problem");
    EXPECT_EQ(find(report, "files"), nullptr);
    EXPECT_TRUE(report.your_files.empty());
    EXPECT_EQ(report.installed, "0.1.3");
}

TEST_F(SetupTree, NotInstalledReasons) {
    publish("0.1.4");
    DoctorReport report = check(false);
    const Finding* installed = find(report, "installed");
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->title, "Grelmoor isn't installed");
    EXPECT_EQ(installed->detail, "Grelmoor isn't in Plutonium's mods folder yet.");
    EXPECT_EQ(installed->action, "install");
    EXPECT_EQ(find(report, "ww_in_hand"), nullptr);
    EXPECT_EQ(find(report, "skinned_cache"), nullptr);

    // The release one folder too deep inside the mod's folder, with a file of the player's.
    testing::write_release(mod() / "files/mods" / kSlot, release_of("0.1.4"));
    report = check(false);
    installed = find(report, "installed");
    EXPECT_EQ(installed->detail,
              "The mod is inside an extra folder, so the game can't see it: its files must sit "
              "right inside the mod's own folder. Fix installs Grelmoor 0.1.4. transit.gsc, mod.ff "
              "and mod.json are yours, not the mod's own: Fix moves them into Your files (" +
                  (paths.app_home / "Your files/Grelmoor").string() + "), never deleting them.");
    EXPECT_EQ(installed->action, "fix");
    const std::string nested = std::string("files/mods/") + kSlot + "/";
    EXPECT_EQ(report.your_files,
              (std::vector<std::string>{nested + "maps/transit.gsc", nested + "mod.ff",
                                        nested + "mod.json"}));
    ASSERT_TRUE(report.fix_confirm.has_value());

    fs::remove_all(mod());
    testing::write_release(t6() / "kirvzip/files/mods" / kSlot, release_of("0.1.4"));
    report = check(false);
    EXPECT_EQ(find(report, "installed")->detail,
              "The download was unzipped into the wrong place, so the game can't see it.");
    const Finding* wrong_place = find(report, "wrong_place");
    ASSERT_NE(wrong_place, nullptr);
    EXPECT_EQ(wrong_place->action, "fix");
    EXPECT_EQ(wrong_place->detail,
              "A whole unzipped download sits in storage\\t6\\kirvzip. The game can't use it "
              "there, and it takes space. Fix moves it into Your files (" +
                  (paths.app_home / "Your files/Unzipped downloads").string() +
                  "), never deletes it.");
}

// Fix moves an unzipped download only once the mod is installed. While it isn't, and Fix can't
// install it (the releases page can't be reached), nothing is offered for the download, before
// or after a Fix, and its detail says why; once Fix can install, it is offered again.
TEST_F(SetupTree, AnUnzippedDownloadWaitsForAnInstallFixCanMake) {
    testing::write_release(t6() / "kirvzip/files/mods" / kSlot, release_of("0.1.4"));
    const std::string text =
        "A whole unzipped download sits in storage\\t6\\kirvzip. The game can't use it there, "
        "and it takes space. Fix moves it into Your files (" +
        (paths.app_home / "Your files/Unzipped downloads").string() + "), never deletes it.";
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "fix" : "check");
        DoctorReport report = check(fix);
        const Finding* wrong_place = find(report, "wrong_place");
        ASSERT_NE(wrong_place, nullptr);
        EXPECT_EQ(wrong_place->state, "problem");
        EXPECT_EQ(wrong_place->action, "none");
        EXPECT_EQ(wrong_place->detail,
                  text +
                      " Fix moves it only once Grelmoor is installed: install it first, then "
                      "check again.");
        EXPECT_TRUE(report.fixed.empty());
        EXPECT_TRUE(fs::exists(t6() / "kirvzip/files/mods" / kSlot / "mod.ff"));
    }
    publish("0.1.4");
    DoctorReport report = check(false);
    EXPECT_EQ(find(report, "wrong_place")->action, "fix");
    EXPECT_EQ(find(report, "wrong_place")->detail, text);
}

TEST_F(SetupTree, FixInstallsFirstThenMovesTheUnzippedDownload) {
    publish("0.1.4");
    testing::write_release(t6() / "kirvzip/files/mods" / kSlot, release_of("0.1.4"));
    DoctorReport report = check(true);
    EXPECT_EQ(outline(report),
              (std::vector<std::string>{"plutonium ok none", "signed_in ok none",
                                        "bo2_folder ok none", "installed fixed none",
                                        "ww_in_hand ok none", "wrong_place fixed none",
                                        "skinned_cache ok none", "deep_in_online ok none"}));
    const std::string reason =
        "The download was unzipped into the wrong place, so the game can't see it.";
    EXPECT_EQ(find(report, "installed")->title, "Installed Grelmoor 0.1.4");
    EXPECT_EQ(find(report, "installed")->detail, reason);
    ASSERT_GE(report.fixed.size(), 2u);
    EXPECT_EQ(report.fixed[0].substr(0, reason.size() + 1), reason + " ");
    EXPECT_EQ(report.installed, "0.1.4");
    EXPECT_EQ(report.problems, 0u);
    EXPECT_EQ(report.summary, "Fixed " + std::to_string(report.fixed.size()) +
                                  " things. Everything looks right now.");
    EXPECT_EQ(testing::read_file(mod() / "mod.ff"), "TAff grelmoor 0.1.4");
    EXPECT_FALSE(fs::exists(t6() / "kirvzip"));
    EXPECT_TRUE(report.your_files_kept);
}

TEST_F(SetupTree, AReleaseUnzippedIntoAGameFolderIsItsFilesFolderAlone) {
    publish("0.1.4");
    install("0.1.4");
    // The player's own things in the game's folders: none of them may move.
    write_file(t6() / "mods/othermod/mod.ff", "another mod");
    write_file(t6() / "scripts/zm/mine.gsc", "init() {}");
    write_file(t6() / "Scripts/zm/mine.gsc", "init() {}");
    write_file(t6() / "raw/maps/mine.gsc", "main() {}");
    write_file(t6() / "raw/scriptdata/progress.txt", "round 40");
    write_file(t6() / "players/plutonium_mp.cfg", "seta name \"me\"\n");
    const fs::path unzipped = paths.app_home / "Your files/Unzipped downloads";
    struct Case {
        const char* into;      // the folder below storage/t6 the release was unzipped into
        const char* download;  // what Fix moves, below storage/t6
        const char* shown;     // how the texts name it
    };
    const Case cases[] = {
        {"mods", "mods/files", "mods\\files"},
        {"scripts", "scripts/files", "scripts\\files"},
        {"raw", "raw/files", "raw\\files"},
        {"Scripts", "Scripts/files", "Scripts\\files"},  // Wine finds it as the game's scripts
        // Not a folder of the game's: the whole folder is the download.
        {"kirvzip", "kirvzip", "kirvzip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.into);
        fs::remove_all(paths.app_home / "Your files");
        testing::write_release(t6() / c.into / "files/mods" / kSlot, release_of("0.1.4"));
        write_file(t6() / c.into / "files/readme.txt", "unzipped beside the release");
        const fs::path download = t6() / c.download;
        const auto downloaded = testing::files_below(download);
        // Everything but the app's folder, the mod's and the test's own release site.
        const std::vector<fs::path> left_out = {paths.app_home, mod(), tmp / "site"};
        const auto before = snapshot(tmp.path(), left_out);
        const std::string detail = std::string("A whole unzipped download sits in storage\\t6\\") +
                                   c.shown +
                                   ". The game can't use it there, and it takes space. Fix moves "
                                   "it into Your files (" +
                                   unzipped.string() + "), never deletes it.";

        DoctorReport report = check(false);
        const Finding* found = find(report, "wrong_place");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->state, "problem");
        EXPECT_EQ(found->detail, detail);
        EXPECT_EQ(found->action, "fix");
        EXPECT_EQ(snapshot(tmp.path(), left_out), before);

        report = check(true);
        found = find(report, "wrong_place");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->state, "fixed");
        EXPECT_EQ(found->detail, detail);
        // Outside the app's folder and the mod's, only the download is gone.
        auto expected = before;
        std::erase_if(expected, [&](const auto& entry) {
            return path_starts_with(fs::path(entry.first), download);
        });
        EXPECT_EQ(snapshot(tmp.path(), left_out), expected);
        // The batch holds the download at its place below storage/t6, and nothing else.
        EXPECT_EQ(list_folder_sorted(paths.app_home / "Your files"),
                  std::vector<std::string>{"Unzipped downloads"});
        const std::vector<std::string> batches =
            list_folder_sorted(unzipped).value_or(std::vector<std::string>{});
        ASSERT_EQ(batches.size(), 1u);
        const fs::path batch = unzipped / batches[0];
        auto kept = testing::files_below(batch);
        kept.erase("kept.json");
        std::map<std::string, std::string> moved;
        for (const auto& [rel, content] : downloaded)
            moved[(fs::path(c.download) / rel).string()] = content;
        EXPECT_EQ(kept, moved);
        EXPECT_EQ(report.fixed, std::vector<std::string>{
                                    std::string("Moved the unzipped download in storage\\t6\\") +
                                    c.shown + " into Your files (" + (batch / c.download).string() +
                                    "); the real install is in mods\\qm_transit_vorvin."});
        EXPECT_EQ(report.installed, "0.1.4");
        EXPECT_EQ(report.summary, "Fixed 1 thing. Everything looks right now.");
        EXPECT_EQ(build_status(paths, false).installed, "0.1.4");
    }
}

// "state action title: detail" of every unzipped download finding, in order.
std::vector<std::string> wrong_places(const DoctorReport& report) {
    std::vector<std::string> out;
    for (const Finding& f : report.findings)
        if (f.id == "wrong_place")
            out.push_back(f.state + " " + f.action + " " + f.title + ": " + f.detail);
    return out;
}

TEST_F(SetupTree, FixLeavesTheUnzippedDownloadTheModFolderLinksInto) {
    publish("0.1.4");
    write_file(t6() / "players/plutonium_zm.cfg", "seta r_skinnedCacheScale \"10\"\n");
    write_file(t6() / "players/mods" / kSlot / "plutonium_zm.cfg",
               "seta r_skinnedCacheScale \"10\"\n");
    const fs::path unzipped = paths.app_home / "Your files/Unzipped downloads";
    struct Link {
        fs::path at;
        fs::path to;
    };
    struct Case {
        const char* download;  // below storage/t6: the release the mod's folder leads into
        const char* shown;
        std::vector<Link> links;
        const char* other;  // below storage/t6: another unzipped download, which Fix moves
        const char* other_shown;
    };
    const fs::path inner = fs::path("files/mods") / kSlot;
    const Case cases[] = {
        {"kirvzip", "kirvzip", {{mod(), t6() / "kirvzip" / inner}}, "oldzip", "oldzip"},
        {"mods/Grelmoor-1.2.0",
         "mods\\Grelmoor-1.2.0",
         {{mod(), t6() / "mods/Grelmoor-1.2.0" / inner}},
         "mods/Grelmoor-1.1.0",
         "mods\\Grelmoor-1.1.0"},
        // A chain of links, and a link higher up: the mods folder itself.
        {"kirvzip",
         "kirvzip",
         {{mod(), tmp / "hop"}, {tmp / "hop", t6() / "kirvzip" / inner}},
         "oldzip",
         "oldzip"},
        {"kirvzip", "kirvzip", {{t6() / "mods", t6() / "kirvzip/files/mods"}}, "oldzip", "oldzip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.links.front().at.string() + " -> " + c.links.back().to.string());
        fs::remove_all(paths.app_home / "Your files");
        testing::write_release(t6() / c.download / inner, release_of("0.1.4"));
        testing::write_release(t6() / c.other / inner, release_of("0.1.3"));
        for (const Link& link : c.links) {
            fs::create_directories(link.at.parent_path());
            fs::create_directory_symlink(link.to, link.at);
        }
        const std::vector<fs::path> left_out = {paths.app_home, tmp / "site"};
        const auto before = testing::entries_below(tmp.path(), left_out);
        const std::string holds =
            "problem none Grelmoor's folder leads into an unzipped download: The mod's folder "
            "mods\\qm_transit_vorvin leads through a link into the unzipped download in "
            "storage\\t6\\" +
            std::string(c.shown) +
            ", so Fix leaves that download where it is: moving it would take Grelmoor away from "
            "the game. To install Grelmoor properly, delete that link (the download it points "
            "into stays), then press Install: the app puts the mod into its own folder, and Fix "
            "can then move the download into Your files.";
        const std::string other_text =
            std::string("A whole unzipped download sits in storage\\t6\\") + c.other_shown +
            ". The game can't use it there, and it takes space. Fix moves it into Your files (" +
            unzipped.string() + "), never deletes it.";
        // By path, as the check lists them.
        std::map<std::string, std::string> found = {
            {c.download, holds},
            {c.other, "problem fix An unzipped download is in the wrong place: " + other_text}};
        auto in_order = [&] {
            std::vector<std::string> out;
            for (const auto& [rel, text] : found) out.push_back(text);
            return out;
        };

        DoctorReport report = check(false);
        EXPECT_EQ(wrong_places(report), in_order());
        EXPECT_EQ(report.summary,
                  "Found 2 problems: Fix takes care of 1, and the other one says what to do.");
        EXPECT_EQ(testing::entries_below(tmp.path(), left_out), before);

        report = check(true);
        found[c.other] =
            "fixed none Moved an unzipped download out of the wrong place: " + other_text;
        EXPECT_EQ(wrong_places(report), in_order());
        const std::vector<std::string> batches =
            list_folder_sorted(unzipped).value_or(std::vector<std::string>{});
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(report.fixed,
                  std::vector<std::string>{
                      std::string("Moved the unzipped download in storage\\t6\\") + c.other_shown +
                      " into Your files (" + (unzipped / batches[0] / c.other).string() +
                      "); the real install is in mods\\qm_transit_vorvin."});
        // A mod folder that leads into the download, through a link of its own or a mods folder
        // linked into Plutonium's storage, is no install the app checks: the download's finding
        // is the one that says what to do.
        EXPECT_EQ(find(report, "files"), nullptr);
        EXPECT_EQ(find(report, "mod_folder_link"), nullptr);
        EXPECT_EQ(report.summary, "Fixed 1 thing. Found 1 problem: each says what to do.");
        // The mod's folder still leads to the release; outside the app's folder only the other
        // download is gone.
        EXPECT_EQ(testing::read_file(mod() / "mod.ff"), "TAff grelmoor 0.1.4");
        auto expected = before;
        const fs::path other = (t6() / c.other).lexically_relative(tmp.path());
        std::erase_if(expected, [&](const auto& entry) {
            return path_starts_with(fs::path(entry.first), other);
        });
        EXPECT_EQ(testing::entries_below(tmp.path(), left_out), expected);

        for (const Link& link : c.links) fs::remove(link.at);
        fs::remove_all(t6() / c.download);
        fs::remove_all(t6() / "mods");
    }
}

TEST_F(SetupTree, FixRepairsOnlyWhatIsWrongAndKeepsThePlayersFile) {
    publish("0.1.4");
    install("0.1.4");
    fs::remove(mod() / "maps/transit.gsc");
    write_file(mod() / "notes.txt", "mine");
    DoctorReport report = check(true);
    const Finding* files = find(report, "files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->state, "fixed");
    EXPECT_EQ(files->title, "Repaired the mod's files");
    const std::string text =
        "maps/transit.gsc is missing from Grelmoor's folder. notes.txt is in its folder but not "
        "part of Grelmoor 0.1.4. notes.txt is yours, not the mod's own: Fix moves it into Your "
        "files (" +
        (paths.app_home / "Your files/Grelmoor").string() + "), never deleting it.";
    ASSERT_FALSE(report.fixed.empty());
    EXPECT_EQ(report.fixed[0],
              "Repaired the mod's files by downloading only what was wrong: " + text);
    EXPECT_EQ(files->detail.substr(0, text.size() + 1), text + " ");
    EXPECT_TRUE(report.your_files.empty());
    EXPECT_FALSE(report.fix_confirm.has_value());
    EXPECT_EQ(report.summary, "Fixed 1 thing. Everything looks right now.");
    EXPECT_FALSE(fs::exists(mod() / "notes.txt"));

    report = check(false);
    EXPECT_EQ(find(report, "files")->state, "ok");
    EXPECT_EQ(report.summary, "Everything looks right.");
}

// A repair that Fix tried and that failed is no longer counted or offered as Fix's to take care
// of: the button would only fail again. The next check offers it again.
TEST_F(SetupTree, ARepairThatFailedIsNotFixsToTakeCareOfAgain) {
    publish("0.1.4");
    install("0.1.4");
    fs::remove(mod() / "maps/transit.gsc");
    testing::TestReply broken;
    broken.status = 500;
    server.reply(testing::ReleaseSite::zip_target("0.1.4"), broken);

    DoctorReport report = check(true);
    const Finding* files = find(report, "files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->state, "problem");
    EXPECT_EQ(files->action, "none");
    EXPECT_EQ(files->title, "Some of the mod's files are wrong");
    EXPECT_TRUE(report.fixed.empty());
    EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");

    report = check(false);
    EXPECT_EQ(find(report, "files")->action, "repair");
    EXPECT_EQ(report.summary, "Found 1 problem; Fix takes care of it.");
}

// A folder of the player's in the mod's folder, one of whose files is marked so that it can't be
// renamed or deleted: the repair's plan finds it, so Fix isn't counted for the files, and a Fix
// pressed anyway is refused before it moves anything. Neither report asks about moving the
// player's files, and neither finding says what Fix would do with them.
TEST_F(SetupTree, AFileTheRepairCantMoveIsNotCountedAsFixs) {
    publish("0.1.4");
    install("0.1.4");
    for (const char* rel : {"mydir/a.cfg", "mydir/b.cfg", "mydir/c.cfg", "mydir/deep/d.cfg"})
        write_file(mod() / rel, rel);
    testing::ImmutableFile mark(mod() / "mydir/b.cfg");
    if (!mark.held()) GTEST_SKIP() << "can't mark a file immutable here";
    const auto before = snapshot(root());
    const std::string extras =
        "mydir/a.cfg, mydir/b.cfg, mydir/c.cfg and 1 more are in its folder but not part of "
        "Grelmoor 0.1.4.";
    const std::string refused = "Couldn't move b.cfg out of the mod's folder into Your files (" +
                                (mod() / "mydir/b.cfg").string() +
                                " is marked so that it can't be changed or deleted). Nothing of "
                                "yours was deleted.";
    const std::string fix = "Take that mark off it (chattr -i, run as root), then try again.";

    DoctorReport report = check(false);
    const Finding* files = find(report, "files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->state, "problem");
    EXPECT_EQ(files->action, "none");
    EXPECT_EQ(files->detail, extras + " Fix can't change this now: " + refused + " " + fix);
    EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");
    EXPECT_TRUE(report.your_files.empty());
    EXPECT_FALSE(report.fix_confirm.has_value());

    report = check(true);
    files = find(report, "files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->state, "problem");
    EXPECT_EQ(files->action, "none");
    EXPECT_EQ(files->detail, extras + " Repairing didn't work: " + refused + " " + fix);
    EXPECT_TRUE(report.fixed.empty());
    EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");
    EXPECT_TRUE(report.your_files.empty());
    EXPECT_FALSE(report.fix_confirm.has_value());
    EXPECT_EQ(snapshot(root()), before);
    EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
}

// As a plain user with Your files root-owned, the repair that would move the player's changed
// file there can't act: the files finding then says why, without promising what Fix does with
// that file, and a Fix pressed anyway (which fails) leaves no question about moving it and no
// list of it, as the check without Fix has none.
TEST_F(SetupTree, AFixThatCantActPromisesNothingAboutThePlayersFiles) {
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    install("0.1.4");
    ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), record));
    write_file(mod() / "maps/transit.gsc", "damaged");
    const fs::path yours = paths.app_home / "Your files";
    fs::create_directories(yours);
    ASSERT_TRUE(testing::give_to_nobody(yours, 0755));
    auto reports = check_then_fix_as_player();
    if (!reports) GTEST_SKIP() << "this thread can't give up root's rights";
    const auto& [checked, fixed] = *reports;
    ASSERT_TRUE(testing::give_to_nobody(yours, 0755));
    const std::string wrong = "maps/transit.gsc is not the release's own copy.";
    const std::string refused =
        "Couldn't move your files out of Grelmoor's folder into Your files (this user isn't "
        "allowed to write in " +
        yours.string() + "). Nothing was downloaded.";
    const std::string fix = "Make that folder writable for your user, then try again.";
    for (const DoctorReport* report : {&checked, &fixed}) {
        const Finding* files = find(*report, "files");
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->action, "none");
        EXPECT_TRUE(report->your_files.empty());
        EXPECT_FALSE(report->fix_confirm.has_value());
    }
    EXPECT_EQ(find(checked, "files")->detail,
              wrong + " Fix can't change this now: " + refused + " " + fix);
    EXPECT_EQ(find(fixed, "files")->detail,
              wrong + " Repairing didn't work: " + refused + " " + fix);
}

// The mod's folder as a link the app leaves alone: one finding that names the link, where it
// leads and what to do, with nothing for Fix, and nothing offered that would be refused (an
// install, a repair, an update); a Fix changes nothing and asks the server for no release.
TEST_F(SetupTree, AModFolderLinkTheAppLeavesAloneIsOneFindingThatFixLeaves) {
    publish("0.1.4");
    add_record("0.1.3");
    write_file(t6() / "players/plutonium_zm.cfg", "seta r_skinnedCacheScale \"10\"\n");
    write_file(t6() / "players/mods" / kSlot / "plutonium_zm.cfg",
               "seta r_skinnedCacheScale \"10\"\n");
    // Another prefix's Plutonium folder, which no search finds, with an older Grelmoor in it.
    const fs::path other = tmp / "other/drive_c/users/me/AppData/Local/Plutonium";
    testing::make_plutonium(other);
    testing::write_release(other / "storage/t6/mods" / kSlot, release_of("0.1.3"));
    write_file(tmp / "notes.txt", "a file");
    const std::string keeps = "), where Plutonium keeps its own programs and settings";
    struct Case {
        fs::path target;
        std::string why;
        std::string mend;
        std::vector<std::string> outline;
    };
    const std::vector<std::string> plain = {"plutonium ok none", "signed_in ok none",
                                            "bo2_folder ok none", "mod_folder_link problem none",
                                            "deep_in_online ok none"};
    std::vector<std::string> installed = plain;
    installed.insert(installed.end() - 1, "skinned_cache ok none");
    const Case cases[] = {
        {root() / "bin", "leads into a Plutonium folder (" + fs::canonical(root()).string() + keeps,
         "the folder it points to stays", plain},
        {other / "storage/t6/mods" / kSlot,
         "leads into a Plutonium folder's storage folder, where the game keeps its own folders",
         "the folder it points to stays", installed},
        {tmp / "notes.txt", "is a file, not a folder", "the file it points to stays", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        fs::create_directories(mod().parent_path());
        fs::create_symlink(c.target, mod());
        const std::string detail =
            "The mod's folder mods\\qm_transit_vorvin is a link to " +
            fs::canonical(mod()).string() + ", which " + c.why +
            ", so the app doesn't install, update, repair or remove Grelmoor through it, and Fix "
            "leaves it alone. To install Grelmoor properly, delete that link (" +
            c.mend + "), then press Install: the app puts the mod into its own folder.";
        const std::vector<fs::path> left_out = {paths.app_home, tmp / "site"};
        const auto before = testing::entries_below(tmp.path(), left_out);
        for (bool fix : {false, true}) {
            SCOPED_TRACE(fix ? "fix" : "check");
            DoctorReport report = check(fix);
            EXPECT_EQ(outline(report), c.outline);
            const Finding* link = find(report, "mod_folder_link");
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->title, "Grelmoor's folder is a link the app leaves alone");
            EXPECT_EQ(link->detail, detail);
            EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");
            EXPECT_TRUE(report.fixed.empty());
            EXPECT_TRUE(report.your_files.empty());
            EXPECT_FALSE(report.fix_confirm.has_value());
            EXPECT_EQ(testing::entries_below(tmp.path(), left_out), before);
        }
        fs::remove(mod());
    }
    for (const auto& request : server.requests())
        EXPECT_EQ(request.target, "/kirv/download");  // no release's record, no zip
    EXPECT_FALSE(fs::exists(paths.app_home / "downloads"));
}

// Your files or a store of the app's own as a link: one finding names it, where it leads and
// what to do, and Fix offers nothing that would go through it, so the summary doesn't count it;
// a Fix moves nothing there.
TEST_F(SetupTree, AStoreOfTheAppsOwnAsALinkIsNamedAndFixLeavesWhatWouldGoThere) {
    publish("0.1.4");
    install("0.1.4");
    fs::remove(mod() / "maps/transit.gsc");
    write_file(mod() / "notes.txt", "mine");
    write_file(tmp / "elsewhere/theirs.txt", "theirs");
    fs::create_directories(paths.app_home);
    const fs::path your_files = paths.app_home / "Your files";
    fs::create_directory_symlink(tmp / "elsewhere", your_files);
    const std::string detail =
        your_files.string() + " is a link to " + fs::canonical(tmp / "elsewhere").string() +
        ". The app keeps the files it takes out of the mod's folder only in a real folder of its "
        "own, so it moves nothing there, and Fix leaves alone what would go there. Delete that "
        "link (what it points to stays), then check again: the app makes the folder anew.";
    const auto before = testing::entries_below(tmp.path(), {paths.app_home, tmp / "site"});
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "fix" : "check");
        DoctorReport report = check(fix);
        const Finding* link = find(report, "own_folder_link");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->state, "problem");
        EXPECT_EQ(link->action, "none");
        EXPECT_EQ(link->title, "Your files in the app's folder is a link");
        EXPECT_EQ(link->detail, detail);
        const Finding* files = find(report, "files");
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->state, "problem");
        EXPECT_EQ(files->action, "none");
        EXPECT_EQ(files->detail,
                  "maps/transit.gsc is missing from Grelmoor's folder. notes.txt is in its folder "
                  "but not part of Grelmoor 0.1.4.");
        EXPECT_EQ(report.summary, "Found 2 problems: each says what to do.");
        EXPECT_TRUE(report.fixed.empty());
        EXPECT_TRUE(report.your_files.empty());
        EXPECT_FALSE(report.fix_confirm.has_value());
        EXPECT_EQ(testing::entries_below(tmp.path(), {paths.app_home, tmp / "site"}), before);
    }
    EXPECT_EQ(testing::entries_below(tmp / "elsewhere"),
              (std::map<std::string, std::string>{{"theirs.txt", "file:theirs"}}));

    // Once the link is gone, Fix takes care of it again.
    fs::remove(your_files);
    DoctorReport report = check(false);
    EXPECT_EQ(find(report, "own_folder_link"), nullptr);
    EXPECT_EQ(find(report, "files")->action, "repair");
    EXPECT_EQ(report.summary, "Found 1 problem; Fix takes care of it.");

    // A store for set-aside scripts as a link: the scripts' finding offers no move.
    write_file(t6() / "scripts/zm/mine.gsc", "mine");
    fs::create_directory_symlink(tmp / "elsewhere", paths.app_home / "set-aside");
    report = check(false);
    const Finding* store = find(report, "own_folder_link");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->title, "set-aside in the app's folder is a link");
    for (const Finding& f : report.findings) EXPECT_NE(f.action, "scripts_aside") << f.id;
}

// Put back with a file where the folder of one plugin and of one script was: the others went
// back, and the setup check lists only those two as not put back, each saying that its folder is
// a file now.
TEST_F(SetupTree, WhatPutBackLeftIsListedWithItsFolderThatIsAFileNow) {
    for (const char* file : {"plugins/x.dll", "plugins/sub/y.dll", "storage/t6/raw/b.gsc",
                             "storage/t6/scripts/zm/a.gsc"})
        write_file(root() / file, file);
    ASSERT_EQ(move_plugins_aside(paths).value()["moved"], 2);
    ASSERT_EQ(move_scripts_aside(paths).value(), 2u);
    for (const char* folder : {"plugins/sub", "storage/t6/scripts/zm"}) {
        fs::remove_all(root() / folder);
        write_file(root() / folder, "mine");
    }
    auto plugins = put_plugins_back(paths);
    ASSERT_TRUE(plugins) << plugins.error().debug_text();
    EXPECT_EQ(plugins->dump(), R"({"put_back":1,"refused":[]})");
    auto scripts = put_scripts_back(paths);
    ASSERT_TRUE(scripts) << scripts.error().debug_text();
    EXPECT_EQ(*scripts, 1u);

    const DoctorReport report = check(false);
    EXPECT_EQ(report.set_aside, 2u);
    std::vector<std::string> left;
    for (const AsideEntry& entry : report.aside) left.push_back(entry.file + ": " + entry.why);
    EXPECT_EQ(left, (std::vector<std::string>{
                        "plugins/sub/y.dll: the folder it came from, plugins/sub, is a file now, "
                        "and Put back never writes over a file: move or rename that file, then "
                        "press Put back again",
                        "storage/t6/scripts/zm/a.gsc: the folder it came from, "
                        "storage/t6/scripts/zm, is a file now, and Put back never writes over a "
                        "file: move or rename that file, then press Put back again"}));
}

// The release's own download folder (downloads/<version>) as a link, which Install, Update and
// Repair refuse: the link is named with what to do, Fix is neither offered nor counted for the
// job that would download there, and a Fix changes nothing. A link for another version is no
// matter.
TEST_F(SetupTree, AReleasesDownloadFolderAsALinkIsNamedAndOffersNoFix) {
    add_record("0.1.3");
    publish("0.1.4");
    write_file(tmp / "elsewhere/theirs.txt", "theirs");
    const fs::path downloads = paths.app_home / "downloads";
    fs::create_directories(downloads);
    const fs::path link = downloads / "0.1.4";
    fs::create_directory_symlink(tmp / "elsewhere", link);
    const std::string detail =
        link.string() + " is a link to " + fs::canonical(tmp / "elsewhere").string() +
        ". The app keeps its downloads only in a real folder of its own, so it moves nothing "
        "there, and Fix leaves alone what would go there. Delete that link (what it points to "
        "stays), then check again: the app makes the folder anew.";
    struct Case {
        const char* name;
        std::string installed;
        const char* id;      // the finding of the job that would download into the link
        const char* action;  // what that finding offers instead of Fix
    };
    const Case cases[] = {
        {"a repair of 0.1.4", "0.1.4", "files", "none"},
        {"an update from 0.1.3", "0.1.3", "version", "update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mod());
        install(c.installed);
        fs::remove(mod() / "maps/transit.gsc");
        const std::vector<fs::path> left_out = {tmp / "site"};
        (void)check(false);  // the app's busy lock is there from the first check on
        const auto before = testing::entries_below(tmp.path(), left_out);
        for (bool fix : {false, true}) {
            SCOPED_TRACE(fix ? "fix" : "check");
            DoctorReport report = check(fix);
            const Finding* named = find(report, "own_folder_link");
            ASSERT_NE(named, nullptr);
            EXPECT_EQ(named->state, "problem");
            EXPECT_EQ(named->action, "none");
            EXPECT_EQ(named->title, "downloads/0.1.4 in the app's folder is a link");
            EXPECT_EQ(named->detail, detail);
            const Finding* job = find(report, c.id);
            ASSERT_NE(job, nullptr);
            EXPECT_EQ(job->state, "problem");
            EXPECT_EQ(job->action, c.action);
            for (const Finding& f : report.findings) {
                if (f.state == "problem") {
                    EXPECT_NE(f.action, "fix") << f.id;
                }
            }
            EXPECT_TRUE(report.fixed.empty());
            EXPECT_EQ(testing::entries_below(tmp.path(), left_out), before);
        }
    }

    // A link for a version no job here downloads is left to itself.
    fs::remove(link);
    fs::create_directory_symlink(tmp / "elsewhere", downloads / "0.1.2");
    DoctorReport report = check(false);
    EXPECT_EQ(find(report, "own_folder_link"), nullptr);
    EXPECT_EQ(find(report, "version")->action, "fix");
}

// The mods folder linked into Plutonium's own places: one finding in the words of Install's own
// refusal, with nothing for Fix, and a Fix changes nothing.
TEST_F(SetupTree, AModsFolderLinkedIntoPlutoniumsOwnPlacesIsOneFindingThatFixLeaves) {
    publish("0.1.4");
    install("0.1.4");
    fs::rename(t6() / "mods", tmp / "mods aside");
    fs::create_directory_symlink(t6() / "players", t6() / "mods");
    const std::vector<fs::path> left_out = {paths.app_home, tmp / "site"};
    const auto before = testing::entries_below(tmp.path(), left_out);
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "fix" : "check");
        DoctorReport report = check(fix);
        const Finding* link = find(report, "mod_folder_link");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->state, "problem");
        EXPECT_EQ(link->action, "none");
        EXPECT_EQ(link->title, "Grelmoor's folder lies behind a link the app leaves alone");
        EXPECT_EQ(link->detail,
                  "The folder mods in Plutonium's storage\\t6 folder is a link to " +
                      fs::canonical(t6() / "players").string() +
                      ", which leads into a Plutonium folder's storage folder, where the game "
                      "keeps its own folders, so the app leaves it alone: nothing was moved or "
                      "deleted. Delete that link (the folder it points to stays), then try again.");
        EXPECT_EQ(find(report, "files"), nullptr);
        EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");
        EXPECT_EQ(testing::entries_below(tmp.path(), left_out), before);
    }
}

TEST_F(SetupTree, FixUpdatesAnOldVersion) {
    add_record("0.1.3");
    publish("0.1.4");
    install("0.1.3");
    DoctorReport report = check(true);
    const Finding* version = find(report, "version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->state, "fixed");
    EXPECT_EQ(version->title, "Updated to 0.1.4");
    EXPECT_EQ(version->detail,
              "You have 0.1.3; 0.1.4 is out. Everyone playing together needs the same version. "
              "The update also fixes the Mire Rifle and the KRS-7 not showing in your hands.");
    EXPECT_EQ(find(report, "ww_in_hand")->state, "ok");
    EXPECT_EQ(report.installed, "0.1.4");
    EXPECT_EQ(report.summary, "Fixed 1 thing. Everything looks right now.");
    EXPECT_EQ(testing::read_file(mod() / "mod.ff"), "TAff grelmoor 0.1.4");
}

TEST_F(SetupTree, DeveloperCopyOrRunningGameChangesNothingUnderFix) {
    publish("0.1.4");
    install("0.1.4");
    fs::remove(t6() / "players/mods" / kSlot / "plutonium_zm.cfg");
    testing::write_release(t6() / "mods/kirvzip/files/mods" / kSlot, release_of("0.1.4"));
    write_file(mod() / "dev/zelk_dev_menu.gsc", "dev");
    write_file(mod() / "notes.txt", "mine");
    const auto before = snapshot(root());

    DoctorReport report = check(true);
    EXPECT_EQ(outline(report), (std::vector<std::string>{
                                   "plutonium ok none", "signed_in ok none", "bo2_folder ok none",
                                   "developer_copy note none", "files note none",
                                   "ww_in_hand ok none", "wrong_place problem none",
                                   "skinned_cache problem none", "deep_in_online ok none"}));
    EXPECT_EQ(report.exact.at("developer_copy"),
              "the mod's folder: storage\\t6\\mods\\qm_transit_vorvin");
    EXPECT_EQ(report.exact.at("skinned_cache"), "seta r_skinnedCacheScale 10");
    EXPECT_EQ(find(report, "files")->detail,
              "It differs from the public 0.1.4 in 1 file. A developer copy holds your own build, "
              "and the app leaves it alone.");
    EXPECT_TRUE(report.fixed.empty());
    EXPECT_EQ(snapshot(root()), before);

    // While the game runs, what Fix would act on (the files, the unzipped download, the
    // settings and a launch line Play left) is neither offered nor counted as Fix's: each says
    // the game is in the way.
    fs::remove(mod() / "dev/zelk_dev_menu.gsc");
    fs::remove(mod() / "dev");
    ASSERT_TRUE(set_launch_line(paths).ok());
    const auto still = snapshot(root());
    auto game = testing::start_stand_in_game(tmp / "game", root());
    // The stand-in is seen once /proc shows it under its own name.
    auto seen_running = [&] { return find(check(false), "game_running") != nullptr; };
    for (int i = 0; i < 100 && !seen_running(); ++i) std::this_thread::sleep_for(50ms);
    const std::string closing =
        " The game is running, so Fix can't change this now: close it, then check your setup "
        "again.";
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "fix" : "check");
        report = check(fix);
        const Finding* running = find(report, "game_running");
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->detail,
                  fix ? "Close it and check your setup again: files can't be fixed while the game "
                        "has them open."
                      : "Close it before you install, update or fix anything.");
        for (const char* id : {"files", "wrong_place", "skinned_cache", "launch_line"}) {
            const Finding* found = find(report, id);
            ASSERT_NE(found, nullptr) << id;
            EXPECT_EQ(found->state, "problem") << id;
            EXPECT_EQ(found->action, "none") << id;
        }
        EXPECT_EQ(find(report, "skinned_cache")->detail,
                  "Other players and zombies can blink out in a big horde. Fix sets Grelmoor so "
                  "they don't." +
                      closing);
        EXPECT_EQ(find(report, "launch_line")->detail,
                  "Plutonium would open Grelmoor every time you start BO2 Zombies. Fix puts it "
                  "back." +
                      closing);
        EXPECT_EQ(report.summary, "Found 4 problems: each says what to do.");
        EXPECT_TRUE(report.fixed.empty());
        EXPECT_EQ(snapshot(root()), still);
    }
}

int g_placements = 0;
void killed_at_second_placement(KillPoint point, const fs::path&) {
    if (point == KillPoint::after_place && ++g_placements == 2) ::kill(::getpid(), SIGKILL);
}

// An update killed once two of its four changed files are in place: the next status and setup
// check name those two, say the rest is as the old version left it, and what the button they
// offer does; Fix then finishes the update.
TEST_F(SetupTree, AnUpdateKilledMidwayIsToldByTheNextStatusAndCheck) {
    auto files = [](const std::string& version) {
        return std::vector<testing::ReleaseFile>{
            {"mod.json", R"({"name":"Grelmoor","version":")" + version + R"("})"},
            {"mod.ff", "TAff grelmoor " + version},
            {"maps/a.gsc", "a " + version},
            {"maps/b.gsc", "b " + version},
            {"maps/same.gsc", "the same in both"}};
    };
    site.publish("0.2.0", files("0.2.0"));
    site.link_to("0.2.0");
    ASSERT_TRUE(install_files(paths, std::nullopt, {}, {}));
    site.publish("0.3.0", files("0.3.0"));
    site.link_to("0.3.0");

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        set_kill_point_hook(killed_at_second_placement);
        ::_exit(install_files(paths, std::nullopt, {}, {}) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the update ended without a second placement";
    // What is on disk: the two placed files are 0.3.0's, the rest 0.2.0's.
    EXPECT_EQ(testing::read_file(mod() / "mod.ff"), "TAff grelmoor 0.3.0");
    EXPECT_EQ(testing::read_file(mod() / "maps/a.gsc"), "a 0.3.0");
    EXPECT_EQ(testing::read_file(mod() / "maps/b.gsc"), "b 0.2.0");
    const std::string placed = "mod.ff and maps/a.gsc are already 0.3.0's";

    ModStatus online = build_status(paths, true);
    EXPECT_EQ(online.installed, "0.2.0");
    EXPECT_EQ(online.files_wrong,
              "Putting Grelmoor's files in place didn't finish. " + placed + ".");
    EXPECT_EQ(online.state_line, "Updating to 0.3.0 didn't finish.");
    EXPECT_EQ(online.note, placed +
                               "; the other files are as 0.2.0 left them. Update to 0.3.0 picks "
                               "up where it stopped: it checks every file and downloads only "
                               "what's missing.");
    ModStatus offline = build_status(paths, false);
    EXPECT_EQ(offline.state_line, "Putting Grelmoor in place didn't finish.");
    EXPECT_EQ(offline.note, placed +
                                "; the other files are as 0.2.0 left them. Repair downloads only "
                                "what's wrong, then checks every file.");

    DoctorReport report = check(false);
    const Finding* version = find(report, "version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->state, "problem");
    EXPECT_EQ(version->action, "fix");
    EXPECT_EQ(version->detail,
              "Putting Grelmoor's files in place didn't finish. " + placed +
                  ". You have 0.2.0; 0.3.0 is out. Everyone playing together needs the same "
                  "version. Updating puts every file right. Fix updates it to 0.3.0.");

    report = check(true);
    EXPECT_EQ(find(report, "version")->state, "fixed");
    EXPECT_EQ(report.installed, "0.3.0");
    std::map<std::string, std::string> want;
    for (const testing::ReleaseFile& file : files("0.3.0")) want[file.rel] = file.content;
    EXPECT_EQ(testing::files_below(mod()), want);
}

TEST_F(SetupTree, BusyInThisProcessChecksNothing) {
    write_file(paths.app_home / "Your files/Grelmoor/a.txt", "kept");
    Result<BusyGuard> held = begin_busy(paths, "removing Grelmoor", std::nullopt);
    ASSERT_TRUE(held.ok());
    std::vector<Progress> steps;
    DoctorReport report = check_setup(paths, true, [&](Progress p) { steps.push_back(p); });
    EXPECT_FALSE(report.checked);
    ASSERT_TRUE(report.busy.has_value());
    EXPECT_EQ(report.busy->code, "busy");
    EXPECT_EQ(report.summary, "Couldn't check right now: the app is busy removing Grelmoor.");
    EXPECT_TRUE(report.findings.empty());
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(report.mod_id, "kirv");
    EXPECT_TRUE(report.your_files_kept);
    EXPECT_EQ(report.your_files_folder, (paths.app_home / "Your files").string());
    EXPECT_TRUE(server.requests().empty());
    const std::string json = to_json_value(report).value().dump();
    const std::string head =
        R"({"mod_id":"kirv","findings":[],"exact":{},"fixed":[],"problems":0,"installed":null,"latest":null,"summary":)";
    EXPECT_EQ(json.substr(0, head.size()), head);
    EXPECT_EQ(json.find("fix_confirm"), std::string::npos);
    EXPECT_NE(json.find(R"(,"checked":false,"busy":{"code":"busy",)"), std::string::npos);
    end_busy(*held);
    EXPECT_TRUE(check(false).checked);
}

// run_doctor through the command table, as the window calls it, in a program of its own.
Json invoke_doctor(const TestServer& server, const fs::path& root, const fs::path& app_home,
                   const fs::path& out, bool fix) {
    std::vector<std::string> argv = {std::string(VANTREL_BINARY_DIR) + "/vantrel-invoke",
                                     "--cacert", server.ca_file()};
    for (const std::string& to : server.connect_to()) {
        argv.push_back("--connect-to");
        argv.push_back(to);
    }
    argv.push_back("run_doctor");
    argv.push_back(fix ? R"({"fix":true})" : R"({"fix":false,"modId":null})");
    auto env = testing::current_environment();
    for (const char* name : {"VANTREL_STANDIN", "WINEPREFIX", "XDG_DATA_HOME"}) env.erase(name);
    env["HOME"] = (out / "home").string();
    env["KIRV_APP_HOME"] = app_home.string();
    env["KIRV_PLUTONIUM_ROOT"] = root.string();
    testing::Child tool(argv, env, out);
    EXPECT_EQ(tool.wait_for(120s), 0) << tool.stderr_text();
    Json answer = Json::parse(tool.stdout_text());
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer["ok"];
}

std::vector<std::string> outline(const Json& report) {
    std::vector<std::string> out;
    for (const Json& f : report["findings"])
        out.push_back(f["id"].get<std::string>() + " " + f["state"].get<std::string>() + " " +
                      f["action"].get<std::string>());
    return out;
}

TEST_F(SetupTree, MessyTreeThroughTheCommandThenFixThenCheckAgain) {
    publish("0.1.4");
    install("0.1.4");
    write_file(t6() / "mods/kirvcopy/mod.json", R"({"name":"Grelmoor","version":"0.1.2"})");
    testing::write_release(t6() / "mods/kirvzip/files/mods" / kSlot, release_of("0.1.4"));
    write_file(t6() / "players/plutonium_zm.cfg", "seta cg_fov \"90\"\n");
    write_file(t6() / "scripts/zm/other.gsc", "init() {}");
    ASSERT_TRUE(set_launch_line(paths).ok());  // a Play that never put its line back
    const fs::path out = tmp / "tool";

    Json report = invoke_doctor(server, root(), paths.app_home, out, false);
    EXPECT_EQ(outline(report),
              (std::vector<std::string>{
                  "plutonium ok none", "signed_in ok none", "bo2_folder ok none", "files ok none",
                  "ww_in_hand ok none", "wrong_place problem fix", "renamed_copy note none",
                  "skinned_cache problem fix", "launch_line problem fix", "deep_in_online ok none",
                  "global_scripts note scripts_aside"}));
    EXPECT_EQ(report["summary"], "Found 3 problems; Fix takes care of them.");
    EXPECT_EQ(
        report["exact"].dump(),
        R"j({"global_scripts":"scripts/zm/other.gsc","renamed_copy":"that copy: storage\\t6\\mods\\kirvcopy (the mod's own: storage\\t6\\mods\\qm_transit_vorvin)"})j");
    EXPECT_TRUE(fs::exists(t6() / "mods/kirvzip"));

    report = invoke_doctor(server, root(), paths.app_home, out, true);
    EXPECT_EQ(outline(report),
              (std::vector<std::string>{
                  "plutonium ok none", "signed_in ok none", "bo2_folder ok none", "files ok none",
                  "ww_in_hand ok none", "wrong_place fixed none", "renamed_copy note none",
                  "skinned_cache fixed none", "launch_line fixed none", "deep_in_online ok none",
                  "global_scripts note scripts_aside"}));
    EXPECT_EQ(report["fixed"].back(),
              "Put Plutonium's Black Ops II Zombies launch setting back the way it was.");
    EXPECT_EQ(testing::read_file(root() / "config.json"),
              R"({"token":"tok","t6Path":"C:\\Games\\BO2"})");
    EXPECT_FALSE(launch_note_pending(paths));
    const std::string batch = (paths.app_home / "Your files/Unzipped downloads").string();
    ASSERT_GE(report["fixed"].size(), 2u);
    const std::string moved = report["fixed"][0];
    const std::string moved_head =
        "Moved the unzipped download in storage\\t6\\mods\\kirvzip into Your files (" + batch + "/";
    EXPECT_EQ(moved.substr(0, moved_head.size()), moved_head);
    EXPECT_TRUE(moved.ends_with("/kirvzip); the real install is in mods\\qm_transit_vorvin."));
    EXPECT_EQ(report["summary"], "Fixed " + std::to_string(report["fixed"].size()) +
                                     " things. Everything looks right now.");
    EXPECT_EQ(report["problems"], 0);
    EXPECT_TRUE(report["your_files_kept"].get<bool>());
    EXPECT_FALSE(fs::exists(t6() / "mods/kirvzip"));

    report = invoke_doctor(server, root(), paths.app_home, out, false);
    EXPECT_EQ(outline(report),
              (std::vector<std::string>{
                  "plutonium ok none", "signed_in ok none", "bo2_folder ok none", "files ok none",
                  "ww_in_hand ok none", "renamed_copy note none", "skinned_cache ok none",
                  "deep_in_online ok none", "global_scripts note scripts_aside"}));
    EXPECT_EQ(report["summary"], "Everything looks right.");
}

TEST_F(SetupTree, ALaunchLineFixCantPutBackStaysAProblem) {
    publish("0.1.4");
    install("0.1.4");
    ASSERT_TRUE(set_launch_line(paths).ok());
    const std::string config = testing::read_file(root() / "config.json");
    testing::UndeletableEntries frozen(root());
    if (!frozen.held()) GTEST_SKIP() << "this file system can't hold the folder's entries";

    // Fix tried and failed: nothing is counted or offered as Fix's to take care of again.
    DoctorReport report = check(true);
    const Finding* line = find(report, "launch_line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->state, "problem");
    EXPECT_EQ(line->action, "none");
    EXPECT_EQ(line->title, "A Play launch setting was left in Plutonium");
    EXPECT_EQ(line->detail,
              "Plutonium would open Grelmoor every time you start BO2 Zombies. Putting it back "
              "didn't work (the exact detail says why); once that is mended, check your setup "
              "again.");
    const std::string message = report.exact.at("launch_line");
    EXPECT_EQ(message.substr(0, 35), "Couldn't write Plutonium's settings");
    EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");
    EXPECT_TRUE(report.fixed.empty());
    // A check on its own doesn't offer Fix again: it would be refused the same way.
    report = check(false);
    line = find(report, "launch_line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->action, "none");
    if (::geteuid() == 0) {  // the folder is marked
        const testing::ObstacleWords mark =
            testing::obstacle_words(testing::ObstacleKind::marked, root());
        EXPECT_EQ(message, "Couldn't write Plutonium's settings (" + mark.clause + ").");
        EXPECT_EQ(line->detail,
                  "Plutonium would open Grelmoor every time you start BO2 Zombies. Fix puts it "
                  "back. Fix can't change this now: " +
                      message + " " + mark.fix);
    }
    EXPECT_EQ(report.summary, "Found 1 problem: each says what to do.");
    frozen.release();
    EXPECT_EQ(testing::read_file(root() / "config.json"), config);
    EXPECT_TRUE(launch_note_pending(paths));
    const auto lines = testing::app_log_lines(paths.app_home / "log.txt");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "launch: the setup check couldn't put Plutonium's launch setting back (" +
                            message + ")"),
              lines.end());
    for (const std::string& text : lines) EXPECT_EQ(text.find("tok"), std::string::npos);
}

// Plutonium on a drive mounted read-only: Play is refused, as its line can't be written, and
// leaves no note. The setup check then finds no launch setting left in Plutonium, and Fix puts
// nothing back. A note whose line the player has since changed is dropped without a word too.
TEST_F(SetupTree, ARefusedPlayLeavesNoNoteAndFixPutsNothingBack) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    testing::SmallDrive drive(root(), 64 * 1024 * 1024);
    if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
    testing::make_plutonium(root());
    const std::string settings = R"({"token":"tok","t6Path":"C:\\Games\\BO2"})";
    write_file(root() / "config.json", settings);
    publish("0.1.4");
    install("0.1.4");
    ASSERT_TRUE(drive.set_read_only(true));
    const std::vector<std::string> before = outline(check(false));
    ASSERT_EQ(find(check(false), "launch_line"), nullptr);

    auto played = launch_mod(paths, 1s, {}, PlayTimes{10ms, 10ms});
    ASSERT_FALSE(played.ok());
    EXPECT_EQ(played.error().code, "config_write");
    EXPECT_EQ(played.error().message, "Couldn't write Plutonium's settings (the drive that holds " +
                                          root().string() + " is read-only).");
    EXPECT_FALSE(fs::exists(fs::symlink_status(paths.app_home / "launch-args.json")));
    EXPECT_FALSE(launch_note_pending(paths));
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        DoctorReport report = check(fix);
        EXPECT_EQ(outline(report), before);
        EXPECT_TRUE(report.fixed.empty());
    }
    EXPECT_EQ(testing::read_file(root() / "config.json"), settings);

    // Play's line set, then changed by the player: the note records nothing that stands.
    ASSERT_TRUE(drive.set_read_only(false));
    ASSERT_TRUE(set_launch_line(paths).ok());
    const std::string players =
        R"({"token":"tok","t6Path":"C:\\Games\\BO2","launchArgs":{"t6zm":"-windowed"}})";
    write_file(root() / "config.json", players);
    DoctorReport report = check(false);
    EXPECT_EQ(outline(report), before);
    EXPECT_FALSE(launch_note_pending(paths));
    report = check(true);
    EXPECT_TRUE(report.fixed.empty());
    EXPECT_EQ(testing::read_file(root() / "config.json"), players);
}

// A missing settings line and offline-only files in Plutonium's folder: Fix acts on both, and
// the count says so before and after. Beside a developer copy Fix changes nothing, and counts
// neither.
TEST_F(SetupTree, TheCountOfFixIsWhatFixActsOn) {
    publish("0.1.4");
    install("0.1.4");
    const fs::path profile = t6() / "players/mods" / kSlot / "plutonium_zm.cfg";
    const fs::path offline = t6() / "mods/lanbuild/zone/vantrel-deep.json";
    fs::remove(profile);
    write_file(offline, "");
    DoctorReport report = check(false);
    EXPECT_EQ(find(report, "skinned_cache")->action, "fix");
    EXPECT_EQ(find(report, "deep_in_online")->action, "deep_out");
    EXPECT_EQ(report.summary, "Found 2 problems; Fix takes care of them.");

    report = check(true);
    EXPECT_EQ(report.fixed.size(), 2u);
    EXPECT_EQ(find(report, "skinned_cache")->state, "fixed");
    EXPECT_EQ(find(report, "deep_in_online")->state, "ok");
    EXPECT_EQ(report.summary, "Fixed 2 things. Everything looks right now.");
    EXPECT_FALSE(fs::exists(t6() / "mods/lanbuild"));

    fs::remove(profile);
    write_file(offline, "");
    write_file(mod() / "dev/zelk_dev_menu.gsc", "dev");
    const auto before = snapshot(root());
    report = check(false);
    EXPECT_EQ(find(report, "skinned_cache")->action, "none");
    EXPECT_EQ(find(report, "deep_in_online")->action, "deep_out");
    EXPECT_EQ(report.summary, "Found 2 problems: each says what to do.");
    report = check(true);
    EXPECT_TRUE(report.fixed.empty());
    EXPECT_EQ(report.summary, "Found 2 problems: each says what to do.");
    EXPECT_EQ(snapshot(root()), before);
}

// A job stopped after every file of its release was in place, just before the install record
// was rewritten: the record is marked unfinished, yet every file is the release's own. Status,
// the setup check and Fix read it the same way, as installed and right; with one file not yet
// placed all three read it as unfinished, and Fix finishes it.
TEST_F(SetupTree, AStoppedJobsLastStepReadsOneWayInStatusAndTheCheck) {
    const Record older = site.publish("0.1.4", release_files("0.1.4"));
    const Record newer = site.publish("0.1.5", release_files("0.1.5"));
    site.link_to("0.1.5");
    install("0.1.4");
    ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), older));
    ASSERT_TRUE(mark_install_unfinished(paths.app_home, "kirv", mod(), newer));
    write_file(mod() / "mod.json", release_of("0.1.5")[0].second);

    // mod.ff isn't placed yet.
    ModStatus status = build_status(paths, false);
    EXPECT_EQ(status.installed, "0.1.5");
    EXPECT_EQ(status.state_line, "Putting Grelmoor in place didn't finish.");
    DoctorReport report = check(false);
    const std::string unfinished =
        "Putting Grelmoor's files in place didn't finish. mod.json is already 0.1.5's.";
    EXPECT_EQ(find(report, "files")->state, "problem");
    EXPECT_EQ(find(report, "files")->action, "repair");
    EXPECT_EQ(find(report, "files")->detail.substr(0, unfinished.size()), unfinished);

    write_file(mod() / "mod.ff", release_of("0.1.5")[1].second);
    const auto before = snapshot(root());
    status = build_status(paths, false);
    EXPECT_EQ(status.installed, "0.1.5");
    EXPECT_EQ(status.files_wrong, "");
    EXPECT_NE(status.state_line, "Putting Grelmoor in place didn't finish.");
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        report = check(fix);
        EXPECT_EQ(outline(report)[3], "files ok none");
        EXPECT_EQ(find(report, "files")->title,
                  "Grelmoor 0.1.5 is installed and all 3 files are right");
        EXPECT_EQ(report.summary, "Everything looks right.");
        EXPECT_TRUE(report.fixed.empty());
    }
    EXPECT_EQ(snapshot(root()), before);
}

// A Fix whose repair stops midway (after mod.ff is put right): Fix's list and
// summary say what it had already changed, and the rest is still offered.
TEST_F(SetupTree, AFixWhoseRepairStopsMidwayNamesWhatItChanged) {
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    auto arrange = [&] {
        fs::remove_all(mod());
        fs::remove_all(paths.app_home);
        install("0.1.4");
        ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), record));
        write_file(mod() / "mod.ff", "TAff damaged");
        write_file(mod() / "maps/transit.gsc", "damaged");
        write_file(mod() / "notes.txt", "the player's");
    };
    arrange();
    std::vector<std::string> changes;
    {
        testing::ChangePoints counting;
        (void)check(true);
        changes = counting.changes();
    }
    // The job stops at the change that would put the second file in place.
    const std::string second =
        "rename " + (paths.app_home / "downloads/0.1.4/maps/transit.gsc").string();
    auto at = std::find(changes.begin(), changes.end(), second);
    ASSERT_NE(at, changes.end()) << ::testing::PrintToString(changes);
    arrange();
    DoctorReport report;
    {
        testing::ChangePoints stop(static_cast<int>(at - changes.begin()) + 1,
                                   testing::AtChange::stop);
        report = check(true);
        ASSERT_TRUE(stop.reached());
    }
    EXPECT_EQ(testing::read_file(mod() / "mod.ff"), "TAff grelmoor 0.1.4");
    EXPECT_FALSE(fs::exists(mod() / "maps/transit.gsc"));
    ASSERT_EQ(report.fixed.size(), 1u) << ::testing::PrintToString(report.fixed);
    EXPECT_EQ(report.fixed[0],
              "The repair stopped partway, after it had put mod.ff right and moved "
              "maps/transit.gsc, mod.ff and notes.txt into Your files.");
    EXPECT_EQ(report.summary.substr(0, 15), "Fixed 1 thing. ") << report.summary;
}

bool SetupTree::expect_fix_acted_as_counted(const DoctorReport& checked, const DoctorReport& fixed,
                                            const std::map<std::string, std::string>& before) {
    std::vector<std::string> counted;
    for (const Finding& f : checked.findings) {
        if (f.state == "problem" &&
            (f.action == "fix" || f.action == "repair" || f.action == "deep_out"))
            counted.push_back(f.id);
    }
    // Acted: put right by this Fix (the settings may be put right by the repair).
    std::vector<std::string> acted;
    for (const Finding& f : fixed.findings) {
        const bool was = std::find(counted.begin(), counted.end(), f.id) != counted.end();
        if (f.state == "fixed" || (was && f.state == "ok")) acted.push_back(f.id);
    }
    std::string details;
    for (const Finding& f : fixed.findings) {
        if (f.id == "files" || f.id == "skinned_cache" || f.id == "version" || f.id == "installed")
            details += "\n" + f.id + ": " + f.detail;
    }
    EXPECT_EQ(counted, acted) << ::testing::PrintToString(outline(checked)) << " then "
                              << ::testing::PrintToString(outline(fixed)) << details;
    // A repair, update or install counted as done leaves what Play reads right: the record
    // lists the files as they are.
    if (std::any_of(acted.begin(), acted.end(), [](const std::string& id) {
            return id == "files" || id == "version" || id == "installed";
        })) {
        const std::optional<FilesCheck> seen = check_seen(paths.app_home, "kirv", mod(), "0.1.4");
        EXPECT_TRUE(seen && !seen->unfinished && seen->missing.empty() && seen->changed.empty())
            << "after the repair Play would ask for another one" << details;
    }
    if (acted.empty()) {
        EXPECT_TRUE(fixed.fixed.empty());
        const auto after = snapshot(root());
        for (const auto& [path, content] : before) {
            if (path.find(".vantrel") != std::string::npos) continue;
            auto now = after.find(path);
            EXPECT_TRUE(now != after.end() && now->second == content) << path;
        }
    }
    return !acted.empty();
}

// As a plain user, with a folder Fix writes in root-owned or unreadable at each depth (the
// Plutonium folder's, and the app's own: the install record's folder, Your files with the
// mod's folder in it where the repair keeps the player's changed file, the download folder):
// Fix is counted exactly when pressing it then acts, a repair it acts on leaves the mod
// playable, and a Fix it can't act on changes nothing and says why.
TEST_F(SetupTree, FixIsCountedExactlyWhenItCanAct) {
    published["0.1.4"] = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    const fs::path yours = paths.app_home / "Your files";
    const std::vector<fs::path> folders = {t6(),
                                           t6() / "players",
                                           t6() / "players/mods",
                                           t6() / "players/mods" / kSlot,
                                           t6() / "mods",
                                           mod(),
                                           mod() / "maps",
                                           paths.app_home / "installed",
                                           yours,
                                           yours / "Grelmoor",
                                           paths.app_home / "downloads"};
    struct Row {
        fs::path path;
        mode_t mode;  // given to another user with this mode
        const char* word;
        bool marked = false;  // instead, the file is marked immutable
    };
    std::vector<Row> rows;
    for (const fs::path& folder : folders) {
        rows.push_back({folder, 0755, "root-owned"});
        rows.push_back({folder, 0311, "unreadable"});
    }
    // A file the job can't move in a folder it may write in: the damaged file, which the repair
    // moves into Your files, marked so that it can't be renamed.
    rows.push_back({mod() / "maps/transit.gsc", 0, "marked immutable", true});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string() + " " + row.word);
        expect_counted_as_fix_acts(
            FixJob::repair,
            [&]() -> std::optional<std::function<void()>> {
                if (row.marked) {
                    auto mark = std::make_shared<testing::ImmutableFile>(row.path);
                    if (!mark->held()) return std::nullopt;
                    return [mark] { mark->release(); };
                }
                fs::create_directories(row.path);
                if (!testing::give_to_nobody(row.path, row.mode)) return std::nullopt;
                return [path = row.path] { (void)testing::give_to_nobody(path, 0755); };
            },
            row.marked ? "is marked so that it can't be changed" : "this user isn't allowed to");
        if (HasFatalFailure() || IsSkipped()) return;
    }
}

// The same for each place Fix's install, update and repair write, with a mark on it (on the
// folder, and on the file the job replaces, deletes or moves there), a full drive mounted there,
// or an entry of the other kind where it goes (a file where a folder goes, a folder where the
// record goes): the check counts the job as Fix's exactly when Fix then does it, and a job it
// doesn't count is told with the answer Fix then gets.
TEST_F(SetupTree, FixIsCountedExactlyWhenItCanActWhateverIsInTheWay) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    struct Place {
        const char* name;
        fs::path path;
        // The file the job replaces, deletes or moves there, below the place; empty for none.
        std::function<std::string(FixJob)> file;
        bool is_file = false;  // the place is the record itself
    };
    const fs::path yours = paths.app_home / "Your files";
    const fs::path downloads = paths.app_home / "downloads";
    auto none = [](FixJob) { return std::string(); };
    const std::vector<Place> places = {
        {"the mods folder", t6() / "mods", none},
        {"the mod's folder", mod(),
         [](FixJob job) { return job == FixJob::update ? "mod.ff" : ""; }},
        {"a folder of the mod's", mod() / "maps",
         [](FixJob job) {
             return job == FixJob::install  ? "mine.txt"
                    : job == FixJob::repair ? "transit.gsc"
                                            : "";
         }},
        {"Your files", yours, none},
        {"the mod's folder in Your files", yours / "Grelmoor", none},
        // The download already there that the job renames into place.
        {"the downloads folder", downloads,
         [](FixJob job) {
             return job == FixJob::repair ? "0.1.4/maps/transit.gsc" : "0.1.4/mod.ff";
         }},
        {"the records' folder", paths.app_home / "installed", none},
        {"the record", paths.app_home / "installed/kirv.json", none, true},
    };
    for (const char* version : {"0.1.3", "0.1.4"})
        published[version] = site.publish(version, release_files(version));
    site.link_to("0.1.4");
    int tried = 0;
    for (FixJob job : {FixJob::repair, FixJob::update, FixJob::install}) {
        for (const Place& place : places) {
            for (testing::ObstacleKind kind :
                 {testing::ObstacleKind::marked, testing::ObstacleKind::added_only,
                  testing::ObstacleKind::full_drive, testing::ObstacleKind::in_place}) {
                for (bool on_file : {false, true}) {
                    const bool marks = kind == testing::ObstacleKind::marked ||
                                       kind == testing::ObstacleKind::added_only;
                    if (on_file && (!marks || place.file(job).empty())) continue;
                    if (place.is_file && kind == testing::ObstacleKind::full_drive) continue;
                    // An install has no record yet to mark.
                    if (place.is_file && marks && job == FixJob::install) continue;
                    SCOPED_TRACE(std::string(fix_job_name(job)) + ", " + place.name +
                                 (on_file ? "'s file " : " ") +
                                 testing::obstacle_name(kind, place.is_file));
                    ++tried;
                    expect_counted_as_fix_acts(job, [&]() -> std::optional<std::function<void()>> {
                        const fs::path at = on_file ? place.path / place.file(job) : place.path;
                        if (on_file && place.path == downloads)
                            write_file(
                                at, release_of("0.1.4")[at.filename() == "mod.ff" ? 1 : 2].second);
                        if (!place.is_file) fs::create_directories(place.path);
                        auto obstacle =
                            std::make_shared<testing::Obstacle>(kind, at, on_file || place.is_file);
                        if (!obstacle->held()) return std::nullopt;
                        return [obstacle] { obstacle->release(); };
                    });
                    if (HasFatalFailure() || IsSkipped()) return;
                }
            }
        }
    }
    // Three jobs at eight places with four obstacles, and the files the jobs change at three
    // places with two marks; the record full of its folder's drive, or marked before an install
    // made it, is not tried.
    EXPECT_EQ(tried, 3 * 8 * 4 + (1 + 2 + 3) * 2 - 3 - 2);
}

// Your files, or the mods folder, on a drive of its own: a repair, an update and an install that
// move files onto it from another drive (the player's own files, of more than one size, into Your
// files; the downloaded release files into the mod's folder) are counted as Fix's exactly where
// Fix then does them. A page short of the least room at which the setup check counts the job,
// Fix changes nothing; at that room Fix does it.
TEST_F(SetupTree, AFixThatMovesFilesToAnotherDriveIsCountedExactlyWhereItFits) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    constexpr std::uint64_t kPage = 4096;
    for (const char* version : {"0.1.3", "0.1.4"})
        published[version] = site.publish(version, release_files(version));
    site.link_to("0.1.4");
    const std::string big(static_cast<std::size_t>(2u << 20) + 1, 'b');
    // The player's own versions of release files, which the job keeps in Your files.
    const std::map<FixJob, std::map<std::string, std::string>> kept = {
        {FixJob::repair, {{"maps/transit.gsc", "damaged"}, {"mod.ff", big}}},
        {FixJob::update, {{"maps/transit.gsc", std::string(100'000, 't')}}},
        {FixJob::install, {{"mod.ff", std::string(5000, 'f')}, {"mod.json", "{}"}}},
    };
    for (const bool yours : {true, false}) {
        const fs::path drive_at = yours ? paths.app_home / "Your files" : t6() / "mods";
        for (FixJob job : {FixJob::repair, FixJob::update, FixJob::install}) {
            for (const std::uint64_t short_by : {kPage, std::uint64_t{0}}) {
                SCOPED_TRACE(std::string(fix_job_name(job)) + (yours ? ", Your files" : ", mods") +
                             (short_by ? ", a page short" : ""));
                const char* id = job == FixJob::repair   ? "files"
                                 : job == FixJob::update ? "version"
                                                         : "installed";
                std::optional<testing::SmallDrive> drive;
                bool acted = false;
                expect_counted_as_fix_acts(
                    job,
                    [&]() -> std::optional<std::function<void()>> {
                        std::uint64_t bytes = 0;
                        for (const auto& [rel, content] : kept.at(job)) {
                            write_file(mod() / rel, content);
                            bytes += content.size();
                        }
                        // What stands there goes onto the drive mounted in its place.
                        const fs::path aside = drive_at.parent_path() / "aside";
                        if (fs::exists(drive_at)) fs::rename(drive_at, aside);
                        drive.emplace(drive_at, 512ull << 20);
                        if (!drive->mounted()) return std::nullopt;
                        if (fs::exists(aside)) {
                            fs::copy(aside, drive_at, fs::copy_options::recursive);
                            fs::remove_all(aside);
                        }
                        // Into Your files a copy keeps its margin to spare; the mods folder's
                        // drive keeps the install's.
                        const std::uint64_t need = testing::least_free_room(
                            *drive, yours ? bytes + kRoomMargin : kSpaceMargin, [&] {
                                const DoctorReport looked = check(false);
                                const Finding* f = find(looked, id);
                                return f != nullptr && f->state == "problem" &&
                                       (f->action == "fix" || f->action == "repair");
                            });
                        if (!drive->resize(drive->used() + need - short_by)) return std::nullopt;
                        return [&] { drive.reset(); };
                    },
                    std::nullopt, &acted);
                if (HasFatalFailure() || IsSkipped()) return;
                EXPECT_EQ(acted, short_by == 0);
            }
        }
    }
}

// Your files on a drive of its own: moving an unzipped download there (its release files and a
// big file of the player's beside them) is counted as Fix's exactly where Fix then moves it. A
// page short of the least room at which the check counts it, Fix changes nothing; at that room
// it moves the download whole.
TEST_F(SetupTree, MovingAnUnzippedDownloadIsCountedExactlyWhereItFits) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    constexpr std::uint64_t kPage = 4096;
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    const fs::path download = t6() / "mods/kirvzip";
    const std::string big(static_cast<std::size_t>(2u << 20) + 1, 'z');
    for (const std::uint64_t short_by : {kPage, std::uint64_t{0}}) {
        SCOPED_TRACE(short_by ? "a page short" : "at the room");
        ASSERT_TRUE(installed_afresh("0.1.4", record));
        testing::write_release(download / "files/mods" / kSlot, release_of("0.1.4"));
        write_file(download / "readme-big.bin", big);
        std::uint64_t bytes = big.size();
        for (const auto& [rel, content] : release_of("0.1.4")) bytes += content.size();
        testing::SmallDrive drive(paths.app_home / "Your files", 256ull << 20);
        ASSERT_TRUE(drive.mounted()) << drive.failure();
        auto counted = [&](const DoctorReport& report) {
            const Finding* f = find(report, "wrong_place");
            return f != nullptr && f->state == "problem" && f->action == "fix";
        };
        const std::uint64_t need = testing::least_free_room(drive, bytes + kRoomMargin,
                                                            [&] { return counted(check(false)); });
        ASSERT_TRUE(drive.resize(drive.used() + need - short_by));
        const auto before = snapshot(root());
        DoctorReport checked = check(false);
        DoctorReport fixed = check(true);
        expect_fix_acted_as_counted(checked, fixed, before);
        EXPECT_EQ(counted(checked), short_by == 0);
        if (short_by != 0) {
            EXPECT_EQ(snapshot(root()), before);
        } else {
            EXPECT_FALSE(fs::exists(download));
            std::vector<std::string> kept;
            for (const auto& [rel, content] : testing::files_below(paths.app_home / "Your files"))
                if (content == big) kept.push_back(fs::path(rel).filename().string());
            EXPECT_EQ(kept, std::vector<std::string>{"readme-big.bin"});
        }
    }
}

// As a plain user, with an obstacle at each place the game settings' write goes (the players
// folder, its mods folder, the mod's profile folder there, the normal profile and the mod's): the
// place marked immutable or append-only, the drive that holds the Plutonium folder full, or a file
// in a folder's place (a folder in a file's). The check counts the settings as Fix's exactly when
// pressing Fix then sets them, and where it can't, both say why and Fix changes nothing. Without
// an obstacle Fix is counted and acts.
TEST_F(SetupTree, FixIsCountedExactlyWhenTheSettingsCanBeSaved) {
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    const fs::path players = t6() / "players";
    const fs::path slot = players / "mods" / kSlot;
    const fs::path normal = players / "plutonium_zm.cfg";
    const fs::path mine = slot / "plutonium_zm.cfg";
    enum class Obstacle { none, immutable, append_only, full_drive, in_place };
    const std::pair<Obstacle, const char*> obstacles[] = {
        {Obstacle::none, "nothing in the way"},
        {Obstacle::immutable, "marked immutable"},
        {Obstacle::append_only, "marked append-only"},
        {Obstacle::full_drive, "on a full drive"},
        {Obstacle::in_place, "a file in a folder's place, or a folder in a file's"},
    };
    struct Place {
        fs::path path;
        bool folder;
        fs::path written_in;  // the folder the fix writes in, or the nearest there
        std::string saving;   // what the fix does there
        std::string blocks;   // the room it needs there
    };
    const std::string save = "Couldn't save the game's settings";
    const std::string make = "Couldn't make the settings folder";
    const Place places[] = {
        {players, true, players, save, "4 KB"},
        // The mod's profile folder is still to be made there.
        {players / "mods", true, slot, make, "8 KB"},
        {slot, true, slot, save, "4 KB"},
        {normal, false, players, save, "4 KB"},
        {mine, false, slot, save, "4 KB"},
    };
    std::optional<std::string> no_drive;  // why the full drive's rows didn't run
    for (const Place& place : places) {
        for (const auto& [obstacle, word] : obstacles) {
            SCOPED_TRACE(place.path.string() + " " + word);
            std::optional<testing::SmallDrive> drive;
            if (obstacle == Obstacle::full_drive) {
                if ((no_drive = testing::why_no_mounts())) continue;
                drive.emplace(root(), 8 * 1024 * 1024);
                ASSERT_TRUE(drive->mounted()) << drive->failure();
            }
            ASSERT_TRUE(installed_afresh("0.1.4", record));
            // The profile whose write goes to the place lacks the line.
            if (place.path == players || place.path == normal) {
                write_file(normal, "seta sensitivity 2\n");
            } else if (place.path == players / "mods") {
                fs::remove_all(slot);
            } else {
                write_file(mine, "seta cg_fov 90\n");
            }
            std::optional<std::string> why;
            std::optional<testing::ImmutableFile> mark;
            switch (obstacle) {
                case Obstacle::none:
                    break;
                case Obstacle::immutable:
                case Obstacle::append_only: {
                    const bool immutable = obstacle == Obstacle::immutable;
                    mark.emplace(place.path, immutable ? testing::FileMark::immutable
                                                       : testing::FileMark::append_only);
                    if (!mark->held()) GTEST_SKIP() << "can't mark an entry here";
                    const testing::ObstacleWords words =
                        testing::obstacle_words(immutable ? testing::ObstacleKind::marked
                                                          : testing::ObstacleKind::added_only,
                                                place.path);
                    why = place.saving + " (" + words.clause + "). " + words.fix;
                    break;
                }
                case Obstacle::full_drive:
                    ASSERT_TRUE(drive->fill());
                    why = save + " (the drive that holds " + place.written_in.string() +
                          " is full: this needs about " + place.blocks +
                          " free there and it has 0 bytes). Free some space on that drive, then "
                          "try again.";
                    break;
                case Obstacle::in_place:
                    fs::remove_all(place.path);
                    if (place.folder) {
                        write_file(place.path, "a file where the folder goes");
                        why = make + " (" + place.path.string() +
                              " is a file where the game keeps a folder of settings). Move or "
                              "rename that file, then try again.";
                    } else {
                        fs::create_directories(place.path);
                        // A folder is no normal profile; the mod's can't be read.
                        if (place.path == mine)
                            why = "Couldn't read the game's settings in " + mine.string() +
                                  " (Is a directory (os error 21)).";
                    }
                    break;
            }
            const auto before = snapshot(root());
            auto reports = check_then_fix_as_player();
            mark.reset();
            if (!reports) GTEST_SKIP() << "this thread can't give up root's rights";
            const auto& [checked, fixed] = *reports;
            expect_fix_acted_as_counted(checked, fixed, before);
            const Finding* counted = find(checked, "skinned_cache");
            const Finding* acted = find(fixed, "skinned_cache");
            ASSERT_TRUE(counted && acted);
            if (why) {
                EXPECT_EQ(counted->action, "none");
                EXPECT_EQ(counted->detail, *why);
                EXPECT_EQ(acted->state, "problem");
                EXPECT_EQ(acted->detail, *why);
            } else if (obstacle == Obstacle::in_place) {
                EXPECT_EQ(counted->state, "ok");  // no normal profile: nothing to set
            } else {
                EXPECT_EQ(counted->action, "fix");
                EXPECT_EQ(acted->state, "fixed");
            }
        }
    }
    if (no_drive) GTEST_SKIP() << "No small drives: " << *no_drive << ".";
}

// As a plain user, a launch line Play left in Plutonium's settings, with an obstacle at each
// place putting it back writes or deletes: the Plutonium folder and its config.json, or the
// folder and file a config.json link leads to, where the settings are written; the app's folder
// and the note there, which goes once the line is back. Each place is marked immutable or
// append-only, on a full drive, or holds an entry of the other kind (a file where the folder
// goes, a folder where the file goes), or a folder is left to another user. The check counts the
// put-back as Fix's exactly when pressing Fix then puts the line back; where it can't, the check
// says why and Fix, refused with that same answer, changes nothing.
TEST_F(SetupTree, FixIsCountedExactlyWhenTheLaunchLineCanBePutBack) {
    publish("0.1.4");
    const fs::path shared = tmp / "shared";  // where a config.json link leads
    const fs::path note = paths.app_home / "launch-args.json";
    const std::string write = "Couldn't write Plutonium's settings";
    const std::string remove = "Couldn't delete the launch note";
    struct Place {
        const char* name;
        fs::path path;
        bool file;
        bool linked;          // config.json is a link to the file in `shared`
        std::string context;  // how a refusal there begins
    };
    const Place places[] = {
        {"the Plutonium folder", root(), false, false, write},
        {"config.json", root() / "config.json", true, false, write},
        {"the folder the settings link leads to", shared, false, true, write},
        {"the file the settings link leads to", shared / "config.json", true, true, write},
        {"the app's folder", paths.app_home, false, false, remove},
        {"the launch note", note, true, false, remove},
    };
    using testing::ObstacleKind;
    const std::string left =
        "Plutonium would open Grelmoor every time you start BO2 Zombies. Fix puts it back.";
    // Each obstacle, then a folder left to another user (`kind` none), then nothing in the way.
    struct Way {
        std::optional<ObstacleKind> kind;
        bool other_user = false;
    };
    const Way ways[] = {{ObstacleKind::marked},     {ObstacleKind::added_only},
                        {ObstacleKind::full_drive}, {ObstacleKind::in_place},
                        {std::nullopt, true},       {std::nullopt}};
    std::optional<std::string> no_drive;  // why the full drive's rows didn't run
    int tried = 0;
    for (const Place& place : places) {
        for (const auto& [kind, other_user] : ways) {
            // A full drive holds a folder: its rows cover the files in it. A file in the
            // Plutonium folder's place is no Plutonium at all, and a file is no folder to leave
            // to another user.
            if ((kind == ObstacleKind::full_drive || other_user) && place.file) continue;
            if (kind == ObstacleKind::in_place && place.path == root()) continue;
            if (kind == ObstacleKind::full_drive && (no_drive = testing::why_no_mounts())) continue;
            ++tried;
            SCOPED_TRACE(std::string(place.name) + " " +
                         (kind         ? testing::obstacle_name(*kind, place.file)
                          : other_user ? "left to another user"
                                       : "nothing in the way"));
            fs::remove_all(root());
            fs::remove_all(paths.app_home);
            fs::remove_all(shared);
            testing::make_plutonium(root());
            const std::string settings = R"({"token":"tok","t6Path":"C:\\Games\\BO2"})";
            if (place.linked) {
                write_file(shared / "config.json", settings);
                fs::create_symlink(shared / "config.json", root() / "config.json");
            } else {
                write_file(root() / "config.json", settings);
            }
            install("0.1.4");
            ASSERT_TRUE(set_launch_line(paths).ok());
            const fs::path settings_at =
                place.linked ? shared / "config.json" : root() / "config.json";
            const std::string played = testing::read_file(settings_at);

            // What the obstacle makes Fix say, when it can't act; none when it acts, or when no
            // line stands to be put back.
            std::optional<std::string> message;
            std::string fix;
            bool stands = true;
            std::optional<testing::Obstacle> obstacle;
            if (kind) {
                obstacle.emplace(*kind, place.path, place.file);
                if (!obstacle->held()) GTEST_SKIP() << obstacle->failure();
                if (*kind == ObstacleKind::marked || *kind == ObstacleKind::added_only) {
                    const testing::ObstacleWords words = testing::obstacle_words(*kind, place.path);
                    message = place.context + " (" + words.clause + ").";
                    fix = words.fix;
                } else if (*kind == ObstacleKind::full_drive) {
                    // Deleting the note takes no room.
                    if (place.path != paths.app_home) {
                        message = place.context + " (the drive that holds " + place.path.string() +
                                  " is full: this needs about 4 KB free there and it has 0 bytes).";
                        fix = "Free some space on that drive, then try again.";
                    }
                } else {
                    // Settings that can't be read hold no line; a note that can't be read
                    // records none.
                    stands = false;
                }
            } else if (other_user) {
                ASSERT_TRUE(testing::give_to_nobody(place.path, 0755));
                message = place.context + " (this user isn't allowed to write in " +
                          place.path.string() + ").";
                fix = "Make that folder writable for your user, then try again.";
            }
            const auto before = snapshot(root());
            auto reports = check_then_fix_as_player();
            if (!reports) GTEST_SKIP() << "this thread can't give up root's rights";
            const auto& [checked, fixed] = *reports;
            expect_fix_acted_as_counted(checked, fixed, before);
            const Finding* counted = find(checked, "launch_line");
            const Finding* acted = find(fixed, "launch_line");
            if (!stands) {
                EXPECT_EQ(counted, nullptr);
                EXPECT_EQ(acted, nullptr);
            } else if (message) {
                ASSERT_TRUE(counted && acted);
                EXPECT_EQ(counted->action, "none");
                EXPECT_EQ(counted->detail,
                          left + " Fix can't change this now: " + *message + " " + fix);
                EXPECT_EQ(acted->state, "problem");
                EXPECT_EQ(acted->action, "none");
                auto said = fixed.exact.find("launch_line");
                ASSERT_NE(said, fixed.exact.end());
                EXPECT_EQ(said->second, *message);
                EXPECT_EQ(testing::read_file(settings_at), played);
                EXPECT_TRUE(launch_note_pending(paths));
            } else {
                ASSERT_TRUE(counted && acted);
                EXPECT_EQ(counted->action, "fix");
                EXPECT_EQ(acted->state, "fixed");
                EXPECT_FALSE(launch_note_pending(paths));
            }
            if (HasFatalFailure()) return;
        }
    }
    // Six places with four obstacles and nothing in the way, and a folder left to another user
    // at the three folders; no full drive at a file, nor a file in the Plutonium folder's place.
    if (no_drive) GTEST_SKIP() << "No small drives: " << *no_drive << ".";
    EXPECT_EQ(tried, 6 * 5 + 3 - 3 - 1);
}

// As a plain user, with something in the way at each place the move of an unzipped download into
// Your files writes or deletes (the folder the download stands in, in the mods folder or in
// storage/t6; the download itself; Your files, and the folder of the unzipped downloads' batches
// in it): the place marked immutable or append-only, a full drive mounted there, an entry of the
// other kind in its place, or the place left to another user. The check counts the move as Fix's
// exactly when Fix then makes it; where Fix can't, the check offers nothing and says why, Fix
// answers the same before any change, and nothing changes.
TEST_F(SetupTree, AnUnzippedDownloadIsCountedAsFixsExactlyWhenItCanMove) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    using testing::ObstacleKind;
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    const fs::path yours = paths.app_home / "Your files";
    const fs::path unzipped = yours / "Unzipped downloads";
    const fs::path in_mods = t6() / "mods/kirvzip";
    struct Place {
        const char* name;
        fs::path path;
        fs::path download;  // the unzipped download
    };
    const Place places[] = {
        {"the mods folder", t6() / "mods", in_mods},
        {"storage/t6", t6(), t6() / "kirvzip"},
        {"the download", in_mods, in_mods},
        {"Your files", yours, in_mods},
        {"the unzipped downloads' folder in Your files", unzipped, in_mods},
    };
    // Each obstacle, and (none) the place left to another user.
    const std::optional<ObstacleKind> ways[] = {ObstacleKind::marked, ObstacleKind::added_only,
                                                ObstacleKind::full_drive, ObstacleKind::in_place,
                                                std::nullopt};
    const std::vector<fs::path> not_looked_at = {
        paths.app_home / "log.txt", paths.app_home / "busy.lock", paths.app_home / "busy.json"};
    for (const Place& place : places) {
        for (const std::optional<ObstacleKind>& way : ways) {
            // The download's drive is its folder's, tried there: a drive mounted on the download
            // itself is no place the move writes.
            if (place.path == place.download && way == ObstacleKind::full_drive) continue;
            SCOPED_TRACE(std::string(place.name) + " " +
                         (way ? testing::obstacle_name(*way) : std::string("of another user")));
            fs::remove_all(root() / "storage");
            fs::remove_all(paths.app_home);
            fs::create_directories(t6());
            install("0.1.4");
            ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), record));
            testing::write_release(place.download / "files/mods" / kSlot, release_of("0.1.4"));
            fs::create_directories(place.path);
            const bool mine = place.path == yours || place.path == unzipped;
            std::optional<testing::Obstacle> obstacle;
            if (way) {
                obstacle.emplace(*way, place.path);
                ASSERT_TRUE(obstacle->held()) << obstacle->failure();
            } else {
                ASSERT_TRUE(testing::give_to_nobody(place.path, 0755));
            }
            // What stands in the way, in the app's words; none where Fix moves the download.
            std::optional<std::string> why;
            const std::string name = place.download.filename().string();
            auto moving = [&](const std::string& clause, const std::string& fix) {
                return "Couldn't move " + name + " out of the wrong place into Your files (" +
                       clause + "). Nothing of yours was deleted. " + fix;
            };
            auto making = [&](const std::string& clause, const std::string& fix) {
                return "Couldn't make the folder for your files (" + clause + "). " + fix;
            };
            if (!way) {
                const std::string clause =
                    "this user isn't allowed to write in " + place.path.string();
                const std::string fix = "Make that folder writable for your user, then try again.";
                why = mine ? making(clause, fix) : moving(clause, fix);
            } else if (*way == ObstacleKind::full_drive) {
                // The download copied onto the full drive of Your files: the room it needs there.
                if (mine) {
                    std::uint64_t bytes = 0;
                    for (const auto& [rel, content] : release_of("0.1.4")) bytes += content.size();
                    const std::uint64_t need =
                        bytes + kRoomMargin +
                        batch_room_beyond_bytes(
                            open_keep(paths.app_home, "Unzipped downloads", t6()),
                            {place.download});
                    why = moving(room_shortfall_clause("Your files", *free_space(place.path), need),
                                 "Free some space on that drive, then try again.");
                }
            } else if (*way != ObstacleKind::in_place || mine) {
                const testing::ObstacleWords words = testing::obstacle_words(*way, place.path);
                why = mine ? making(words.clause, words.fix) : moving(words.clause, words.fix);
            }
            const auto before = snapshot(root());
            const auto app_before = testing::entries_below(paths.app_home, not_looked_at);
            auto reports = check_then_fix_as_player();
            const auto app_after = testing::entries_below(paths.app_home, not_looked_at);
            if (obstacle) obstacle->release();
            if (!reports) GTEST_SKIP() << "this thread can't give up root's rights";
            const auto& [checked, fixed] = *reports;
            expect_fix_acted_as_counted(checked, fixed, before);
            const Finding* counted = find(checked, "wrong_place");
            const Finding* acted = find(fixed, "wrong_place");
            // A file where the download's folder goes leaves no download to move.
            if (way == ObstacleKind::in_place && !mine) {
                EXPECT_EQ(counted, nullptr);
                EXPECT_EQ(acted, nullptr);
                continue;
            }
            ASSERT_TRUE(counted && acted);
            const std::string text = "A whole unzipped download sits in storage\\t6\\" +
                                     std::string(place.download == in_mods ? "mods\\" : "") + name +
                                     ". The game can't use it there, and it takes space. Fix "
                                     "moves it into Your files (" +
                                     unzipped.string() + "), never deletes it.";
            if (why) {
                EXPECT_EQ(counted->action, "none");
                EXPECT_EQ(counted->detail, text + " Fix can't change this now: " + *why);
                EXPECT_EQ(acted->state, "problem");
                EXPECT_EQ(acted->detail, counted->detail);
                EXPECT_EQ(app_after, app_before);
                EXPECT_TRUE(fs::is_directory(place.download / "files/mods" / kSlot));
            } else {
                EXPECT_EQ(counted->action, "fix");
                EXPECT_EQ(counted->detail, text);
                EXPECT_EQ(acted->state, "fixed");
                EXPECT_FALSE(fs::exists(place.download));
            }
        }
    }
}

fs::path g_kill_in;
void killed_at_probe_in_folder(KillPoint point, const fs::path& path) {
    if (point == KillPoint::write_test_made && path.parent_path() == g_kill_in)
        ::kill(::getpid(), SIGKILL);
}

// Fix, and an install, killed at their settings step as they probe the players folder: the probe
// they left goes with the next such job, also when by then no profile needs writing (the player
// set the line in the game's console meanwhile).
TEST_F(SetupTree, AProbeLeftByAJobKilledAtItsSettingsGoesWithTheNextJob) {
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    const fs::path players = t6() / "players";
    const std::string set = "seta r_skinnedCacheScale \"10\"\n";
    struct Job {
        const char* name;
        std::function<void()> run;
    };
    const Job jobs[] = {
        {"Fix", [&] { (void)check(true); }},
        {"an install", [&] { (void)install_files(paths, std::nullopt, {}, {}); }},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        fs::remove_all(root() / "storage");
        fs::remove_all(paths.app_home);
        fs::create_directories(t6());
        install("0.1.4");
        ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), record));
        write_file(players / "plutonium_zm.cfg", "seta sensitivity 2\n");

        g_kill_in = players;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            set_kill_point_hook(killed_at_probe_in_folder);
            job.run();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended without probing the players folder";
        const std::string left = ".vantrel-write-test-" + std::to_string(pid);
        ASSERT_EQ(testing::entries_below(players, {players / "mods"}),
                  (std::map<std::string, std::string>{
                      {left, "file:"},
                      {"plutonium_zm.cfg", "file:seta sensitivity 2\n"},
                  }));

        write_file(players / "plutonium_zm.cfg", set);
        job.run();
        EXPECT_EQ(testing::entries_below(players),
                  (std::map<std::string, std::string>{
                      {"mods", "folder"},
                      {"mods/qm_transit_vorvin", "folder"},
                      {"mods/qm_transit_vorvin/plutonium_zm.cfg", "file:" + set},
                      {"plutonium_zm.cfg", "file:" + set},
                  }));
    }
}

// As a plain user, with an obstacle at each place moving the offline-only files out writes or
// deletes (the mods folder they leave, their folder, moved whole, a file in it, and the app's
// store they go into): the place marked immutable or append-only, a full drive mounted there, or
// a file where the store goes. The check counts the move as Fix's exactly when Fix then makes
// it; where it can't, the check says why, and Fix, changing nothing, gives that same answer.
TEST_F(SetupTree, FixIsCountedExactlyWhenTheOfflineFilesCanMoveOut) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    const fs::path offline = t6() / "mods/lanbuild";
    const fs::path store = paths.app_home / "moved-out";
    struct Place {
        fs::path path;
        bool file = false;
    };
    const Place places[] = {
        {t6() / "mods"},
        {offline},
        {offline / "zone/vantrel-deep.json", true},
        {store},
    };
    const std::string lead =
        "Online Play is off until they move out: storage/t6/mods/lanbuild. They belong out of "
        "your Plutonium folder; online they could get your Plutonium account banned.";
    const std::string cant = " Fix can't change this now: ";
    const std::string tried = " Fix tried to move them out: ";
    int refused = 0;
    for (const Place& place : places) {
        for (testing::ObstacleKind kind :
             {testing::ObstacleKind::marked, testing::ObstacleKind::added_only,
              testing::ObstacleKind::full_drive, testing::ObstacleKind::in_place}) {
            // A drive in a file's place, or a file in the place of what moves, is no obstacle.
            if (place.file && kind != testing::ObstacleKind::marked &&
                kind != testing::ObstacleKind::added_only)
                continue;
            // Without the folders the files stand in there is nothing to move.
            if (place.path != store && kind == testing::ObstacleKind::in_place) continue;
            // The drive that holds the folder that moves whole is the mods folder's.
            if (place.path == offline && kind == testing::ObstacleKind::full_drive) continue;
            SCOPED_TRACE(place.path.string() + " " + testing::obstacle_name(kind, place.file));
            ASSERT_TRUE(installed_afresh("0.1.4", record));
            write_file(offline / "zone/vantrel-deep.json", "");
            if (!place.file) fs::create_directories(place.path);
            const auto before = snapshot(root());
            std::optional<testing::Obstacle> obstacle;
            obstacle.emplace(kind, place.path, place.file);
            if (!obstacle->held()) GTEST_SKIP() << obstacle->failure();
            // The room the move of the folder from the Plutonium folder's drive asks for on a
            // store's drive of its own.
            const std::optional<std::uint64_t> need = batch_copy_room(store, {offline}, root());
            auto reports = check_then_fix_as_player();
            if (!reports) GTEST_SKIP() << "this thread can't give up root's rights";
            const auto& [checked, fixed] = *reports;
            // Looked at before the obstacle goes: a drive takes what it holds with it.
            expect_fix_acted_as_counted(checked, fixed, before);
            obstacle.reset();
            const Finding* counted = find(checked, "deep_in_online");
            const Finding* acted = find(fixed, "deep_in_online");
            ASSERT_TRUE(counted && acted);
            if (counted->action == "deep_out") {
                EXPECT_EQ(acted->state, "ok") << acted->detail;
                continue;
            }
            ++refused;
            EXPECT_EQ(counted->action, "none");
            const std::string why = kind == testing::ObstacleKind::full_drive
                                        ? room_shortfall_clause(store.string(), 0, need.value_or(0))
                                        : testing::obstacle_words(kind, place.path).clause;
            const std::string fix = kind == testing::ObstacleKind::full_drive
                                        ? "Free some space on that drive, then try again."
                                        : testing::obstacle_words(kind, place.path).fix;
            const std::string refusal =
                "Couldn't move the offline-only files out (" + why + "). Nothing was moved. " + fix;
            EXPECT_EQ(counted->detail, lead + cant + refusal);
            EXPECT_EQ(acted->detail, lead + tried + refusal);
        }
    }
    // The mods folder marked either way, the offline files' folder marked either way, and the
    // store marked either way, full or a file.
    EXPECT_EQ(refused, 8);
}

// The app's store of offline-only files on a drive of its own, Plutonium's on another: the setup
// check counts moving them out as Fix's exactly where Fix then moves them. One page short of the
// room the move's plan counts (each file's bytes and the margin a copy keeps, in whole blocks),
// the check says Fix can't, naming that room as the move names it, and Fix changes nothing; at
// that room the check counts it, and Fix moves every file whole.
TEST_F(SetupTree, MovingTheOfflineFilesOutIsCountedExactlyWhereItFits) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    constexpr std::uint64_t kPage = 4096;
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    const fs::path store = paths.app_home / "moved-out";
    const std::size_t big = (2u << 20) + 1;
    const std::vector<std::vector<std::pair<std::string, std::size_t>>> rows = {
        {{"plugins/vantrel-tool.dll", 100'000}},
        {{"plugins/vantrel-tool.dll", 5000},
         {"storage/t6/mods/lanbuild/zone/vantrel-deep.json", 1},
         {"storage/t6/mods/lanbuild/mod.ff", big}},
    };
    for (const auto& files : rows) {
        SCOPED_TRACE(std::to_string(files.size()) + " file(s)");
        ASSERT_TRUE(installed_afresh("0.1.4", record));
        std::uint64_t bytes = 0;
        for (const auto& [rel, size] : files) {
            write_file(root() / rel, std::string(size, 'o'));
            bytes += size;
        }
        testing::SmallDrive drive(store, 256ull << 20);
        ASSERT_TRUE(drive.mounted()) << drive.failure();
        write_file(store / "held.txt", "so that the drive is never of size 0");
        const std::uint64_t need = testing::least_free_room(drive, bytes + kRoomMargin, [&] {
            return !guard_findings(paths, false, true).move_out_refused;
        });
        const std::string lead =
            "Online Play is off until they move out: " +
            std::string(files.size() == 1 ? "plugins/vantrel-tool.dll"
                                          : "plugins/vantrel-tool.dll, storage/t6/mods/lanbuild") +
            ". They belong out of your Plutonium folder; online they could get your Plutonium "
            "account banned.";

        ASSERT_TRUE(drive.resize(drive.used() + need - kPage));
        // The room the move's plan names: its figure, to the byte, below that of the least room
        // in whole pages.
        std::vector<fs::path> units = {root() / "plugins/vantrel-tool.dll"};
        if (files.size() > 1) units.push_back(root() / "storage/t6/mods/lanbuild");
        const std::uint64_t named = batch_copy_room(store, units, root()).value_or(0);
        EXPECT_GT(named, need - kPage);
        EXPECT_LE(named, need);
        const std::vector<fs::path> not_looked_at = {tmp / "site", paths.app_home / "log.txt",
                                                     paths.app_home / "busy.lock",
                                                     paths.app_home / "busy.json"};
        const auto before = snapshot(tmp.path(), not_looked_at);
        DoctorReport checked = check(false);
        DoctorReport fixed = check(true);
        expect_fix_acted_as_counted(checked, fixed, snapshot(root()));  // and it changed nothing:
        EXPECT_EQ(checked.summary, "Found 1 problem: each says what to do.");
        const std::string refusal = "Couldn't move the offline-only files out (" +
                                    room_shortfall_clause(store.native(), need - kPage, named) +
                                    "). Nothing was moved. Free some space on that drive, then "
                                    "try again.";
        const Finding* counted = find(checked, "deep_in_online");
        const Finding* acted = find(fixed, "deep_in_online");
        ASSERT_TRUE(counted && acted);
        EXPECT_EQ(counted->action, "none");
        EXPECT_EQ(counted->detail, lead + " Fix can't change this now: " + refusal);
        EXPECT_EQ(acted->detail, lead + " Fix tried to move them out: " + refusal);
        EXPECT_TRUE(fixed.fixed.empty());
        EXPECT_EQ(snapshot(tmp.path(), not_looked_at), before);

        ASSERT_TRUE(drive.resize(drive.used() + need));
        checked = check(false);
        fixed = check(true);
        expect_fix_acted_as_counted(checked, fixed, {});
        EXPECT_EQ(checked.summary, "Found 1 problem; Fix takes care of it.");
        EXPECT_EQ(find(checked, "deep_in_online")->action, "deep_out");
        EXPECT_EQ(find(fixed, "deep_in_online")->state, "ok");
        for (const auto& [rel, size] : files) EXPECT_FALSE(fs::exists(root() / rel)) << rel;
        const std::vector<std::string> batches = *list_folder_sorted(store);
        ASSERT_EQ(batches.size(), 2u);  // the batch, and the file that keeps the drive in use
        for (const auto& [rel, size] : files)
            EXPECT_EQ(testing::read_file(store / batches[0] / rel), std::string(size, 'o'));
    }
}

// A job stopped just before its record took its name leaves the record's working file, and one
// stopped at its write probe of the records' folder leaves the probe: the next Fix clears both,
// even where every file is right and nothing else is to do. A working file that a job still
// holds (another copy of the app writing the record now) stays until that job lets it go.
TEST_F(SetupTree, FixClearsWhatAStoppedJobLeftOfTheRecord) {
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    install("0.1.4");
    ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), record));
    const fs::path records = paths.app_home / "installed";
    const std::string written = testing::read_file(records / "kirv.json");
    write_file(records / "kirv.json.part", written.substr(0, 10));
    write_file(records / ".vantrel-write-test-1", "");
    auto held = open_regular_file(records / "kirv.json.part", O_RDONLY);
    ASSERT_TRUE(held);
    ASSERT_TRUE(hold_working_file(held->get()));

    DoctorReport fixed = check(true);
    const Finding* files = find(fixed, "files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->state, "ok");
    EXPECT_TRUE(fixed.fixed.empty());
    EXPECT_EQ(testing::entries_below(records),
              (std::map<std::string, std::string>{
                  {"kirv.json", "file:" + written},
                  {"kirv.json.part", "file:" + written.substr(0, 10)},
              }));

    (void)held->close_now();  // that job is gone: its working file is a leftover now
    fixed = check(true);
    EXPECT_TRUE(fixed.fixed.empty());
    EXPECT_EQ(testing::entries_below(records),
              (std::map<std::string, std::string>{{"kirv.json", "file:" + written}}));
}

// A Remove killed while it put a folder of the player's back from Your files on another drive
// (its first file half copied) leaves that folder in the mod's folder holding only the copy's
// working file. The check finds every file right and changes nothing; the next Fix, with nothing
// else to do, clears the working file, unless a job still writes it.
TEST_F(SetupTree, FixClearsWhatAStoppedUndoLeftInTheModsFolder) {
    const Record record = site.publish("0.1.4", release_files("0.1.4"));
    site.link_to("0.1.4");
    install("0.1.4");
    ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), record));
    const fs::path leftover = mod() / "mine/.save.cfg.vantrel-part";
    write_file(leftover, "a sa");
    const std::map<std::string, std::string> left = {{".save.cfg.vantrel-part", "file:a sa"}};

    DoctorReport report = check(false);
    EXPECT_EQ(find(report, "files")->state, "ok");
    EXPECT_EQ(testing::entries_below(mod() / "mine"), left);

    // Another job still writes it.
    auto held = open_regular_file(leftover, O_RDONLY);
    ASSERT_TRUE(held);
    ASSERT_TRUE(hold_working_file(held->get()));
    report = check(true);
    EXPECT_EQ(testing::entries_below(mod() / "mine"), left);

    (void)held->close_now();
    report = check(true);
    EXPECT_EQ(find(report, "files")->state, "ok");
    EXPECT_TRUE(report.fixed.empty());
    EXPECT_EQ(testing::entries_below(mod() / "mine"), (std::map<std::string, std::string>{}));
}

TEST_F(SetupTree, AnotherCopyHoldingTheBusyLockGetsTheBusyReport) {
    publish("0.1.4");
    install("0.1.4");
    testing::write_release(t6() / "mods/kirvzip/files/mods" / kSlot, release_of("0.1.4"));
    fs::create_directories(paths.app_home);
    const auto before = snapshot(root());
    testing::Child holder({"flock", (paths.app_home / "busy.lock").string(), "sleep", "60"},
                          testing::current_environment(), tmp / "holder");
    for (int i = 0; i < 200 && !busy_lock_held_elsewhere(paths.app_home); ++i)
        std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(busy_lock_held_elsewhere(paths.app_home));

    Json report = invoke_doctor(server, root(), paths.app_home, tmp / "tool", true);
    EXPECT_FALSE(report["checked"].get<bool>());
    EXPECT_EQ(report["busy"]["code"], "busy");
    EXPECT_EQ(report["summary"],
              "Couldn't check right now: another copy of the app is working on your mods.");
    EXPECT_EQ(report["findings"], Json::array());
    EXPECT_EQ(report["mod_id"], "kirv");
    EXPECT_EQ(report["your_files_folder"], (paths.app_home / "Your files").string());
    EXPECT_EQ(snapshot(root()), before);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vantrel
