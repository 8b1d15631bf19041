#include "core/write_cause.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/path_keys.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::SmallDrive;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

const std::string kContext = "Couldn't make the download folder";
const std::string kFullFix = "Free some space on that drive, then try again.";
const std::string kReadOnlyFix =
    "Make that drive writable again (it is mounted read-only), then try again.";
const std::string kPermissionFix = "Make that folder writable for your user, then try again.";

// The kinds whose words don't depend on the room free: a read-only drive, a folder this user
// may not write (named where it stops the write, the nearest folder that is there), and every
// other error, which keeps error_from_io's words.
TEST(WriteCause, NamesTheFolderThatCantBeWritten) {
    TempDir dir;
    const fs::path folder = dir / "apphome" / "downloads";
    const std::string shown = path_text(folder);
    const std::string stops = path_text(dir.path());
    struct Case {
        IoError error;
        WriteTrouble trouble;
        std::string message;
        std::string fix;
    };
    const Case cases[] = {
        {IoError::from_errno(EROFS), WriteTrouble::read_only,
         kContext + " (the drive that holds " + shown + " is read-only).", kReadOnlyFix},
        {IoError::from_errno(EACCES), WriteTrouble::no_permission,
         kContext + " (this user isn't allowed to write in " + stops + ").", kPermissionFix},
        {IoError::from_errno(EPERM), WriteTrouble::no_permission,
         kContext + " (this user isn't allowed to write in " + stops + ").", kPermissionFix},
        {IoError::own("access was denied", true), WriteTrouble::no_permission,
         kContext + " (this user isn't allowed to write in " + stops + ").", kPermissionFix},
        {IoError::from_errno(ENOENT), WriteTrouble::none,
         kContext + " (No such file or directory (os error 2)).", ""},
        {IoError::from_errno(EIO), WriteTrouble::none,
         kContext + " (Input/output error (os error 5)).", ""},
        // A refusal in the system's own words already says what to do.
        {IoError::with_text(ENOSPC, "there isn't room for it"), WriteTrouble::none,
         kContext + " (there isn't room for it).", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.text());
        EXPECT_EQ(write_trouble(c.error), c.trouble);
        EXPECT_EQ(write_cause(c.error, folder).has_value(), c.trouble != WriteTrouble::none);
        const AppError e = error_from_write("staging", kContext, c.error, folder);
        EXPECT_EQ(e.code, "staging");
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.fix, c.fix);
        EXPECT_FALSE(e.refused);
    }
}

// A mark stops everyone, root included: a folder that can't be written because it carries one,
// and an entry that can't be deleted from a folder that may only be added to, are named by that
// mark with the fix that takes it off, never as a folder this user isn't allowed to write in.
TEST(WriteCause, AMarkedFolderIsNamedByItsMark) {
    TempDir dir;
    const fs::path folder = dir / "players";
    const fs::path entry = folder / "plutonium_zm.cfg";
    write_file(entry, "seta cg_fov 90");
    const std::string shown = path_text(folder);
    struct Case {
        testing::FileMark mark;
        std::string clause;
        std::string fix;
    };
    const Case cases[] = {
        {testing::FileMark::immutable, shown + " is marked so that it can't be changed or deleted",
         "Take that mark off it (chattr -i, run as root), then try again."},
        {testing::FileMark::append_only,
         shown + " is marked so that it can only be added to, never deleted",
         "Take that mark off it (chattr -a, run as root), then try again."},
    };
    for (const Case& c : cases) {
        testing::ImmutableFile on(folder, c.mark);
        if (!on.held()) GTEST_SKIP() << "can't mark a folder here";
        const AppError written =
            error_from_write("profile", kContext, IoError::from_errno(EPERM), folder / "new");
        EXPECT_EQ(written.message, kContext + " (" + c.clause + ").");
        EXPECT_EQ(written.fix, c.fix);
        const AppError deleted =
            error_from_delete("keep", kContext, IoError::from_errno(EPERM), entry);
        EXPECT_EQ(deleted.message, kContext + " (" + c.clause + ").");
        EXPECT_EQ(deleted.fix, c.fix);
    }
    // Without the mark, the folder's words stand.
    const AppError plain =
        error_from_write("profile", kContext, IoError::from_errno(EACCES), folder / "new");
    EXPECT_EQ(plain.message, kContext + " (this user isn't allowed to write in " + shown + ").");
    EXPECT_EQ(plain.fix, kPermissionFix);
}

