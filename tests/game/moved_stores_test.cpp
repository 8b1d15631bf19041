#include "game/moved_stores.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fill_text.h"
#include "core/kill_points.h"
#include "core/record_read.h"
#include "game/areas.h"
#include "game/guard_scan.h"
#include "game/scripts_aside.h"
#include "support/change_points.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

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

// A script or a plugin set aside that can't go back: Put back leaves it in the store, the kept
// entry says why in words that are true of that case, and the log says what happened. (Scripts
// of another Plutonium folder, or of one that is gone, are the scripts' own tests.)
TEST_F(Stores, AnEntryThatCantGoBackSaysWhy) {
    const std::string gone =
        "the Plutonium folder it came from is gone, so Put back has no place to put it";
    enum class Kind { script, plugin };
    struct Case {
        const char* when;
        Kind kind;
        // Changes the world after the item is set aside; gives the Plutonium folder to use.
        std::function<fs::path(const fs::path& root, const fs::path& folder)> arrange;
        std::string why;  // "{}": the item's folder below the Plutonium folder, or its whole path
        std::string log;  // "{}" and "{}": the item and its folder, whole paths
        bool whole = false;  // the why names the folder by its whole path
    };
    std::unique_ptr<testing::ImmutableFile> held;
    auto another = [&](const fs::path& root, const fs::path&) {
        testing::make_plutonium(root.parent_path() / "other");
        return root.parent_path() / "other";
    };
    auto removed = [&](const fs::path& root, const fs::path&) {
        fs::rename(root, root.parent_path() / "renamed");
        testing::make_plutonium(root.parent_path() / "other");
        return root.parent_path() / "other";
    };
    auto marked = [&](testing::FileMark mark) {
        return [&, mark](const fs::path& root, const fs::path& folder) {
            held = std::make_unique<testing::ImmutableFile>(root / folder, mark);
            return root;
        };
    };
    auto file_in_the_way = [&](const fs::path& root, const fs::path& folder) {
        fs::remove_all(root / folder);
        write_file(root / folder, "mine");
        return root;
    };
    auto linked = [&](const fs::path& root, const fs::path& folder) {
        fs::remove_all(root / folder);
        fs::create_directories(root.parent_path() / "outside");
        fs::create_directory_symlink(root.parent_path() / "outside", root / folder);
        return root;
    };
    const std::string refused_script =
        "scripts back: {} isn't a script place of this Plutonium folder, so it stays set aside";
    const std::string refused_plugin =
        "plugins back: 1 entr(ies) refused (outside plugins, not from the aside folder, or ours)";
    // A folder Put back can't write in refuses the job, naming it, and nothing moves.
    const std::string refused_back = "Couldn't put your {} back (";
    const std::string fixed = "{} is marked so that it can't be changed or deleted";
    const std::string add_only = "{} is marked so that it can only be added to, never deleted";
    const std::string file_now =
        "the folder it came from, {}, is a file now, and Put back never writes over a file: move "
        "or rename that file, then press Put back again";
    const std::vector<Case> cases = {
        {"a plugin of another Plutonium folder", Kind::plugin, another,
         "it came from another Plutonium folder, and Put back puts plugins only into the "
         "Plutonium folder in use: choose that folder on This app to put it back there",
         refused_plugin},
        {"a plugin whose Plutonium folder is gone", Kind::plugin, removed, gone, refused_plugin},
        {"a script's folder marked immutable", Kind::script, marked(testing::FileMark::immutable),
         fixed, refused_back + fixed + "). Nothing was moved.", true},
        {"a plugin's folder marked append-only", Kind::plugin,
         marked(testing::FileMark::append_only), add_only,
         refused_back + add_only + "). Nothing was moved.", true},
        {"a file where a script's folder was", Kind::script, file_in_the_way, file_now,
         refused_back + "{} is a file now, where Put back needs a folder). Nothing was moved."},
        {"a file where a plugin's folder was", Kind::plugin, file_in_the_way, file_now,
         refused_back + "{} is a file now, where Put back needs a folder). Nothing was moved."},
        {"a script's folder now a link out", Kind::script, linked,
         "the folder it came from is a link to a folder outside your Plutonium folder, and Put "
         "back puts scripts only into your Plutonium folder's script folders",
         refused_script},
        {"a plugin's folder now a link out", Kind::plugin, linked,
         "the folder it came from is a link to a folder outside your Plutonium folder, and Put "
         "back puts files only into your plugins folder",
         refused_plugin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        TempDir world;
        AppPaths used;
        used.mod_info = &builtin_mod();
        used.plutonium_root = world / "plutonium";
        used.app_home = world / "apphome";
        testing::make_plutonium(used.plutonium_root);
        const bool script = c.kind == Kind::script;
        const fs::path folder = script ? "storage/t6/scripts/zm" : "plugins/sub";
        const fs::path item = used.plutonium_root / folder / (script ? "a.gsc" : "a.dll");
        write_file(item, "item");
        if (script) {
            ASSERT_EQ(*move_scripts_aside(used), 1u);
        } else {
            auto moved = move_plugins_aside(used);
            ASSERT_TRUE(moved) << moved.error().debug_text();
            ASSERT_EQ((*moved)["moved"], 1);
        }
        const std::vector<AsideEntry> before = aside_entries(used);
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(before[0].why, "") << "it could go back";
        const fs::path kept = before[0].kept;

        used.plutonium_root = c.arrange(used.plutonium_root, folder);
        if (held && !held->held()) GTEST_SKIP() << "a folder can't be marked here";
        const fs::path whole = world / "plutonium" / folder;
        const bool refusal = c.log.starts_with(refused_back);
        const std::vector<std::string> log_before =
            testing::app_log_lines(used.app_home / "log.txt");
        if (refusal) {
            const std::string expected =
                fill_text(c.log, {script ? "scripts" : "plugins", whole.string()});
            if (script) {
                auto back = put_scripts_back(used);
                ASSERT_FALSE(back);
                EXPECT_EQ(back.error().message, expected);
                EXPECT_TRUE(back.error().refused);
            } else {
                auto back = put_plugins_back(used);
                ASSERT_FALSE(back);
                EXPECT_EQ(back.error().message, expected);
                EXPECT_TRUE(back.error().refused);
            }
        } else if (script) {
            EXPECT_EQ(*put_scripts_back(used), 0u);
        } else {
            EXPECT_EQ(put_plugins_back(used).value()["put_back"], 0);
        }
        EXPECT_EQ(read_file(kept), "item");
        const std::vector<AsideEntry> after = aside_entries(used);
        held.reset();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].why, fill_text(c.why, {c.whole ? whole.string() : folder.string()}));
        const std::vector<std::string> log = testing::app_log_lines(used.app_home / "log.txt");
        if (refusal) {
            EXPECT_EQ(log, log_before);
        } else {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), fill_text(c.log, {item.string(), whole.string()}));
        }
    }
}

