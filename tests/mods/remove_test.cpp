#include "mods/remove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "core/files/walk_files.h"
#include "core/fingerprint.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "mods/install_record.h"
#include "support/change_points.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/path_like_names.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_files.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::read_file;
using testing::ReleaseContent;
using testing::TestServer;
using testing::write_file;

constexpr const char* kModJson = R"({"name":"Grelmoor","version":"1.0.0"})";

// Why a folder that `UndeletableEntries` holds can't move, and the fix: as root it is marked
// immutable, for any other user it can't be written.
std::pair<std::string, std::string> held_folder_cause(const fs::path& folder) {
    if (::geteuid() == 0)
        return {folder.string() + " is marked so that it can't be changed or deleted",
                "Take that mark off it (chattr -i, run as root), then try again."};
    return {"this user isn't allowed to write in " + folder.string(),
            "Make that folder writable for your user, then try again."};
}

std::string record_json(const Record& record) {
    Json files = Json::array();
    for (const FileEntry& f : record.files)
        files.push_back(Json{{"path", f.path}, {"size", f.size}, {"sha256", f.sha256}});
    Json doc = {
        {"schema", record.schema},
        {"id", record.id},
        {"version", record.version},
        {"slot", record.slot},
        {"fs_game", record.fs_game},
        {"files", files},
        {"zip", Json{{"url", "https://dl.vantrel.ai/t6/kirv-" + record.version + ".zip"},
                     {"size", 100},
                     {"sha256", ""}}},
    };
    return doc.dump();
}

// A Plutonium folder with Grelmoor's folder, the app's folder, and the download server on
// loopback TLS serving the installed version's record.
class Remove : public ::testing::Test {
  protected:
    void SetUp() override {
        set_http_test_transport(server.transport());
        paths.app_home = dir / "apphome";
        paths.plutonium_root = dir / "plutonium";
        paths.mod_info = &builtin_mod();
        testing::make_plutonium(paths.plutonium_root);
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    fs::path mod() const { return paths.plutonium_root / "storage/t6/mods/qm_transit_vorvin"; }
    fs::path downloads() const { return paths.app_home / "downloads"; }
    fs::path record_file() const { return paths.app_home / "installed/kirv.json"; }

    // Writes the files into `folder` (the mod's folder or where its link points) and the
    // install record of them, as an install of 1.0.0 leaves them; the release record of
    // 1.0.0 also lists `unrecorded`, which the install record doesn't.
    void install(const fs::path& folder, const ReleaseContent& recorded,
                 const ReleaseContent& unrecorded = {}) {
        testing::write_release(folder, recorded);
        testing::write_release(folder, unrecorded);
        Seen seen;
        seen.version = "1.0.0";
        seen.slot = slot_text(mod());
        seen.owns = true;
        for (const auto& [rel, content] : recorded)
            seen.files.push_back(testing::seen_of(folder, rel));
        ASSERT_TRUE(write_install_record(paths.app_home, "kirv", seen).ok());
        ReleaseContent all = recorded;
        all.insert(all.end(), unrecorded.begin(), unrecorded.end());
        server.serve(
            "/t6/kirv-1.0.0/release.json",
            record_json(testing::make_record("Grelmoor", "1.0.0", "qm_transit_vorvin", all)));
    }
    // What any job writes in the app's folder: its busy guard and its log.
    std::vector<fs::path> app_files() const {
        return {paths.app_home / "busy.lock", paths.app_home / "busy.json",
                paths.app_home / "log.txt"};
    }
    std::vector<std::string> log() const {
        return testing::app_log_lines(paths.app_home / "log.txt");
    }

    TestServer server{TestServer::Scheme::https, {"dl.vantrel.ai", "vantrel.ai"}};
    testing::TempDir dir;
    AppPaths paths;
};

TEST_F(Remove, OwnUnchangedFilesGoAndEverythingElseIsKept) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}, {"maps/a.txt", "map a"}},
            {{"zone/b.ff", "zone b"}});
    write_file(mod() / "maps/a.txt", "map a, changed by the player");
    write_file(mod() / "notes.txt", "the player's own notes");
    write_file(mod() / ".mod.ff.vantrel-new", "a leftover working copy");
    write_file(downloads() / "1.0.0/mod.ff", "0123456789");
    write_file(downloads() / "0.9.0/x", "abcde");
    // A link among the downloads to a player's folder: removed as a link, never emptied.
    write_file(dir / "players/keep.txt", "outside");
    fs::create_symlink(dir / "players", downloads() / "outside");

    auto report = remove_mod(paths);
    ASSERT_TRUE(report.ok()) << report.error().debug_text();
    EXPECT_TRUE(report->removed);
    EXPECT_EQ(report->version, "1.0.0");
    EXPECT_EQ(report->deleted_download_bytes, 15u);
    EXPECT_EQ(report->kept, (std::vector<std::string>{"maps/a.txt", "notes.txt"}));
    ASSERT_TRUE(report->kept_in);
    const fs::path batch = *report->kept_in;
    EXPECT_EQ(batch.parent_path(), paths.app_home / "Your files" / "Grelmoor");
    EXPECT_EQ(report->message,
              "Removed Grelmoor. a.txt and notes.txt were moved out of Grelmoor's folder into "
              "Your files (" +
                  batch.string() +
                  "), so the game doesn't load them; nothing of yours was deleted. Your other "
                  "mods and your normal Black Ops II are untouched.");

    EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
    EXPECT_EQ(read_file(batch / "notes.txt"), "the player's own notes");
    EXPECT_EQ(read_file(batch / "maps/a.txt"), "map a, changed by the player");
    EXPECT_FALSE(fs::exists(fs::symlink_status(downloads())));
    EXPECT_EQ(read_file(dir / "players/keep.txt"), "outside");
    EXPECT_FALSE(fs::exists(record_file()));
    EXPECT_EQ(log().back(), "remove kirv Some(\"1.0.0\"): 2 kept");
}

