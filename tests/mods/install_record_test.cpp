/*
 * Checks the per-id record kept under installed/<id>.json in the app home. write_install_record
 * and read_install_record round-trip a Seen. mark_install_unfinished and record_placed_files move
 * the record between an unfinished update and a finished one. delete_install_record removes the
 * record only for a matching slot. The later tests cover path_key folding, dev-script detection
 * and the order in which find_installed_version weighs mod.json, dev scripts and the record.
 */
#include "mods/install_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "mods/installed_version.h"
#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::make_record;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kId = "kirv";

TEST(InstallRecord, WritesCompactlyInKeyOrderAndReadsBack) {
    TempDir home;
    // Seen's fields in order: version, files as path, size and mtime, slot, unfinished, owns,
    // placing; a false unfinished and an empty placing are left out of the text.
    Seen plain{"1.0.0", {{"mod.ff", 3, 7}}, "/p/qm", false, true, {}};
    ASSERT_TRUE(write_install_record(home.path(), kId, plain).ok());
    EXPECT_EQ(read_file(home / "installed/kirv.json"),
              R"({"version":"1.0.0","files":[["mod.ff",3,7]],"slot":"/p/qm","owns":true})");
    // The record is written through a .part file, and that file doesn't outlive the write.
    EXPECT_FALSE(fs::exists(home / "installed/kirv.json.part"));

    // Each placing entry is a path, a size and sha256 text.
    Seen busy{"1.1.0", {}, "/p/qm", true, true, {{"mod.ff", 4, "ab"}}};
    ASSERT_TRUE(write_install_record(home.path(), kId, busy).ok());
    EXPECT_EQ(
        read_file(home / "installed/kirv.json"),
        R"({"version":"1.1.0","files":[],"slot":"/p/qm","unfinished":true,"owns":true,"placing":[["mod.ff",4,"ab"]]})");
    auto back = read_install_record(home.path(), kId);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->unfinished);
    ASSERT_EQ(back->placing.size(), 1u);
    EXPECT_EQ(back->placing[0].sha256, "ab");

    // The app folder itself can't take the record: the old one stays.
    write_file(home / "blocked", "");
    // A regular file where the app folder should be makes the write fail with app_folder.
    auto failed = write_install_record(home / "blocked", kId, plain);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "app_folder");
}

TEST(InstallRecord, BrokenOrPartialRecordsRead) {
    TempDir home;
    struct Case {
        const char* text;
        bool reads;
        bool owns;
    };
    // A record reads if its version and files are well formed; unknown keys are ignored and owns
    // defaults to false, while a two-item files entry, a repeated key or text that isn't JSON all
    // fail.
    std::vector<Case> cases = {
        {R"({"version":"1.0.0","files":[],"unfinished":true})", true, false},
        {R"({"version":"1.0.0","files":[],"placing":[["a",1,"s"]]})", true, false},
        {R"({"version":"1.0.0","files":[],"owns":true,"extra":1})", true, true},
        {R"({"files":[]})", false, false},
        {R"({"version":"1.0.0"})", false, false},
        {R"({"version":"1.0.0","files":[["a",1]]})", false, false},
        {R"({"version":"1.0.0","files":[],"version":"2"})", false, false},
        {"not json", false, false},
    };
    for (const Case& c : cases) {
        write_file(home / "installed/kirv.json", c.text);
        auto seen = read_install_record(home.path(), kId);
        EXPECT_EQ(seen.has_value(), c.reads) << c.text;
        if (seen) {
            EXPECT_EQ(seen->owns, c.owns) << c.text;
        }
    }
    fs::remove(home / "installed/kirv.json");
    // A named pipe in the record's place must not block the read; it reads as no record.
    ASSERT_EQ(::mkfifo((home / "installed/kirv.json").c_str(), 0600), 0);
    EXPECT_FALSE(read_install_record(home.path(), kId));  // a pipe is never waited on
}

TEST(InstallRecord, UnfinishedMarksCarryOverAndPlacedFilesAreRecorded) {
    TempDir dir;
    const fs::path mod = dir / "mods/qm";
    Record one = make_record("Grelmoor", "1.0.0", "qm", {{"mod.ff", "aaa"}, {"Zone/X.ff", "x"}});
    Record two = make_record("Grelmoor", "1.1.0", "qm", {{"mod.ff", "bbbb"}});
    // This entry points outside the mod folder, so it is left out of placing.
    two.files.push_back(FileEntry{"mods/other/evil", 1, "s", {}});  // refused, left out

    ASSERT_TRUE(mark_install_unfinished(dir / "home", kId, mod, one).ok());
    // A second mark for the same folder adds to placing: 1.0.0's two paths, keyed in lower case,
    // then 1.1.0's mod.ff.
    ASSERT_TRUE(mark_install_unfinished(dir / "home", kId, mod, two).ok());
    auto seen = read_install_record(dir / "home", kId);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->version, "1.1.0");
    EXPECT_TRUE(seen->unfinished);
    EXPECT_EQ(seen->slot, slot_text(mod));
    std::vector<std::string> placing;
    for (const PlacingFile& p : seen->placing) placing.push_back(p.path);
    EXPECT_EQ(placing, (std::vector<std::string>{"mod.ff", "zone/x.ff", "mod.ff"}));

    testing::write_release(mod, {{"mod.ff", "bbbb"}});
    // A time 5 seconds before 1970; the recorded mtime_ns clamps it to 0.
    struct timespec old_time[2] = {{-5, 0}, {-5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (mod / "mod.ff").c_str(), old_time, 0), 0);
    Record placed = make_record("Grelmoor", "1.1.0", "qm", {{"mod.ff", "bbbb"}});
    // Recording the placed files clears unfinished and placing, and stores each file's size, here
    // 4 for "bbbb".
    ASSERT_TRUE(record_placed_files(dir / "home", kId, mod, placed).ok());
    seen = read_install_record(dir / "home", kId);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->unfinished);
    EXPECT_TRUE(seen->placing.empty());
    ASSERT_EQ(seen->files.size(), 1u);
    EXPECT_EQ(seen->files[0].size, 4u);
    EXPECT_EQ(seen->files[0].mtime_ns, 0u);  // before 1970

    // one lists Zone/X.ff, which isn't on disk, so recording its files fails with app_folder.
    auto missing = record_placed_files(dir / "home", kId, mod, one);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "app_folder");
    EXPECT_EQ(missing.error().message.rfind("Couldn't read a file it had just put in place (", 0),
              0u);

    // A record for another folder carries nothing over and is never deleted for this one.
    ASSERT_TRUE(mark_install_unfinished(dir / "home", kId, dir / "mods2/qm", two).ok());
    // A mark for mods2/qm starts placing afresh, holding only two's one valid entry.
    EXPECT_EQ(read_install_record(dir / "home", kId)->placing.size(), 1u);
    delete_install_record(dir / "home", kId, slot_text(mod));
    EXPECT_TRUE(read_install_record(dir / "home", kId));
    delete_install_record(dir / "home", kId, slot_text(dir / "mods2/qm"));
    EXPECT_FALSE(fs::exists(dir / "home/installed/kirv.json"));
}

