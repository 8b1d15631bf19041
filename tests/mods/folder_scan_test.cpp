/*
 * Checks how the entries of a mod folder are sorted against a release: log files, the app's own
 * working copies, matches for release files, and everything else. record_keys lowercases release
 * paths into the KeySet that matching and is_working_copy use. scan_folder walks the folder and
 * splits its entries into matched, each with its release index, and others. working_name builds
 * the working copy names tested here, shortening long ones.
 */
#include "mods/folder_scan.h"

#include <gtest/gtest.h>

#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::make_record;
using testing::TempDir;
using testing::write_file;

TEST(FolderScan, LogFiles) {
    struct Case {
        const char* name;
        bool log;
    };
    // A name is a log if it ends in ".log" in any case, or ".log." followed only by digits. A bare
    // trailing dot or a letter among the digits fails.
    std::vector<Case> cases = {
        {"console_zm.log", true},  {"a/B.LOG", true},
        {"console.log.12", true},  {"console.log.", false},
        {"console.log.1a", false}, {"logs.txt", false},
        {"x.log.2.log.7", true},   {"..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_log_file(c.name), c.log) << c.name;
}

TEST(FolderScan, WorkingCopiesOfKnownLowerCaseNamesOnly) {
    const fs::path mod = "/m/qm";
    const KeySet known = {"mod.ff", "zone/a.ff"};
    struct Case {
        fs::path path;
        bool ours;
    };
    // A copy's ".vantrel-part" and the write probe are the app's anywhere in the mod folder,
    // whatever they stand for: a folder put back from its copy in Your files writes a working
    // copy beside any file of the player's.
    std::vector<Case> cases = {
        {mod / ".mod.ff.vantrel-new", true},     {mod / "zone/.a.ff.vantrel-new", true},
        {mod / "Zone/.a.ff.vantrel-new", false},  // the release's path is written in lower case
        {mod / ".other.vantrel-new", false},     {mod / ".vantrel-new", false},
        {mod / "..vantrel-new", false},          {"/elsewhere/.mod.ff.vantrel-new", false},
        {mod / ".mod.ff.vantrel-part", true},    {mod / "zone/.a.ff.vantrel-part", true},
        {mod / ".other.vantrel-part", true},     {mod / ".vantrel-write-test-4242", true},
        {mod / "a/.Save.vantrel-part", true},    {"/elsewhere/.x.vantrel-part", false},
        {mod / ".vantrel-write-test-x", false},  {mod / "zone/.vantrel-write-test-77", true},
        {mod / ".vantrel-write-test-0", false},  {"/elsewhere/.vantrel-write-test-4242", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_working_copy(mod, c.path, known), c.ours) << c.path;
    // With no known keys, no new-file copy is recognised.
    EXPECT_FALSE(is_working_copy(mod, mod / ".mod.ff.vantrel-new", {}));
}

TEST(FolderScan, ShortenedWorkingCopiesOfLongNamesAreRecognisedByTheWholeName) {
    TempDir dir;
    const fs::path mod = dir / "qm";
    // 250 q's plus "1.ff" is 254 bytes, so with the dot and suffix the working name would pass 255
    // bytes and must be shortened.
    const std::string one = std::string(250, 'q') + "1.ff";  // too long for ".X.vantrel-new"
    const std::string two = std::string(250, 'q') + "2.ff";
    std::string wide;
    // 84 three-byte UTF-8 characters plus ".ff" make exactly 255 bytes, so shortening must cut on
    // whole characters.
    for (int i = 0; i < 84; ++i) wide += "\xE6\x97\xA5";
    wide += ".ff";
    Record record = make_record("Grelmoor", "1.0.0", "qm",
                                {{"mod.ff", "m"}, {"zone/" + one, "1"}, {wide, "w"}});
    write_file(mod / "mod.ff", "m");
    fs::create_directories(mod / "zone");
    struct Case {
        fs::path stands_for;
        bool ours;
    };
    const std::vector<Case> cases = {
        {mod / "zone" / one, true},
        {mod / wide, true},
        {mod / one, false},           // a release file's name, in another folder
        {mod / "zone" / two, false},  // starts as a release file's name does, but isn't one
    };
    const KeySet known = record_keys(record);
    std::vector<std::string> foreign;
    for (const Case& c : cases) {
        auto work = working_name(c.stands_for, kNewSuffix);
        ASSERT_TRUE(work.ok()) << work.error().text();
        EXPECT_LE(work->filename().native().size(), 255u);
        EXPECT_EQ(is_working_copy(mod, *work, known), c.ours) << c.stands_for;
        // Copies not recognised here are exactly what the scan should list among the others.
        if (!c.ours) foreign.push_back(work->lexically_relative(mod));
    }
    std::vector<std::string> others;
    for (const WalkEntry& e : scan_folder(mod, record).others)
        others.push_back(e.path.lexically_relative(mod));
    EXPECT_EQ(others, foreign);
    // Keys the install record knows count as the app's own too.
    others.clear();
    // An extra key passed in, such as one the install record knows, makes that copy the app's own
    // too, leaving only the copy for one in the wrong folder.
    for (const WalkEntry& e : scan_folder(mod, record, {"zone/" + two}).others)
        others.push_back(e.path.lexically_relative(mod));
    EXPECT_EQ(others, std::vector<std::string>{foreign[0]});
}

TEST(FolderScan, SortsEntriesAgainstTheRelease) {
    TempDir dir;
    const fs::path mod = dir / "qm";
    Record record = make_record("Grelmoor", "1.0.0", "qm",
                                {{"mod.ff", "m"}, {"zone/x.ff", "x"}, {"Maps/Big.ff", "b"}});
    EXPECT_TRUE(record_keys(record).count("maps/big.ff"));
    EXPECT_FALSE(record_keys(record).count("Maps/Big.ff"));

    write_file(mod / "mod.ff", "m");
    write_file(mod / "zone/x.ff", "x");
    write_file(mod / "zone/X.ff", "other x");
    // The only copy of the release's Maps/Big.ff, written in lower case, is still matched through
    // the lowercased key.
    write_file(mod / "maps/big.ff", "b");  // only copy, differently written: matched
    write_file(mod / "console_zm.log", "");
    write_file(mod / "scripts/zelk_dev_menu.gsc", "");
    write_file(mod / ".mod.ff.vantrel-new", "");
    write_file(mod / "saves/.save.cfg.vantrel-part", "");  // a stopped put-back's copy
    write_file(mod / "mine.gsc", "");
    // The backslash is part of a single file name here, so it does not match Maps/Big.ff.
    write_file(mod / "Maps\\Big.ff", "");  // one name, not the release's Maps/Big.ff
    fs::create_directory_symlink(dir.path(), mod / "link");

    FolderScan scan = scan_folder(mod, record);
    std::vector<std::string> others;
    for (const WalkEntry& e : scan.others) others.push_back(e.path.lexically_relative(mod));
    // Others come sorted. The log and the two working copies are left out, and the linked folder
    // is listed without being walked.
    EXPECT_EQ(others, (std::vector<std::string>{"Maps\\Big.ff", "link", "mine.gsc", "zone/X.ff"}));
    std::vector<std::pair<std::string, std::size_t>> matched;
    for (const ScanMatch& m : scan.matched)
        matched.emplace_back(m.path.lexically_relative(mod), m.index);
    // Matches are sorted by path and carry the index of their release entry.
    EXPECT_EQ(matched, (std::vector<std::pair<std::string, std::size_t>>{
                           {"maps/big.ff", 2}, {"mod.ff", 0}, {"zone/x.ff", 1}}));

    fs::remove(mod / "zone/x.ff");
    scan = scan_folder(mod, record);
    ASSERT_EQ(scan.matched.size(), 3u);
    // Once the exactly written zone/x.ff is gone, zone/X.ff is matched in its place.
    EXPECT_EQ(scan.matched[2].path, mod / "zone/X.ff");

    scan = scan_folder(dir / "missing", record);
    EXPECT_TRUE(scan.others.empty());
    EXPECT_TRUE(scan.matched.empty());
}

}  // namespace
}  // namespace vantrel