// Put back goes entry by entry: with a file where one entry's folder was, that entry stays set
// aside and listed, the setup check and the log say that folder is a file now, and the others,
// whose folders are fine, go back and are counted. With the file moved away, it goes back too.
TEST_F(Stores, EachEntryWhosePlaceCanBeUsedGoesBackAndOneBlockedByAFileSaysWhy) {
    struct Case {
        const char* kind;
        std::vector<std::string> files;  // below the Plutonium folder; the last is blocked
        std::string folder;              // the last one's folder, a file now
    };
    const std::vector<Case> cases = {
        {"plugins", {"plugins/x.dll", "plugins/sub/y.dll"}, "plugins/sub"},
        {"scripts",
         {"storage/t6/raw/b.gsc", "storage/t6/scripts/zm/a.gsc"},
         "storage/t6/scripts/zm"},
    };
    const std::string why =
        "the folder it came from, {}, is a file now, and Put back never writes over a file: move "
        "or rename that file, then press Put back again";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const bool plugins = std::string(c.kind) == "plugins";
        TempDir world;
        AppPaths used;
        used.mod_info = &builtin_mod();
        used.plutonium_root = world / "plutonium";
        used.app_home = world / "apphome";
        const fs::path root = used.plutonium_root;
        testing::make_plutonium(root);
        for (const std::string& file : c.files) write_file(root / file, "the player's " + file);
        auto put_back = [&]() -> std::uint64_t {
            if (!plugins) {
                auto back = put_scripts_back(used);
                EXPECT_TRUE(back) << back.error().debug_text();
                return back ? *back : 0;
            }
            auto back = put_plugins_back(used);
            EXPECT_TRUE(back) << back.error().debug_text();
            if (!back) return 0;
            EXPECT_EQ(back->at("refused"), Json::array());
            return back->at("put_back").get<std::uint64_t>();
        };
        if (plugins) {
            ASSERT_EQ(move_plugins_aside(used).value()["moved"], 2);
        } else {
            ASSERT_EQ(move_scripts_aside(used).value(), 2u);
        }
        fs::remove_all(root / c.folder);
        write_file(root / c.folder, "mine");
        const std::vector<std::string> log_before =
            testing::app_log_lines(used.app_home / "log.txt");

        EXPECT_EQ(put_back(), 1u);
        EXPECT_EQ(read_file(root / c.files[0]), "the player's " + c.files[0]);
        EXPECT_EQ(read_file(root / c.folder), "mine");
        const std::vector<AsideEntry> left = aside_entries(used);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].file, c.files[1]);
        EXPECT_FALSE(left[0].taken);
        EXPECT_EQ(left[0].why, fill_text(why, {c.folder}));
        EXPECT_EQ(read_file(left[0].kept), "the player's " + c.files[1]);
        std::vector<std::string> log = testing::app_log_lines(used.app_home / "log.txt");
        log.erase(log.begin(), log.begin() + static_cast<long>(log_before.size()));
        EXPECT_EQ(log,
                  std::vector<std::string>{(plugins ? "plugins back: " : "scripts back: ") +
                                           (root / c.files[1]).string() + " stays set aside: " +
                                           fill_text(why, {(root / c.folder).string()})});

        fs::remove(root / c.folder);
        EXPECT_EQ(put_back(), 1u);
        EXPECT_EQ(read_file(root / c.files[1]), "the player's " + c.files[1]);
        EXPECT_TRUE(aside_entries(used).empty());
        EXPECT_EQ(list_folder_sorted(used.app_home / (plugins ? "plugins-aside" : "set-aside")),
                  std::vector<std::string>{});
    }
}

