/*
 * Tests the install steps that choose a target release and guard the places it writes. They cover
 * fetching a record by version or through the download link, spotting a developer copy, reckoning
 * disk space against staged files, reusing and then deleting older download folders, refusing
 * links that stand in for the downloads, staging or mod folder, listing copy sources, and wording
 * notes about files moved into Your files. Each test gets a fresh temporary Plutonium tree and app
 * home from the fixture, and HTTP fetches go to a local release site. Many checks compare whole
 * messages, so any change to the wording in the code must be made here as well.
 */
#include "mods/target_release.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/safe_moves.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/plutonium_folders.h"
#include "mods/file_checks.h"
#include "mods/file_plan.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/plutonium_tree.h"
#include "support/release_files.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::read_file;
using testing::ReleaseFile;
using testing::ReleaseSite;
using testing::TempDir;
using testing::write_file;

// Fixture: a temporary folder holding a Plutonium tree, an app home and a local release site, with
// the app's HTTP transport pointed at that site for the length of each test.
class TargetRelease : public ::testing::Test {
  protected:
    // The paths must be set before make_plutonium builds the tree under plutonium_root. After
    // this, every fetch made by the code under test is answered by the local site.
    void SetUp() override {
        paths.plutonium_root = dir / "plutonium";
        paths.app_home = dir / "apphome";
        paths.mod_info = &builtin_mod();
        testing::make_plutonium(paths.plutonium_root);
        set_http_test_transport(site.server().transport());
    }
    // Clears the test transport so that a later test cannot reach this test's site once it is
    // gone.
    void TearDown() override { set_http_test_transport(std::nullopt); }

    // Reads the app's log under app_home, one entry per line. Tests that check several entries
    // sort the lines before comparing them.
    std::vector<std::string> log() const {
        return testing::app_log_lines(paths.app_home / "log.txt");
    }

    TempDir dir;
    AppPaths paths;
    // Declared after dir because members are built in order: this initializer reads dir, so dir
    // must already exist.
    ReleaseSite site{dir / "site"};
};

// Builds a Grelmoor record for the given version in the test release slot. Tests use it to feed
// the file-level steps without any fetch.
Record release_of(const std::string& version, const testing::ReleaseContent& files) {
    return testing::make_record("Grelmoor", version, testing::kReleaseSlot, files);
}

// With a version given, the record is fetched directly and the download link is never requested.
// An unknown version comes back as no_such_version.
TEST_F(TargetRelease, AGivenVersionIsFetchedWithoutAskingTheLink) {
    site.publish("0.2.0", {{"mod.ff", "ff"}});
    auto record = fetch_target_release(builtin_mod(), "0.2.0");
    ASSERT_TRUE(record.ok()) << record.error().message;
    EXPECT_EQ(record->version, "0.2.0");
    EXPECT_EQ(site.requests_for("/kirv/download"), 0u);

    auto missing = fetch_target_release(builtin_mod(), "0.9.0");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "no_such_version");
}

// With no version, the link is followed and the address it leads to must match the record exactly.
TEST_F(TargetRelease, WithoutAVersionTheLinkAndTheRecordMustAgree) {
    site.publish("0.3.0", {{"mod.ff", "ff"}, {"mod.json", "{}"}});
    site.link_to("0.3.0");
    auto record = fetch_target_release(builtin_mod(), std::nullopt);
    ASSERT_TRUE(record.ok()) << record.error().message;
    EXPECT_EQ(record->version, "0.3.0");
    EXPECT_EQ(record->files.size(), 2u);

    // The link names the same version, at an address one byte off the record's.
    site.server().redirect("/kirv/download", "https://dl.vantrel.ai/t6/kirv-0.3.0.zip?", 302);
    // Even a one-character difference in the address fails. The result is a plain error, not a
    // refusal: it has no fix, and its message asks the player to try again later.
    auto mismatch = fetch_target_release(builtin_mod(), std::nullopt);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().code, "page_mismatch");
    EXPECT_EQ(mismatch.error().message,
              "The releases page and the release's file list don't agree yet (a new version is "
              "being posted). Try again in a few minutes.");
    EXPECT_EQ(mismatch.error().fix, "");
    EXPECT_FALSE(mismatch.error().refused);

    // The link's own errors come back unchanged.
    testing::TestReply down;
    down.status = 500;
    site.server().reply("/kirv/download", down);
    auto changed = fetch_target_release(builtin_mod(), std::nullopt);
    ASSERT_FALSE(changed.ok());
    // A server error on the link is reported as site_changed, with no page_mismatch check on top.
    EXPECT_EQ(changed.error().code, "site_changed");
}

