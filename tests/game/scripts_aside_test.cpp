#include "game/scripts_aside.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "game/game_process.h"
#include "game/moved_stores.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::entries_below;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

// What the game would load from the script folders: every file reached below storage/t6/scripts
// and storage/t6/raw, links followed, raw/scriptdata left out.
std::vector<fs::path> loadable_scripts(const fs::path& plutonium_root) {
    const fs::path storage = plutonium_root / "storage/t6";
    std::vector<fs::path> out;
    for (const char* folder : {"scripts", "raw"}) {
        for (const ReachedFile& file : files_reached(storage / folder, 32)) {
            if (!path_starts_with(file.path, storage / "raw/scriptdata")) out.push_back(file.path);
        }
    }
    return out;
}

// The one batch folder of the set-aside store.
fs::path only_batch(const fs::path& store) {
    auto batches = list_folder_sorted(store);
    EXPECT_TRUE(batches && batches->size() == 1u);
    return batches && !batches->empty() ? store / batches->front() : fs::path();
}

class Scripts : public ::testing::Test {
  protected:
    void SetUp() override {
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = tmp / "plutonium";
        paths.app_home = tmp / "apphome";
        testing::make_plutonium(root());
        scripts = root() / "storage/t6/scripts";
        raw = root() / "storage/t6/raw";
        store = paths.app_home / "set-aside";
    }
    fs::path root() const { return paths.plutonium_root; }
    std::vector<Moved> list_of(const fs::path& batch) {
        auto list = read_moved_list_bytes(read_file(batch / "moved.json"));
        EXPECT_TRUE(list);
        return list ? *list : std::vector<Moved>{};
    }
    TempDir tmp;
    AppPaths paths;
    fs::path scripts, raw, store;
};

TEST_F(Scripts, AsideAndBackAgain) {
    EXPECT_EQ(*move_scripts_aside(paths), 0u);
    EXPECT_FALSE(fs::exists(store)) << "nothing to move: no batch";

    write_file(scripts / "zm/b.gsc", "b");
    write_file(scripts / "a.gsc", "a");
    write_file(raw / "maps/x.gsc", "x");
    write_file(raw / "scriptdata/keep.txt", "k");
    EXPECT_EQ(find_custom_scripts(paths),
              (std::vector<fs::path>{raw / "maps/x.gsc", scripts / "a.gsc", scripts / "zm/b.gsc"}));

    auto moved = move_scripts_aside(paths);
    ASSERT_TRUE(moved) << moved.error().debug_text();
    EXPECT_EQ(*moved, 3u);
    auto batches = list_folder_sorted(store);
    ASSERT_TRUE(batches);
    ASSERT_EQ(batches->size(), 1u);
    const fs::path batch = store / batches->front();
    EXPECT_EQ(read_file(batch / "scripts/zm/b.gsc"), "b");
    EXPECT_EQ(read_file(batch / "raw/maps/x.gsc"), "x");
    EXPECT_EQ(read_file(raw / "scriptdata/keep.txt"), "k");
    ASSERT_EQ(list_of(batch).size(), 3u);
    EXPECT_EQ(list_of(batch)[0].from, raw / "maps/x.gsc");
    EXPECT_EQ(list_of(batch)[0].to, batch / "raw/maps/x.gsc");
    EXPECT_TRUE(find_custom_scripts(paths).empty());

    // A new a.gsc in the old place: that one stays set aside, listed, with its batch.
    write_file(scripts / "a.gsc", "new");
    EXPECT_EQ(*put_scripts_back(paths), 2u);
    EXPECT_EQ(read_file(scripts / "zm/b.gsc"), "b");
    EXPECT_EQ(read_file(scripts / "a.gsc"), "new");
    ASSERT_EQ(list_of(batch).size(), 1u);
    EXPECT_EQ(list_of(batch)[0].from, scripts / "a.gsc");
    fs::remove(scripts / "a.gsc");
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(read_file(scripts / "a.gsc"), "a");
    EXPECT_FALSE(fs::exists(batch));
}

