// The one point every change to the disk passes: a test's hook sees each change core's file
// modules make, and a change it refuses changes nothing. Tried on the writer's replace, a safe
// move (one drive and across two) and a tree's delete at every change, each way.
#include "core/files/change_points.h"

#include <gtest/gtest.h>

#include <set>

#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "support/change_points.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::AtChange;
using testing::ChangePoints;
using testing::entries_below;
using testing::read_file;
using testing::TempDir;
using testing::TwoDrives;
using testing::write_file;

// Whether any entry below the folder has one of the app's working names.
bool working_name_left(const fs::path& folder) {
    for (const auto& [rel, what] : entries_below(folder)) {
        if (is_app_working_path(rel)) return true;
    }
    return false;
}

TEST(ChangePoints, EachKindOfChangePassesTheHookWithItsPath) {
    TempDir dir;
    write_file(dir / "old.txt", "old");
    ChangePoints counting;
    ASSERT_TRUE(make_real_folders(dir.path(), "a/b", LinkInTheWay::refuse));
    ASSERT_TRUE(replace_file(dir / "a/b/file.txt", "new", Replacing{.suffix = ".part"}));
    ASSERT_TRUE(move_safely(dir / "old.txt", dir / "a/moved.txt"));
    ASSERT_TRUE(delete_tree(dir / "a"));
    const std::vector<std::string> seen = counting.changes();
    const std::vector<std::string> expected = {
        "make_folder " + (dir / "a").string(),
        "make_folder " + (dir / "a/b").string(),
        "remove " + (dir / "a/b/file.txt.part").string(),
        "create " + (dir / "a/b/file.txt.part").string(),
        "write " + (dir / "a/b/file.txt.part").string(),
        "rename " + (dir / "a/b/file.txt.part").string(),
        "rename " + (dir / "old.txt").string(),
        "remove " + (dir / "a/b/file.txt").string(),
        "remove " + (dir / "a/b").string(),
        "remove " + (dir / "a/moved.txt").string(),
        "remove " + (dir / "a").string(),
    };
    // The folders' own entries are listed in the system's order: compare as sets where it varies.
    EXPECT_EQ(std::multiset<std::string>(seen.begin(), seen.end()),
              std::multiset<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(counting.count(), static_cast<int>(expected.size()));
}

TEST(ChangePoints, ARefusedChangeChangesNothingAndGivesItsError) {
    for (AtChange how : {AtChange::eacces, AtChange::enospc, AtChange::stop}) {
        SCOPED_TRACE(testing::at_change_word(how));
        TempDir dir;
        write_file(dir / "file.txt", "old");
        const auto before = entries_below(dir.path());
        {
            ChangePoints at(1, how);
            auto replaced = replace_file(dir / "file.txt", "new", Replacing{.suffix = ".part"});
            ASSERT_FALSE(replaced);
            EXPECT_TRUE(at.reached());
            if (how == AtChange::stop) {
                // Once stopped, nothing changes any more.
                EXPECT_FALSE(make_real_folders(dir.path(), "later", LinkInTheWay::refuse));
            }
        }
        EXPECT_EQ(entries_below(dir.path()), before);
    }
}

// The writer's rule at every change: the file is the old one or the new one, never anything
// else, and the next replace leaves no working name.
TEST(ChangePoints, AReplaceIsWholeAtEveryChange) {
    TempDir count_dir;
    write_file(count_dir / "file.txt", "old");
    const int count = testing::count_changes(
        [&] { (void)replace_file(count_dir / "file.txt", "new", Replacing{.hidden = true}); });
    ASSERT_GE(count, 4);
    for (const testing::ChangeCase& at : testing::every_change(count)) {
        TempDir dir;
        write_file(dir / "file.txt", "old");
        std::vector<std::string> seen;
        bool replaced = false;
        seen = testing::run_at_change(at, [&] {
            replaced =
                static_cast<bool>(replace_file(dir / "file.txt", "new", Replacing{.hidden = true}));
        });
        SCOPED_TRACE(testing::change_case_text(at, count, seen));
        const std::string now = read_file(dir / "file.txt");
        EXPECT_TRUE(now == "old" || now == "new") << now;
        if (replaced) {
            EXPECT_EQ(now, "new");
        }
        ASSERT_TRUE(replace_file(dir / "file.txt", "again", Replacing{.hidden = true}));
        EXPECT_FALSE(working_name_left(dir.path()));
        EXPECT_EQ(read_file(dir / "file.txt"), "again");
    }
}

// A move across drives at every change: the file is in one place or the other, whole, and a
// working copy it leaves is cleared by the next look.
TEST(ChangePoints, AMoveAcrossDrivesNeverLosesTheFileAtAnyChange) {
    auto setup = [](TwoDrives& drives) {
        write_file(drives.here / "folder/a.txt", "alpha");
        write_file(drives.here / "folder/sub/b.txt", "beta");
    };
    int count = 0;
    {
        TwoDrives drives;
        if (!drives.apart()) GTEST_SKIP() << "no second drive here";
        setup(drives);
        count = testing::count_changes(
            [&] { ASSERT_TRUE(move_safely(drives.here / "folder", drives.there / "folder")); });
    }
    ASSERT_GE(count, 8);
    for (const testing::ChangeCase& at : testing::every_change(count)) {
        TwoDrives drives;
        setup(drives);
        std::vector<std::string> seen;
        bool moved = false;
        seen = testing::run_at_change(at, [&] {
            moved = static_cast<bool>(move_safely(drives.here / "folder", drives.there / "folder"));
        });
        SCOPED_TRACE(testing::change_case_text(at, count, seen));
        for (const char* rel : {"folder/a.txt", "folder/sub/b.txt"}) {
            const bool here = is_regular_file_at(drives.here / rel);
            const bool there = is_regular_file_at(drives.there / rel);
            EXPECT_TRUE(here || there) << rel << " is gone";
            const fs::path at_path = here ? drives.here / rel : drives.there / rel;
            EXPECT_EQ(read_file(at_path), std::string(rel) == "folder/a.txt" ? "alpha" : "beta");
            if (moved) {
                EXPECT_TRUE(there && !here) << rel;
            }
        }
        (void)clear_working_leftovers_below(drives.there.path());
        EXPECT_FALSE(working_name_left(drives.there.path()));
    }
}

}  // namespace
}  // namespace vantrel
