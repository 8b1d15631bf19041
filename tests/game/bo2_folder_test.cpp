// Sets HOME and VANTREL_BO2_SEARCH: CTest runs every test in a process of its own.
#include "game/bo2_folder.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

// Plants the one file the search looks for. The contents don't matter, but it must be a regular
// file, because a folder at that path doesn't count.
void make_game(const fs::path& folder) {
    write_file(folder / "zone/all/zm_transit.ff", "ff");
}

class Bo2Search : public ::testing::Test {
  protected:
    // Points HOME at a fresh folder and clears VANTREL_BO2_SEARCH, so each test sees only the
    // Steam folders it builds itself.
    void SetUp() override {
        home = tmp / "home";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("VANTREL_BO2_SEARCH");
    }
    TempDir tmp;
    fs::path home;
};

TEST(LibraryFolders, OnlyPathLinesCount) {
    const std::string vdf =
        "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n"
        "\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\r\n"
        "\t\t\"label\"\t\t\"\"\r\n"
        "\t\t\"path\"\t\t\"D:\\\\Games\\\\SteamLibrary\"\n"
        "\t\t\"Path\"\t\t\"/not/this\"\n"
        "\t\t\"path\"\n"
        "\t\t\"path\"\t\"\"\t\"  \"\t\"/last piece\" \n"
        "}";
    // Both CRLF and LF line ends are read. A capitalised "Path" and a key with no value add
    // nothing. Doubled backslashes come out single. On a line with several values, the empty and
    // blank ones are passed over.
    EXPECT_EQ(library_folders(vdf),
              (std::vector<fs::path>{"/home/me/.local/share/Steam", "D:\\Games\\SteamLibrary",
                                     "/last piece"}));
}

TEST(WinePaths, LinuxPathsOnDriveZ) {
    EXPECT_EQ(to_wine_path("/home/me/games"), "Z:\\home\\me\\games");
    // Linux paths map onto drive Z with backslashes, and a byte that isn't valid UTF-8 becomes
    // U+FFFD (EF BF BD).
    EXPECT_EQ(to_wine_path("/a/\xff"), "Z:\\a\\\xEF\xBF\xBD");
}

TEST_F(Bo2Search, SteamLibrariesInOrderWithoutRepeats) {
    const fs::path local = home / ".local/share/Steam";
    fs::create_directories(local / "steamapps");
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(local, home / ".steam/steam");
    make_game(local / "steamapps/common/Call of Duty Black Ops II");
    const fs::path library = tmp / "library";
    make_game(library / "Call of Duty Black Ops II");
    write_file(local / "steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"path\"\t\t\"" +
                                                           local.native() + "\"\n\t\"path\"\t\"" +
                                                           library.native() + "\"\n}\n");
    // A candidate whose game file is a folder isn't the game.
    fs::create_directories(home /
                           ".var/app/com.valvesoftware.Steam/.local/share/Steam/"
                           "Call of Duty Black Ops II/zone/all/zm_transit.ff");

    // The link ~/.steam/steam and its target both appear, since paths are compared as written. The
    // local library is found both by default and in libraryfolders.vdf, yet it is listed once.
    const std::vector<fs::path> expected = {
        home / ".steam/steam/steamapps/common/Call of Duty Black Ops II",
        local / "steamapps/common/Call of Duty Black Ops II",
        library / "Call of Duty Black Ops II",
    };
    EXPECT_EQ(find_bo2_folders(), expected);
    // The Plutonium answer is the first folder found, in its Wine form.
    EXPECT_EQ(find_bo2_folder_for_plutonium(), to_wine_path(expected.front()));
}