// A folder holding only mod.ff is no developer copy. A dev-menu script anywhere below the mod
// folder makes it one.
TEST_F(TargetRelease, ADeveloperScriptAnywhereMakesADeveloperCopy) {
    const fs::path mod = mod_folder(paths);
    write_file(mod / "mod.ff", "ff");
    EXPECT_FALSE(developer_copy_error(paths));
    // The script lies three folders deep and its name is in capitals, so the check has to search
    // subfolders and match this spelling.
    write_file(mod / "scripts/zm/deep/ZELK_DEV_MENU.GSC", "menu");
    auto error = developer_copy_error(paths);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "developer_copy");
    EXPECT_EQ(error->message,
              "This Grelmoor folder is a developer copy (it has the dev menu), so the app leaves "
              "it alone. Not a developer? Delete the folder mods\\qm_transit_vorvin in "
              "Plutonium's storage\\t6 folder, then press Install.");
    EXPECT_EQ(error->fix, "");
    EXPECT_FALSE(error->refused);
}

// space_needed adds a fixed base of 300,000,000 bytes to the sizes of the files chosen by index.
// Here index 0 is 1000 bytes and index 2 is 30 bytes.
TEST_F(TargetRelease, SpaceNeededLeavesOutWhatIsStagedOnTheSameDrive) {
    const Record record = release_of("0.2.0", {{"mod.ff", std::string(1000, 'f')},
                                               {"mod.json", std::string(200, 'j')},
                                               {"maps/a.gsc", std::string(30, 'a')}});
    EXPECT_EQ(space_needed(paths.app_home, record, {}, paths.plutonium_root), 300'000'000u);
    // With indices {0, 2}, 1000 + 30 = 1030 is added to the base.
    EXPECT_EQ(space_needed(paths.app_home, record, {0, 2}, paths.plutonium_root), 300'001'030u);

    // The staging folder for a version is downloads/<version> under the app home.
    const fs::path staging = staging_folder(paths.app_home, "0.2.0");
    EXPECT_EQ(staging, paths.app_home / "downloads/0.2.0");
    write_file(staging / "mod.ff", std::string(1000, 'x'));  // the right size is enough
    write_file(staging / "maps/a.gsc", "short");
    // The staged mod.ff has the right size, so its 1000 bytes drop out. The staged a.gsc is 5
    // bytes instead of 30, so it still counts: base + 30.
    EXPECT_EQ(space_needed(paths.app_home, record, {0, 2}, paths.plutonium_root), 300'000'030u);
    // With only index 0, which is already staged, nothing beyond the base is needed.
    EXPECT_EQ(space_needed(paths.app_home, record, {0}, paths.plutonium_root), 300'000'000u);

    // On another drive nothing staged counts.
    if (fs::is_directory("/dev/shm")) {
        TempDir other("/dev/shm");
        if (!on_same_drive(paths.app_home, other.path())) {
            // Staged files on the app's drive save nothing when the destination is elsewhere, so
            // the full 1030 bytes are needed again.
            EXPECT_EQ(space_needed(paths.app_home, record, {0, 2}, other.path()), 300'001'030u);
        }
    }
}

