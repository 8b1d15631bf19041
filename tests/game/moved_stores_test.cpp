#include "game/moved_stores.h"

#include <gtest/gtest.h>

#include "core/record_read.h"
#include "support/plutonium_tree.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class Stores : public ::testing::Test {
  protected:
    void SetUp() override {
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = tmp / "plutonium";
        paths.app_home = tmp / "apphome";
        testing::make_plutonium(root());
        stamp = paths.app_home / "plugins-aside/stamp";
        fs::create_directories(stamp);
    }
    fs::path root() const { return paths.plutonium_root; }
    TempDir tmp;
    AppPaths paths;
    fs::path stamp;
};

TEST_F(Stores, ItemsKeepTheirPlacesAndAreListedInOrder) {
    write_file(root() / "plugins/a.dll", "a");
    write_file(root() / "plugins/sub/b.dll", "b");
    write_file(tmp / "bo/c.dll", "c");  // outside: stored by its bare name
    write_file(stamp / "c.dll", "taken");
    auto moved = move_into_store(
        {root() / "plugins/a.dll", root() / "plugins/sub/b.dll", tmp / "bo/c.dll"}, root(), stamp);
    ASSERT_TRUE(moved) << moved.error().debug_text();
    ASSERT_EQ(moved->size(), 3u);
    EXPECT_EQ(read_file(stamp / "plugins/a.dll"), "a");
    EXPECT_EQ(read_file(stamp / "plugins/sub/b.dll"), "b");
    EXPECT_EQ(read_file(stamp / "c (2).dll"), "c");
    EXPECT_FALSE(fs::exists(root() / "plugins/a.dll"));
    EXPECT_EQ(read_file(stamp / "moved.json"),
              "[\n  {\n    \"from\": \"" + (root() / "plugins/a.dll").native() +
                  "\",\n    \"to\": \"" + (stamp / "plugins/a.dll").native() +
                  "\"\n  },\n  {\n    \"from\": \"" + (root() / "plugins/sub/b.dll").native() +
                  "\",\n    \"to\": \"" + (stamp / "plugins/sub/b.dll").native() +
                  "\"\n  },\n  {\n    \"from\": \"" + (tmp / "bo/c.dll").native() +
                  "\",\n    \"to\": \"" + (stamp / "c (2).dll").native() + "\"\n  }\n]");
    EXPECT_FALSE(fs::exists(stamp / ".moved.json.vantrel-new"));
    EXPECT_EQ(*write_moved_list({}), "[]");
}

// A name that reads like a path is one name: it keeps its place below the stamp folder.
TEST_F(Stores, PathLikeNamesAreStoredUnderTheirOwnNames) {
    const std::string escaping = "..\\..\\..\\" + (tmp / "outside.dll").string();
    const fs::path mods = root() / "storage/t6/mods";
    write_file(root() / "plugins" / escaping, "e");
    write_file(mods / "..\\..\\lanbuild/vantrel-deep.json", "{}");
    write_file(tmp / "bo" / "\\x\\y.dll", "bare");
    auto moved = move_into_store(
        {root() / "plugins" / escaping, mods / "..\\..\\lanbuild", tmp / "bo" / "\\x\\y.dll"},
        root(), stamp);
    ASSERT_TRUE(moved) << moved.error().debug_text();
    EXPECT_EQ(read_file(stamp / "plugins" / escaping), "e");
    EXPECT_EQ(read_file(stamp / "storage/t6/mods/..\\..\\lanbuild/vantrel-deep.json"), "{}");
    EXPECT_EQ(read_file(stamp / "\\x\\y.dll"), "bare");
    EXPECT_FALSE(fs::exists(tmp / "outside.dll"));
    auto list = read_moved_list_bytes(read_file(stamp / "moved.json"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].to, stamp / "plugins" / escaping);
}

