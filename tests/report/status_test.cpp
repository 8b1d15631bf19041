// The status of the built-in mod on temporary Plutonium trees: in this process, and through
// vantrel-invoke as the page calls it, with the maker's site and download server on loopback.
#include "report/status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/fingerprint.h"
#include "core/http.h"
#include "core/result_json.h"
#include "game/bo2_folder.h"
#include "mods/install_record.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_files.h"
#include "support/release_site.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

using testing::CommandEnv;
using testing::ReleaseContent;
using testing::TestServer;
using testing::write_file;

// The mod's folder name under storage/t6/mods. It is passed to every record as the slot, and it
// reappears in the link refusal text, which spells it out as mods\qm_transit_vorvin.
constexpr const char* kSlot = "qm_transit_vorvin";

// The manifest text of a release. Its length counts toward latest_size: for "1.3.0" it is 37
// bytes.
std::string mod_json(const std::string& version) {
    return R"({"name":"Grelmoor","version":")" + version + R"("})";
}

// Three files per release. "fastfile " + version and "main()" (6 bytes) are the other two terms of
// the size sum in the online test: 37 + 14 + 6 = 57 for 1.3.0.
ReleaseContent release_of(const std::string& version) {
    return {{"mod.json", mod_json(version)},
            {"mod.ff", "fastfile " + version},
            {"scripts/zm/main.gsc", "main()"}};
}

// The release record as the maker's download server serves it, with its notes.
std::string record_doc(Record record) {
    // Every served record points its zip at ReleaseSite's URL for that version, with a fixed size
    // and hash. No test here fetches the zip itself, as the request lists show.
    record.zip = ZipInfo{testing::ReleaseSite::zip_url(record.version), 100, sha256_hex("zip")};
    Json doc = Json::parse(testing::record_text(record));
    // Only summary and fixed are given. The status is expected to fill the other changelog lists
    // as empty arrays (see the online test's latest_changelog).
    doc["changelog"] = Json{{"summary", "Faster buses."}, {"fixed", Json::array({"A crash."})}};
    return doc.dump();
}

// The server path that answers for one version's record. request_targets results are compared
// against it to tell which versions were asked for.
std::string record_path(const std::string& version) {
    return "/t6/kirv-" + version + "/release.json";
}