// A Plutonium folder that is gone since its plugins and scripts were set aside is never made
// anew by Put back: each job is refused naming it, nothing is made, and the setup check says the
// folder is gone.
TEST_F(Stores, APlutoniumFolderThatIsGoneIsNeverMadeAgain) {
    write_file(root() / "plugins/x.dll", "x");
    write_file(root() / "storage/t6/scripts/a.gsc", "a");
    ASSERT_EQ(move_plugins_aside(paths).value()["moved"], 1);
    ASSERT_EQ(move_scripts_aside(paths).value(), 1u);
    fs::remove_all(root());
    const auto before = testing::entries_below(tmp.path());

    auto plugins = put_plugins_back(paths);
    ASSERT_FALSE(plugins);
    EXPECT_TRUE(plugins.error().refused);
    EXPECT_EQ(plugins.error().message, "Couldn't put your plugins back (the Plutonium folder " +
                                           root().string() + " is gone). Nothing was moved.");
    EXPECT_EQ(plugins.error().fix,
              "Choose your Plutonium folder on This app, then press Put back again.");
    auto scripts = put_scripts_back(paths);
    ASSERT_FALSE(scripts);
    EXPECT_EQ(scripts.error().message, "Couldn't put your scripts back (the Plutonium folder " +
                                           root().string() + " is gone). Nothing was moved.");
    EXPECT_EQ(testing::entries_below(tmp.path()), before);
    std::vector<std::string> whys;
    for (const AsideEntry& entry : aside_entries(paths))
        whys.push_back(entry.file + ": " + entry.why);
    EXPECT_EQ(whys, (std::vector<std::string>{
                        "plugins/x.dll: the Plutonium folder it came from is gone, so Put back has "
                        "no place to put it",
                        "storage/t6/scripts/a.gsc: the Plutonium folder it came from is gone, so "
                        "Put back has no place to put it"}));
}

// Plutonium on a drive of its own that fills up after scripts and plugins were set aside into
// the app's folder on another: Put back moves nothing, and each entry that stays says that the
// drive of the place it goes back to is full and how much room the move asks for there, in the
// setup check's list and in the log; on the drive mounted read-only, each says that. With room
// again, everything goes back.
TEST(PutBack, IntoAFullOrReadOnlyPlutoniumDriveEachEntrySaysWhy) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    TempDir world;
    testing::SmallDrive games(world / "games", 32ull << 20);
    testing::SmallDrive home(world / "home", 256ull << 20);
    if (!games.mounted() || !home.mounted())
        GTEST_SKIP() << "No small drive: " << games.failure() << home.failure() << ".";
    AppPaths paths;
    paths.mod_info = &builtin_mod();
    paths.plutonium_root = games.path() / "plutonium";
    paths.app_home = home.path() / "apphome";
    testing::make_plutonium(paths.plutonium_root);
    const fs::path root = paths.plutonium_root;
    write_file(root / "storage/t6/scripts/zm/a.gsc", std::string(5000, 'a'));
    write_file(root / "storage/t6/raw/maps/b.gsc", std::string(3000, 'b'));
    write_file(root / "plugins/p.dll", std::string(1000, 'p'));
    ASSERT_EQ(*move_scripts_aside(paths), 2u);
    ASSERT_EQ(move_plugins_aside(paths)->at("moved"), 1);
    ASSERT_TRUE(games.resize(games.used() + (2ull << 20)));
    ASSERT_EQ(free_space(root), 2ull << 20);

    const auto full = [&](const std::string& folder, const std::string& missing) {
        return "the drive that holds " + (root / folder).string() +
               " is full (2 MB free, and a move from another drive keeps 67 MB to spare besides "
               "its size, so it needs " +
               missing + " more)";
    };
    // Each Put back is refused before it moves anything, naming the first folder without room.
    const auto before = testing::entries_below(world.path());
    const std::vector<std::string> log_before = testing::app_log_lines(paths.app_home / "log.txt");
    auto scripts_back = put_scripts_back(paths);
    ASSERT_FALSE(scripts_back);
    EXPECT_EQ(scripts_back.error().message, "Couldn't put your scripts back (" +
                                                full("storage/t6/raw/maps", "65 MB") +
                                                "). Nothing was moved.");
    EXPECT_EQ(scripts_back.error().fix, "Free some space on that drive, then try again.");
    auto plugins_back = put_plugins_back(paths);
    ASSERT_FALSE(plugins_back);
    EXPECT_EQ(plugins_back.error().message, "Couldn't put your plugins back (" +
                                                full("plugins", "65 MB") + "). Nothing was moved.");
    EXPECT_TRUE(plugins_back.error().refused);
    EXPECT_EQ(testing::entries_below(world.path()), before);
    EXPECT_EQ(testing::app_log_lines(paths.app_home / "log.txt"), log_before);
    const std::vector<AsideEntry> left = aside_entries(paths);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].file, "plugins/p.dll");
    EXPECT_EQ(left[0].why, full("plugins", "65 MB"));
    EXPECT_EQ(left[1].file, "storage/t6/raw/maps/b.gsc");
    EXPECT_EQ(left[1].why, full("storage/t6/raw/maps", "65 MB"));
    EXPECT_EQ(left[2].file, "storage/t6/scripts/zm/a.gsc");
    EXPECT_EQ(left[2].why, full("storage/t6/scripts/zm", "65 MB"));

    // The same drive mounted read-only, with room: that is why now.
    const std::string room = "size=" + std::to_string(games.used() + kRoomMargin + (1ull << 20));
    ASSERT_EQ(::mount("tmpfs", games.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, room.c_str()),
              0);
    const auto read_only = [&](const std::string& folder) {
        return "the drive that holds " + (root / folder).string() + " is read-only";
    };
    EXPECT_EQ(put_scripts_back(paths).error().message, "Couldn't put your scripts back (" +
                                                           read_only("storage/t6/raw/maps") +
                                                           "). Nothing was moved.");
    EXPECT_EQ(put_plugins_back(paths).error().message,
              "Couldn't put your plugins back (" + read_only("plugins") + "). Nothing was moved.");
    std::vector<std::string> whys;
    for (const AsideEntry& entry : aside_entries(paths)) whys.push_back(entry.why);
    EXPECT_EQ(whys,
              (std::vector<std::string>{read_only("plugins"), read_only("storage/t6/raw/maps"),
                                        read_only("storage/t6/scripts/zm")}));

    ASSERT_EQ(::mount("tmpfs", games.path().c_str(), "tmpfs", MS_REMOUNT, room.c_str()), 0);
    EXPECT_EQ(*put_scripts_back(paths), 2u);
    EXPECT_EQ(put_plugins_back(paths).value()["put_back"], 1);
    EXPECT_TRUE(aside_entries(paths).empty());
    EXPECT_EQ(read_file(root / "storage/t6/scripts/zm/a.gsc"), std::string(5000, 'a'));
    EXPECT_EQ(read_file(root / "plugins/p.dll"), std::string(1000, 'p'));
}

}  // namespace
}  // namespace vantrel

