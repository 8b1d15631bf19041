/*
 * Tests how the app works out its folders: the built-in mod's fixed facts, the application folder
 * and game root taken from environment variables, a saved choice file, a search and a HOME-based
 * default, the paths derived from a root and a mod, and moving an older application folder's
 * contents into the current one. AppPathsTest gives each test a fresh HOME inside a temp folder
 * and clears the variables that would override the defaults, so results depend only on what the
 * test itself sets. setenv and unsetenv change process-wide state, so the order of steps inside a
 * test matters.
 */
#include "core/app_paths.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/plutonium_tree.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

using testing::make_plutonium;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// URLs are built from the config hosts instead of being spelled out, so only the parts after the
// host are pinned. builtin_mods must hold exactly one entry, and it must be this same object by
// address, not a copy.
TEST(BuiltinMod, CarriesEveryFact) {
    const ModInfo& mod = builtin_mod();
    const std::string site = std::string("https://") + config::site_host;
    EXPECT_EQ(mod.id, "kirv");
    EXPECT_EQ(mod.name, "Grelmoor");
    EXPECT_EQ(mod.summary, "The Grelmoor mod for Plutonium T6 Zombies (TranZit).");
    EXPECT_EQ(mod.game, "t6zm");
    EXPECT_EQ(mod.folder, "qm_transit_vorvin");
    EXPECT_EQ(mod.releases_page, site + "/kirv/releases");
    EXPECT_EQ(mod.download_page, site + "/kirv/download");
    EXPECT_EQ(mod.site, site + "/kirv");
    EXPECT_EQ(mod.zip_prefix, "kirv-");
    EXPECT_EQ(mod.files_prefix, std::string("https://") + config::download_host + "/t6/kirv-");
    EXPECT_EQ(mod.maps, std::vector<std::string>{"tranzit"});
    EXPECT_EQ(mod.start_hint,
              "at its Match Setup: press START MATCH when you're ready (round 1 also starts by "
              "itself when the timer runs out)");
    ASSERT_EQ(builtin_mods().size(), 1u);
    EXPECT_EQ(builtin_mods()[0], &mod);
}

class AppPathsTest : public ::testing::Test {
  protected:
    // Members are built before SetUp runs, so home lies inside tmp and is removed with it. USER is
    // set to "p" so that default_root("p") matches what app_paths builds.
    void SetUp() override {
        home = tmp / "home/p";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("USER", "p", 1);
        // Each of these variables overrides a default in the code under test; clearing them keeps
        // a value from the shell or an earlier test out of the results.
        for (const char* name :
             {"KIRV_PLUTONIUM_ROOT", "KIRV_APP_HOME", "XDG_DATA_HOME", "WINEPREFIX"})
            unsetenv(name);
        // data is the data home expected while XDG_DATA_HOME is unset; app and old are the current
        // and older application folders beneath it.
        data = home / ".local/share";
        app = data / "ai.vantrel.app";
        old = data / "ai.vantrel.kirv";
    }
    fs::path default_root(const std::string& user) const {
        return home / ".wine/drive_c/users" / user / "AppData/Local/Plutonium";
    }
    // Writes the saved-choice file that app_paths reads. The path goes into the JSON text as is,
    // so this helper suits only paths with no quote or backslash in them.
    void choose(const fs::path& chosen) const {
        write_file(app / "plutonium-folder.json", "{\"path\": \"" + chosen.native() + "\"}");
    }

    TempDir tmp;
    fs::path home, data, app, old;
};

TEST_F(AppPathsTest, DefaultsWhenNothingIsGiven) {
    AppPaths paths = app_paths();
    EXPECT_EQ(paths.app_home, app);
    EXPECT_EQ(paths.plutonium_root, default_root("p"));
    EXPECT_TRUE(paths.root_not_given);
    EXPECT_EQ(paths.mod_info, &builtin_mod());
    // app_paths only names the application folder and leaves it uncreated.
    EXPECT_FALSE(fs::exists(app));  // whoever writes into it makes it

    // With USER unset, the user segment drops out of the default root entirely, leaving
    // users/AppData. A USER that ends in byte 0xFF gives the same result as no USER.
    unsetenv("USER");
    EXPECT_EQ(build_paths(std::nullopt).plutonium_root,
              home / ".wine/drive_c/users/AppData/Local/Plutonium");
    setenv("USER", "p\xFF", 1);
    EXPECT_EQ(build_paths(std::nullopt).plutonium_root,
              home / ".wine/drive_c/users/AppData/Local/Plutonium");
}