// The environment of one test: a Plutonium folder with the launcher, the app's folder, the
// maker's site and download server on loopback TLS. No game folder can be found.
class Status : public ::testing::Test {
  protected:
    // setenv is process-wide, so the game-folder search path set by one test is cleared here.
    // Otherwise it would leak into the next test.
    void SetUp() override {
        ::unsetenv("VANTREL_BO2_SEARCH");
        // Each test starts with the launcher present in the Plutonium folder. The bare-tree test
        // removes it again.
        testing::make_plutonium(env.plutonium_root());
        // The newest version is read from where the download link redirects. Pointing it at
        // kirv-1.4.0.zip later makes latest 1.4.0 even though no record for 1.4.0 is served.
        server.redirect("/kirv/download", "/kirv/kirv-1.3.0.zip");
        // Only the newest release's record is served by default. Tests with an older install serve
        // that version's record themselves.
        serve_release("1.3.0");
        // In-process HTTP goes to the loopback server from here on. TearDown clears it so no later
        // test reaches a server that no longer exists.
        set_http_test_transport(server.transport());
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    // The mod's folder inside the temporary Plutonium tree.
    fs::path mod() const { return env.plutonium_root() / "storage/t6/mods" / kSlot; }

    // Registering a second version adds a record; it does not replace the 1.3.0 one. The download
    // link still leads to 1.3.0.
    void serve_release(const std::string& version) {
        server.serve(record_path(version), record_doc(testing::make_record(
                                               "Grelmoor", version, kSlot, release_of(version))));
    }

    // The release's files in the mod's folder and a complete install record of them.
    Record install(const std::string& version) {
        testing::write_release(mod(), release_of(version));
        Record record = testing::make_record("Grelmoor", version, kSlot, release_of(version));
        // Records the placed files under the app's home for mod id "kirv". The status later judges
        // the mod's files by this record when no newer information is at hand.
        EXPECT_TRUE(record_placed_files(env.app_home(), "kirv", mod(), record).ok());
        return record;
    }

    // Runs the status in this process, with the same HTTP transport and the environment from env.
    ModStatus status(bool online) { return build_status(app_paths(), online); }

    // Targets in the order the server received them. The list grows across status calls within one
    // test; it is never reset.
    std::vector<std::string> request_targets() const {
        std::vector<std::string> targets;
        for (const auto& r : server.requests()) targets.push_back(r.target);
        return targets;
    }

    CommandEnv env;
    // One HTTPS server answers for both the site host and the download host.
    TestServer server{TestServer::Scheme::https, {config::site_host, config::download_host}};
};

// ---- Through vantrel-invoke ----

std::string invoke_status(const CommandEnv& env, const TestServer& server, bool online) {
    // The tool trusts the test server's CA through --cacert. Each --connect-to pair sends a
    // configured host to the loopback server.
    std::vector<std::string> argv = {std::string(VANTREL_BINARY_DIR) + "/vantrel-invoke",
                                     "--cacert", server.ca_file()};
    for (const std::string& c : server.connect_to()) {
        argv.push_back("--connect-to");
        argv.push_back(c);
    }
    argv.push_back("status");
    // The offline call also passes modId as null, and the bare-tree test expects the built-in mod
    // ("kirv") to be reported either way.
    argv.push_back(online ? R"({"online":true})" : R"({"online":false,"modId":null})");
    testing::Child tool(argv, testing::current_environment(), env.root() / "out");
    // A nonzero exit, or a run longer than 60 seconds, fails with the tool's stderr attached.
    EXPECT_EQ(tool.wait_for(std::chrono::seconds(60)), 0) << tool.stderr_text();
    std::string out = tool.stdout_text();
    // Drops one trailing newline so the returned text is the JSON answer alone.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST_F(Status, OfflineOnABareTreeWritesItsAlwaysWrittenKeys) {
    // An empty Plutonium folder: no launcher, no config, no mod. Every Plutonium flag below is
    // false.
    fs::remove_all(env.plutonium_root());
    fs::create_directories(env.plutonium_root());
    const Json answer = Json::parse(invoke_status(env, server, false));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const Json& s = answer["ok"];

    std::vector<std::string> keys;
    // The expected list is not alphabetical. This comparison therefore checks the order the keys
    // were written in, and holds only if Json keeps insertion order.
    for (const auto& [key, value] : s.items()) keys.push_back(key);
    const std::vector<std::string> always = {"plutonium",
                                             "installed",
                                             "unknown_copy",
                                             "latest",
                                             "latest_summary",
                                             "latest_changelog",
                                             "latest_size",
                                             "update_available",
                                             "offline",
                                             "game_running",
                                             "mod_folder",
                                             "releases_url",
                                             "mod_id",
                                             "mod_name",
                                             "os",
                                             "developer_copy",
                                             "lan_mode",
                                             "app_starts_plutonium",
                                             "install_waits_for_plutonium",
                                             "your_files_whole",
                                             "your_files_remove_whole",
                                             "your_files_folder",
                                             "your_files_kept",
                                             "set_aside",
                                             "actions",
                                             "state_line",
                                             "note"};
    // These are only the keys written for every status. Keys such as files_check or your_files are
    // absent on a bare tree.
    EXPECT_EQ(keys, always);

    const std::string mod_folder = (env.plutonium_root() / "storage/t6/mods" / kSlot).string();
    const std::string your_files = (env.app_home() / "Your files" / "Grelmoor").string();
    // The whole object is compared as text below, so key order and every value must match.
    Json want = Json::parse(R"({
      "plutonium": {"installed": false, "config_found": false, "signed_in": false,
                    "bo2_folder_set": false, "bo2_folder_ok": false, "played_once": false},
      "installed": null, "unknown_copy": false, "latest": null, "latest_summary": null,
      "latest_changelog": null, "latest_size": null, "update_available": false,
      "offline": null, "game_running": false})");
    want["mod_folder"] = mod_folder;
    want["releases_url"] = "https://" + std::string(config::site_host) + "/kirv/releases";
    want["mod_id"] = "kirv";
    want["mod_name"] = "Grelmoor";
    want["os"] = "linux";
    want["developer_copy"] = false;
    want["lan_mode"] = false;
    want["app_starts_plutonium"] = false;
    want["install_waits_for_plutonium"] = false;
    want["your_files_whole"] = true;
    want["your_files_remove_whole"] = true;
    want["your_files_folder"] = your_files;
    want["your_files_kept"] = false;
    want["set_aside"] = 0;
    // Install is listed but disabled, with a reason. Get Plutonium is the one primary action while
    // Plutonium is absent.
    want["actions"] = Json::parse(R"([
      {"id": "install", "label": "Install", "can": false,
       "why": "Plutonium isn't in the folder this app was told to use, so there's nothing to install into yet.",
       "primary": false, "doing": "Getting it ready", "stoppable": true},
      {"id": "get_plutonium", "label": "Get Plutonium", "can": true, "primary": true},
      {"id": "recheck", "label": "Check again", "can": true, "primary": false}])");
    want["state_line"] = "Plutonium isn't on this PC yet.";
    want["note"] = "Install downloads Grelmoor (the mod) and opens " +
                   std::string(config::plutonium_site_host) +
                   ": set up Plutonium as its Linux guide says (Lutris, Steam or Bottles) and "
                   "sign in; Grelmoor moves in by itself.";
    EXPECT_EQ(s.dump(2), want.dump(2));
    // Offline means no request reaches the server, not even the download link.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(env.log_texts().empty());
    // The tool leaves no busy.lock in the app's home after answering status.
    EXPECT_FALSE(fs::exists(env.app_home() / "busy.lock"));
}