// Older downloads hand over files that match the record and are then deleted. The test mixes right
// copies, wrong copies, links and entries that are not the app's.
TEST_F(TargetRelease, OldDownloadsGiveTheirRightFilesAndGo) {
    const Record record = release_of(
        "0.3.0", {{"mod.ff", "new ff"}, {"mod.json", "{}"}, {"maps/a.gsc", "a"}, {"b.gsc", "b"}});
    const fs::path downloads = paths.app_home / "downloads";
    const fs::path staging = downloads / "0.3.0";
    // An existing staged file keeps its content even though 0.1.0 holds the record's mod.json.
    write_file(staging / "mod.json", "staged");  // already there: never replaced
    write_file(downloads / "0.1.0/mod.ff", "new ff");
    write_file(downloads / "0.1.0/mod.json", "{}");
    write_file(downloads / "0.1.0/maps/a.gsc", "wrong");
    // A file the record doesn't list does not stop the folder from being deleted.
    write_file(downloads / "0.1.0/extra.txt", "left over");
    write_file(downloads / "0.2.0-beta.1/maps/a.gsc", "wrong too");
    // A link to a right copy is no file of the download's own.
    write_file(dir / "player/b.gsc", "b");
    // 0.2.1 holds only a link to a right copy of b.gsc. The link is not taken, but the folder
    // still counts as an old download.
    fs::create_directories(downloads / "0.2.1");
    fs::create_symlink(dir / "player/b.gsc", downloads / "0.2.1/b.gsc");
    // A folder on the way that is a link leads out of the download.
    write_file(dir / "player/maps/a.gsc", "a");
    // The link stands at maps, so maps/a.gsc is reached only by going through a link. It is not
    // taken.
    fs::create_directories(downloads / "0.2.2");
    fs::create_directory_symlink(dir / "player/maps", downloads / "0.2.2/maps");
    // Only a real folder named as a version is an older download: a link named so, a folder
    // of another name and a file are none of the app's, and stay as they are.
    write_file(dir / "mine/mod.ff", "new ff");
    fs::create_directory_symlink(dir / "mine", downloads / "0.2.3");
    write_file(downloads / "holiday photos/beach.jpg", "sand");
    // 2.0 is named like a version but is not treated as one, so it stays.
    write_file(downloads / "2.0/mod.ff", "new ff");
    write_file(downloads / "note.txt", "not a folder");

    // Afterwards only mod.ff should come from 0.1.0. mod.json is already staged, and every other
    // offered copy is wrong or reached through a link.
    reuse_old_downloads(paths, record);

    EXPECT_EQ(read_file(staging / "mod.ff"), "new ff");
    EXPECT_EQ(read_file(staging / "mod.json"), "staged");
    EXPECT_FALSE(fs::exists(staging / "maps/a.gsc"));
    EXPECT_FALSE(fs::exists(staging / "b.gsc"));
    for (const char* gone : {"0.1.0", "0.2.0-beta.1", "0.2.1", "0.2.2"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(downloads / gone))) << gone;
    EXPECT_EQ(read_file(downloads / "note.txt"), "not a folder");
    EXPECT_EQ(read_file(downloads / "holiday photos/beach.jpg"), "sand");
    EXPECT_EQ(read_file(downloads / "2.0/mod.ff"), "new ff");
    // The version-named link is kept as a link, and the targets of all the links keep their
    // content.
    EXPECT_TRUE(fs::is_symlink(downloads / "0.2.3"));
    EXPECT_EQ(read_file(dir / "player/b.gsc"), "b");
    EXPECT_EQ(read_file(dir / "player/maps/a.gsc"), "a");
    EXPECT_EQ(read_file(dir / "mine/mod.ff"), "new ff");

    // Each deleted folder logs how many files it gave. 0.1.0 gave 1 because its mod.json went
    // unused. The other three gave 0.
    std::vector<std::string> lines = log();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "install kirv 0.3.0: an older download (0.1.0) gave 1 files and was "
                         "deleted",
                         "install kirv 0.3.0: an older download (0.2.0-beta.1) gave 0 files and "
                         "was deleted",
                         "install kirv 0.3.0: an older download (0.2.1) gave 0 files and was "
                         "deleted",
                         "install kirv 0.3.0: an older download (0.2.2) gave 0 files and was "
                         "deleted",
                     }));
}

// The player's Downloads folder linked in the place of the app's: nothing in it is an older
// download, however it is named, and the install is told so by name.
TEST_F(TargetRelease, ADownloadsFolderThatIsALinkIsNeverClearedThrough) {
    const Record record = release_of("0.3.0", {{"mod.ff", "new ff"}});
    const fs::path player = dir / "Downloads";
    write_file(player / "holiday photos/beach.jpg", "sand");
    write_file(player / "2.0/notes.txt", "two");
    write_file(player / "0.2.0/mod.ff", "new ff");  // a right copy, in a folder named as a version
    write_file(player / "loose.txt", "loose");
    fs::create_directories(paths.app_home);
    fs::create_directory_symlink(player, paths.app_home / "downloads");
    // A snapshot of every entry below the player's folder, compared after the step to prove
    // nothing was moved, taken or deleted.
    const auto before = testing::entries_below(player);

    reuse_old_downloads(paths, record);
    EXPECT_EQ(testing::entries_below(player), before);
    // No entry is logged, and the link itself stays in place.
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(fs::is_symlink(paths.app_home / "downloads"));
}

// downloads_link_error reports a link standing at the downloads folder or at the version's staging
// folder.
TEST_F(TargetRelease, ALinkedDownloadsOrStagingFolderIsNamedInTheRefusal) {
    const fs::path downloads = paths.app_home / "downloads";
    const fs::path player = dir / "Downloads";
    fs::create_directories(player);
    // When the downloads folder doesn't exist there is nothing to refuse, and real folders are not
    // refused either.
    EXPECT_FALSE(downloads_link_error(paths.app_home, "0.3.0"));  // nothing there yet

    fs::create_directories(downloads / "0.3.0");
    EXPECT_FALSE(downloads_link_error(paths.app_home, "0.3.0"));

    // Each case puts one link in place and checks where the message says it leads.
    struct Case {
        fs::path link;      // where the link stands
        fs::path target;    // what it holds
        std::string shown;  // where the message says it leads
    };
    // The relative target resolves from the link's own folder: from apphome/downloads,
    // ../../Downloads reaches dir/Downloads. The message shows the canonical path, or the raw
    // target when the link leads nowhere.
    const Case cases[] = {
        {downloads / "0.3.0", player, fs::canonical(player).string()},
        {downloads / "0.3.0", "../../Downloads", fs::canonical(player).string()},
        {downloads / "0.3.0", dir / "gone", (dir / "gone").string()},  // leads nowhere
        {downloads, player, fs::canonical(player).string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.string() + " -> " + c.target.string());
        // remove_all removes a link itself rather than what it points to, so the player's folder
        // survives each round.
        fs::remove_all(downloads);
        // Re-creates apphome or downloads after the clear above, so that the link has a folder to
        // stand in.
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.target, c.link);
        auto error = downloads_link_error(paths.app_home, "0.3.0");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, "downloads_link");
        EXPECT_EQ(error->message,
                  "The app's download folder " + c.link.string() + " is a link to " + c.shown +
                      ", so the app doesn't download into it or clear it: nothing was moved or "
                      "deleted. Delete that link (the folder it points to stays), then press the "
                      "button again.");
        EXPECT_EQ(error->fix, "");
        EXPECT_FALSE(error->refused);
    }
}