// With HOME unset, both the default root and data_home are built relative to ".", not to an
// absolute folder.
TEST_F(AppPathsTest, HomeUnsetMeansTheWorkingFolder) {
    unsetenv("HOME");
    setenv("KIRV_APP_HOME", (tmp / "apphome").c_str(), 1);
    EXPECT_EQ(build_paths(std::nullopt).plutonium_root.native(),
              "./.wine/drive_c/users/p/AppData/Local/Plutonium");
    EXPECT_EQ(data_home().native(), "./.local/share");
}

// An empty variable counts as not given, so the defaults and root_not_given == true come back. A
// given root is taken as written, even when relative and missing. build_paths' argument wins over
// KIRV_APP_HOME.
TEST_F(AppPathsTest, EnvironmentDecidesFirst) {
    setenv("KIRV_PLUTONIUM_ROOT", "", 1);
    setenv("KIRV_APP_HOME", "", 1);
    AppPaths empty_env = build_paths(std::nullopt);
    EXPECT_EQ(empty_env.app_home, app);
    EXPECT_TRUE(empty_env.root_not_given);

    setenv("KIRV_PLUTONIUM_ROOT", "not/there", 1);
    setenv("KIRV_APP_HOME", "rel/apphome", 1);
    AppPaths given = build_paths(std::nullopt);
    EXPECT_EQ(given.plutonium_root.native(), "not/there");
    EXPECT_FALSE(given.root_not_given);
    EXPECT_EQ(given.app_home.native(), "rel/apphome");
    EXPECT_EQ(build_paths(tmp / "given").app_home, tmp / "given");

    // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share. An absolute one is used,
    // and the application folder follows it once KIRV_APP_HOME is gone.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(data_home(), data);
    setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
    EXPECT_EQ(data_home(), tmp / "xdg");
    unsetenv("KIRV_APP_HOME");
    EXPECT_EQ(build_paths(std::nullopt).app_home, tmp / "xdg/ai.vantrel.app");
}

// The root is chosen in this order: the environment variable, then a saved choice that passes its
// checks, then a search that finds the tree made by make_plutonium at the default place.
TEST_F(AppPathsTest, ChoiceThenSearchThenDefault) {
    const fs::path wine = default_root("p");
    make_plutonium(wine);
    EXPECT_EQ(app_paths().plutonium_root, wine);  // the search

    write_file(tmp / "plainfile", "");
    fs::create_directories(app / "inside");
    // Every one of these choices is rejected: a relative path, a plain file, a missing path, the
    // application folder, a folder inside it, and the data home above it. Each falls back to the
    // search result.
    const fs::path ignored[] = {
        "relative/pluto", tmp / "plainfile", tmp / "missing", app, app / "inside", data};
    for (const fs::path& chosen : ignored) {
        choose(chosen);
        AppPaths paths = app_paths();
        EXPECT_EQ(paths.plutonium_root, wine) << chosen;
        EXPECT_TRUE(paths.root_not_given);
    }
    // An existing folder with nothing inside is still accepted, and its trailing slash is kept as
    // written. A saved choice leaves root_not_given true; only the environment variable clears it.
    const fs::path no_launcher = tmp / "emptyfolder/";
    fs::create_directories(no_launcher);
    choose(no_launcher);
    AppPaths chosen = app_paths();
    EXPECT_EQ(chosen.plutonium_root.native(), no_launcher.native());
    EXPECT_TRUE(chosen.root_not_given);

    // A pipe in the choice's place is passed over without waiting for a writer.
    fs::remove(app / "plutonium-folder.json");
    testing::plant(app / "plutonium-folder.json", testing::Planted::pipe);
    AppPaths past_pipe;
    EXPECT_TRUE(
        testing::ends_in_time([&] { past_pipe = app_paths(); }, {app / "plutonium-folder.json"}));
    // Once the pipe has been passed over, the search result is used as it would be with no choice
    // file.
    EXPECT_EQ(past_pipe.plutonium_root, wine);

    // The environment variable wins over both the search hit and the pipe still sitting in the
    // choice file's place.
    setenv("KIRV_PLUTONIUM_ROOT", (tmp / "envroot").c_str(), 1);
    EXPECT_EQ(app_paths().plutonium_root, tmp / "envroot");
}