// Three requests: the download link, the newest record (1.3.0), and the installed version's record
// (1.2.0).
TEST_F(Status, OnlineWithAnOlderVersionAsksThreeTimes) {
    install("1.2.0");
    serve_release("1.2.0");
    // A file no record lists, so it counts as the player's.
    write_file(mod() / "notes.txt", "mine");
    const Json answer = Json::parse(invoke_status(env, server, true));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const Json& s = answer["ok"];
    EXPECT_EQ(s["installed"], "1.2.0");
    EXPECT_EQ(s["latest"], "1.3.0");
    EXPECT_EQ(s["latest_summary"], "Faster buses.");
    EXPECT_EQ(
        s["latest_changelog"].dump(),
        R"({"summary":"Faster buses.","added":[],"changed":[],"fixed":["A crash."],"known_issues":[]})");
    // 37 bytes of manifest + 14 of "fastfile 1.3.0" + 6 of "main()" = 57, the sum of the newest
    // release's file sizes.
    const std::uint64_t size = mod_json("1.3.0").size() + std::string("fastfile 1.3.0").size() + 6;
    EXPECT_EQ(s["latest_size"], size);
    EXPECT_EQ(s["update_available"], true);
    EXPECT_EQ(s["files_check"]["by"], "seen");
    EXPECT_EQ(s["files_check"]["missing"], Json::array());
    EXPECT_FALSE(s.contains("files_wrong"));
    // Every file of 1.2.0 is the app's own and unchanged, so only the player's note would move.
    EXPECT_EQ(s["your_files"], Json::array({"notes.txt"}));
    EXPECT_EQ(s["your_files_remove"], Json::array({"notes.txt"}));
    EXPECT_EQ(s["state_line"], "Version 1.2.0 is installed; 1.3.0 is out.");
    // The link is asked first, then the newest record, then the installed version's record.
    EXPECT_EQ(request_targets(), (std::vector<std::string>{"/kirv/download", record_path("1.3.0"),
                                                           record_path("1.2.0")}));
    EXPECT_TRUE(env.log_texts().empty());
}