// Names a Windows tool leaves behind, each one name: they all go into the batch, nowhere else.
TEST_F(Remove, BackSlashedNamesGoIntoTheBatchAsTheyAre) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    const std::vector<std::string> names = testing::escaping_names(dir.path());
    for (const std::string& name : names) write_file(mod() / name, name);

    auto report = remove_mod(paths);
    ASSERT_TRUE(report.ok()) << report.error().debug_text();
    ASSERT_TRUE(report->kept_in);
    const fs::path batch = *report->kept_in;
    for (const std::string& name : names) EXPECT_EQ(read_file(batch / name), name);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "home"));
    EXPECT_FALSE(fs::exists(dir / "UP.txt"));  // four levels above the batch
    EXPECT_EQ(report->kept.size(), names.size());
    EXPECT_NE(std::find(report->kept.begin(), report->kept.end(), "../../../../UP.txt"),
              report->kept.end());
}

TEST_F(Remove, ALinkedModFolderLosesItsLinkAndKeepsItsTarget) {
    const fs::path target = dir / "elsewhere";
    fs::create_directories(target);
    fs::create_directories(mod().parent_path());
    fs::create_symlink(target, mod());
    install(target, {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(target / "mine/save.txt", "the player's save");

    auto report = remove_mod(paths);
    ASSERT_TRUE(report.ok()) << report.error().debug_text();
    EXPECT_TRUE(report->removed);
    ASSERT_TRUE(report->kept_in);
    EXPECT_EQ(report->kept, (std::vector<std::string>{"mine"}));
    EXPECT_EQ(report->message,
              "Removed Grelmoor. mine was moved out of Grelmoor's folder into Your files (" +
                  *report->kept_in +
                  "), so the game doesn't load it; nothing of yours was deleted. Its folder was "
                  "a link to " +
                  target.string() +
                  ": the link is gone, and that folder stays. Your other mods and your normal "
                  "Black Ops II are untouched.");
    EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
    EXPECT_FALSE(fs::exists(target / "mod.ff"));
    EXPECT_FALSE(fs::exists(target / "mine"));  // the player's folder moved whole
    EXPECT_EQ(read_file(fs::path(*report->kept_in) / "mine/save.txt"), "the player's save");
    EXPECT_FALSE(fs::exists(record_file()));
}

TEST_F(Remove, NothingInstalledAnswersWhatWasDeleted) {
    auto nothing = remove_mod(paths);
    ASSERT_TRUE(nothing.ok());
    EXPECT_FALSE(nothing->removed);
    EXPECT_FALSE(nothing->version);
    EXPECT_EQ(nothing->message, "Grelmoor isn't installed, so there was nothing to remove.");
    EXPECT_TRUE(nothing->kept.empty());
    EXPECT_FALSE(nothing->kept_in);
    EXPECT_TRUE(log().empty());

    write_file(downloads() / "1.2.0/mod.ff", std::string(1500, 'x'));
    write_file(downloads() / "1.2.0/zone/a.ff", std::string(2, 'y'));
    auto download = remove_mod(paths);
    ASSERT_TRUE(download.ok());
    EXPECT_FALSE(download->removed);
    EXPECT_EQ(download->deleted_download_bytes, 1502u);
    EXPECT_EQ(download->message, "Deleted the download of Grelmoor (" + size_text(1502) +
                                     ") from the app's own folder. Nothing in Plutonium "
                                     "changed; Install downloads it again.");
    EXPECT_EQ(log().back(),
              "remove kirv: deleted the download waiting in the app's folder (1502 bytes)");
    EXPECT_FALSE(fs::exists(downloads()));
}

TEST_F(Remove, ADeveloperCopyOrARunningGameIsRefusedBeforeAnythingChanges) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(downloads() / "1.0.0/mod.ff", "0123456789");
    {
        auto game = testing::start_stand_in_game(dir / "away", paths.plutonium_root);
        auto running = remove_mod(paths);
        ASSERT_FALSE(running.ok());
        EXPECT_EQ(running.error().code, "game_running");
        EXPECT_EQ(running.error().message,
                  "Black Ops II is running. Close it first, then try again.");
    }
    write_file(mod() / "scripts/zelk_dev_menu.gsc", "dev");
    auto developer = remove_mod(paths);
    ASSERT_FALSE(developer.ok());
    EXPECT_EQ(developer.error().code, "developer_copy");
    EXPECT_TRUE(fs::exists(downloads() / "1.0.0/mod.ff"));
    EXPECT_TRUE(fs::exists(mod() / "mod.ff"));
    EXPECT_TRUE(fs::exists(record_file()));
}

// A folder of the player's that can't leave its place (nothing in it may be renamed): found
// before anything moves, named, and nothing changes.
TEST_F(Remove, AFolderOfThePlayersThatCantMoveIsNamedAndNothingChanges) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(mod() / "notes.txt", "mine");
    fs::create_directories(mod() / "locked/inner");
    testing::UndeletableEntries stuck(mod() / "locked");
    if (!stuck.held()) GTEST_SKIP() << "can't keep a folder from being emptied";
    const auto before = testing::entries_below(dir.path(), {paths.app_home});
    auto report = remove_mod(paths);
    stuck.release();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "keep");
    const auto [cause, fix] = held_folder_cause(mod() / "locked");
    EXPECT_EQ(report.error().message,
              "Couldn't move locked out of the mod's folder into Your files (" + cause +
                  "). Nothing of yours was deleted. Grelmoor is still installed and nothing of "
                  "it was removed.");
    EXPECT_EQ(report.error().fix, fix);
    EXPECT_EQ(testing::entries_below(dir.path(), {paths.app_home}), before);
    EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
    EXPECT_TRUE(fs::exists(record_file()));
}