namespace vantrel::testing {
namespace {

// Ends the process once a cross-drive copy has written part of its working file, as a closed
// window or a shutdown would: the working file stays as far as it got.
void killed_during_copy(KillPoint point, const fs::path&) {
    if (point == KillPoint::during_copy) ::_exit(77);
}

// The paths below `folder` (relative to it) whose last name is one of the app's working names.
std::vector<std::string> working_names_below(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& [rel, what] : entries_below(folder)) {
        if (is_app_working_path(rel)) out.push_back(rel);
    }
    return out;
}

// Bytes no shorter copy could match: several of the copy's pieces, none alike.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

// How a set-aside kind of file goes out and back, and the answer's count of each.
struct AsideKind {
    std::string file;  // below the Plutonium folder
    std::function<std::uint64_t(const AppPaths&)> aside;
    std::function<std::uint64_t(const AppPaths&)> back;
};

std::vector<AsideKind> aside_kinds() {
    return {
        {"plugins/x.dll",
         [](const AppPaths& p) { return move_plugins_aside(p)->at("moved").get<std::uint64_t>(); },
         [](const AppPaths& p) {
             return put_plugins_back(p).value().at("put_back").get<std::uint64_t>();
         }},
        {"storage/t6/scripts/zm/big.gsc",
         [](const AppPaths& p) { return move_scripts_aside(p).value(); },
         [](const AppPaths& p) { return put_scripts_back(p).value(); }},
    };
}

// The Plutonium folder and the app's folder each on a small drive of its own, so that a Put back
// copies across drives.
struct ApartDrives {
    TempDir world;
    SmallDrive games{world / "games", 256ull << 20};
    SmallDrive home{world / "home", 256ull << 20};
    AppPaths paths;
    ApartDrives() {
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = games.path() / "plutonium";
        paths.app_home = home.path() / "apphome";
        make_plutonium(paths.plutonium_root);
    }
    bool mounted() const { return games.mounted() && home.mounted(); }
};

// Runs the job in a child process that ends the moment a cross-drive copy has written part of
// its working file, as a closed window or a shut-down PC would end it; true when it ended there.
bool stopped_mid_copy(const std::function<void()>& job) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        set_kill_point_hook(killed_during_copy);
        job();
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 77;
}

