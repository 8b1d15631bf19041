/*
 * Checks that a mod folder is compared correctly against what the app saw or what a release lists.
 * check_seen reads the install record that write_install_record stores under a home folder and a
 * mod id. For a finished record it compares recorded sizes and times with disk; for an unfinished
 * one it reports which pending entries are already in place. check_files reads files against a
 * Record's sizes and fingerprints while sending progress, and check_sizes compares sizes only.
 * Every test builds its own TempDir, so no state passes between tests.
 */
#include "mods/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "mods/install_record.h"
#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::make_record;
using testing::seen_of;
using testing::TempDir;
using testing::write_file;

// The mod id the install record is stored under in the home folder; every check must pass the same
// id to find it.
constexpr const char* kId = "kirv";

TEST(CheckSeen, ComparesSizesAndTimesWithTheRecord) {
    TempDir dir;
    const fs::path mod = dir / "qm";
    const fs::path home = dir / "home";
    write_file(mod / "mod.ff", "m");
    write_file(mod / "a.gsc", "a");
    write_file(mod / "b.gsc", "b");
    // The record lists three real files and three odd ones: "../x" and "a//b" are not plain
    // relative keys, and "gone.ff" never exists. The check still counts all of them rather than
    // refusing the record.
    Seen seen{"1.0.0",
              {seen_of(mod, "mod.ff"),
               seen_of(mod, "a.gsc"),
               seen_of(mod, "b.gsc"),
               {"../x", 1, 1},
               {"a//b", 1, 1},
               {"gone.ff", 1, 1}},
              slot_text(mod),
              false,
              true,
              {}};
    ASSERT_TRUE(write_install_record(home, kId, seen).ok());
    // A new size makes a.gsc differ from the recorded size, so it counts as changed.
    write_file(mod / "a.gsc", "changed");
    fs::remove(mod / "b.gsc");
    // A folder now stands where b.gsc was, and the check counts it as changed, not missing.
    fs::create_directory(mod / "b.gsc");

    auto check = check_seen(home, kId, mod, "1.0.0");
    ASSERT_TRUE(check);
    // All six recorded entries count, including the two with odd paths.
    EXPECT_EQ(check->total, 6u);
    EXPECT_EQ(check->missing, std::vector<std::string>{"gone.ff"});
    // Changed entries keep the record's order, and the odd paths land here because no file matches
    // them.
    EXPECT_EQ(check->changed, (std::vector<std::string>{"a.gsc", "b.gsc", "../x", "a//b"}));
    EXPECT_EQ(check->by, "seen");
    EXPECT_FALSE(check->unfinished);

    // A different version, or a folder other than the one whose slot text was recorded, gives no
    // result at all.
    EXPECT_FALSE(check_seen(home, kId, mod, "2.0.0"));
    EXPECT_FALSE(check_seen(home, kId, dir / "elsewhere", "1.0.0"));
    // An unfinished record answers for any version asked. It compares none of its seen files, so
    // every count stays empty.
    seen.unfinished = true;
    ASSERT_TRUE(write_install_record(home, kId, seen).ok());
    check = check_seen(home, kId, mod, "9.9.9");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->unfinished);
    EXPECT_EQ(check->total, 0u);
    EXPECT_TRUE(check->missing.empty() && check->changed.empty());
    seen.unfinished = false;
    // A finished record that lists no files gives no result.
    seen.files.clear();
    ASSERT_TRUE(write_install_record(home, kId, seen).ok());
    EXPECT_FALSE(check_seen(home, kId, mod, "1.0.0"));
}