// ---- In this process ----

TEST_F(Status, RequestsMadeByWhatIsInstalled) {
    // Nothing installed: the link and the newest record.
    ModStatus s = status(true);
    // Link and newest record only: with nothing installed, there is no installed version's record
    // to ask for.
    EXPECT_EQ(request_targets().size(), 2u);
    EXPECT_FALSE(s.update_available);

    // The newest version installed: its record is the newest one, not asked twice.
    install("1.3.0");
    s = status(true);
    // Two more requests, link and newest record. The installed version is the newest, so its
    // record is not fetched a second time.
    EXPECT_EQ(request_targets().size(), 4u);
    EXPECT_EQ(s.installed, "1.3.0");
    EXPECT_FALSE(s.update_available);
    EXPECT_EQ(s.state_line, "Version 1.3.0, the newest.");

    // Offline: no request at all.
    s = status(false);
    // Still 4: the offline call added nothing to the server's list.
    EXPECT_EQ(request_targets().size(), 4u);
    EXPECT_FALSE(s.latest);
    // offline holds a reason text only when an online check failed. When not asked to go online,
    // it stays empty.
    EXPECT_FALSE(s.offline);
    ASSERT_TRUE(s.files_check);
    // Even offline, the files are checked against the install record.
    EXPECT_EQ(s.files_check->by, "seen");
}

TEST_F(Status, AFailedLinkOrRecord) {
    install("1.2.0");
    testing::TestReply down;
    down.status = 500;
    // A 500 from the download link makes the newest version unknowable; the answer is turned into
    // the offline message.
    server.reply("/kirv/download", down);
    ModStatus s = status(true);
    EXPECT_EQ(s.offline,
              "Vantrel's download link answered in a way this app doesn't understand. Get the "
              "newest app from Vantrel/kirv.");
    EXPECT_FALSE(s.latest);
    EXPECT_FALSE(s.update_available);
    // The installed version's record is still asked for, to tell its files from the player's.
    EXPECT_EQ(request_targets(),
              (std::vector<std::string>{"/kirv/download", record_path("1.2.0")}));
    EXPECT_EQ(s.state_line, "Version 1.2.0. Couldn't check for updates.");

    // Now the link works but leads to 1.4.0, whose record isn't served. The version is known, but
    // size, changelog and summary are not.
    server.redirect("/kirv/download", "/kirv/kirv-1.4.0.zip");
    s = status(true);
    EXPECT_EQ(s.latest, "1.4.0");
    EXPECT_TRUE(s.update_available);
    EXPECT_FALSE(s.offline);
    EXPECT_FALSE(s.latest_size);
    EXPECT_FALSE(s.latest_changelog);
    EXPECT_FALSE(s.latest_summary);
    // Missing optional fields are written as JSON null, not left out.
    auto json = to_json_value(s);
    ASSERT_TRUE(json);
    EXPECT_TRUE((*json)["latest_size"].is_null());
    EXPECT_TRUE((*json)["latest_changelog"].is_null());
    EXPECT_TRUE(env.log_texts().empty());
}

TEST_F(Status, AnOldCopyAndAKnownOne) {
    // A mod.ff with no manifest is reported as an unknown copy, with no installed version.
    write_file(mod() / "mod.ff", "old");
    ModStatus s = status(false);
    EXPECT_TRUE(s.unknown_copy);
    EXPECT_FALSE(s.installed);
    EXPECT_EQ(s.state_line, "An old copy is in your mods folder.");

    // With a manifest, its version becomes the installed one and the copy is no longer unknown.
    write_file(mod() / "mod.json", mod_json("1.0.0"));
    s = status(false);
    EXPECT_FALSE(s.unknown_copy);
    EXPECT_EQ(s.installed, "1.0.0");
    // Neither an install record nor a release record tells the mod's files from the player's.
    EXPECT_FALSE(s.your_files);
    EXPECT_FALSE(s.your_files_remove);
    EXPECT_TRUE(s.your_files_remove_whole);
}