TEST_F(Scripts, NotWhileTheGameRuns) {
    // A shell copied under the game's name, working in the Plutonium folder.
    auto game = testing::start_stand_in_game(tmp / "away", root());
    for (int i = 0; i < 500 && !is_game_running(root()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_EQ(*move_scripts_aside(paths), 0u) << "nothing to move: no question asked";
    write_file(scripts / "a.gsc", "a");
    auto refused = move_scripts_aside(paths);
    game.reset();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "game_running");
    EXPECT_EQ(refused.error().message, "Close Black Ops II first, then try again.");
    EXPECT_FALSE(refused.error().refused);
    EXPECT_EQ(read_file(scripts / "a.gsc"), "a");
    EXPECT_FALSE(fs::exists(store));
}

TEST_F(Scripts, NewestBatchFirst) {
    const fs::path place = scripts / "a.gsc";
    for (const char* name : {"100", "99", "100 (2)"}) {
        write_file(store / name / "scripts/a.gsc", name);
        ASSERT_TRUE(save_moved_list(store / name / "moved.json",
                                    {{place, store / name / "scripts/a.gsc"}}));
    }
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(read_file(place), "100 (2)");
    EXPECT_FALSE(fs::exists(store / "100 (2)"));
    EXPECT_EQ(list_of(store / "100").size(), 1u);
    EXPECT_EQ(list_of(store / "99").size(), 1u);
}

TEST_F(Scripts, AScriptOfAnotherPlutoniumFolderStaysInTheStoreAndSaysWhy) {
    write_file(scripts / "zm/a.gsc", "a");
    ASSERT_EQ(*move_scripts_aside(paths), 1u);
    auto batches = list_folder_sorted(store);
    ASSERT_TRUE(batches);
    const fs::path batch = store / batches->front();

    AppPaths other = paths;
    other.plutonium_root = tmp / "other";
    testing::make_plutonium(other.plutonium_root);
    const fs::path first = root();
    struct Case {
        const char* when;
        std::function<void()> arrange;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"its Plutonium folder is there", [] {},
         "it came from another Plutonium folder, and Put back puts scripts only into the "
         "Plutonium folder in use: choose that folder on This app to put it back there"},
        {"its Plutonium folder is gone", [&] { fs::rename(first, tmp / "elsewhere"); },
         "the Plutonium folder it came from is gone, so Put back has no place to put it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        c.arrange();
        EXPECT_EQ(*put_scripts_back(other), 0u);
        EXPECT_FALSE(fs::exists(other.plutonium_root / "storage/t6/scripts/zm/a.gsc"));
        EXPECT_EQ(read_file(batch / "scripts/zm/a.gsc"), "a");
        EXPECT_EQ(list_of(batch).size(), 1u);
        std::vector<AsideEntry> entries = aside_entries(other);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].file, "\"a.gsc\"");
        EXPECT_EQ(entries[0].kept, (batch / "scripts/zm/a.gsc").native());
        EXPECT_FALSE(entries[0].taken);
        EXPECT_EQ(entries[0].why, c.why);
    }

    // Back in the folder it came from, it goes back.
    fs::rename(tmp / "elsewhere", first);
    EXPECT_EQ(aside_entries(paths).at(0).why, "");
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(read_file(scripts / "zm/a.gsc"), "a");
}

TEST_F(Scripts, OnlyIntoTheScriptFoldersAndNeverFromABrokenList) {
    testing::CommandEnv env;  // for the log
    paths.app_home = env.app_home();
    store = paths.app_home / "set-aside";
    const fs::path batch = store / "100";
    write_file(batch / "scripts/a.gsc", "a");
    write_file(batch / "scripts/b.gsc", "b");
    write_file(tmp / "outside.gsc", "o");
    ASSERT_TRUE(save_moved_list(
        batch / "moved.json",
        {{root() / "config.json", batch / "scripts/a.gsc"},         // not a script place
         {raw / "scriptdata/x.gsc", batch / "scripts/b.gsc"},       // never into scriptdata
         {scripts / "c.gsc", tmp / "outside.gsc"},                  // not kept in the batch
         {scripts / "zm/../../d.gsc", batch / "scripts/b.gsc"}}));  // climbs out
    write_file(store / "200/moved.json", "[{\"from\":1}]");
    write_file(store / "200/scripts/z.gsc", "z");

    EXPECT_EQ(*put_scripts_back(paths), 0u);
    EXPECT_FALSE(fs::exists(root() / "config.json"));
    EXPECT_EQ(read_file(tmp / "outside.gsc"), "o");
    EXPECT_EQ(list_of(batch).size(), 4u);
    EXPECT_EQ(read_file(store / "200/moved.json"), "[{\"from\":1}]");
    EXPECT_EQ(read_file(store / "200/scripts/z.gsc"), "z");
    std::vector<std::string> log = env.log_texts();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "scripts back: " + (store / "200/moved.json").native() +
                          " isn't a list of moved files, so it was left as it is");
    EXPECT_EQ(log[1], "scripts back: " + (root() / "config.json").native() +
                          " isn't a script place of this Plutonium folder, so it stays set aside");
}