// An unfinished placement names, from disk, the files of its version already in place: not a
// file as the record saw it before, one the player changed to the same size, a link to the
// right bytes, nor one still to come; for a path listed twice, the placement's own entry counts.
TEST(CheckSeen, AnUnfinishedPlacementNamesWhatIsAlreadyInPlace) {
    TempDir dir;
    const fs::path mod = dir / "qm";
    const fs::path home = dir / "home";
    write_file(mod / "same.gsc", "same");
    write_file(mod / "b.gsc", "b 1");
    write_file(mod / "c.gsc", "c 1");
    write_file(mod / "d.gsc", "d 1");
    const std::vector<SeenFile> before = {seen_of(mod, "same.gsc"), seen_of(mod, "b.gsc"),
                                          seen_of(mod, "c.gsc"), seen_of(mod, "d.gsc")};
    write_file(mod / "maps/a.gsc", "a 2");  // put in place
    write_file(mod / "b.gsc", "b 2");       // put in place over the old one
    // "b 2" has the same three bytes as "b 1", so only the later time shows it differs from what
    // the record saw before.
    fs::last_write_time(mod / "b.gsc", fs::last_write_time(mod / "b.gsc") + std::chrono::hours(1));
    // "c 9" has the size of the pending "c 2" but a different fingerprint, so it is not counted as
    // placed.
    write_file(mod / "c.gsc", "c 9");  // changed by the player, to the new size
    write_file(dir / "d.gsc", "d 2");
    fs::remove(mod / "d.gsc");
    fs::create_symlink(dir / "d.gsc", mod / "d.gsc");
    auto entry = [](const std::string& path, const std::string& content) {
        return PlacingFile{path, content.size(), sha256_hex(content)};
    };
    const Seen seen{"2.0.0",
                    before,
                    slot_text(mod),
                    true,
                    true,
                    {entry("b.gsc", "b 1"), entry("maps/a.gsc", "a 2"), entry("b.gsc", "b 2"),
                     entry("same.gsc", "same"), entry("c.gsc", "c 2"), entry("d.gsc", "d 2"),
                     entry("e.gsc", "e 2")}};
    ASSERT_TRUE(write_install_record(home, kId, seen).ok());
    // The version asked for is 1.0.0, yet the result reports 2.0.0, the version taken from the
    // record's own unfinished placement.
    auto check = check_seen(home, kId, mod, "1.0.0");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->unfinished);
    EXPECT_EQ(check->version, "2.0.0");
    // The order follows the pending list, with b.gsc placed by its second entry, which comes after
    // maps/a.gsc.
    EXPECT_EQ(check->placed, (std::vector<std::string>{"maps/a.gsc", "b.gsc"}));
}