TEST_F(Status, AReleaseWaitingInTheDownloadsFolder) {
    // A complete release staged under downloads/<version> counts as already downloaded.
    const fs::path staging = env.app_home() / "downloads" / "1.3.0";
    testing::write_release(staging, release_of("1.3.0"));
    ModStatus s = status(true);
    EXPECT_EQ(s.downloaded, "1.3.0");
    EXPECT_EQ(s.note,
              "Already downloaded and checked: Install puts it in your Plutonium mods folder in a "
              "few seconds.");

    // "fastfile 1.3." is one byte short of the release's mod.ff. The staged copy then fails its
    // check and is not offered, online or offline.
    write_file(staging / "mod.ff", "fastfile 1.3.");
    s = status(true);
    EXPECT_FALSE(s.downloaded);
    EXPECT_FALSE(status(false).downloaded);
}

TEST_F(Status, ADeveloperCopyIsLeftAlone) {
    install("1.2.0");
    write_file(mod() / "notes.txt", "mine");
    // With a file of this name present, the copy counts as a developer's. Files are neither
    // checked nor sorted into the player's.
    write_file(mod() / "scripts/zm/Zelk_Dev_Menu.gsc", "dev");
    ModStatus s = status(true);
    EXPECT_TRUE(s.developer_copy);
    EXPECT_FALSE(s.files_check);
    EXPECT_EQ(s.files_wrong, "");
    EXPECT_FALSE(s.your_files);
    EXPECT_TRUE(s.your_files_changed.empty());
    EXPECT_FALSE(s.your_files_remove);
    EXPECT_TRUE(s.your_files_whole);
    EXPECT_TRUE(s.your_files_remove_whole);
    // Link and newest record only: the installed version's files aren't looked at.
    EXPECT_EQ(request_targets().size(), 2u);
}

// The mod's folder as a link into another prefix's storage folder, with an older Grelmoor in it:
// the status carries the whole refusal, offers no update and nothing else that would be refused,
// and looks at no files through the link.
TEST_F(Status, AModFolderLinkTheAppLeavesAloneOffersNothingItWouldRefuse) {
    // A mod folder inside another prefix's Plutonium storage, holding Grelmoor 1.2.0 and a note.
    const fs::path theirs =
        env.root() / "other/drive_c/users/me/AppData/Local/Plutonium" / "storage/t6/mods" / kSlot;
    testing::write_release(theirs, release_of("1.2.0"));
    write_file(theirs / "notes.txt", "theirs");
    serve_release("1.2.0");
    fs::create_directories(mod().parent_path());
    // The mod's folder itself becomes a link into that storage folder.
    fs::create_directory_symlink(theirs, mod());
    // The message names the link's target by its canonical path, so the expectation resolves it
    // the same way.
    const std::string refusal =
        "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link to " +
        fs::canonical(theirs).string() +
        ", which leads into a Plutonium folder's storage folder, where the game keeps its own "
        "folders, so the app leaves it alone: nothing was moved or deleted. Delete that link (the "
        "folder it points to stays), then try again.";

    const ModStatus s = status(true);
    EXPECT_EQ(s.mod_folder_link, refusal);
    EXPECT_EQ(s.installed, "1.2.0");
    EXPECT_EQ(s.latest, "1.3.0");
    // 1.3.0 is newer than 1.2.0, yet no update is offered while the link stands.
    EXPECT_FALSE(s.update_available);
    EXPECT_FALSE(s.developer_copy);
    EXPECT_FALSE(s.files_check);
    EXPECT_FALSE(s.your_files);
    EXPECT_FALSE(s.your_files_remove);
    EXPECT_EQ(s.state_line, "Its folder is a link the app leaves alone.");
    EXPECT_FALSE(s.mod_folder_link_on_way);
    EXPECT_EQ(s.note, refusal);
    std::vector<std::string> actions;
    for (const ModAction& a : s.actions)
        actions.push_back(a.id + (a.can ? " can" : " off") + " " + a.why_code.value_or("-"));
    EXPECT_EQ(actions, (std::vector<std::string>{"play off -", "check off mod_folder_link",
                                                 "remove off mod_folder_link", "open_folder can -",
                                                 "recheck can -"}));
    // The JSON form carries the same full refusal text.
    EXPECT_EQ(mod_status_to_json(s).value().at("mod_folder_link"), refusal);
    // The newest release's record only: nothing of the installed version is looked at.
    EXPECT_EQ(request_targets(),
              (std::vector<std::string>{"/kirv/download", record_path("1.3.0")}));
}