// Your files on another drive, and in the mod's folder a read-only folder of the player's
// holding a link to another folder of theirs: the folder can't leave its place, which is found
// before anything is copied; nothing behind the link is listed, and nothing moves.
TEST_F(Remove, AReadOnlyFolderWithALinkStaysAndNothingMoves) {
    testing::TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    paths.app_home = drives.there / "apphome";
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(mod() / "a_mine.txt", "mine");
    const fs::path shared = dir / "SharedMaps";
    write_file(shared / "map.ff", "a shared map");
    fs::create_directories(shared / "new");
    fs::create_directories(shared / "ideas/sub");
    fs::create_directories(mod() / "maps");
    fs::create_directory_symlink(shared, mod() / "maps/shared");
    const auto outside = testing::entries_below(dir.path());
    testing::UndeletableEntries stuck(mod() / "maps");
    if (!stuck.held()) GTEST_SKIP() << "can't keep the link from being deleted";

    auto report = remove_mod(paths);
    stuck.release();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "keep");
    EXPECT_EQ(report.error().message,
              "Couldn't move maps out of the mod's folder into Your files (" +
                  held_folder_cause(mod() / "maps").first +
                  "). Nothing of yours was deleted. Grelmoor is still installed and nothing of "
                  "it was removed.");
    EXPECT_EQ(testing::entries_below(dir.path()), outside);
    EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
    EXPECT_TRUE(fs::exists(record_file()));
}

// A keep that fails stops Remove before anything of the mod's goes, downloads included; the
// next press, with the keep possible again, does the whole Remove.
TEST_F(Remove, AKeepThatFailsLeavesTheModAndItsDownloadAsTheyWere) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}, {"maps/a.txt", "map a"}});
    write_file(mod() / "notes.txt", "the player's own notes");
    write_file(mod() / ".mod.ff.vantrel-new", "a leftover working copy");
    write_file(downloads() / "1.0.0/mod.ff", "0123456789");
    // Your files can't be made: a file stands in its place.
    write_file(paths.app_home / "Your files", "not a folder");
    const auto before = testing::entries_below(dir.path(), {paths.app_home});

    auto report = remove_mod(paths);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "keep");
    EXPECT_TRUE(report.error().message.starts_with("Couldn't make the folder for your files ("))
        << report.error().message;
    EXPECT_TRUE(report.error().message.ends_with(
        ". Grelmoor is still installed and nothing of it was removed."))
        << report.error().message;
    EXPECT_EQ(testing::entries_below(dir.path(), {paths.app_home}), before);
    EXPECT_EQ(read_file(downloads() / "1.0.0/mod.ff"), "0123456789");
    EXPECT_EQ(read_file(paths.app_home / "Your files"), "not a folder");
    EXPECT_TRUE(fs::exists(record_file()));

    fs::remove(paths.app_home / "Your files");
    auto again = remove_mod(paths);
    ASSERT_TRUE(again.ok()) << again.error().debug_text();
    EXPECT_EQ(again->kept, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(again->deleted_download_bytes, 10u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
    EXPECT_FALSE(fs::exists(downloads()));
    EXPECT_FALSE(fs::exists(record_file()));
}

// The mods folder can't be changed, so the mod's folder couldn't go: found before anything
// goes, with that cause alone, not "something is still in it"; the next press, with the mods
// folder writable again, does the whole Remove.
TEST_F(Remove, AModsFolderThatCantChangeIsNamedBeforeAnythingGoes) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(downloads() / "1.0.0/mod.ff", "0123456789");
    const fs::path mods = mod().parent_path();
    const auto before = testing::entries_below(dir.path(), app_files());
    testing::UndeletableEntries stuck(mods);
    if (!stuck.held()) GTEST_SKIP() << "can't keep the mods folder from being changed";
    auto report = remove_mod(paths);
    stuck.release();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "remove");
    EXPECT_EQ(report.error().message, "Couldn't remove the mod folder (" +
                                          testing::undeletable_clause(mods) +
                                          "). Grelmoor is still installed and nothing of it was "
                                          "removed.");
    EXPECT_EQ(report.error().fix, testing::undeletable_fix());
    EXPECT_EQ(testing::entries_below(dir.path(), app_files()), before);

    auto again = remove_mod(paths);
    ASSERT_TRUE(again.ok()) << again.error().debug_text();
    EXPECT_TRUE(again->removed);
    EXPECT_FALSE(fs::exists(mod()));
    EXPECT_FALSE(fs::exists(downloads()));
}