// The mod's folder as a link, through any chain of links: refused when its real place is, holds
// or lies in a folder that the app or a Plutonium folder owns, or any Plutonium folder (found by
// the search or known by what it holds), or the home folder or one above it, or when it leads
// nowhere or to something that isn't a folder; a link to a folder anywhere else is the player's
// own business.
TEST_F(TargetRelease, AModFolderLinkIntoWhatTheAppOrPlutoniumOwnsIsRefused) {
    const fs::path home = dir / "home";
    const fs::path prefixes = home / ".local/share/wineprefixes";  // never searched
    const fs::path other = prefixes / "other";
    const fs::path other_plutonium = other / "drive_c/users/player/AppData/Local/Plutonium";
    const fs::path found = home / ".wine";  // the search finds the Plutonium folder in it
    const fs::path found_plutonium = found / "drive_c/users/player/AppData/Local/Plutonium";
    // The real HOME is saved and restored at the end. The home checks run against the temporary
    // home below.
    const fs::path saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    const fs::path mods = mods_folder(paths);
    const fs::path mod = mod_folder(paths);
    const fs::path t6 = paths.plutonium_root / "storage/t6";
    // Another mod beside this one, so that a link into the mods folder would reach the other mods.
    write_file(mods / "aa_other/zone/a.ff", "other");
    fs::create_directories(t6 / "Players");
    // A storage folder holding a second mods/qm_transit_vorvin path, used by a relative case.
    fs::create_directories(t6 / "kirvzip/files/mods/qm_transit_vorvin");
    fs::create_directories(paths.plutonium_root / "storage/iw5");
    fs::create_directories(paths.plutonium_root / "games");
    testing::make_plutonium(other_plutonium);
    fs::create_directories(other_plutonium / "storage/t6/mods/qm_transit_vorvin");
    testing::make_plutonium(found_plutonium);
    fs::create_directories(found / "drive_c/Games/kirv");
    // Plutonium folders that no search finds, each known by one thing it holds.
    write_file(dir / "launcher only/bin/plutonium-launcher-win32.exe", "MZ");
    fs::create_directories(dir / "launcher only/games");
    fs::create_directories(dir / "Games/storage/t6/mods");  // a copy of a storage folder
    fs::create_directories(dir / "Games/launcher");
    fs::create_directories(dir / "elsewhere/deeper");
    fs::create_directories(home / "Games/kirv");
    // A folder holding only a link to a Plutonium folder holds none: the link isn't followed.
    fs::create_directories(dir / "shortcuts");
    fs::create_directory_symlink(other_plutonium, dir / "shortcuts/plutonium");
    write_file(dir / "notes.txt", "a file");
    fs::create_symlink(dir / "notes.txt", dir / "to_notes");
    // The app's own subfolders, each refused when the mod link leads into it.
    for (const char* own : {"downloads/1.0.0", "Your files", "set-aside/12", "plugins-aside",
                            "moved-out", "installed"}) {
        fs::create_directories(paths.app_home / own);
    }
    // No folder, or a real folder, is never a link, so there is nothing to refuse.
    EXPECT_FALSE(mod_folder_link_error(paths));  // no folder at all
    fs::create_directories(mod);
    EXPECT_FALSE(mod_folder_link_error(paths));  // a real folder
    fs::remove(mod);
    // Chains of links, one of them relative, that end in a place of the player's own.
    fs::create_symlink(dir / "elsewhere/deeper", dir / "chain");
    fs::create_symlink("../chain", dir / "elsewhere/again");
    fs::create_symlink(paths.app_home / "downloads", dir / "to_downloads");

    // The reasons that finish each refusal message. The into and holds lambdas name the canonical
    // Plutonium folder concerned.
    const std::string mods_why = "leads back to Plutonium's mods folder and the other mods in it";
    const std::string app_why = "leads into the app's own folder (" +
                                fs::canonical(paths.app_home).string() +
                                "), where it keeps its downloads and your files";
    const std::string storage_why =
        "leads into a Plutonium folder's storage folder, where the game keeps its own folders";
    const std::string home_why = "is your home folder or a folder that holds it";
    const std::string plutonium_why =
        "is a Plutonium folder, where Plutonium keeps its own programs and settings";
    const std::string keeps = "), where Plutonium keeps its own programs and settings";
    auto into = [&](const fs::path& plutonium) {
        return "leads into a Plutonium folder (" + fs::canonical(plutonium).string() + keeps;
    };
    auto holds = [&](const fs::path& plutonium) {
        return "holds a Plutonium folder (" + fs::canonical(plutonium).string() + keeps;
    };
    const std::string folder_stays = "the folder it points to stays";
    const std::string file_stays = "the file it points to stays";
    // why holds the reason text, left empty when the link is allowed. mend is the note in brackets
    // after "Delete that link".
    struct Case {
        fs::path target;
        std::string why;  // empty: not refused
        std::string mend = "the folder it points to stays";
    };
    // Relative targets resolve from the mods folder, where the link stands. For example,
    // ../../../../elsewhere/deeper climbs mods, t6, storage and plutonium to reach
    // dir/elsewhere/deeper. dir and / hold the home folder and the app home too, yet they give the
    // mods reason.
    const Case cases[] = {
        {".", mods_why},
        {"..", mods_why},
        {"../..", mods_why},
        {"aa_other", mods_why},
        {mods / "aa_other/zone", mods_why},
        {dir.path(), mods_why},
        {paths.plutonium_root, mods_why},  // this Plutonium folder holds the mods folder
        {"../kirvzip/files/mods/qm_transit_vorvin", storage_why},
        {"../Players", storage_why},
        {"../../iw5", storage_why},
        {other_plutonium / "storage/t6/mods", storage_why},
        {other_plutonium / "storage/t6", storage_why},
        {other_plutonium / "storage/t6/mods/qm_transit_vorvin", storage_why},
        {dir / "Games/storage/t6", storage_why},
        // This Plutonium folder's own programs, beside its storage folder.
        {paths.plutonium_root / "bin", into(paths.plutonium_root)},
        {"../../../games", into(paths.plutonium_root)},
        // The Plutonium folder of a prefix the search finds, and the folders that hold it.
        {found_plutonium, plutonium_why},
        {found_plutonium / "bin", into(found_plutonium)},
        {found_plutonium.parent_path(), holds(found_plutonium)},                // AppData/Local
        {found_plutonium.parent_path().parent_path(), holds(found_plutonium)},  // AppData
        {found / "drive_c/users/player", holds(found_plutonium)},
        {found / "drive_c", holds(found_plutonium)},
        {found, holds(found_plutonium)},
        // The same for a prefix no search looks in, and the folder that holds that prefix.
        {other_plutonium, plutonium_why},
        {other_plutonium / "bin", into(other_plutonium)},
        {other_plutonium.parent_path(), holds(other_plutonium)},
        {other_plutonium.parent_path().parent_path(), holds(other_plutonium)},
        {other / "drive_c/users/player", holds(other_plutonium)},
        {other / "drive_c", holds(other_plutonium)},
        {other, holds(other_plutonium)},
        {prefixes, holds(other_plutonium)},
        // Plutonium folders known only by their launcher, or only by their storage folder.
        {dir / "launcher only", plutonium_why},
        {dir / "launcher only/games", into(dir / "launcher only")},
        {dir / "launcher only/bin", into(dir / "launcher only")},
        {dir / "Games", plutonium_why},
        {dir / "Games/launcher", into(dir / "Games")},
        {paths.app_home, app_why},
        {paths.app_home / "downloads/1.0.0", app_why},
        {dir / "to_downloads/1.0.0", app_why},
        {paths.app_home / "Your files", app_why},
        {paths.app_home / "set-aside/12", app_why},
        {paths.app_home / "plugins-aside", app_why},
        {paths.app_home / "moved-out", app_why},
        {paths.app_home / "installed", app_why},
        {home, home_why},
        {"/", mods_why},
        // Links to what isn't a folder.
        {dir / "notes.txt", "is a file, not a folder", file_stays},
        {dir / "to_notes", "is a file, not a folder", file_stays},
        {"/dev/null", "isn't a folder", "what it points to stays"},
        // Places that are the player's own.
        {home / "Games/kirv", ""},
        {found / "drive_c/Games/kirv", ""},  // in a prefix, beside its Plutonium folder
        {dir / "shortcuts", ""},
        {dir / "elsewhere", ""},
        {dir / "chain", ""},
        {dir / "elsewhere/again", ""},
        {"../../../../elsewhere/deeper", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        // Each case makes the link, checks it, and removes it again before the next case.
        fs::create_symlink(c.target, mod);
        auto error = mod_folder_link_error(paths);
        // Resolved while the link still exists. The message names this canonical place, not the
        // raw target.
        const fs::path place = fs::canonical(mod);
        fs::remove(mod);
        if (c.why.empty()) {
            EXPECT_FALSE(error) << error->message;
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, "mod_folder_link");
        EXPECT_EQ(error->message,
                  "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link "
                  "to " +
                      place.string() + ", which " + c.why +
                      ", so the app leaves it alone: nothing was moved or deleted. Delete that "
                      "link (" +
                      c.mend + "), then try again.");
        EXPECT_EQ(error->fix, "");
        EXPECT_FALSE(error->refused);
    }

    // A link that leads nowhere, directly or through another link, or round in a loop.
    fs::create_symlink(dir / "gone", dir / "to_gone");
    fs::create_symlink("loop", dir / "loop");
    for (const fs::path& target : {fs::path("nowhere"), dir / "to_gone", dir / "loop"}) {
        SCOPED_TRACE(target.string());
        fs::create_symlink(target, mod);
        auto error = mod_folder_link_error(paths);
        fs::remove(mod);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, "mod_folder_link");
        EXPECT_EQ(error->message,
                  "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link "
                  "to " +
                      target.string() +
                      ", which doesn't exist, so the app leaves it alone: nothing was moved or "
                      "deleted. Delete that link (nothing is behind it), then try again.");
    }
    ::setenv("HOME", saved_home.c_str(), 1);
}