// A link the app leaves alone on the way to the mod's folder, rather than the mod's folder
// itself: the state line names that link, as the refusal does.
TEST_F(Status, ALinkOnTheWayToTheModsFolderIsTheOneTheStateLineNames) {
    // Each case places one link below the Plutonium folder and names the state line expected for
    // it.
    struct Case {
        fs::path link;    // below the Plutonium folder
        fs::path target;  // below the Plutonium folder; where the link leads
        bool there;       // the target is a folder, else the link leads nowhere
        std::string state;
    };
    // The mods folder as a link to an existing folder, and t6 as a link to a folder that doesn't
    // exist.
    const Case cases[] = {
        {"storage/t6/mods", "bin", true,
         "The folder mods in Plutonium's storage\\t6 folder is a link the app leaves alone."},
        {"storage/t6", "gone", false,
         "The folder t6 in Plutonium's storage folder is a link the app leaves alone."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.string());
        const fs::path root = env.plutonium_root();
        // The loop reuses one Plutonium folder, so the previous case's storage tree and target are
        // cleared first.
        fs::remove_all(root / "storage");
        fs::remove_all(root / "gone");
        fs::create_directories((root / c.link).parent_path());
        if (c.there) fs::create_directories(root / c.target);
        // The link is made even when its target is absent. The second case relies on that, to
        // leave a link that leads nowhere.
        fs::create_directory_symlink(root / c.target, root / c.link);
        const ModStatus s = status(false);
        ASSERT_TRUE(s.mod_folder_link);
        EXPECT_EQ(s.state_line, c.state);
        EXPECT_EQ(s.note, *s.mod_folder_link);
    }
}

TEST_F(Status, AnUnfinishedInstallWithoutAVersion) {
    // Half a release in the mod's folder, then an install record marked unfinished for 1.3.0.
    testing::write_release(mod(), {{"mod.ff", "half"}});
    Record record = testing::make_record("Grelmoor", "1.3.0", kSlot, release_of("1.3.0"));
    ASSERT_TRUE(mark_install_unfinished(env.app_home(), "kirv", mod(), record).ok());
    ModStatus s = status(false);
    // An unfinished install reports no installed version, although the record names one.
    EXPECT_FALSE(s.installed);
    ASSERT_TRUE(s.files_check);
    EXPECT_TRUE(s.files_check->unfinished);
    EXPECT_EQ(s.files_wrong, "Putting Grelmoor's files in place didn't finish.");
    EXPECT_EQ(s.state_line, "Putting Grelmoor in place didn't finish.");
}

TEST_F(Status, WrongFilesByTheRecordAndBySize) {
    install("1.2.0");
    // "changed()" replaces the recorded "main()", so the install record finds the file changed.
    write_file(mod() / "scripts/zm/main.gsc", "changed()");
    ModStatus s = status(false);
    ASSERT_TRUE(s.files_check);
    EXPECT_EQ(s.files_check->changed, std::vector<std::string>{"scripts/zm/main.gsc"});
    EXPECT_EQ(s.files_wrong, "scripts/zm/main.gsc changed since the app put it there.");

    // Without an install record, the newest record of the same version judges by size.
    fs::remove(install_record_path(env.app_home(), "kirv"));
    server.redirect("/kirv/download", "/kirv/kirv-1.2.0.zip");
    serve_release("1.2.0");
    // mod.ff missing, and main.gsc at 9 bytes against the release's 6: one missing file and one
    // wrong size.
    fs::remove(mod() / "mod.ff");
    s = status(true);
    ASSERT_TRUE(s.files_check);
    EXPECT_EQ(s.files_check->missing, std::vector<std::string>{"mod.ff"});
    EXPECT_EQ(s.files_check->changed, std::vector<std::string>{"scripts/zm/main.gsc"});
    EXPECT_EQ(s.state_line,
              "mod.ff is missing from Grelmoor's folder, and scripts/zm/main.gsc is not the size "
              "the release has.");
}