// As a plain user, a folder in the way of one step: a folder of the mod's that belongs to
// another user (a `sudo wine` leaves such), or a folder of the player's this user can't read.
// Remove finds it before its first change: release 1.0.0 stays byte for byte and installed, the
// player's folder as it was, and the answer names the folder, its cause and the fix.
TEST_F(Remove, AsAPlainUserAFolderInTheWayIsNamedBeforeAnythingChanges) {
    struct Case {
        const char* name;
        fs::path folder;  // given to another user
        mode_t mode;
        std::string code;
        std::string message;
        std::string fix;
    };
    const std::string still = " Grelmoor is still installed and nothing of it was removed.";
    const Case cases[] = {
        {"a folder of the mod's that belongs to another user", mod() / "zone", 0755, "remove",
         "Couldn't remove Grelmoor's own files (this user isn't allowed to write in " +
             (mod() / "zone").string() + ")." + still,
         "Make that folder writable for your user, then try again."},
        {"a folder of the player's that can't be read", mod() / "secret", 0700, "keep",
         "Couldn't move secret out of the mod's folder into Your files (this user isn't "
         "allowed to read " +
             (mod() / "secret").string() + "). Nothing of yours was deleted." + still,
         "Make that folder readable for your user, then try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(mod(), {{"mod.json", kModJson},
                        {"mod.ff", "fast file"},
                        {"maps/a.ff", "map a"},
                        {"zone/b.ff", "zone b"},
                        {"zone/c.ff", "zone c"}});
        write_file(mod() / "notes.txt", "the player's notes");
        write_file(mod() / "secret/plans.txt", "the player's plans");
        write_file(downloads() / "1.0.0/mod.ff", "0123456789");
        ASSERT_TRUE(testing::give_to_nobody(c.folder, c.mode));
        const auto before = testing::entries_below(dir.path(), app_files());
        std::optional<AppError> refused;
        {
            testing::WithoutFileRights player;
            if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights";
            auto report = remove_mod(paths);
            ASSERT_FALSE(report.ok());
            refused = std::move(report).error();
        }
        EXPECT_EQ(refused->code, c.code);
        EXPECT_EQ(refused->message, c.message);
        EXPECT_EQ(refused->fix, c.fix);
        EXPECT_EQ(testing::entries_below(dir.path(), app_files()), before);
        EXPECT_TRUE(fs::exists(record_file()));
        fs::remove_all(mod());
        fs::remove_all(paths.app_home);
    }
}

// As a plain user with Your files on another drive, a file of the player's that this user can't
// read can't be copied there: found before the first keep, so the readable file beside it stays
// where it was too.
TEST_F(Remove, AcrossDrivesAFileThatCantBeReadIsNamedBeforeAnythingMoves) {
    testing::TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    paths.app_home = drives.there / "apphome";
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(mod() / "a_notes.txt", "the player's notes");
    write_file(mod() / "b_secret.txt", "the player's secret");
    ASSERT_TRUE(testing::give_to_nobody(mod() / "b_secret.txt", 0600));
    const auto before = testing::entries_below(dir.path());
    std::optional<AppError> refused;
    {
        testing::WithoutFileRights player;
        if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights";
        auto report = remove_mod(paths);
        ASSERT_FALSE(report.ok());
        refused = std::move(report).error();
    }
    EXPECT_EQ(refused->code, "keep");
    EXPECT_EQ(refused->message,
              "Couldn't move b_secret.txt out of the mod's folder into Your files (this user "
              "isn't allowed to read " +
                  (mod() / "b_secret.txt").string() +
                  "). Nothing of yours was deleted. Grelmoor is still installed and nothing of "
                  "it was removed.");
    EXPECT_EQ(refused->fix, "Make that file readable for your user, then try again.");
    EXPECT_EQ(testing::entries_below(dir.path()), before);
    EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
}

// The player's folders, empty or not, are kept whole and never deleted; a folder on the way to
// the mod's files goes once the player's files in it are kept. Working files the app left, in
// the mod's folder or in a folder of the player's, are cleared and never kept.
TEST_F(Remove, ThePlayersFoldersAreKeptEmptyOrNot) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}, {"maps/a.ff", "map a"}});
    fs::create_directories(mod() / "empty");
    write_file(mod() / "maps/mine.txt", "the player's map notes");
    write_file(mod() / "saves/deep/one.sav", "a save");
    fs::create_directories(mod() / "saves/nothing");
    write_file(mod() / "saves/.one.sav.vantrel-part", "a copy a stopped job left");
    write_file(mod() / ".vantrel-write-test-999999999", "");

    auto report = remove_mod(paths);
    ASSERT_TRUE(report.ok()) << report.error().debug_text();
    EXPECT_EQ(report->kept, (std::vector<std::string>{"empty", "maps/mine.txt", "saves"}));
    ASSERT_TRUE(report->kept_in);
    const fs::path batch = *report->kept_in;
    EXPECT_EQ(report->message,
              "Removed Grelmoor. empty, mine.txt and saves were moved out of Grelmoor's folder "
              "into Your files (" +
                  batch.string() +
                  "), so the game doesn't load them; nothing of yours was deleted. Your other "
                  "mods and your normal Black Ops II are untouched.");
    EXPECT_EQ(testing::entries_below(batch, {batch / "kept.json"}),
              (std::map<std::string, std::string>{
                  {"empty", "folder"},
                  {"maps", "folder"},
                  {"maps/mine.txt", "file:the player's map notes"},
                  {"saves", "folder"},
                  {"saves/deep", "folder"},
                  {"saves/deep/one.sav", "file:a save"},
                  {"saves/nothing", "folder"},
              }));
    EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
}

// A Remove that still fails after its first delete (here a folder another program locks just
// then) names what it had deleted and the state it left; the next press finishes.
fs::path g_lock_after_keep;
std::unique_ptr<testing::UndeletableEntries> g_lock;
void lock_after_keep(KillPoint point, const fs::path&) {
    if (point == KillPoint::after_keep && !g_lock)
        g_lock = std::make_unique<testing::UndeletableEntries>(g_lock_after_keep);
}