// A link in a script folder, or the folder itself as a link, is one entry: listed, set aside as
// the link and put back as the same link, whatever it leads to, with nothing behind it changed.
TEST(ScriptLinks, ALinkIsOneEntryAtEveryDepth) {
    struct Case {
        const char* what;
        std::string link;    // below storage/t6
        std::string target;  // its text; "{dev}" stands for the player's own folder
    };
    std::vector<Case> cases;
    for (const std::string base : {"scripts", "raw"}) {
        const std::vector<Case> places = {
            {"the folder itself", base, "{dev}"},
            {"a folder below it", base + "/zm", "{dev}"},
            {"a file", base + "/zm/a.gsc", "{dev}/zm/a.gsc"},
            {"a link that leads nowhere", base + "/zm/gone.gsc", "{dev}/gone.gsc"},
            {"the folder itself leading nowhere", base, "{dev}/gone"},
            {"a loop", base + "/zm/loop", ".."},
            {"the folder itself in a loop", base, base},
        };
        cases.insert(cases.end(), places.begin(), places.end());
    }
    for (const Case& c : cases) {
        for (const bool other_drive : {false, true}) {
            for (const bool emptied_folders_deleted : {false, true}) {
                SCOPED_TRACE(c.link + " -> " + c.target +
                             (other_drive ? ", app on another drive" : "") +
                             (emptied_folders_deleted ? ", emptied folders deleted" : ""));
                testing::TwoDrives drives;
                AppPaths paths;
                paths.mod_info = &builtin_mod();
                paths.plutonium_root = drives.here / "plutonium";
                paths.app_home =
                    (other_drive ? drives.there.path() : drives.here.path()) / "apphome";
                testing::make_plutonium(paths.plutonium_root);
                const fs::path storage = paths.plutonium_root / "storage/t6";
                // The player's own checkout of scripts, with its history.
                const fs::path dev = drives.here / "dev";
                write_file(dev / ".git/HEAD", "ref: refs/heads/main");
                write_file(dev / "README.md", "my scripts");
                write_file(dev / "zm/a.gsc", "a");
                const std::string target =
                    c.target.starts_with("{dev}") ? dev.native() + c.target.substr(5) : c.target;
                const fs::path link = storage / c.link;
                const bool in_raw = c.link.starts_with("raw");
                const fs::path other = storage / (in_raw ? "scripts/x.gsc" : "raw/maps/x.gsc");
                write_file(other, "x");
                if (c.link != "raw") write_file(storage / "raw/scriptdata/keep.txt", "k");
                fs::create_directories(link.parent_path());
                fs::create_symlink(target, link);
                const std::vector<fs::path> listed = in_raw ? std::vector<fs::path>{link, other}
                                                            : std::vector<fs::path>{other, link};
                EXPECT_EQ(find_custom_scripts(paths), listed);

                const std::vector<fs::path> outside = {paths.app_home, storage / "scripts",
                                                       storage / "raw"};
                const auto dev_before = entries_below(dev);
                const auto outside_before = entries_below(drives.here.path(), outside);
                auto moved = move_scripts_aside(paths);
                ASSERT_TRUE(moved) << moved.error().debug_text();
                EXPECT_EQ(*moved, 2u);
                EXPECT_EQ(loadable_scripts(paths.plutonium_root), std::vector<fs::path>{});
                const fs::path batch = only_batch(paths.app_home / "set-aside");
                EXPECT_EQ(fs::read_symlink(batch / c.link).native(), target);
                EXPECT_EQ(entries_below(dev), dev_before);
                EXPECT_EQ(entries_below(drives.here.path(), outside), outside_before);

                if (emptied_folders_deleted) {
                    for (const char* folder : {"scripts", "raw"}) fs::remove_all(storage / folder);
                }
                EXPECT_EQ(*put_scripts_back(paths), 2u);
                EXPECT_EQ(fs::read_symlink(link).native(), target);
                EXPECT_EQ(read_file(other), "x");
                EXPECT_EQ(find_custom_scripts(paths), listed);
                EXPECT_EQ(entries_below(dev), dev_before);
                EXPECT_FALSE(fs::exists(batch));
            }
        }
    }
}