TEST_F(Bo2Search, TheSearchVariableReplacesSteam) {
    make_game(home / ".local/share/Steam/steamapps/common/Call of Duty Black Ops II");
    const fs::path named = tmp / "named";
    make_game(named);  // the named folder itself is never the game folder
    make_game(named / "Call of Duty Black Ops II");
    const fs::path other = tmp / "other";
    make_game(other / "steamapps/common/Call of Duty Black Ops II");
    ::setenv("VANTREL_BO2_SEARCH", (named.native() + "::" + other.native()).c_str(), 1);
    EXPECT_EQ(find_bo2_folders(),
              (std::vector<fs::path>{named / "Call of Duty Black Ops II",
                                     other / "steamapps/common/Call of Duty Black Ops II"}));

    ::setenv("VANTREL_BO2_SEARCH", "", 1);  // empty counts as not set
    EXPECT_EQ(find_bo2_folders(),
              std::vector<fs::path>{
                  home / ".local/share/Steam/steamapps/common/Call of Duty Black Ops II"});
    ::setenv("VANTREL_BO2_SEARCH", (tmp / "nothing").c_str(), 1);
    EXPECT_TRUE(find_bo2_folders().empty());
    EXPECT_EQ(find_bo2_folder_for_plutonium(), std::nullopt);
}

TEST(WinePrefix, AboveDriveCOrBesideTheFolder) {
    TempDir tmp;
    // A path below drive_c gives the folder above drive_c.
    EXPECT_EQ(wine_prefix_of("/home/me/.wine/drive_c/users/me/AppData/Local/Plutonium"),
              fs::path("/home/me/.wine"));
    fs::create_directories(tmp / "steamapps/compatdata/pfx/drive_c");
    // Otherwise each parent is tried for compatdata/pfx and for pfx, and the folder itself counts
    // too, as the "own" case shows. Reaching the root gives none.
    EXPECT_EQ(wine_prefix_of(tmp / "steamapps/game"), tmp / "steamapps/compatdata/pfx");
    fs::create_directories(tmp / "bottle/pfx/drive_c");
    EXPECT_EQ(wine_prefix_of(tmp / "bottle/x"), tmp / "bottle/pfx");
    fs::create_directories(tmp / "own/compatdata/pfx/drive_c");
    EXPECT_EQ(wine_prefix_of(tmp / "own"), tmp / "own/compatdata/pfx");
    EXPECT_EQ(wine_prefix_of(tmp / "none/x"), std::nullopt);
    EXPECT_EQ(wine_prefix_of("/"), std::nullopt);
}

TEST(Bo2FromConfig, TheFolderPlutoniumNames) {
    TempDir tmp;
    const fs::path prefix = tmp / "wine";
    AppPaths paths;
    paths.mod_info = &builtin_mod();
    paths.plutonium_root = prefix / "drive_c/users/me/AppData/Local/Plutonium";
    paths.app_home = tmp / "apphome";
    fs::create_directories(paths.plutonium_root);
    fs::create_directories(prefix / "drive_c/Games/BO2");
    const fs::path config = paths.plutonium_root / "config.json";

    // C:\Games\BO2 maps onto the prefix's drive_c, and the answer is canonical while the folder
    // exists.
    write_file(config, R"({"t6Path":"C:\\Games\\BO2"})");
    EXPECT_EQ(bo2_folder_from_config(paths), fs::canonical(prefix / "drive_c/Games/BO2"));
    fs::create_directories(prefix / "dosdevices");
    // With dosdevices/c: present, the drive is resolved through that link, and the canonical
    // answer stays the same.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    EXPECT_EQ(bo2_folder_from_config(paths), fs::canonical(prefix / "drive_c/Games/BO2"));
    write_file(config, R"({"t6Path":"C:\\Games\\Missing"})");
    // A folder that doesn't exist isn't canonicalised: it comes back as the path through
    // dosdevices/c:.
    EXPECT_EQ(bo2_folder_from_config(paths), prefix / "dosdevices/c:/Games/Missing");

    // A blank value, a non-string, a missing key, a non-object and broken JSON each give none.
    for (const char* text : {R"({"t6Path":" \t "})", R"({"t6Path":7})", R"({})", "[1]", "{"}) {
        write_file(config, text);
        EXPECT_EQ(bo2_folder_from_config(paths), std::nullopt) << text;
    }
    fs::remove(config);
    EXPECT_EQ(bo2_folder_from_config(paths), std::nullopt);

    // Without a prefix a drive letter maps onto the root.
    paths.plutonium_root = tmp / "plain";
    // No drive_c stands above this root, so the drive letter is dropped.
    write_file(paths.plutonium_root / "config.json", R"({"t6Path":"D:\\Nowhere\\BO2"})");
    EXPECT_EQ(bo2_folder_from_config(paths), fs::path("/Nowhere/BO2"));
}

}  // namespace
}  // namespace vantrel