// A Put back stopped as its working copy appears in the Plutonium folder: the next look (the
// setup check's plugin and script findings, the set-aside's scan) passes that file over, and the
// next Put back clears it and puts the file back byte for byte, leaving no working name anywhere.
TEST(PutBack, StoppedMidCopyItsWorkingFileIsNeverThePlayers) {
    if (auto why = why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    for (const AsideKind& kind : aside_kinds()) {
        SCOPED_TRACE(kind.file);
        ApartDrives drives;
        if (!drives.mounted()) GTEST_SKIP() << "No small drive: " << drives.games.failure() << ".";
        const AppPaths& paths = drives.paths;
        const fs::path file = paths.plutonium_root / kind.file;
        const std::string bytes = patterned(3 << 20);
        write_file(file, bytes);
        ASSERT_EQ(kind.aside(paths), 1u);

        ASSERT_TRUE(stopped_mid_copy([&] { (void)kind.back(paths); }));
        const std::string working = "." + file.filename().string() + ".vantrel-part";
        ASSERT_EQ(working_names_below(paths.plutonium_root),
                  std::vector<std::string>{(fs::path(kind.file).parent_path() / working).string()});

        const GuardScan scan = scan_guard(paths);
        EXPECT_TRUE(scan.player_plugins.empty());
        EXPECT_TRUE(scan.plugin_entries.empty());
        EXPECT_TRUE(find_custom_scripts(paths).empty());
        for (const Finding& finding : guard_findings(paths, false).findings)
            EXPECT_NE(finding.id, "client_plugins") << finding.detail;

        EXPECT_EQ(kind.back(paths), 1u);
        EXPECT_EQ(read_file(file), bytes);
        EXPECT_TRUE(working_names_below(drives.world.path()).empty());
        EXPECT_TRUE(aside_entries(paths).empty());
    }
}

// A set-aside stopped mid-copy leaves its working file in the app's store and the file where it
// was: the next Put back clears the working file and counts nothing back nor refused, and the
// next set-aside moves the one file.
TEST(PutBack, AfterASetAsideStoppedMidCopyTheFileIsSetAsideOnce) {
    if (auto why = why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    for (const AsideKind& kind : aside_kinds()) {
        SCOPED_TRACE(kind.file);
        ApartDrives drives;
        if (!drives.mounted()) GTEST_SKIP() << "No small drive: " << drives.games.failure() << ".";
        const AppPaths& paths = drives.paths;
        const fs::path file = paths.plutonium_root / kind.file;
        const std::string bytes = patterned(3 << 20);
        write_file(file, bytes);

        ASSERT_TRUE(stopped_mid_copy([&] { (void)kind.aside(paths); }));
        ASSERT_EQ(working_names_below(paths.app_home).size(), 1u);

        EXPECT_EQ(put_plugins_back(paths).value().dump(), R"({"put_back":0,"refused":[]})");
        EXPECT_EQ(put_scripts_back(paths).value(), 0u);
        EXPECT_TRUE(working_names_below(drives.world.path()).empty());
        EXPECT_TRUE(aside_entries(paths).empty());
        EXPECT_EQ(read_file(file), bytes);

        EXPECT_EQ(kind.aside(paths), 1u);
        EXPECT_EQ(kind.back(paths), 1u);
        EXPECT_EQ(read_file(file), bytes);
    }
}

// A set-aside across drives stopped once its copy stood whole in the store, before the file it
// copied was removed: the same bytes stand in both places. The setup check names the kept copy
// as a copy of a file that stands in its place already, which Put back clears, never as the
// player's file in the way; Home counts it as the check lists it, and Put back clears it and
// counts it, leaving the player's file as it was.
TEST(PutBack, ACopyWhoseFileStandsInItsPlaceIsNamedSoAndCleared) {
    if (auto why = why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    for (const AsideKind& kind : aside_kinds()) {
        SCOPED_TRACE(kind.file);
        ApartDrives drives;
        if (!drives.mounted()) GTEST_SKIP() << "No small drive: " << drives.games.failure() << ".";
        const AppPaths& paths = drives.paths;
        const fs::path file = paths.plutonium_root / kind.file;
        write_file(file, "the player's");
        const bool plugin = kind.file.starts_with("plugins");
        auto aside = [&] {
            if (plugin) {
                (void)move_plugins_aside(paths);
            } else {
                (void)move_scripts_aside(paths);
            }
        };
        // Counted from the state the stopped run starts from: the store there, and empty.
        std::vector<std::string> changes;
        for (int twice = 0; twice < 2; ++twice) {
            ChangePoints counting;
            ASSERT_EQ(kind.aside(paths), 1u);
            changes = counting.changes();
            ASSERT_EQ(kind.back(paths), 1u);
        }
        const auto removing = std::find(changes.begin(), changes.end(), "remove " + file.string());
        ASSERT_NE(removing, changes.end()) << ::testing::PrintToString(changes);
        {
            ChangePoints stop(static_cast<int>(removing - changes.begin()) + 1, AtChange::stop);
            aside();
        }
        ASSERT_EQ(read_file(file), "the player's");

        const std::vector<AsideEntry> said = aside_entries(paths);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].file, kind.file);
        EXPECT_TRUE(said[0].taken);
        EXPECT_EQ(said[0].why,
                  "a copy of a file that stands in its place already, which Put back clears");
        EXPECT_EQ(read_file(said[0].kept), "the player's");

        EXPECT_EQ(kind.back(paths), 1u);
        EXPECT_EQ(read_file(file), "the player's");
        EXPECT_FALSE(fs::exists(said[0].kept));
        EXPECT_TRUE(aside_entries(paths).empty());
    }
}

// A plugins set-aside stopped just after it listed x.dll (before x.dll moved), a second one that
// moves all three, then Put back: the answer counts the three it put back and calls none of them
// refused, and the store keeps nothing.
TEST(PutBack, AfterASetAsideStoppedOnceListedAFileBackIsNeverAlsoRefused) {
    TempDir world;
    AppPaths paths;
    paths.mod_info = &builtin_mod();
    paths.plutonium_root = world / "plutonium";
    paths.app_home = world / "apphome";
    make_plutonium(paths.plutonium_root);
    const fs::path plugins = paths.plutonium_root / "plugins";
    const std::map<std::string, std::string> files = {
        {"w.dll", "w"}, {"x.dll", "the player's x"}, {"y.dll", "y"}};
    for (const auto& [name, bytes] : files) write_file(plugins / name, bytes);

    // The change that moves x.dll, which comes once its moved.json lists it.
    // Counted from the state the stopped run starts from: the store there, and empty.
    std::vector<std::string> changes;
    for (int twice = 0; twice < 2; ++twice) {
        ChangePoints counting;
        ASSERT_TRUE(move_plugins_aside(paths));
        changes = counting.changes();
        ASSERT_TRUE(put_plugins_back(paths));
    }
    const auto moving =
        std::find(changes.begin(), changes.end(), "rename " + (plugins / "x.dll").string());
    ASSERT_NE(moving, changes.end()) << ::testing::PrintToString(changes);
    {
        ChangePoints stop(static_cast<int>(moving - changes.begin()) + 1, AtChange::stop);
        (void)move_plugins_aside(paths);
    }
    ASSERT_EQ(read_file(plugins / "x.dll"), "the player's x");
    ASSERT_EQ(move_plugins_aside(paths)->at("moved"), 2);

    auto back = put_plugins_back(paths);
    ASSERT_TRUE(back) << back.error().debug_text();
    EXPECT_EQ(back->dump(), R"({"put_back":3,"refused":[]})");
    for (const auto& [name, bytes] : files) EXPECT_EQ(read_file(plugins / name), bytes);
    EXPECT_TRUE(aside_entries(paths).empty());
    EXPECT_EQ(list_folder_sorted(paths.app_home / "plugins-aside"), std::vector<std::string>{});
}

// A Put back into a Plutonium drive too full for the copy is refused before it makes a folder on
// the way, and the entry stays set aside; with room again it goes back.
TEST(PutBack, AFailedPutBackLeavesNoFolderItMade) {
    if (auto why = why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    const std::vector<AsideKind> kinds = {
        {"plugins/deep/er/x.dll", aside_kinds()[0].aside, aside_kinds()[0].back},
        {"storage/t6/scripts/zm/deep/er/big.gsc", aside_kinds()[1].aside, aside_kinds()[1].back},
    };
    for (const AsideKind& kind : kinds) {
        SCOPED_TRACE(kind.file);
        ApartDrives drives;
        if (!drives.mounted()) GTEST_SKIP() << "No small drive: " << drives.games.failure() << ".";
        const AppPaths& paths = drives.paths;
        const fs::path file = paths.plutonium_root / kind.file;
        write_file(file, "the player's");
        ASSERT_EQ(kind.aside(paths), 1u);
        const fs::path deep = file.parent_path().parent_path();
        fs::remove_all(deep);
        const auto before = entries_below(paths.plutonium_root);
        ASSERT_TRUE(drives.games.resize(drives.games.used() + (2ull << 20)));

        // Refused by its check of the room before it moves or makes anything.
        const bool refused =
            kind.file.starts_with("plugins") ? !put_plugins_back(paths) : !put_scripts_back(paths);
        EXPECT_TRUE(refused);
        EXPECT_EQ(entries_below(paths.plutonium_root), before);
        EXPECT_EQ(aside_entries(paths).size(), 1u);

        ASSERT_TRUE(drives.games.resize(256ull << 20));
        EXPECT_EQ(kind.back(paths), 1u);
        EXPECT_EQ(read_file(file), "the player's");
    }
}

constexpr std::uint64_t kPage = 4096;

// Files of more than one size and count, by their place below the Plutonium folder.
using Layout = std::vector<std::pair<std::string, std::size_t>>;

// A file of more than 2 MiB, that ends partway into a page.
constexpr std::size_t kBig = (2u << 20) + 1;

// Writes the files below the Plutonium folder, each patterned; what each holds, by its place.
std::map<std::string, std::string> lay_out(const fs::path& root, const Layout& files) {
    std::map<std::string, std::string> wanted;
    for (const auto& [rel, size] : files) {
        wanted[rel] = patterned(size);
        write_file(root / rel, wanted[rel]);
    }
    return wanted;
}

std::uint64_t bytes_of(const Layout& files) {
    std::uint64_t bytes = 0;
    for (const auto& [rel, size] : files) bytes += size;
    return bytes;
}

// A job that moves files from the Plutonium folder into a store of the app's folder on another
// drive, the look that plans its room, and the lead of its refusal.
struct StoreJob {
    const char* name;
    const char* store;
    const char* kept_below;  // the folder of the Plutonium folder below which items are kept
    const char* lead;
    std::function<bool(const AppPaths&)> look;
    std::function<Result<std::uint64_t>(const AppPaths&)> run;
    std::function<std::vector<fs::path>(const AppPaths&)> items;  // what it moves
};

std::vector<StoreJob> store_jobs() {
    auto moved = [](Result<Json> answer) -> Result<std::uint64_t> {
        if (!answer) return fail(std::move(answer).error());
        return answer->at("moved").get<std::uint64_t>();
    };
    return {
        {"plugins aside", "plugins-aside", "", "Couldn't set aside your plugins",
         [](const AppPaths& p) {
             return !FolderPlan().room(p.app_home / "plugins-aside", scan_guard(p).plugin_entries,
                                       p.plutonium_root);
         },
         [moved](const AppPaths& p) { return moved(move_plugins_aside(p)); },
         [](const AppPaths& p) { return scan_guard(p).plugin_entries; }},
        {"scripts aside", "set-aside", "storage/t6/", "Couldn't set aside your scripts",
         [](const AppPaths& p) {
             return !FolderPlan().room(p.app_home / "set-aside", find_custom_scripts(p),
                                       p.plutonium_root / "storage/t6");
         },
         [](const AppPaths& p) { return move_scripts_aside(p); },
         [](const AppPaths& p) { return find_custom_scripts(p); }},
        // The look is the setup check's, which counts the move as Fix's.
        {"offline-only files out", "moved-out", "", "Couldn't move the offline-only files out",
         [](const AppPaths& p) { return !guard_findings(p, false, true).move_out_refused; },
         [moved](const AppPaths& p) { return moved(move_deep_out(p)); },
         [](const AppPaths& p) {
             std::vector<fs::path> units;
             for (const DeepItem& item : scan_guard(p).ours) units.push_back(item.unit);
             return units;
         }},
    };
}

// The app's folder on a drive of its own: each job that moves the player's files there passes
// its plan exactly where its moves then finish. One page short of the least room its plan passes
// at, it is refused before any change, naming the room as a move names it, and the moves made
// without the plan fail there too; at that room it moves every file whole.
TEST(MoveRoom, EachSetAsideFinishesExactlyWhereItsPlanPasses) {
    if (auto why = why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    const std::size_t big = kBig;
    const std::map<std::string, std::vector<Layout>> rows = {
        {"plugins aside",
         {{{"plugins/a.dll", 100'000}},
          {{"plugins/a.dll", 1}, {"plugins/sub/b.dll", 5000}, {"plugins/c.dll", big}}}},
        {"scripts aside",
         {{{"storage/t6/scripts/zm/a.gsc", 100'000}},
          {{"storage/t6/raw/maps/b.gsc", 1},
           {"storage/t6/scripts/c.gsc", big},
           {"storage/t6/scripts/zm/a.gsc", 5000}}}},
        // A folder moved whole among them.
        {"offline-only files out",
         {{{"plugins/vantrel-tool.dll", 100'000}},
          {{"plugins/vantrel-tool.dll", 5000},
           {"storage/t6/mods/lanbuild/zone/vantrel-deep.json", 1},
           {"storage/t6/mods/lanbuild/mod.ff", big}}}},
    };
    for (const StoreJob& job : store_jobs()) {
        for (const Layout& files : rows.at(job.name)) {
            SCOPED_TRACE(std::string(job.name) + ", " + std::to_string(files.size()) + " file(s)");
            ApartDrives drives;
            if (!drives.mounted()) GTEST_SKIP() << "No small drive: " << drives.home.failure();
            const AppPaths& paths = drives.paths;
            write_file(drives.home.path() / "other.txt", "not the app's");
            const std::map<std::string, std::string> wanted = lay_out(paths.plutonium_root, files);
            const std::uint64_t need = least_free_room(drives.home, bytes_of(files) + kRoomMargin,
                                                       [&] { return job.look(paths); });

            const fs::path store = paths.app_home / job.store;
            const fs::path kept_below = paths.plutonium_root / job.kept_below;
            ASSERT_TRUE(drives.home.resize(drives.home.used() + need - kPage));
            // The plan's figure, to the byte, below the least room in whole pages.
            const std::uint64_t named =
                batch_copy_room(store, job.items(paths), kept_below).value_or(0);
            EXPECT_GT(named, need - kPage);
            EXPECT_LE(named, need);
            const auto before = entries_below(drives.world.path());
            auto refused = job.run(paths);
            ASSERT_FALSE(refused);
            EXPECT_TRUE(refused.error().refused);
            EXPECT_EQ(refused.error().message,
                      std::string(job.lead) + " (" +
                          room_shortfall_clause(store.native(), need - kPage, named) +
                          "). Nothing was moved.");
            EXPECT_EQ(refused.error().fix, "Free some space on that drive, then try again.");
            EXPECT_EQ(entries_below(drives.world.path()), before);

            // The moves themselves, made without the plan on that drive, can't all be made: the
            // plan refuses exactly where they would fail.
            auto batch = free_folder_name(paths.app_home, job.store, "forced");
            ASSERT_TRUE(batch);
            EXPECT_FALSE(move_into_store(job.items(paths), kept_below, *batch));
            fs::remove_all(store);
            lay_out(paths.plutonium_root, files);

            ASSERT_TRUE(drives.home.resize(drives.home.used() + need));
            auto done = job.run(paths);
            ASSERT_TRUE(done) << done.error().debug_text();
            // The offline-only folder moves whole, as one item.
            const bool folder = std::string(job.store) == "moved-out" && files.size() == 3;
            EXPECT_EQ(*done, folder ? 2u : files.size());
            const std::vector<std::string> batches = *list_folder_sorted(store);
            ASSERT_EQ(batches.size(), 1u);
            std::map<std::string, std::string> kept;
            for (const auto& [rel, content] : wanted)
                kept[rel.substr(std::string(job.kept_below).size())] = content;
            kept["moved.json"] = read_file(store / batches[0] / "moved.json");
            EXPECT_TRUE(files_below(store / batches[0]) == kept);
            for (const auto& [rel, size] : files)
                EXPECT_FALSE(fs::exists(paths.plutonium_root / rel));
        }
    }
}

// A job that puts what a store keeps back into the Plutonium folder, and the look that shows
// what stays.
struct BackJob {
    const char* name;
    std::function<std::uint64_t(const AppPaths&)> aside;
    std::function<Result<std::uint64_t>(const AppPaths&)> back;
    const char* lead;
};

std::vector<BackJob> back_jobs() {
    return {
        {"plugins back",
         [](const AppPaths& p) { return move_plugins_aside(p)->at("moved").get<std::uint64_t>(); },
         [](const AppPaths& p) -> Result<std::uint64_t> {
             auto back = put_plugins_back(p);
             if (!back) return fail(std::move(back).error());
             return back->at("put_back").get<std::uint64_t>();
         },
         "Couldn't put your plugins back"},
        {"scripts back", [](const AppPaths& p) { return move_scripts_aside(p).value(); },
         [](const AppPaths& p) { return put_scripts_back(p); }, "Couldn't put your scripts back"},
    };
}

// The entries the look says stay set aside.
std::vector<std::string> files_that_stay(const AppPaths& paths) {
    std::vector<std::string> staying;
    for (const AsideEntry& entry : aside_entries(paths)) {
        if (!entry.why.empty()) staying.push_back(entry.file);
    }
    return staying;
}

// The Plutonium folder on a drive of its own: Put back counts the room of every entry it puts
// back there before the next, entry by entry. One page short of the room the setup check's look
// asks for, the look shows the one entry that doesn't fit, and Put back leaves exactly that one,
// listed, and puts the others back (a lone entry is refused whole, naming the room its move asks
// for); the entry's move, made without the plan, fails there too. At that room every entry goes
// back whole.
TEST(MoveRoom, PutBackLeavesExactlyTheEntriesItsLookSaysDontFit) {
    if (auto why = why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    const std::size_t big = kBig;
    const std::map<std::string, std::vector<Layout>> rows = {
        {"plugins back",
         {{{"plugins/a.dll", 100'000}},
          {{"plugins/a.dll", big}, {"plugins/sub/b.dll", 5000}, {"plugins/c.dll", 1}}}},
        {"scripts back",
         {{{"storage/t6/scripts/zm/a.gsc", 100'000}},
          {{"storage/t6/raw/maps/b.gsc", 1},
           {"storage/t6/scripts/c.gsc", big},
           {"storage/t6/scripts/zm/a.gsc", 5000}}}},
    };
    for (const BackJob& job : back_jobs()) {
        for (const Layout& files : rows.at(job.name)) {
            SCOPED_TRACE(std::string(job.name) + ", " + std::to_string(files.size()) + " file(s)");
            ApartDrives drives;
            if (!drives.mounted()) GTEST_SKIP() << "No small drive: " << drives.games.failure();
            const AppPaths& paths = drives.paths;
            const std::map<std::string, std::string> wanted = lay_out(paths.plutonium_root, files);
            ASSERT_EQ(job.aside(paths), files.size());
            const std::uint64_t need =
                least_free_room(drives.games, bytes_of(files) + kRoomMargin,
                                [&] { return files_that_stay(paths).empty(); });

            ASSERT_TRUE(drives.games.resize(drives.games.used() + need - kPage));
            const std::vector<std::string> staying = files_that_stay(paths);
            ASSERT_EQ(staying.size(), 1u);
            const auto before = entries_below(drives.world.path());
            auto back = job.back(paths);
            if (files.size() == 1) {
                ASSERT_FALSE(back);
                EXPECT_EQ(back.error().message,
                          std::string(job.lead) + " (" +
                              room_shortfall_clause(
                                  (paths.plutonium_root / files[0].first).parent_path().native(),
                                  need - kPage, bytes_of(files) + kRoomMargin) +
                              "). Nothing was moved.");
                EXPECT_EQ(entries_below(drives.world.path()), before);
            } else {
                ASSERT_TRUE(back) << back.error().debug_text();
                EXPECT_EQ(*back, files.size() - 1);
                for (const auto& [rel, content] : wanted) {
                    if (rel == staying[0]) continue;
                    EXPECT_EQ(read_file(paths.plutonium_root / rel), content) << rel;
                }
                EXPECT_FALSE(fs::exists(paths.plutonium_root / staying[0]));
            }
            std::vector<std::string> left;
            for (const AsideEntry& entry : aside_entries(paths)) {
                left.push_back(entry.file);
                // Its move, made without the plan, would fail there too, and leaves it set aside.
                const bool scripts = std::string(job.name) == "scripts back";
                const Moved kept{paths.plutonium_root / entry.file, entry.kept};
                EXPECT_FALSE(move_back(
                    kept, scripts ? paths.plutonium_root / "storage/t6" : paths.plutonium_root));
                EXPECT_TRUE(fs::exists(entry.kept));
            }
            EXPECT_EQ(left, staying);

            // With the room the look asked for from the start, what stayed goes back too.
            ASSERT_TRUE(drives.games.resize(drives.games.used() + need));
            EXPECT_TRUE(job.back(paths));
            EXPECT_TRUE(aside_entries(paths).empty());
            for (const auto& [rel, content] : wanted)
                EXPECT_EQ(read_file(paths.plutonium_root / rel), content) << rel;
        }
    }
}

// The script folders on two drives of their own: Put back counts the room of each drive apart,
// each entry's on the drive it goes back to. One page short of what the raw scripts' drive asks
// for, only the entry that goes back there stays; the big one goes back to its own drive.
TEST(MoveRoom, PutBackCountsEachDrivesRoomApart) {
    if (auto why = why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    ApartDrives drives;
    const AppPaths& paths = drives.paths;
    const fs::path raw = paths.plutonium_root / "storage/t6/raw";
    SmallDrive raw_drive(raw, 256ull << 20);
    if (!drives.mounted() || !raw_drive.mounted()) GTEST_SKIP() << "No small drive.";
    const std::string big = patterned(kBig);
    const std::string small = patterned(100'000);
    write_file(paths.plutonium_root / "storage/t6/scripts/zm/a.gsc", big);
    write_file(raw / "maps/b.gsc", small);
    ASSERT_EQ(*move_scripts_aside(paths), 2u);
    const std::uint64_t need = least_free_room(raw_drive, small.size() + kRoomMargin,
                                               [&] { return files_that_stay(paths).empty(); });
    // The big script goes to the other drive: none of its room is asked for here.
    EXPECT_LT(need, big.size() + kRoomMargin);

    ASSERT_TRUE(raw_drive.resize(raw_drive.used() + need - kPage));
    EXPECT_EQ(files_that_stay(paths), std::vector<std::string>{"storage/t6/raw/maps/b.gsc"});
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(read_file(paths.plutonium_root / "storage/t6/scripts/zm/a.gsc"), big);
    EXPECT_FALSE(fs::exists(raw / "maps/b.gsc"));

    ASSERT_TRUE(raw_drive.resize(raw_drive.used() + need));
    EXPECT_EQ(*put_scripts_back(paths), 1u);
    EXPECT_EQ(read_file(raw / "maps/b.gsc"), small);
    EXPECT_TRUE(aside_entries(paths).empty());
}

// A set-aside that fails midway, at whichever change it fails, before its one item moved leaves no
// store folder it made: the batch goes, and so does the store when the batch made it.
TEST(SetAside, ThatMovesNothingLeavesNoStoreItMade) {
    const struct {
        const char* item;
        const char* store;
        std::function<bool(const AppPaths&)> failed;
    } jobs[] = {
        {"plugins/a.dll", "plugins-aside",
         [](const AppPaths& p) { return !move_plugins_aside(p); }},
        {"storage/t6/scripts/a.gsc", "set-aside",
         [](const AppPaths& p) { return !move_scripts_aside(p); }},
        {"storage/t6/scripts/a.vnpatch", "moved-out",
         [](const AppPaths& p) { return !move_deep_out(p); }},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.item);
        TempDir tmp;
        AppPaths paths;
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = tmp / "plutonium";
        paths.app_home = tmp / "apphome";
        auto lay_out = [&] {
            fs::remove_all(tmp.path());
            make_plutonium(paths.plutonium_root);
            write_file(paths.plutonium_root / job.item, "mine");
        };
        lay_out();
        const int count = count_changes([&] { (void)job.failed(paths); });
        int tried = 0;
        for (int n = 1; n <= count; ++n) {
            lay_out();
            bool failed = false;
            {
                ChangePoints at(n, AtChange::eacces);
                failed = job.failed(paths);
            }
            if (!failed || !fs::exists(paths.plutonium_root / job.item)) continue;
            ++tried;
            EXPECT_FALSE(fs::exists(paths.app_home / job.store)) << "failed at change " << n;
        }
        EXPECT_GT(tried, 0);
    }
}

}  // namespace
}  // namespace vantrel::testing