// raw holds the game's own script data: a link at raw that leads only to it isn't a script, and
// nothing in raw/scriptdata ever is, links included.
TEST_F(Scripts, ScriptDataBehindALinkStaysWhereItIs) {
    write_file(tmp / "data/scriptdata/progress.txt", "round 40");
    fs::create_directories(root() / "storage/t6");
    fs::create_directory_symlink(tmp / "data", raw);
    EXPECT_EQ(find_custom_scripts(paths), std::vector<fs::path>{});
    EXPECT_EQ(*move_scripts_aside(paths), 0u);
    EXPECT_TRUE(fs::is_symlink(raw));

    fs::remove(raw);
    fs::create_directories(raw / "scriptdata");
    fs::create_directory_symlink(tmp / "data", raw / "scriptdata/linked");
    EXPECT_EQ(find_custom_scripts(paths), std::vector<fs::path>{});
}

// Put back goes through real folders only: a link that now stands where a script's folder was
// keeps the script set aside, and nothing is written behind it.
TEST_F(Scripts, PutBackNeverGoesThroughALink) {
    write_file(scripts / "zm/a.gsc", "a");
    ASSERT_EQ(*move_scripts_aside(paths), 1u);
    const fs::path kept = only_batch(store) / "scripts/zm/a.gsc";
    fs::remove_all(scripts / "zm");
    fs::create_directories(scripts / "mine");
    fs::create_directory_symlink("mine", scripts / "zm");

    auto back = put_scripts_back(paths);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().message,
              "Couldn't put your scripts back (couldn't write in " + (scripts / "zm").native() +
                  " (it is a link, and Put back goes only through real folders)). Nothing was "
                  "moved.");
    EXPECT_EQ(read_file(kept), "a");
    EXPECT_TRUE(fs::is_empty(scripts / "mine"));
    const std::vector<AsideEntry> entries = aside_entries(paths);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].why,
              "couldn't write in storage/t6/scripts/zm (it is a link, and Put back goes only "
              "through real folders)");
    auto block = move_back(Moved{scripts / "zm/a.gsc", kept}, root() / "storage/t6");
    ASSERT_FALSE(block);
    EXPECT_EQ(block.error().folder, scripts / "zm");
    EXPECT_EQ(block.error().error.text(),
              "it is a link, and Put back goes only through real folders");
    EXPECT_TRUE(fs::is_empty(scripts / "mine"));
}

// A script folder marked so that nobody may change it (chattr +i) refuses the whole set-aside
// before anything moves: the answer names that mark and the fix that takes it off, and no batch
// is made. Once the mark is off, every script goes, and comes back.
TEST_F(Scripts, AMarkedFolderRefusesTheWholeSetAside) {
    write_file(scripts / "a.gsc", "a");
    write_file(scripts / "zm/b.gsc", "b");
    write_file(raw / "maps/x.gsc", "x");
    const std::vector<fs::path> all = {raw / "maps/x.gsc", scripts / "a.gsc", scripts / "zm/b.gsc"};
    {
        testing::ImmutableFile held(scripts / "zm");
        if (!held.held()) GTEST_SKIP() << "A folder can't be marked here.";
        auto moved = move_scripts_aside(paths);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().code, "set_aside");
        EXPECT_TRUE(moved.error().refused);
        EXPECT_EQ(moved.error().message,
                  "Couldn't set aside your scripts (" + (scripts / "zm").native() +
                      " is marked so that it can't be changed or deleted). Nothing was moved.");
        EXPECT_EQ(moved.error().fix,
                  "Take that mark off it (chattr -i, run as root), then try again.");
        EXPECT_EQ(find_custom_scripts(paths), all);
        EXPECT_FALSE(fs::exists(store));
    }
    EXPECT_EQ(*move_scripts_aside(paths), 3u);
    EXPECT_EQ(*put_scripts_back(paths), 3u);
    EXPECT_EQ(find_custom_scripts(paths), all);
    EXPECT_EQ(list_folder_sorted(store), std::vector<std::string>{});
}