TEST_F(Status, TheGameFolderIsLookedForOnlyWhilePlutoniumsIsWrong) {
    // A search folder holding a game folder with a zm_transit fastfile, offered through
    // VANTREL_BO2_SEARCH.
    const fs::path search = env.root() / "games";
    const fs::path game = search / "Call of Duty Black Ops II";
    write_file(game / "zone/all/zm_transit.ff", "ff");
    ::setenv("VANTREL_BO2_SEARCH", search.c_str(), 1);
    ModStatus s = status(false);
    // Plutonium's config names no game folder, so the searched one is reported as found, in Wine
    // path form.
    EXPECT_FALSE(s.plutonium.bo2_folder_ok);
    EXPECT_EQ(s.bo2_found, to_wine_path(game));

    // A config with a token and the same game path: signed in, the folder is right, and no search
    // result is reported.
    const Json config = {{"token", "t"}, {"t6Path", to_wine_path(game)}};
    write_file(env.plutonium_root() / "config.json", config.dump());
    s = status(false);
    EXPECT_TRUE(s.plutonium.signed_in);
    EXPECT_TRUE(s.plutonium.bo2_folder_ok);
    EXPECT_FALSE(s.bo2_found);
}

TEST_F(Status, TheRunningGameAndWhatWasKept) {
    install("1.2.0");
    // Something already kept under Your files/Grelmoor makes your_files_kept true.
    write_file(env.app_home() / "Your files" / "Grelmoor" / "old" / "notes.txt", "mine");
    auto game = testing::start_stand_in_game(env.root() / "game", env.plutonium_root());
    ModStatus s = status(false);
    EXPECT_TRUE(s.game_running);
    EXPECT_TRUE(s.your_files_kept);
    EXPECT_EQ(s.your_files_folder, (env.app_home() / "Your files" / "Grelmoor").string());
    EXPECT_EQ(s.note, "Close it to update, check or remove the mod. Have fun!");
    ASSERT_FALSE(s.actions.empty());
    // The action to open the kept files comes last in the list.
    EXPECT_EQ(s.actions.back().id, "open_your_files");
    game.reset();
    EXPECT_FALSE(status(false).game_running);
}

TEST_F(Status, ThePlayersFilesAgainstTheNewestRelease) {
    install("1.2.0");
    serve_release("1.2.0");
    // "mine()" is the same 6 bytes as the release's "main()", yet online it is still listed among
    // the player's changed files.
    write_file(mod() / "scripts/zm/main.gsc", "mine()");
    write_file(mod() / "extra.gsc", "mine too");
    ModStatus s = status(true);
    EXPECT_EQ(s.your_files, (std::vector<std::string>{"extra.gsc", "scripts/zm/main.gsc"}));
    EXPECT_EQ(s.your_files_changed, std::vector<std::string>{"scripts/zm/main.gsc"});
    EXPECT_TRUE(s.your_files_whole);
    EXPECT_EQ(s.your_files_remove, (std::vector<std::string>{"extra.gsc", "scripts/zm/main.gsc"}));
    EXPECT_EQ(s.update_available, true);

    // Offline, the install record alone tells the player's files from the mod's: it knows
    // every path it lists as the mod's.
    s = status(false);
    EXPECT_EQ(s.your_files, std::vector<std::string>{"extra.gsc"});
    EXPECT_TRUE(s.your_files_changed.empty());
    EXPECT_TRUE(s.your_files_whole);
}