TEST_F(Remove, AFailureAfterTheFirstDeleteSaysWhatWentAndTheStateLeft) {
    const std::string kept_note = "Before it stopped, it had moved notes.txt into Your files (";
    const std::pair<fs::path, std::string> cases[] = {
        {mod() / "zone",
         "Couldn't remove zone/b.ff, one of the mod's own files (" +
             testing::undeletable_clause(mod() / "zone") +
             "). It had already deleted mod.ff and mod.json, so Grelmoor 1.0.0 is installed "
             "only in part: Repair puts back what is missing, and pressing Remove again "
             "finishes removing it. "},
        {mod().parent_path(),
         "Couldn't remove the mod folder (" + testing::undeletable_clause(mod().parent_path()) +
             "). It had already deleted every one of its own files, so Grelmoor 1.0.0 is no "
             "longer installed and only its folder is left: pressing Remove again finishes "
             "removing it, and Repair would install it anew. "},
    };
    for (const auto& [folder, message] : cases) {
        SCOPED_TRACE(folder.string());
        install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}, {"zone/b.ff", "b"}});
        write_file(mod() / "notes.txt", "the player's notes");
        g_lock_after_keep = folder;
        set_kill_point_hook(lock_after_keep);
        auto report = remove_mod(paths);
        set_kill_point_hook(nullptr);
        const bool held = g_lock && g_lock->held();
        g_lock.reset();
        if (!held) GTEST_SKIP() << "can't keep a folder from being changed";
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(report.error().code, "remove");
        EXPECT_TRUE(report.error().message.starts_with(message + kept_note))
            << report.error().message;
        EXPECT_TRUE(report.error().message.ends_with("); nothing of yours was deleted."));
        EXPECT_TRUE(fs::exists(record_file()));

        auto again = remove_mod(paths);
        ASSERT_TRUE(again.ok()) << again.error().debug_text();
        EXPECT_FALSE(fs::exists(mod()));
        EXPECT_FALSE(fs::exists(record_file()));
        fs::remove_all(paths.app_home);
    }
}

TEST_F(Remove, AFolderOutsideTheModsFolderIsRefused) {
    ModInfo elsewhere = builtin_mod();
    elsewhere.folder = "deeper/qm_transit_vorvin";
    paths.mod_info = &elsewhere;
    write_file(paths.plutonium_root / "storage/t6/mods/deeper/qm_transit_vorvin/mine.txt", "x");
    auto report = remove_mod(paths);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "bad_slot");
    EXPECT_EQ(report.error().message,
              "Refusing to remove a folder outside Plutonium's mods folder.");
    EXPECT_TRUE(
        fs::exists(paths.plutonium_root / "storage/t6/mods/deeper/qm_transit_vorvin/mine.txt"));
}

TEST_F(Remove, AModFolderLinkedBackIntoTheModsFolderIsRefusedAndMovesNothing) {
    const fs::path mods = mod().parent_path();
    write_file(mods / "aa_other/mod.ff", "another mod");
    write_file(mods / "aa_other/zone/a.ff", "its zone");
    write_file(mods / "notes.txt", "the player's notes");
    write_file(downloads() / "1.0.0/mod.ff", "0123456789");
    const std::pair<fs::path, fs::path> links[] = {
        {".", mods},
        {"..", mods.parent_path()},
        {"aa_other", mods / "aa_other"},
    };
    for (const auto& [target, place] : links) {
        SCOPED_TRACE(target.string());
        fs::create_symlink(target, mod());
        const auto untouched = testing::entries_below(dir.path(), {paths.app_home});
        auto report = remove_mod(paths);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(report.error().code, "mod_folder_link");
        EXPECT_EQ(report.error().message,
                  "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link "
                  "to " +
                      fs::canonical(place).string() +
                      ", which leads back to Plutonium's mods folder and the other mods in it, so "
                      "the app leaves it alone: nothing was moved or deleted. Delete that link "
                      "(the folder it points to stays), then try again.");
        EXPECT_EQ(testing::entries_below(dir.path(), {paths.app_home}), untouched);
        EXPECT_EQ(read_file(downloads() / "1.0.0/mod.ff"), "0123456789");
        EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
        fs::remove(mod());
    }
}

// Remove drops the downloads; when the player linked their own folder there, only the link.
TEST_F(Remove, ALinkedDownloadsFolderLosesOnlyTheLink) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    const fs::path player = dir / "Downloads";
    write_file(player / "holiday photos/beach.jpg", "sand");
    write_file(player / "1.0.0/mod.ff", "fast file");
    write_file(player / "loose.txt", "loose");
    fs::create_directory_symlink(player, downloads());
    const auto untouched = testing::entries_below(dir.path(), {paths.app_home, mod()});

    auto report = remove_mod(paths);
    ASSERT_TRUE(report.ok()) << report.error().debug_text();
    EXPECT_TRUE(report->removed);
    EXPECT_EQ(report->deleted_download_bytes, 0u);
    EXPECT_EQ(testing::entries_below(dir.path(), {paths.app_home, mod()}), untouched);
    EXPECT_FALSE(fs::exists(fs::symlink_status(downloads())));
}

// Your files as a link: the player's file can't go into it, and the error names the link and
// where it leads; nothing is put where it points, and the player's file stays.
TEST_F(Remove, YourFilesAsALinkIsNamedAndGetsNothing) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(mod() / "notes.txt", "the player's own notes");
    write_file(dir / "elsewhere/mine.txt", "mine");
    fs::create_directories(paths.app_home);
    fs::create_directory_symlink(dir / "elsewhere", paths.app_home / "Your files");

    auto report = remove_mod(paths);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "keep");
    EXPECT_EQ(report.error().message, "Couldn't make the folder for your files (" +
                                          (paths.app_home / "Your files").string() +
                                          " is a link to " +
                                          fs::canonical(dir / "elsewhere").string() +
                                          "). Grelmoor is still installed and nothing of it was "
                                          "removed.");
    EXPECT_EQ(report.error().fix,
              "Delete that link (the folder it points to stays), then press again: the app makes "
              "Your files anew as a real folder.");
    EXPECT_EQ(read_file(mod() / "notes.txt"), "the player's own notes");
    EXPECT_EQ(read_file(mod() / "mod.ff"), "fast file");
    EXPECT_EQ(read_file(mod() / "mod.json"), kModJson);
    EXPECT_EQ(testing::entries_below(dir / "elsewhere"),
              (std::map<std::string, std::string>{{"mine.txt", "file:mine"}}));
}