// A full drive is named with the room it has now and, when the job knows it, the room it
// needs; a quota that is used up reads the same.
TEST(WriteCause, NamesTheFullDriveWithTheRoomItNeeds) {
    TempDir dir;
    SmallDrive drive(dir / "small", 1'048'576);
    if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
    const fs::path folder = drive.path() / "apphome" / "downloads";  // not made yet
    const std::string held = "the drive that holds " + path_text(folder) + " is full";
    struct Case {
        int os_code;
        std::optional<std::uint64_t> needed;
        std::string clause;
    };
    const Case cases[] = {
        {ENOSPC, std::nullopt, held + " (1 MB free)"},
        {ENOSPC, 2'600'000, held + ": this needs about 3 MB free there and it has 1 MB"},
        // Room came back after the failure: the need stands alone.
        {ENOSPC, 500'000, held + ": this needs about 500 KB free there"},
        {EDQUOT, std::nullopt, held + " (1 MB free)"},
    };
    for (const Case& c : cases) {
        const IoError error = IoError::from_errno(c.os_code);
        std::optional<WriteCause> cause = write_cause(error, folder, c.needed);
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->trouble, WriteTrouble::no_space);
        EXPECT_EQ(cause->clause, c.clause);
        EXPECT_EQ(cause->fix, kFullFix);
        const AppError e = error_from_write("staging", kContext, error, folder, c.needed);
        EXPECT_EQ(e.message, kContext + " (" + c.clause + ").");
        EXPECT_EQ(e.fix, kFullFix);
    }
    EXPECT_EQ(free_space_near(folder), std::optional<std::uint64_t>(1'048'576));
}

// An entry of the other kind where the app needs a folder or a file is named by where it stands:
// a file in the place of a folder (the folder itself or one on the way to it), a folder in the
// place of a file. A link there is judged where links are, and nothing in the way is no cause.
TEST(WriteCause, NamesAnEntryOfTheOtherKindWhereTheAppNeedsOne) {
    TempDir dir;
    const fs::path home = dir / "apphome";
    testing::write_file(home / "Your files", "the player's own");
    fs::create_directories(home / "installed/kirv.json");
    fs::create_directory_symlink(dir / "nowhere", home / "downloads");
    const std::string file_fix = "Move or rename that file, then try again.";

    struct Case {
        fs::path folder;
        std::optional<std::string> clause;  // none: nothing in the way
    };
    const Case cases[] = {
        {home / "Your files",
         path_text(home / "Your files") + " is a file, where the app needs a folder"},
        {home / "Your files/Grelmoor/batch",
         path_text(home / "Your files") + " is a file, where the app needs a folder"},
        {home / "installed", std::nullopt},
        {home / "logs/old", std::nullopt},
        {home / "downloads/0.1.4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const std::optional<WriteCause> cause = folder_place_cause(c.folder);
        ASSERT_EQ(cause.has_value(), c.clause.has_value());
        if (!cause) continue;
        EXPECT_EQ(cause->clause, *c.clause);
        EXPECT_EQ(cause->fix, file_fix);
    }

    const std::optional<WriteCause> folder = file_place_cause(home / "installed/kirv.json");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->clause,
              path_text(home / "installed/kirv.json") + " is a folder, where the app needs a file");
    EXPECT_EQ(folder->fix, "Move or rename that folder, then try again.");
    EXPECT_FALSE(file_place_cause(home / "Your files"));
    EXPECT_FALSE(file_place_cause(home / "installed/other.json"));
}

}  // namespace
}  // namespace vantrel