// As a plain user, two batches of scripts set aside, one kept in a store folder this user can't
// read: the setup check lists that batch with the reason beside the script that can go back, and
// Put back puts that one back and leaves the batch, as the check said.
TEST_F(Scripts, ABatchThisUserCantReadStaysListedAndTheOthersGoBack) {
    if (!testing::WithoutFileRights().held())
        GTEST_SKIP() << "The tests' user can't give up its file rights.";
    write_file(scripts / "zm/a.gsc", "a");
    ASSERT_EQ(*move_scripts_aside(paths), 1u);
    const fs::path closed = only_batch(store);
    write_file(scripts / "zm/b.gsc", "b");
    ASSERT_EQ(*move_scripts_aside(paths), 1u);
    fs::path open;
    for (const std::string& name : list_folder_sorted(store).value_or(std::vector<std::string>{}))
        if (store / name != closed) open = store / name;
    ASSERT_TRUE(testing::give_to_nobody(closed, 0));
    const std::string why = "this user isn't allowed to read " + closed.native();

    std::vector<AsideEntry> said;
    std::vector<AsideEntry> left;
    std::optional<Result<std::uint64_t>> back;
    {
        testing::WithoutFileRights plain_user;
        said = aside_entries(paths);
        back.emplace(put_scripts_back(paths));
        left = aside_entries(paths);
    }
    ASSERT_EQ(::chown(closed.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
    auto shown = [](const std::vector<AsideEntry>& entries) {
        std::vector<std::string> out;
        for (const AsideEntry& e : entries) out.push_back(e.file + " | " + e.kept + " | " + e.why);
        return out;
    };
    const std::string batch_line = closed.native() + " | " + closed.native() + " | " + why;
    EXPECT_EQ(shown(said), (std::vector<std::string>{
                               batch_line, "storage/t6/scripts/zm/b.gsc | " +
                                               (open / "scripts/zm/b.gsc").native() + " | "}));
    ASSERT_TRUE(*back) << back->error().debug_text();
    EXPECT_EQ(**back, 1u);
    EXPECT_EQ(read_file(scripts / "zm/b.gsc"), "b");
    EXPECT_FALSE(fs::exists(scripts / "zm/a.gsc"));
    EXPECT_EQ(shown(left), std::vector<std::string>{batch_line});

    // Readable again, it goes back too.
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(read_file(scripts / "zm/a.gsc"), "a");
    EXPECT_TRUE(aside_entries(paths).empty());
}

// One script place set aside twice, the newer copy kept from going back by a file where its
// folder was: each copy says why it stays, the older one that the newer one goes back there
// first. With the file gone, the newer one goes back and the older one stays, its place taken.
TEST_F(Scripts, APlaceSetAsideTwiceEachCopyThatStaysSaysWhy) {
    write_file(scripts / "zm/a.gsc", "older");
    ASSERT_EQ(*move_scripts_aside(paths), 1u);
    write_file(scripts / "zm/a.gsc", "newer");
    ASSERT_EQ(*move_scripts_aside(paths), 1u);
    fs::remove_all(scripts / "zm");
    write_file(scripts / "zm", "mine");
    const std::string folder_is_file =
        "the folder it came from, storage/t6/scripts/zm, is a file now, and Put back never "
        "writes over a file: move or rename that file, then press Put back again";
    const std::string other_first =
        "another file set aside from the same place goes back there first, and Put back never "
        "writes over it: once it is back, move or rename it, then press Put back again";
    const std::string taken =
        "a file of that name is in your Plutonium folder now, and Put back never writes over "
        "it: move or rename that one, then press Put back again";
    auto whys = [&] {
        std::map<std::string, std::string> out;  // by the kept copy's bytes
        for (const AsideEntry& e : aside_entries(paths)) {
            EXPECT_EQ(e.file, "storage/t6/scripts/zm/a.gsc");
            out[read_file(e.kept)] = e.why;
        }
        return out;
    };
    EXPECT_EQ(whys(), (std::map<std::string, std::string>{{"newer", folder_is_file},
                                                          {"older", other_first}}));
    auto refused = put_scripts_back(paths);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Couldn't put your scripts back (" +
                                           (scripts / "zm").native() +
                                           " is a file now, where Put back needs a folder). "
                                           "Nothing was moved.");

    fs::remove(scripts / "zm");
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(read_file(scripts / "zm/a.gsc"), "newer");
    EXPECT_EQ(whys(), (std::map<std::string, std::string>{{"older", taken}}));
}

// A drive of its own for the app's folder, too small for anything but links and lists.
class SmallAppDrive : public Scripts {
  protected:
    void SetUp() override {
        Scripts::SetUp();
        drive_.emplace(paths.app_home, 1ull << 20);
        if (!drive_->mounted())
            GTEST_SKIP() << "A small drive couldn't be mounted as the app's folder ("
                         << drive_->failure() << ").";
    }
    std::optional<testing::SmallDrive> drive_;
};

// A script that doesn't fit refuses the whole set-aside before anything moves, naming the room
// the batch asks for there, and leaves no store folder; a link alone, which a move makes anew,
// asks for no such room and moves.
TEST_F(SmallAppDrive, NoRoomForAScriptRefusesTheSetAsideAndALinkAloneStillMoves) {
    write_file(scripts / "a.gsc", "a");
    write_file(tmp / "dev/b.gsc", "b");
    fs::create_directory_symlink(tmp / "dev", scripts / "zm");
    const std::optional<std::uint64_t> need =
        batch_copy_room(store, {scripts / "a.gsc", scripts / "zm"}, root() / "storage/t6");
    ASSERT_TRUE(need);
    const auto before = entries_below(tmp.path());
    auto refused = move_scripts_aside(paths);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().refused);
    EXPECT_EQ(refused.error().message,
              "Couldn't set aside your scripts (" +
                  room_shortfall_clause(store.native(), 1ull << 20, *need) +
                  "). Nothing was moved.");
    EXPECT_EQ(refused.error().fix, "Free some space on that drive, then try again.");
    EXPECT_EQ(entries_below(tmp.path()), before);
    EXPECT_FALSE(fs::exists(store));

    fs::rename(scripts / "a.gsc", tmp / "a.gsc");
    EXPECT_EQ(*move_scripts_aside(paths), 1u);
    EXPECT_FALSE(fs::exists(scripts / "zm"));
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(fs::read_symlink(scripts / "zm"), tmp / "dev");
}