// Each derived path is a plain join under plutonium_root with the mod's folder. paths_for_mod
// copies every other field and stores the address of `other`, so `other` must outlive `moved`.
TEST_F(AppPathsTest, DerivedPathsAndAnotherMod) {
    AppPaths paths;
    paths.plutonium_root = "/pl";
    paths.app_home = "/app";
    paths.mod_info = &builtin_mod();
    paths.root_not_given = true;
    EXPECT_EQ(mods_folder(paths).native(), "/pl/storage/t6/mods");
    EXPECT_EQ(mod_folder(paths).native(), "/pl/storage/t6/mods/qm_transit_vorvin");
    EXPECT_EQ(players_folder(paths).native(), "/pl/storage/t6/players");
    EXPECT_EQ(mod_settings_path(paths).native(),
              "/pl/storage/t6/players/mods/qm_transit_vorvin/plutonium_zm.cfg");

    ModInfo other = builtin_mod();
    other.folder = "other_mod";
    AppPaths moved = paths_for_mod(paths, other);
    EXPECT_EQ(moved.mod_info, &other);
    EXPECT_EQ(moved.plutonium_root, paths.plutonium_root);
    EXPECT_EQ(moved.app_home, paths.app_home);
    EXPECT_TRUE(moved.root_not_given);
    EXPECT_EQ(mod_folder(moved).native(), "/pl/storage/t6/mods/other_mod");
}

// A note path comes back only when app_home is the default folder under the data home (a trailing
// slash still matches) and launch-args.json there is not a directory.
TEST_F(AppPathsTest, OldLaunchNoteOnlyBesideTheDefaultName) {
    AppPaths paths;
    paths.app_home = app;
    EXPECT_EQ(old_launch_note_path(paths), std::nullopt);
    write_file(old / "launch-args.json", "{}");
    EXPECT_EQ(old_launch_note_path(paths), old / "launch-args.json");
    paths.app_home = app.native() + "/";
    EXPECT_EQ(old_launch_note_path(paths), old / "launch-args.json");
    paths.app_home = data / "elsewhere";
    EXPECT_EQ(old_launch_note_path(paths), std::nullopt);
    paths.app_home = app;
    fs::remove(old / "launch-args.json");
    fs::create_directories(old / "launch-args.json");
    EXPECT_EQ(old_launch_note_path(paths), std::nullopt);
}