TEST(LinkTarget, OnlyALinkHasOne) {
    testing::TempDir dir;
    write_file(dir / "file", "x");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_symlink("nowhere", dir / "dangling");
    EXPECT_EQ(link_target(dir / "link"), (dir / "file").string());
    EXPECT_EQ(link_target(dir / "dangling"), "nowhere");
    EXPECT_FALSE(link_target(dir / "file"));
    EXPECT_FALSE(link_target(dir / "missing"));
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// As a plain user, a folder of another user's (a `sudo wine` leaves such) or one this user can't
// read, at each depth of every folder Remove touches: the mod's folder, a folder on the way in
// it, the mods folder, Your files, the mod's folder in Your files, an earlier batch, the
// downloads and the app's record. Remove either refuses before its first change, naming the
// folder, and changes nothing (the record included), or, where nothing it must change is in
// that folder, does the whole Remove and leaves that folder as it was.
TEST_F(Remove, AsAPlainUserAFolderAtEachDepthIsFoundBeforeAnythingChanges) {
    struct Case {
        const char* name;
        fs::path folder;  // given to another user
        mode_t mode;
        std::string message;  // empty: the Remove goes through
        std::string fix;
    };
    const std::string still = " Grelmoor is still installed and nothing of it was removed.";
    const std::string writable = "Make that folder writable for your user, then try again.";
    const std::string readable = "Make that folder readable for your user, then try again.";
    const fs::path mods = mod().parent_path();
    const fs::path yours = paths.app_home / "Your files";
    const fs::path earlier = yours / "Grelmoor/2026-01-01 00.00.00 UTC";
    auto cant_write = [](const fs::path& folder) {
        return "this user isn't allowed to write in " + folder.string();
    };
    auto cant_read = [](const fs::path& folder) {
        return "this user isn't allowed to read " + folder.string();
    };
    const Case cases[] = {
        {"the mod's folder, another user's", mod(), 0755,
         "Couldn't move empty out of the mod's folder into Your files (" + cant_write(mod()) +
             "). Nothing of yours was deleted." + still,
         writable},
        {"the mod's folder, unreadable", mod(), 0700,
         "Couldn't remove Grelmoor's own files (" + cant_read(mod()) + ")." + still, readable},
        {"a folder on the way, another user's", mod() / "maps", 0755,
         "Couldn't remove Grelmoor's own files (" + cant_write(mod() / "maps") + ")." + still,
         writable},
        {"a folder on the way, unreadable", mod() / "maps", 0700,
         "Couldn't remove Grelmoor's own files (" + cant_read(mod() / "maps") + ")." + still,
         readable},
        {"the mods folder, another user's", mods, 0755,
         "Couldn't remove the mod folder (" + cant_write(mods) + ")." + still, writable},
        {"the mods folder, unreadable", mods, 0700,
         "Couldn't look for Grelmoor's folder (" + cant_read(mods) + ").", readable},
        {"Your files, another user's", yours, 0755,
         "Couldn't make the folder for your files (" + cant_write(yours) + ")." + still, writable},
        {"Your files, unreadable", yours, 0700,
         "Couldn't make the folder for your files (" + cant_write(yours) + ")." + still, writable},
        {"the mod's folder in Your files, another user's", yours / "Grelmoor", 0755,
         "Couldn't make the folder for your files (" + cant_write(yours / "Grelmoor") + ")." +
             still,
         writable},
        {"an earlier batch, unreadable", earlier, 0700, "", ""},
        {"the downloads, another user's", downloads(), 0755,
         "Couldn't delete the download of Grelmoor (" + cant_write(downloads()) + ")." + still,
         writable},
        {"the downloads, unreadable", downloads(), 0700,
         "Couldn't delete the download of Grelmoor (" + cant_read(downloads()) + ")." + still,
         readable},
        {"a version's download, another user's", downloads() / "1.0.0", 0755,
         "Couldn't delete the download of Grelmoor (" + cant_write(downloads() / "1.0.0") + ")." +
             still,
         writable},
        {"the app's records, another user's", paths.app_home / "installed", 0755,
         "Couldn't remove the app's record of Grelmoor (" +
             cant_write(paths.app_home / "installed") + ")." + still,
         writable},
        {"the app's records, unreadable", paths.app_home / "installed", 0700,
         "Couldn't remove the app's record of Grelmoor (" +
             cant_read(paths.app_home / "installed") + ")." + still,
         readable},
        {"the app's folder, another user's", paths.app_home, 0755,
         "Couldn't make the folder for your files (" + cant_write(paths.app_home) + ")." + still,
         writable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}, {"maps/a.ff", "map a"}});
        fs::create_directories(mod() / "empty");
        write_file(mod() / "maps/mine.txt", "the player's map notes");
        write_file(mod() / "saves/one.sav", "a save");
        write_file(downloads() / "1.0.0/mod.ff", "0123456789");
        // Your files and the folders in it only as far as the case needs.
        if (c.folder == earlier) write_file(earlier / "kept.json", R"({"from":"/m","kept":[]})");
        if (c.folder.string().starts_with(yours.string())) fs::create_directories(c.folder);
        ASSERT_TRUE(testing::give_to_nobody(c.folder, c.mode));
        const auto before = testing::entries_below(dir.path(), app_files());
        std::optional<Result<RemoveReport>> report;
        {
            testing::WithoutFileRights player;
            if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights";
            report.emplace(remove_mod(paths));
        }
        if (c.message.empty()) {
            ASSERT_TRUE(report->ok()) << report->error().message;
            EXPECT_FALSE(fs::exists(mod()));
            EXPECT_FALSE(fs::exists(record_file()));
            EXPECT_FALSE(fs::exists(downloads()));
            EXPECT_EQ((*report)->deleted_download_bytes, 10u);
            EXPECT_TRUE(fs::exists(earlier / "kept.json"));
        } else {
            ASSERT_FALSE(report->ok());
            EXPECT_EQ(report->error().message, c.message);
            EXPECT_EQ(report->error().fix, c.fix);
            EXPECT_EQ(testing::entries_below(dir.path(), app_files()), before);
        }
        fs::remove_all(paths.plutonium_root);
        testing::make_plutonium(paths.plutonium_root);
        fs::remove_all(paths.app_home);
    }
}