// A place with more entries than the search below it looks at can't be told free of Plutonium
// folders, so it is refused as well; one entry fewer is searched to the end.
TEST_F(TargetRelease, AModFolderLinkedToAPlaceTooBigToSearchIsRefused) {
    const fs::path big = dir / "big";
    fs::create_directories(big);
    const std::size_t entries = PlutoniumSearch{}.entries;
    for (std::size_t i = 0; i < entries; ++i) {
        std::string name;  // letters only, one name for each number
        // The number is written in base 26 with the lowest digit first: 0 is "a", 25 is "z", 26 is
        // "ab" and 27 is "bb", so every number gets a different name.
        for (std::size_t n = i; name.empty() || n > 0; n /= 26) name += char('a' + n % 26);
        const fs::path file = big / name;
        // O_EXCL makes the open fail if a name already exists, so a repeated name would stop the
        // test here.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << file;
        ::close(fd);
    }
    fs::create_directories(mods_folder(paths));
    fs::create_symlink(big, mod_folder(paths));
    // At exactly the limit, the search reaches the end and finds no Plutonium folder, so the link
    // is allowed.
    EXPECT_FALSE(mod_folder_link_error(paths));

    // One more entry puts the place over the limit. It is refused with the canonical path in the
    // message.
    fs::create_directories(big / "one more");
    auto error = mod_folder_link_error(paths);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "mod_folder_link");
    EXPECT_EQ(error->message,
              "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link to " +
                  fs::canonical(big).string() +
                  ", which holds too many files and folders for the app to make sure that no "
                  "Plutonium folder is among them, so the app leaves it alone: nothing was moved "
                  "or deleted. Delete that link (the folder it points to stays), then try again.");
}