// The stamp of what the mod's folder holds: the same while nothing changes, new for each change
// to an entry, even one the quick check can't see; never through a link, never for the app's
// own working files.
TEST_F(Status, TheModFoldersStampChangesWithWhatItHolds) {
    // No mod folder yet, so no stamp.
    EXPECT_FALSE(status(false).mod_folder_stamp);
    install("1.2.0");
    const fs::path script = mod() / "scripts/zm/main.gsc";
    const fs::path outside = env.root() / "elsewhere.gsc";
    write_file(outside, "theirs");
    // A link inside the mod's folder to a file outside it; the stamp should follow the link
    // itself, not the file it leads to.
    fs::create_symlink(outside, mod() / "linked.gsc");

    // A wrong copy of the script, then the right bytes put back from a saved copy: the quick
    // check reads the file changed both times (its time isn't the one the app put there).
    write_file(script, "MAIN()");
    const ModStatus wrong = status(false);
    ASSERT_TRUE(wrong.mod_folder_stamp && wrong.files_check);
    EXPECT_EQ(wrong.files_check->changed, std::vector<std::string>{"scripts/zm/main.gsc"});
    // The stamp stays the same across two calls with nothing changed.
    EXPECT_EQ(status(false).mod_folder_stamp, wrong.mod_folder_stamp);
    write_file(env.root() / "saved.gsc", "main()");
    // The right bytes arrive with a later time, by rename. The quick check still calls the file
    // changed, but the stamp must differ.
    fs::last_write_time(env.root() / "saved.gsc",
                        fs::last_write_time(script) + std::chrono::seconds(5));
    fs::rename(env.root() / "saved.gsc", script);
    const ModStatus right = status(false);
    ASSERT_TRUE(right.files_check);
    EXPECT_EQ(right.files_check->changed, wrong.files_check->changed);
    EXPECT_NE(right.mod_folder_stamp, wrong.mod_folder_stamp);

    struct Case {
        const char* what;
        std::function<void()> change;
        bool changes;
    };
    // Each case changes one thing and states whether the stamp should move. The stamp is compared
    // with the one just before it, so the cases build on each other in order.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"the same bytes written in place, a second later",
         [&] {
             const auto time = fs::last_write_time(script);
             write_file(script, "main()");
             fs::last_write_time(script, time + std::chrono::seconds(1));
         },
         true},
        {"a file added", [&] { write_file(mod() / "extra.gsc", "mine"); }, true},
        {"a file renamed", [&] { fs::rename(mod() / "extra.gsc", mod() / "extra2.gsc"); }, true},
        {"a file removed", [&] { fs::remove(mod() / "extra2.gsc"); }, true},
        {"an empty folder added", [&] { fs::create_directory(mod() / "empty"); }, false},
        {"the app's working file", [&] { write_file(mod() / ".mod.ff.vantrel-new", "x"); }, false},
        {"the file a link leads to", [&] { write_file(outside, "theirs, longer"); }, false},
        {"the link led elsewhere",
         [&] {
             fs::remove(mod() / "linked.gsc");
             fs::create_symlink(env.root() / "other.gsc", mod() / "linked.gsc");
         },
         true},
    };
    // The starting stamp, taken after the right bytes were put back.
    std::optional<std::string> before = status(false).mod_folder_stamp;
    for (const Case& c : cases) {
        c.change();
        const std::optional<std::string> now = status(false).mod_folder_stamp;
        ASSERT_TRUE(now) << c.what;
        // Each stamp is 64 characters long.
        EXPECT_EQ(now->size(), 64u) << c.what;
        EXPECT_EQ(now != before, c.changes) << c.what;
        before = now;
    }

    // The folder gone: no stamp.
    fs::remove_all(mod());
    EXPECT_FALSE(status(false).mod_folder_stamp);
}

}  // namespace
}  // namespace vantrel