// As a plain user, a file that can't be deleted or renamed in a folder this user may write in (it
// is marked immutable): one of the mod's own files, a file of the player's on one drive, and a
// file in a folder of the player's that moves to Your files on another drive. Marked before
// Remove looks, it is found by the plan: the answer names that file, its mark and the fix, and
// nothing changes, Your files not even made. Marked only once the plan was checked (at the first
// change in Your files), it stops Remove midway: the answer names it the same way, never a
// folder; what moved before is named with its batch; the folder that couldn't go stands whole in
// the mod's folder again, and the record stays.
TEST_F(Remove, AsAPlainUserAFileThatCantBeDeletedIsNamedWithItsCause) {
    testing::TwoDrives drives;
    struct Case {
        const char* name;
        bool apart;          // Your files on another drive
        std::string marked;  // the file marked immutable, below the mod's folder
        std::string code;
        std::string refused;             // the plan's answer
        std::string message;             // midway, up to "Before it stopped"
        std::vector<std::string> moved;  // what is in the batch
    };
    const std::string still = " Grelmoor is still installed and nothing of it was removed.";
    auto marked = [this](const std::string& rel) {
        return (mod() / rel).string() + " is marked so that it can't be changed or deleted";
    };
    const std::string own = "Couldn't remove maps/a.ff, one of the mod's own files (" +
                            marked("maps/a.ff") + ")." + still;
    const std::string notes = "Couldn't move notes.txt out of the mod's folder into Your files (" +
                              marked("notes.txt") + "). Nothing of yours was deleted." + still;
    const Case cases[] = {
        {"one of the mod's own files",
         false,
         "maps/a.ff",
         "remove",
         own,
         own,
         {"empty", "maps/mine.txt", "notes.txt", "saves"}},
        {"a file of the player's, one drive",
         false,
         "notes.txt",
         "keep",
         notes,
         notes,
         {"empty", "maps/mine.txt"}},
        {"a file in a folder of the player's, two drives",
         true,
         "saves/one.sav",
         "keep",
         "Couldn't move saves out of the mod's folder into Your files (" + marked("saves/one.sav") +
             "). Nothing of yours was deleted." + still,
         "Couldn't move saves out of the mod's folder into Your files (" + marked("saves/one.sav") +
             "). All of saves is back in the mod's folder, and nothing of yours was deleted." +
             still,
         {"empty", "maps/mine.txt", "notes.txt"}},
    };
    const std::map<std::string, std::string> players = {{"maps/mine.txt", "the player's map notes"},
                                                        {"notes.txt", "the player's notes"},
                                                        {"saves/one.sav", "a save"},
                                                        {"saves/two.sav", "another save"}};
    const std::string fix = "Take that mark off it (chattr -i, run as root), then try again.";
    for (const Case& c : cases) {
        for (const bool after_plan : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (after_plan ? ", marked after the plan" : ""));
            if (c.apart && !drives.apart())
                GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
            paths.app_home = (c.apart ? drives.there.path() : dir.path()) / "apphome";
            install(mod(),
                    {{"mod.json", kModJson}, {"mod.ff", "fast file"}, {"maps/a.ff", "map a"}});
            fs::create_directories(mod() / "empty");
            for (const auto& [rel, content] : players) write_file(mod() / rel, content);
            write_file(downloads() / "1.0.0/mod.ff", "0123456789");
            std::optional<testing::ImmutableFile> mark;
            if (!after_plan) mark.emplace(mod() / c.marked);
            if (mark && !mark->held()) GTEST_SKIP() << "can't mark a file immutable here";
            const std::string record = read_file(record_file());
            const auto before = testing::entries_below(dir.path(), {paths.app_home});
            std::optional<AppError> refused;
            {
                testing::FirstChangeIn marking(paths.app_home / "Your files",
                                               [&] { mark.emplace(mod() / c.marked); });
                testing::WithoutFileRights player;
                if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights";
                auto report = remove_mod(paths);
                ASSERT_FALSE(report.ok());
                refused = std::move(report).error();
            }
            ASSERT_TRUE(mark && mark->held());
            EXPECT_EQ(refused->code, c.code);
            EXPECT_EQ(refused->fix, fix);
            if (!after_plan) {
                EXPECT_EQ(refused->message, c.refused);
                EXPECT_EQ(testing::entries_below(dir.path(), {paths.app_home}), before);
                EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
            } else {
                const fs::path folder = paths.app_home / "Your files/Grelmoor";
                std::vector<fs::path> batches;
                for (const auto& entry : fs::directory_iterator(folder))
                    batches.push_back(entry.path());
                ASSERT_EQ(batches.size(), 1u);
                const fs::path batch = batches[0];
                EXPECT_EQ(refused->message,
                          c.message + " Before it stopped, it had moved " +
                              list_file_names(c.moved) + " into Your files (" + batch.string() +
                              (c.code == "keep" ? ")." : "); nothing of yours was deleted."));
                // Every file of the player's is in the batch or where it was, never in both.
                for (const auto& [rel, content] : players) {
                    const bool moved = std::any_of(
                        c.moved.begin(), c.moved.end(),
                        [&](const auto& m) { return rel == m || rel.starts_with(m + "/"); });
                    EXPECT_EQ(read_file((moved ? batch : mod()) / rel), content) << rel;
                    EXPECT_FALSE(fs::exists((moved ? mod() : batch) / rel)) << rel;
                }
            }
            EXPECT_EQ(read_file(mod() / "maps/a.ff"), "map a");
            EXPECT_EQ(read_file(record_file()), record);
            EXPECT_EQ(read_file(downloads() / "1.0.0/mod.ff"), "0123456789");
            mark.reset();
            fs::remove_all(paths.plutonium_root);
            testing::make_plutonium(paths.plutonium_root);
            fs::remove_all(paths.app_home);
        }
    }
}