// Near the margin the figures are written to the byte where they would read alike, and the room
// the answer says is missing is the room the next press asks for.
TEST_F(Scripts, NearTheMarginTheFiguresDifferAndTheNextPressAsksForWhatWasSaid) {
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    ASSERT_EQ(page, 4096u) << "the figures below are for pages of 4 KB";
    testing::SmallDrive drive(paths.app_home, kRoomMargin + 16 * page);
    if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
    write_file(scripts / "big.gsc", std::string(100'000, 'b'));

    auto refused = move_scripts_aside(paths);
    ASSERT_FALSE(refused);
    // The script and the batch's list, which stands there before the script is copied (the
    // batch's folders take nothing on this drive).
    EXPECT_EQ(refused.error().message,
              "Couldn't set aside your scripts (the drive that holds " + store.native() +
                  " is full (67,174,400 bytes free, and a move from another drive keeps "
                  "67,108,864 bytes to spare besides its size, so it needs 39 KB more)). Nothing "
                  "was moved.");
    EXPECT_EQ(refused.error().fix, "Free some space on that drive, then try again.");
    EXPECT_FALSE(fs::exists(store));

    ASSERT_TRUE(drive.resize(kRoomMargin + 26 * page));  // 40 KB more
    EXPECT_EQ(*move_scripts_aside(paths), 1u);
    EXPECT_EQ(find_custom_scripts(paths), std::vector<fs::path>{});
}

// The app's folder and Plutonium's on one drive: setting aside renames, which asks for no room
// and no margin. When the drive is full, the batch's list can't be written: the set-aside is
// refused before anything changes, and the answer says the drive is full with the room the list
// needs, without asking for the room of a copy.
TEST_F(Scripts, OnOneDriveSettingAsideAsksForNoMargin) {
    testing::SmallDrive drive(tmp / "one", 8ull << 20);
    if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
    paths.plutonium_root = drive.path() / "plutonium";
    paths.app_home = drive.path() / "apphome";
    testing::make_plutonium(paths.plutonium_root);
    const fs::path here = paths.plutonium_root / "storage/t6/scripts";
    const fs::path kept = paths.app_home / "set-aside";
    write_file(here / "a.gsc", std::string(100'000, 'a'));
    ASSERT_TRUE(drive.fill());

    const auto before = entries_below(drive.path());
    auto full = move_scripts_aside(paths);
    ASSERT_FALSE(full);
    EXPECT_TRUE(full.error().refused);
    EXPECT_EQ(full.error().message,
              "Couldn't set aside your scripts (the drive that holds " + kept.native() +
                  " is full: this needs about 8 KB free there and it has 0 bytes). Nothing was "
                  "moved.");
    EXPECT_EQ(full.error().fix, "Free some space on that drive, then try again.");
    EXPECT_EQ(entries_below(drive.path()), before);

    ASSERT_TRUE(drive.resize(drive.used() + (1ull << 20)));  // far less than the margin
    EXPECT_EQ(*move_scripts_aside(paths), 1u);
    EXPECT_EQ(find_custom_scripts(paths), std::vector<fs::path>{});
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(read_file(here / "a.gsc").size(), 100'000u);
}

}  // namespace
}  // namespace vantrel