// An older download's name, and the names inside it, are one name each: a back-slashed name is
// never read as the release's path nor as a version, and nothing outside the downloads folder is
// touched.
TEST_F(TargetRelease, OldDownloadsWithPathLikeNamesStayInTheDownloadsFolder) {
    const Record record = release_of("0.3.0", {{"mod.ff", "new ff"}, {"maps/a.gsc", "a"}});
    const fs::path downloads = paths.app_home / "downloads";
    const fs::path staging = downloads / "0.3.0";
    // This name is not a version, so its folder and its copy of mod.ff stay untouched. The
    // player's victim/mod.ff outside the downloads folder is never touched either.
    write_file(downloads / "..\\..\\victim/mod.ff", "new ff");
    write_file(downloads / "0.3.0\\..\\..\\x/maps\\a.gsc", "a");
    write_file(downloads / "0.2.0/mod.ff", "new ff");
    // maps\a.gsc is one file name in 0.2.0, not the record's maps/a.gsc, so it is not taken.
    write_file(downloads / "0.2.0/maps\\a.gsc", "a");
    write_file(dir / "victim/mod.ff", "the player's");
    write_file(dir / "x/maps/a.gsc", "the player's");

    reuse_old_downloads(paths, record);

    // mod.ff comes from 0.2.0, which is then deleted. Nothing named maps, in either form, reaches
    // staging.
    EXPECT_EQ(read_file(staging / "mod.ff"), "new ff");
    EXPECT_FALSE(fs::exists(staging / "maps"));
    EXPECT_FALSE(fs::exists(staging / "maps\\a.gsc"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(downloads)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    // What remains is the staging folder and the two path-like folders, whose contents are
    // unchanged.
    EXPECT_EQ(left, (std::vector<std::string>{"..\\..\\victim", "0.3.0", "0.3.0\\..\\..\\x"}));
    EXPECT_EQ(read_file(downloads / "..\\..\\victim/mod.ff"), "new ff");
    EXPECT_EQ(read_file(downloads / "0.3.0\\..\\..\\x/maps\\a.gsc"), "a");
    EXPECT_EQ(read_file(dir / "victim/mod.ff"), "the player's");
    EXPECT_EQ(read_file(dir / "x/maps/a.gsc"), "the player's");
}

// When no downloads folder exists, the step creates none and logs nothing.
TEST_F(TargetRelease, NoDownloadsFolderIsLeftAlone) {
    reuse_old_downloads(paths, release_of("0.3.0", {{"mod.ff", "x"}}));
    EXPECT_FALSE(fs::exists(paths.app_home / "downloads"));
    EXPECT_TRUE(log().empty());
}

// With no unzipped folders present, the list is empty.
TEST_F(TargetRelease, CopySourcesAreThePlacesAnUnzippedReleaseLies) {
    const fs::path mods = mods_folder(paths);
    const fs::path mod = mod_folder(paths);
    const fs::path t6 = paths.plutonium_root / "storage/t6";
    EXPECT_TRUE(copy_sources(paths).empty());

    fs::create_directories(mod / "qm_transit_vorvin");
    fs::create_directories(mod / "files/mods/qm_transit_vorvin");
    write_file(mods / "kirvzip/files/mods/qm_transit_vorvin/mod.ff", "ff");
    write_file(mods / "nofile/files/mods/qm_transit_vorvin/mod.json", "{}");
    write_file(t6 / "unzipped/files/mods/qm_transit_vorvin/mod.ff", "ff");
    fs::create_directories(t6 / "folderff/files/mods/qm_transit_vorvin/mod.ff");
    // The nested folders inside the mod folder count just by existing. Elsewhere a folder counts
    // only with a mod.ff file in it, so nofile (only mod.json) and folderff (mod.ff is a folder)
    // are left out. The list keeps this order.
    EXPECT_EQ(
        copy_sources(paths),
        (std::vector<fs::path>{mod / "qm_transit_vorvin", mod / "files/mods/qm_transit_vorvin",
                               mods / "kirvzip/files/mods/qm_transit_vorvin",
                               t6 / "unzipped/files/mods/qm_transit_vorvin"}));
}

TEST_F(TargetRelease, MoveNotesCountTheMovesInTheirWords) {
    // With nothing kept, the note is empty and an error message stays as it was.
    KeepSession keeps = open_keep(paths.app_home, "Grelmoor", mod_folder(paths));
    EXPECT_EQ(moved_note(paths, keeps), "");
    AppError plain = make_error("apply", "It failed.");
    EXPECT_EQ(add_moves_to_error(plain, keeps).message, "It failed.");

    // batch names the folder in Your files that receives this job's moves.
    const fs::path batch = paths.app_home / "Your files/Grelmoor/2026-03-01 18.05.09 UTC";
    keeps.batch = batch;
    keeps.kept.push_back(Kept{"scripts/zm/x.gsc", batch / "x", 3, std::string(kWhyChanged), false});
    // The note starts with a space, so it can be added after another sentence. It names the file
    // by its last path part.
    EXPECT_EQ(moved_note(paths, keeps),
              " x.gsc was moved out of Grelmoor's folder into Your files (" + batch.string() +
                  "), so the game doesn't load it; nothing of yours was deleted.");
    // Only entries whose last field is true are counted as fixed moves: 0 here, 1 once maps is
    // added.
    EXPECT_EQ(count_fixed_moves(keeps.kept), 0u);

    keeps.kept.push_back(Kept{"maps", batch / "maps", 9, "not part of Grelmoor 0.2.0", true});
    // Two entries are joined with "and", and the pronoun changes from "it" to "them".
    EXPECT_EQ(moved_note(paths, keeps),
              " x.gsc and maps were moved out of Grelmoor's folder into Your files (" +
                  batch.string() +
                  "), so the game doesn't load them; nothing of yours was deleted.");
    EXPECT_EQ(count_fixed_moves(keeps.kept), 1u);

    // Adding the moves to a refusal keeps its code, fix and refused flag and only extends the
    // message. The error names the second entry as "part of maps".
    AppError failed = add_moves_to_error(make_refusal("apply", "It failed.", "Do this."), keeps);
    EXPECT_EQ(failed.code, "apply");
    EXPECT_EQ(failed.fix, "Do this.");
    EXPECT_TRUE(failed.refused);
    EXPECT_EQ(failed.message,
              "It failed. Before it stopped, it had moved x.gsc and part of maps "
              "into Your files (" +
                  batch.string() + "); nothing of yours was deleted.");
    // The message already says nothing was deleted, in other capitals, so the closing clause is
    // not added a second time.
    EXPECT_EQ(
        add_moves_to_error(make_error("apply", "Stopped. NOTHING of Yours was deleted."), keeps)
            .message,
        "Stopped. NOTHING of Yours was deleted. Before it stopped, it had moved x.gsc and "
        "part of maps into Your files (" +
            batch.string() + ").");
}

// The moves into Your files a job plans are checked before its first one: Your files, or a link
// in its place, that can't take the batch; a folder of the player's that can't move whole (one
// of its folders unreadable to this user); and the room they need together, a folder counted
// whole with what lies in it.
TEST_F(TargetRelease, PlannedMovesIntoYourFilesAreCheckedBeforeTheFirst) {
    const Record record = release_of("1.0.0", {{"sound/s.ff", "sss"}});
    const fs::path mod = mod_folder(paths);
    write_file(mod / "sound/s.ff/inner/notes.txt", "the player's");
    write_file(mod / "sound/s.ff/top.txt", "the player's too");
    const fs::path into = paths.app_home / "Your files" / "Grelmoor";
    // The items are the paths to move, and the second member is the Your files folder for this
    // mod.
    const PlannedKeeps keeps{{mod / "sound/s.ff/top.txt", mod / "sound/s.ff"}, into};
    auto refusal = [&]() -> std::optional<AppError> {
        // A refusal is built from the mod's name, its folder, the record, the chosen file indices
        // and the planned keeps.
        return folders_write_error("Grelmoor", mod, record, {0}, {}, &keeps);
    };
    EXPECT_FALSE(refusal());

    // Counted together: the folder whole, the file in it once, one margin.
    fs::create_directories(into);
    // On one drive the moves are renames, so no room figure is returned.
    EXPECT_FALSE(keeps_room_needed(keeps.items, into));  // one drive: renames need no room
    testing::TwoDrives drives;
    if (drives.apart()) {
        const PlannedKeeps apart{keeps.items, drives.there / "Your files/Grelmoor"};
        // The folder counts whole: notes.txt is 12 bytes and top.txt is 16 bytes. top.txt is not
        // counted again as its own item, and one kRoomMargin is added.
        EXPECT_EQ(keeps_room_needed(apart.items, apart.into),
                  std::optional<std::uint64_t>(kRoomMargin + 12 + 16));
    }

    fs::remove_all(into);
    // Your files/Grelmoor becomes a link. The message names both ends, and the fix says the app
    // will make the folder anew.
    fs::create_directory_symlink(dir / "elsewhere", into);
    std::optional<AppError> linked = refusal();
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->code, "keep");
    EXPECT_EQ(linked->message,
              "Couldn't move your files out of Grelmoor's folder into Your files (" +
                  path_text(into) + " is a link to " + path_text(dir / "elsewhere") +
                  ", and the app keeps your files only in a real folder). Nothing was downloaded.");
    EXPECT_EQ(linked->fix,
              "Delete that link (the folder it points to stays), then press again: the app makes "
              "Your files anew as a real folder.");
    fs::remove(into);

    // The inner folder is handed to another user with owner-only rights, so the current user can't
    // read it and s.ff can't move whole.
    ASSERT_TRUE(testing::give_to_nobody(mod / "sound/s.ff/inner", 0700));
    {
        testing::WithoutFileRights player;
        // Without a way to drop root's rights, every later check is skipped too, because
        // GTEST_SKIP ends the test.
        if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights over files";
        std::optional<AppError> unreadable = refusal();
        ASSERT_TRUE(unreadable);
        EXPECT_EQ(unreadable->code, "keep");
        EXPECT_EQ(unreadable->message,
                  "Couldn't move s.ff out of the mod's folder into Your files (this user isn't "
                  "allowed to read " +
                      path_text(mod / "sound/s.ff/inner") + "). Nothing of yours was deleted.");
        EXPECT_EQ(unreadable->fix, "Make that folder readable for your user, then try again.");
    }
    // The unreadable folder is removed so the next check gets past it to Your files, which is then
    // owned by another user and is readable but not writable.
    fs::remove_all(mod / "sound/s.ff/inner");
    ASSERT_TRUE(testing::give_to_nobody(paths.app_home / "Your files", 0755));
    {
        testing::WithoutFileRights player;
        std::optional<AppError> refused = refusal();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, "keep");
        // The write refusal ends with "Nothing was downloaded", where the read refusal ended with
        // "Nothing of yours was deleted".
        EXPECT_EQ(refused->message,
                  "Couldn't move your files out of Grelmoor's folder into Your files (this user "
                  "isn't allowed to write in " +
                      path_text(paths.app_home / "Your files") + "). Nothing was downloaded.");
        EXPECT_EQ(refused->fix, "Make that folder writable for your user, then try again.");
    }
}

}  // namespace
}  // namespace vantrel