// Your files on another drive, and in the mod's folder a folder of the player's, one of whose
// files (at any depth) is marked so that it can't be deleted: each file would be copied and then
// deleted, so Remove finds the mark before its first change. The answer names that file, its
// mark and the fix; nothing is copied or changed, Your files not even made.
TEST_F(Remove, AFolderHoldingAMarkedFileIsRefusedBeforeItIsCopiedToAnotherDrive) {
    testing::TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    paths.app_home = drives.there / "apphome";
    for (const std::string marked : {"mydir/b.cfg", "mydir/deep/d.cfg"}) {
        SCOPED_TRACE(marked);
        install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
        for (const char* rel : {"mydir/a.cfg", "mydir/b.cfg", "mydir/c.cfg", "mydir/deep/d.cfg"})
            write_file(mod() / rel, rel);
        write_file(downloads() / "1.0.0/mod.ff", "0123456789");
        testing::ImmutableFile mark(mod() / marked);
        if (!mark.held()) GTEST_SKIP() << "can't mark a file immutable here";
        const auto before = testing::entries_below(dir.path());
        const auto app_before = testing::entries_below(paths.app_home, app_files());

        auto report = remove_mod(paths);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(report.error().code, "keep");
        EXPECT_EQ(report.error().message,
                  "Couldn't move mydir out of the mod's folder into Your files (" +
                      (mod() / marked).string() +
                      " is marked so that it can't be changed or deleted). Nothing of yours was "
                      "deleted. Grelmoor is still installed and nothing of it was removed.");
        EXPECT_EQ(report.error().fix,
                  "Take that mark off it (chattr -i, run as root), then try again.");
        EXPECT_EQ(testing::entries_below(dir.path()), before);
        EXPECT_EQ(testing::entries_below(paths.app_home, app_files()), app_before);
        EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));

        mark.release();
        fs::remove_all(paths.plutonium_root);
        testing::make_plutonium(paths.plutonium_root);
        fs::remove_all(paths.app_home);
    }
}

// A mod's folder that no record and no mod.json tells an installed version of (the status says
// "Not installed."): a Remove refused there says only that nothing in the folder was removed,
// never that the mod is still installed.
TEST_F(Remove, ARefusalWhereNothingIsInstalledSaysOnlyThatNothingInTheFolderWasRemoved) {
    write_file(mod() / "mod.ff", "fast file");
    write_file(mod() / "notes.txt", "mine");
    // Your files can't be made: a file stands in its place.
    write_file(paths.app_home / "Your files", "not a folder");
    const auto before = testing::entries_below(dir.path(), app_files());

    auto report = remove_mod(paths);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "keep");
    EXPECT_EQ(report.error().message,
              "Couldn't make the folder for your files (Not a directory (os error 20)). Nothing "
              "in Grelmoor's folder was removed.");
    EXPECT_EQ(testing::entries_below(dir.path(), app_files()), before);
}

// What a job stopped in the records' folder left there (a Remove at its write probe, a job just
// before its record took its name) goes with the next Remove, with the mod's folder there or
// not.
TEST_F(Remove, WhatAStoppedJobLeftInTheRecordsFolderIsCleared) {
    const fs::path records = paths.app_home / "installed";
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        if (installed)
            install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
        write_file(records / ".vantrel-write-test-1", "");
        write_file(records / "kirv.json.part", "{\"version\":");
        auto report = remove_mod(paths);
        ASSERT_TRUE(report.ok()) << report.error().message;
        EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
        EXPECT_EQ(testing::entries_below(records), (std::map<std::string, std::string>{}));
    }
}

// A write probe a killed job left in the mod's folder, whose name carries a process id that runs
// now (after a restart any process may have it: here init's and this test's own), is a leftover
// nobody holds: Remove clears it and removes the whole folder.
TEST_F(Remove, AWriteProbeLeftBeforeARestartIsCleared) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(mod() / ".vantrel-write-test-1", "");
    write_file(mod().parent_path() / (".vantrel-write-test-" + std::to_string(::getpid())), "");
    auto report = remove_mod(paths);
    ASSERT_TRUE(report.ok()) << report.error().message;
    EXPECT_EQ(report->message,
              "Removed Grelmoor. Your other mods and your normal Black Ops II are untouched.");
    EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
    EXPECT_EQ(testing::entries_below(mod().parent_path()), (std::map<std::string, std::string>{}));
}

}  // namespace
}  // namespace vantrel
