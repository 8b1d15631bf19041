/*
 * Checks how a Windows path turns into a Linux one, with the wine prefix found above a reference
 * path. A drive letter is looked up, in lower case, as a link in dosdevices. A link that leads
 * somewhere is used as it stands, without being resolved. A missing or dangling link sends C to
 * drive_c and every other drive to the root. Text without a drive letter comes back with only its
 * backslashes turned into slashes.
 */
#include "core/windows_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// Each test gets a fresh prefix whose reference folder sits under drive_c, so a prefix is always
// found above it.
class WindowsPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix = tmp / "home/p/.wine";
        reference = prefix / "drive_c/users/p/AppData/Local/Plutonium";
        fs::create_directories(reference);
        fs::create_directories(prefix / "dosdevices");
    }
    // A relative target such as "../drive_c" resolves from the dosdevices folder, as real prefixes
    // do.
    void link_drive(const char* name, const fs::path& target) {
        fs::create_directory_symlink(target, prefix / "dosdevices" / name);
    }

    TempDir tmp;
    fs::path prefix;
    fs::path reference;
};

TEST_F(WindowsPaths, DrivesGoThroughTheirLinksWhenTheyLeadSomewhere) {
    link_drive("c:", "../drive_c");
    link_drive("z:", "/");
    link_drive("d:", tmp / "gone");  // dangling: counts as missing
    const fs::path dos = prefix / "dosdevices";
    EXPECT_EQ(linux_path_from_windows(reference, "C:\\Program Files\\BO2"),
              dos / "c:/Program Files/BO2");
    EXPECT_EQ(linux_path_from_windows(reference, "Z:\\home\\p\\Games\\BO2"),
              dos / "z:/home/p/Games/BO2");
    // Runs of separators of either kind collapse into one.
    EXPECT_EQ(linux_path_from_windows(reference, "z:\\\\/\\home\\p"), dos / "z:/home/p");
    EXPECT_EQ(linux_path_from_windows(reference, "D:\\BO2"), fs::path("/BO2"));
    // Comparing the native strings pins the exact text, including the trailing "/" after the
    // drive.
    EXPECT_EQ(linux_path_from_windows(reference, "C:\\").native(), (dos / "c:/").native());
}

TEST_F(WindowsPaths, MissingLinksFallBackToDriveCOrTheRoot) {
    EXPECT_EQ(linux_path_from_windows(reference, "C:\\Program Files\\BO2"),
              prefix / "drive_c/Program Files/BO2");
    EXPECT_EQ(linux_path_from_windows(reference, "Z:\\home\\p\\Games\\BO2"),
              fs::path("/home/p/Games/BO2"));
    EXPECT_EQ(linux_path_from_windows(reference, "d:\\BO2"), fs::path("/BO2"));
    // A bare drive letter and colon gives just the root.
    EXPECT_EQ(linux_path_from_windows(reference, "e:").native(), "/");
    // The prefix itself as a reference, through prefix + drive_c + x.
    EXPECT_EQ(linux_path_from_windows(prefix / "drive_c/x", "c:/games"), prefix / "drive_c/games");
}

// Without a drive_c ancestor there is no prefix. The match is case-sensitive, so "Drive_C" doesn't
// count.
TEST_F(WindowsPaths, WithoutPrefixEveryDriveIsTheRoot) {
    EXPECT_EQ(linux_path_from_windows("/home/p/Plutonium", "C:\\Games\\BO2"),
              fs::path("/Games/BO2"));
    EXPECT_EQ(linux_path_from_windows("/home/p/Drive_C/x", "C:\\BO2"), fs::path("/BO2"));
}

TEST_F(WindowsPaths, PathsWithoutDriveComeBackAsTheyAre) {
    EXPECT_EQ(linux_path_from_windows(reference, "/home/p/BO2").native(), "/home/p/BO2");
    EXPECT_EQ(linux_path_from_windows(reference, "games\\bo2").native(), "games/bo2");
    // "1:" isn't a drive letter and "C" has no colon, so both come back unchanged apart from
    // slashes.
    EXPECT_EQ(linux_path_from_windows(reference, "1:\\x").native(), "1:/x");
    EXPECT_EQ(linux_path_from_windows(reference, "C").native(), "C");
    EXPECT_TRUE(linux_path_from_windows(reference, "").empty());
}

// The prefix is the folder just above the nearest ancestor named exactly drive_c, so in a nested
// path the inner one wins.
TEST(PrefixAboveDriveC, FindsTheNearestDriveCAncestor) {
    EXPECT_EQ(prefix_above_drive_c(
                  "/home/p/.steam/steam/steamapps/compatdata/123/pfx/drive_c/users/steamuser"),
              std::optional<fs::path>("/home/p/.steam/steam/steamapps/compatdata/123/pfx"));
    EXPECT_EQ(prefix_above_drive_c("/home/p/.wine/drive_c"),
              std::optional<fs::path>("/home/p/.wine"));
    EXPECT_EQ(prefix_above_drive_c("/a/drive_c/b/drive_c/c"),
              std::optional<fs::path>("/a/drive_c/b"));
    EXPECT_EQ(prefix_above_drive_c("/home/p/Plutonium"), std::nullopt);
    EXPECT_EQ(prefix_above_drive_c("/home/p/Drive_C/x"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