TEST(CheckFiles, LinksCountAsMissingOrDifferentInTheFullCheck) {
    TempDir dir;
    const fs::path mod = dir / "qm";
    // Indexes 0 to 5 follow this order, and the result vectors below refer to entries by these
    // indexes.
    Record record = make_record("Grelmoor", "1.0.0", "qm",
                                {{"mod.ff", "mod"},
                                 {"a.gsc", "aaa"},
                                 {"zone/z.ff", "zzz"},
                                 {"gone.ff", "g"},
                                 {"small.ff", "12345"},
                                 {"bad.ff", "right"}});
    write_file(mod / "mod.ff", "mod");
    write_file(dir / "elsewhere/a.gsc", "aaa");
    // The bytes are identical, but the full check still reports index 1 as different.
    fs::create_symlink(dir / "elsewhere/a.gsc", mod / "a.gsc");  // identical, but a link
    write_file(dir / "realzone/z.ff", "zzz");
    // Through the linked folder zone/z.ff counts as missing, index 2, and the link itself is
    // listed among the others.
    fs::create_directory_symlink(dir / "realzone", mod / "zone");
    write_file(mod / "small.ff", "123");
    write_file(mod / "bad.ff", "wrong");
    write_file(mod / "mine.txt", "mine");

    std::vector<Progress> reports;
    auto full = check_files(mod, record, true, [&](Progress p) { reports.push_back(p); });
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->good, std::vector<std::size_t>{0});
    EXPECT_EQ(full->missing, (std::vector<std::size_t>{2, 3}));
    // Index 4 has the wrong size and index 5 the wrong content.
    EXPECT_EQ(full->different, (std::vector<std::size_t>{1, 4, 5}));
    EXPECT_EQ(full->others, (std::vector<fs::path>{mod / "mine.txt", mod / "zone"}));
    ASSERT_GE(reports.size(), 2u);
    // Only files whose size matches are read: mod.ff (3 bytes) plus bad.ff (5 bytes) gives 2 files
    // and 8 bytes. The mismatched small.ff and the link are not counted.
    EXPECT_EQ(reports.front().text,
              "Checking the files you have: 0 of 2 files, 0 bytes of 8 bytes");
    EXPECT_EQ(reports.back().text, "Checking the files you have: 2 of 2 files, 8 bytes of 8 bytes");
    EXPECT_EQ(reports.back().stage, "check");
    EXPECT_EQ(reports.back().done, 8u);
    EXPECT_EQ(reports.back().total, 8u);

    reports.clear();
    // Without reading content, bad.ff passes on its size alone, and no progress is reported.
    auto sizes = check_files(mod, record, false, [&](Progress p) { reports.push_back(p); });
    ASSERT_TRUE(sizes.ok());
    EXPECT_EQ(sizes->good, (std::vector<std::size_t>{0, 5}));
    EXPECT_TRUE(reports.empty());

    // Because links are followed, a.gsc and zone/z.ff pass here, leaving only small.ff changed.
    FilesCheck by_size = check_sizes(mod, record);  // follows links
    EXPECT_EQ(by_size.by, "sizes");
    EXPECT_EQ(by_size.total, 6u);
    EXPECT_EQ(by_size.missing, std::vector<std::string>{"gone.ff"});
    EXPECT_EQ(by_size.changed, std::vector<std::string>{"small.ff"});

    // One entry that climbs out of the mod folder makes the whole check fail instead of skipping
    // that entry.
    record.files.push_back(FileEntry{"mods/qm/../x", 1, "s", {}});
    auto refused = check_files(mod, record, true, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "record_bad_path");
}

TEST(CheckFiles, WorkerCountAndNoWorkForNothingToRead) {
    struct Case {
        unsigned processors;
        std::size_t files;
        std::size_t workers;
    };
    // The worker count is half the processors, rounded down and at least one, and never more than
    // the number of files. For example, 7 processors give 3 workers, and 16 processors with 3
    // files give 3.
    for (const Case& c : std::vector<Case>{
             {1, 10, 1}, {2, 10, 1}, {3, 10, 1}, {4, 10, 2}, {7, 10, 3}, {8, 10, 4}, {16, 3, 3}})
        EXPECT_EQ(check_worker_count(c.processors, c.files), c.workers) << c.processors;

    TempDir dir;
    Record record = make_record("Grelmoor", "1.0.0", "qm", {{"mod.ff", "m"}, {"a", "a"}});
    int reports = 0;
    // With the folder absent, nothing is read, so every entry is missing and no progress is sent.
    auto result = check_files(dir / "qm", record, true, [&](Progress) { ++reports; });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->missing, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(reports, 0);
}

// Each path is judged by its nearest existing ancestor, so here/a/b/c counts as being on here's
// device. /dev/shm may or may not share a device with the temporary folder, so the expected value
// comes from stat. An empty path never matches.
TEST(OnSameDrive, NearestExistingPaths) {
    TempDir here;
    TempDir there("/dev/shm");
    EXPECT_TRUE(on_same_drive(here / "a/b/c", here.path()));
    struct stat a {
    }, b{};
    ::stat(here.path().c_str(), &a);
    ::stat(there.path().c_str(), &b);
    EXPECT_EQ(on_same_drive(here / "x", there / "y"), a.st_dev == b.st_dev);
    EXPECT_FALSE(on_same_drive("", here.path()));
}

}  // namespace
}  // namespace vantrel
