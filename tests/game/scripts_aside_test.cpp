#include "game/scripts_aside.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/files/walk_files.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "game/game_process.h"
#include "game/moved_stores.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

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

}  // namespace
}  // namespace vantrel