TEST(PathKey, FoldsLettersAndDropsEmptyAndDotParts) {
    // Letters fold to lower case, empty and dot parts and a trailing slash drop, a backslash stays
    // an ordinary character, and an invalid byte becomes the UTF-8 replacement character.
    EXPECT_EQ(path_key("Zone//./All/X.FF/"), "zone/all/x.ff");
    EXPECT_EQ(path_key("zone/all/x.ff"), "zone/all/x.ff");
    EXPECT_EQ(path_key("A\\B/C"), "a\\b/c");
    EXPECT_EQ(path_key(""), "");
    EXPECT_EQ(path_key(std::string("Bad\xff")), "bad\xEF\xBF\xBD");
}

TEST(DevScripts, FourNamesInAnyCaseAnywhere) {
    // The match is on the last part of the path in any case; a longer name such as the .bak one
    // doesn't match.
    EXPECT_TRUE(is_dev_script("a/ZELK_DEV_MENU.GSC"));
    EXPECT_TRUE(is_dev_script("zelk_tt_powerup_drive.gsc"));
    EXPECT_FALSE(is_dev_script("zelk_dev_menu.gsc.bak"));
    EXPECT_FALSE(is_dev_script(".."));
    TempDir dir;
    write_file(dir / "scripts/zm/Zelk_Vorvin_Coop_Bot.gsc", "");
    write_file(dir / "scripts/zm/other.gsc", "");
    EXPECT_EQ(find_dev_scripts(dir.path()),
              std::vector<fs::path>{dir / "scripts/zm/Zelk_Vorvin_Coop_Bot.gsc"});
}

TEST(InstalledVersion, DeclarationThenDeveloperCopyThenRecord) {
    TempDir dir;
    const fs::path mod = dir / "mods/qm";
    const fs::path home = dir / "home";
    auto version = [&] { return find_installed_version(home, kId, mod, "Grelmoor"); };

    // Two leading UTF-8 byte order marks don't stop mod.json from being read.
    write_file(mod / "mod.json",
               "\xEF\xBB\xBF\xEF\xBB\xBF{\"name\":\"Grelmoor\",\"version\":\"v2\"}");
    EXPECT_EQ(version(), "v2");  // not a version text, still the mod's own word

    // A mod.json that names another mod gives no version.
    write_file(mod / "mod.json", R"({"name":"Other","version":"1.0.0"})");
    EXPECT_EQ(version(), std::nullopt);

    // With mod.json unusable, the record decides, but only while every file it lists exists.
    Seen seen{"1.0.0", {{"mod.json", 1, 1}, {"mod.ff", 1, 1}}, slot_text(mod), false, true, {}};
    ASSERT_TRUE(write_install_record(home, kId, seen).ok());
    EXPECT_EQ(version(), std::nullopt);  // mod.ff isn't there
    write_file(mod / "mod.ff", "x");
    EXPECT_EQ(version(), "1.0.0");

    // A dev-menu script anywhere below the folder outweighs the record.
    write_file(mod / "sub/ZELK_DEV_MENU.gsc", "");
    EXPECT_EQ(version(), std::nullopt);
    fs::remove(mod / "sub/ZELK_DEV_MENU.gsc");

    struct Case {
        Seen seen;
        const char* why;
    };
    // Each record lacks one thing the lookup needs: both mod.json and mod.ff listed, a finished
    // state, a slot matching this folder, or version text.
    std::vector<Case> none = {
        {{"1.0.0", {{"mod.json", 1, 1}}, slot_text(mod), false, true, {}}, "only mod.json"},
        {{"1.0.0", {{"mod.ff", 1, 1}}, slot_text(mod), false, true, {}}, "no mod.json"},
        {{"1.0.0", seen.files, slot_text(mod), true, true, {}}, "unfinished"},
        {{"1.0.0", seen.files, "", false, true, {}}, "no slot"},
        {{"1.0.0", seen.files, slot_text(dir / "x"), false, true, {}}, "another folder"},
        {{"one", seen.files, slot_text(mod), false, true, {}}, "not a version"},
    };
    for (const Case& c : none) {
        ASSERT_TRUE(write_install_record(home, kId, c.seen).ok());
        EXPECT_EQ(version(), std::nullopt) << c.why;
    }
}

}  // namespace
}  // namespace vantrel