// Rules for the move, checked file by file: a file moves only when nothing sits at its place in
// the new folder. log.txt and downloads/same.zip collide, so they stay behind. Folders such as
// downloads are merged entry by entry, and sub/ moves along with them. install.json stays where it
// is even though nothing collides with it.
TEST_F(AppPathsTest, OlderFolderMovesWhatItMayAndKeepsCollisions) {
    write_file(old / "launch-args.json", "note");
    write_file(old / "log.txt", "old log");
    write_file(old / "log.old.txt", "old older log");
    write_file(old / "install.json", "record");
    write_file(old / "downloads/same.zip", "old same");
    write_file(old / "downloads/other.zip", "old other");
    write_file(old / "downloads/sub/inner.bin", "inner");
    fs::create_directories(old / "set-aside");
    write_file(app / "log.txt", "current log");
    write_file(app / "downloads/same.zip", "current same");

    setenv("KIRV_APP_HOME", (tmp / "elsewhere").c_str(), 1);
    // Setting KIRV_APP_HOME skips the move entirely, so the note is still in the older folder.
    build_paths(std::nullopt);  // a named application folder never touches the older one
    EXPECT_EQ(read_file(old / "launch-args.json"), "note");
    unsetenv("KIRV_APP_HOME");

    AppPaths paths = build_paths(std::nullopt);
    EXPECT_EQ(paths.app_home, app);
    EXPECT_EQ(read_file(app / "launch-args.json"), "note");
    EXPECT_EQ(read_file(app / "log.txt"), "current log");
    EXPECT_EQ(read_file(old / "log.txt"), "old log");
    EXPECT_EQ(read_file(app / "log.old.txt"), "old older log");
    EXPECT_EQ(read_file(app / "downloads/same.zip"), "current same");
    EXPECT_EQ(read_file(old / "downloads/same.zip"), "old same");
    EXPECT_EQ(read_file(app / "downloads/other.zip"), "old other");
    EXPECT_EQ(read_file(app / "downloads/sub/inner.bin"), "inner");
    EXPECT_TRUE(fs::is_directory(app / "set-aside"));
    EXPECT_FALSE(fs::exists(old / "set-aside"));
    EXPECT_EQ(read_file(old / "install.json"), "record");
    EXPECT_FALSE(fs::exists(old / "launch-args.json"));
    EXPECT_FALSE(fs::exists(old / "downloads/other.zip"));

    // Once moved, nothing more happens.
    build_paths(std::nullopt);
    // A second run leaves the collision exactly as it was, with neither copy overwritten.
    EXPECT_EQ(read_file(old / "downloads/same.zip"), "old same");
    EXPECT_EQ(read_file(app / "downloads/same.zip"), "current same");
}

TEST_F(AppPathsTest, OlderFolderWithOnlyAnEmptySetAside) {
    // An empty set-aside folder is moved across. The older folder itself remains, and no downloads
    // folder is made where the older one had none.
    fs::create_directories(old / "set-aside");
    move_old_app_folder(old, app);
    EXPECT_TRUE(fs::is_directory(app / "set-aside"));
    EXPECT_FALSE(fs::exists(old / "set-aside"));
    EXPECT_TRUE(fs::is_directory(old));
    EXPECT_FALSE(fs::exists(app / "downloads"));

    // A dangling link where a file would go counts as taken: nothing is replaced.
    write_file(old / "log.txt", "old log");
    fs::create_symlink(tmp / "gone", app / "log.txt");
    move_old_app_folder(old, app);
    EXPECT_EQ(read_file(old / "log.txt"), "old log");
    EXPECT_TRUE(fs::is_symlink(app / "log.txt"));
}

// A link in the older folder's place of a store leads to a folder of the player's, and so does
// one in the new folder's: nothing is taken out of either or put into it.
TEST_F(AppPathsTest, OlderFolderLinksAreNeitherEmptiedNorFilled) {
    // Setup: the older downloads entry is a link to a folder outside, and the new set-aside is a
    // link to another outside folder that holds a file of its own.
    write_file(tmp / "Downloads/holiday photos/beach.jpg", "sand");
    write_file(tmp / "Downloads/loose.txt", "loose");
    fs::create_directories(old);
    fs::create_directory_symlink(tmp / "Downloads", old / "downloads");
    write_file(old / "set-aside/stamp/x.gsc", "aside");
    write_file(tmp / "mine/keep.txt", "mine");
    fs::create_directories(app);
    fs::create_directory_symlink(tmp / "mine", app / "set-aside");

    // Neither linked folder gains or loses entries. No downloads link appears in the new folder.
    // The set-aside contents stay in the older folder, because the new set-aside is a link.
    move_old_app_folder(old, app);
    EXPECT_EQ(testing::entries_below(tmp / "Downloads"),
              (std::map<std::string, std::string>{{"holiday photos", "folder"},
                                                  {"holiday photos/beach.jpg", "file:sand"},
                                                  {"loose.txt", "file:loose"}}));
    // symlink_status is used so that a link left in place, even a dangling one, would still count
    // as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(app / "downloads")));
    EXPECT_TRUE(fs::is_symlink(old / "downloads"));
    EXPECT_EQ(read_file(old / "set-aside/stamp/x.gsc"), "aside");
    EXPECT_EQ(testing::entries_below(tmp / "mine"),
              (std::map<std::string, std::string>{{"keep.txt", "file:mine"}}));
}

}  // namespace
}  // namespace vantrel
