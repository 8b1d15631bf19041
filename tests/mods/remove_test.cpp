#include "mods/remove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/files/walk_files.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "mods/install_record.h"
#include "support/command_env.h"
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
    EXPECT_EQ(report->kept, (std::vector<std::string>{"mine/save.txt"}));
    EXPECT_EQ(report->message,
              "Removed Grelmoor. save.txt was moved out of Grelmoor's folder into Your files (" +
                  *report->kept_in +
                  "), so the game doesn't load it; nothing of yours was deleted. Its folder was "
                  "a link to " +
                  target.string() +
                  ": the link is gone, and that folder stays. Your other mods and your normal "
                  "Black Ops II are untouched.");
    EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
    EXPECT_FALSE(fs::exists(target / "mod.ff"));
    EXPECT_FALSE(fs::exists(target / "mine"));  // emptied folders below it go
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

TEST_F(Remove, AFolderThatCantBeEmptiedFailsAndKeepsTheRecord) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(mod() / "notes.txt", "mine");
    fs::create_directories(mod() / "locked/inner");
    testing::UndeletableEntries stuck(mod() / "locked");
    if (!stuck.held()) GTEST_SKIP() << "can't keep a folder from being emptied";
    auto report = remove_mod(paths);
    stuck.release();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "remove");
    const std::string head = "Couldn't remove the mod folder (something is still in it) (";
    EXPECT_EQ(report.error().message.substr(0, head.size()), head);
    EXPECT_NE(report.error().message.find(" Before it stopped, it had moved notes.txt into Your "
                                          "files ("),
              std::string::npos);
    EXPECT_TRUE(report.error().message.ends_with("; nothing of yours was deleted."));
    EXPECT_TRUE(fs::exists(record_file()));
    EXPECT_FALSE(fs::exists(mod() / "mod.ff"));
}

// Your files on another drive, and in the mod's folder a read-only folder holding a link to a
// folder of the player's: the link can't leave its folder, so the copy the move made is taken
// back, nothing behind the link is listed or pruned, and the answer says truly what moved.
TEST_F(Remove, ALinkThatCantLeaveAReadOnlyFolderStaysOnlyWhereItWas) {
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
    const auto outside = testing::entries_below(dir.path(), {mod()});
    testing::UndeletableEntries stuck(mod() / "maps");
    if (!stuck.held()) GTEST_SKIP() << "can't keep the link from being deleted";

    auto report = remove_mod(paths);
    stuck.release();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "keep");
    // The folder that keeps the link is named, not the system's text.
    const std::string denied = "this user isn't allowed to write in " + (mod() / "maps").string();
    const std::vector<std::string> batches =
        list_folder_sorted(paths.app_home / "Your files/Grelmoor")
            .value_or(std::vector<std::string>{});
    ASSERT_EQ(batches.size(), 1u);
    const fs::path batch = paths.app_home / "Your files/Grelmoor" / batches[0];
    EXPECT_EQ(report.error().message,
              "Couldn't move shared out of the mod's folder into Your files (" + denied +
                  "). Nothing of yours was deleted. Grelmoor is still installed and nothing of "
                  "it was removed. Before it stopped, it had moved a_mine.txt into Your files (" +
                  batch.string() + ").");
    EXPECT_EQ(testing::entries_below(dir.path(), {mod()}), outside);
    EXPECT_TRUE(fs::is_symlink(mod() / "maps/shared"));
    EXPECT_EQ(list_folder_sorted(batch), (std::vector<std::string>{"a_mine.txt", "kept.json"}));
    // The keep came first: the mod's own files are all still there.
    EXPECT_EQ(read_file(mod() / "mod.ff"), "fast file");
    EXPECT_EQ(read_file(mod() / "mod.json"), kModJson);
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

// The mods folder can't be changed: the mod's own files go and the folder stays, empty. The
// answer gives that cause alone, not "something is still in it"; the download and the install
// record stay, and the next press finishes.
TEST_F(Remove, AnEmptiedFolderThatCantGoSaysWhyAlone) {
    install(mod(), {{"mod.json", kModJson}, {"mod.ff", "fast file"}});
    write_file(downloads() / "1.0.0/mod.ff", "0123456789");
    const fs::path mods = mod().parent_path();
    testing::UndeletableEntries stuck(mods);
    if (!stuck.held()) GTEST_SKIP() << "can't keep the mods folder from being changed";
    auto report = remove_mod(paths);
    stuck.release();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, "remove");
    EXPECT_EQ(report.error().message,
              "Couldn't remove the mod folder (this user isn't allowed to "
              "write in " +
                  mods.string() + ").");
    EXPECT_EQ(report.error().fix, "Make that folder writable for your user, then try again.");
    EXPECT_TRUE(fs::is_directory(mod()));
    EXPECT_EQ(list_folder_sorted(mod()), std::vector<std::string>{});
    EXPECT_EQ(read_file(downloads() / "1.0.0/mod.ff"), "0123456789");
    EXPECT_TRUE(fs::exists(record_file()));

    auto again = remove_mod(paths);
    ASSERT_TRUE(again.ok()) << again.error().debug_text();
    EXPECT_TRUE(again->removed);
    EXPECT_FALSE(fs::exists(mod()));
    EXPECT_FALSE(fs::exists(downloads()));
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