TEST_F(Stores, AFailedMoveDoesntStopTheBatch) {
    write_file(root() / "plugins/b.dll", "b");
    auto moved =
        move_into_store({root() / "plugins/a.dll", root() / "plugins/b.dll"}, root(), stamp);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, "move_out_partial");
    EXPECT_FALSE(moved.error().refused);
    EXPECT_EQ(moved.error().message,
              "Moved 1 of 2 into the app's own folder; couldn't move plugins/a.dll (No such file "
              "or directory (os error 2)).");
    EXPECT_EQ(moved.error().fix,
              "Close any program that has it open and make sure you may change that folder, then "
              "press Move them out again.");
    auto list = read_moved_list_bytes(read_file(stamp / "moved.json"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().from, root() / "plugins/b.dll");
    EXPECT_EQ(read_file(stamp / "plugins/b.dll"), "b");

    // Nothing moved: the stamp folder goes again.
    const fs::path empty = paths.app_home / "plugins-aside/other";
    fs::create_directories(empty);
    ASSERT_FALSE(move_into_store({root() / "plugins/gone.dll"}, root(), empty));
    EXPECT_FALSE(fs::exists(empty));
}

TEST_F(Stores, PutBackRefusals) {
    const DeepRules rules = compiled_deep_rules();
    const fs::path home = root() / "plugins";
    fs::create_directories(home);
    write_file(stamp / "plugins/a.dll", "a");
    write_file(stamp / "plugins/vantrel-deep.json", "");
    write_file(tmp / "elsewhere.dll", "x");
    struct Case {
        Moved entry;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {{home / "a.dll", stamp / "plugins/a.dll"}, std::nullopt},
        {{tmp / "a.dll", stamp / "plugins/a.dll"}, "outside"},
        {{home / "../a.dll", stamp / "plugins/a.dll"}, "outside"},
        {{"a.dll", stamp / "plugins/a.dll"}, "outside"},
        {{home / "a.dll", tmp / "elsewhere.dll"}, "not_kept"},
        {{home / "a.dll", stamp / "plugins/gone.dll"}, "not_kept"},
        {{home / "a.dll", stamp / "plugins"}, "not_kept"},  // a folder
        {{home / "vantrel-deep.json", stamp / "plugins/vantrel-deep.json"}, "ours"},
        {{root() / "bin/plutonium-launcher-win32.exe", stamp / "plugins/a.dll"}, "outside"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(put_back_refusal(c.entry, stamp, home, rules), c.reason) << c.entry.from;
    write_file(home / "a.dll", "new");
    EXPECT_EQ(put_back_refusal({home / "a.dll", stamp / "plugins/a.dll"}, stamp, home, rules),
              "taken");
}

TEST_F(Stores, AsideEntriesShowWhatIsKept) {
    const fs::path scripts = paths.app_home / "set-aside/stampa";
    write_file(scripts / "scripts/zm/a.gsc", "a");
    write_file(scripts / "scripts/zm/b.gsc", "b");
    write_file(root() / "storage/t6/scripts/zm/b.gsc", "new");
    ASSERT_TRUE(save_moved_list(
        scripts / "moved.json",
        {{root() / "storage/t6/scripts/zm/a.gsc", scripts / "scripts/zm/a.gsc"},
         {root() / "storage/t6/scripts/zm/b.gsc", scripts / "scripts/zm/b.gsc"},
         {root() / "storage/t6/scripts/zm/gone.gsc", scripts / "scripts/zm/gone.gsc"}}));
    write_file(stamp / "plugins/vantrel-x.dll", "");
    ASSERT_TRUE(save_moved_list(stamp / "moved.json", {{root() / "plugins/vantrel-x.dll",
                                                        stamp / "plugins/vantrel-x.dll"}}));
    write_file(paths.app_home / "plugins-aside/broken/moved.json", "{");
    write_file(paths.app_home / "plugins-aside/broken/plugins/z.dll", "z");

    std::vector<AsideEntry> entries = aside_entries(paths);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].file, "plugins/vantrel-x.dll");
    EXPECT_EQ(entries[0].kept, (stamp / "plugins/vantrel-x.dll").native());
    EXPECT_FALSE(entries[0].taken);
    EXPECT_EQ(entries[0].why,
              "its name or contents are those of the app's own offline files, which never go into "
              "your Plutonium folder");
    EXPECT_EQ(entries[1].file, "storage/t6/scripts/zm/a.gsc");
    EXPECT_FALSE(entries[1].taken);
    EXPECT_EQ(entries[1].why, "");
    EXPECT_EQ(entries[2].file, "storage/t6/scripts/zm/b.gsc");
    EXPECT_TRUE(entries[2].taken);
    EXPECT_EQ(entries[2].why,
              "a file of that name is in your Plutonium folder now, and Put back never writes over "
              "it: move or rename that one, then press Put back again");
}

}  // namespace
}  // namespace vantrel
