#include "core/files/safe_moves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "core/files/working_names.h"
#include "core/kill_points.h"
#include "core/name_fit.h"
#include "core/utf8.h"
#include "support/change_points.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::entries_below;
using testing::letters_name;
using testing::read_file;
using testing::TempDir;
using testing::TwoDrives;
using testing::UndeletableEntries;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

bool present(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(MoveSafely, OnOneDriveRenamesAndKeepsTheTime) {
    TempDir dir;
    write_file(dir / "src/a.gsc", "content");
    struct timespec times[2] = {{1000, 5}, {1000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src/a.gsc").c_str(), times, 0), 0);
    ASSERT_TRUE(move_safely(dir / "src/a.gsc", dir / "a.gsc").ok());
    EXPECT_FALSE(present(dir / "src/a.gsc"));
    EXPECT_EQ(read_file(dir / "a.gsc"), "content");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.gsc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
}

TEST(MoveSafely, NeverOverAnExistingTarget) {
    TwoDrives drives;
    write_file(drives.here / "a", "mine");
    write_file(drives.here / "file", "theirs");
    fs::create_symlink(drives.here / "nowhere", drives.here / "broken");
    for (const fs::path& target :
         {drives.here / "file", drives.here / "broken", drives.there.path()}) {
        IoStatus moved = move_safely(drives.here / "a", target);
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().os_code, EEXIST);
        EXPECT_EQ(moved.error().text(), target.string() + " is already there");
        EXPECT_EQ(read_file(drives.here / "a"), "mine");
    }
    EXPECT_EQ(read_file(drives.here / "file"), "theirs");
}

TEST(MoveSafely, AcrossDrivesFilesFoldersAndLinks) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    const std::string big(3 * 1024 * 1024 + 7, 'z');
    write_file(drives.here / "f.bin", big);
    ASSERT_TRUE(move_safely(drives.here / "f.bin", drives.there / "f.bin").ok());
    EXPECT_FALSE(present(drives.here / "f.bin"));
    EXPECT_EQ(read_file(drives.there / "f.bin"), big);

    write_file(drives.here / "tree/b", "b");
    write_file(drives.here / "tree/a/x", "x");
    fs::create_symlink("a/x", drives.here / "tree/ln");
    ASSERT_TRUE(move_safely(drives.here / "tree", drives.there / "tree").ok());
    EXPECT_FALSE(present(drives.here / "tree"));
    EXPECT_EQ(names_in(drives.there / "tree"), (std::vector<std::string>{"a", "b", "ln"}));
    EXPECT_EQ(fs::read_symlink(drives.there / "tree/ln"), "a/x");
    EXPECT_EQ(read_file(drives.there / "tree/a/x"), "x");
    EXPECT_EQ(names_in(drives.there.path()), (std::vector<std::string>{"f.bin", "tree"}));
}

// A folder with an entry that can't be copied stays whole where it was: nothing of it, and no
// working copy, is left on the other drive.
TEST(MoveSafely, AcrossDrivesAFolderMovesWholeOrNotAtAll) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    write_file(drives.here / "tree/a", "a");
    ASSERT_EQ(::mkfifo((drives.here / "tree/b").c_str(), 0600), 0);
    IoStatus moved = move_safely(drives.here / "tree", drives.there / "tree");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().os_code, EOPNOTSUPP);
    EXPECT_EQ(moved.error().text(),
              (drives.here / "tree/b").string() + " isn't a file, folder or link");
    EXPECT_TRUE(names_in(drives.there.path()).empty());
    EXPECT_EQ(names_in(drives.here / "tree"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read_file(drives.here / "tree/a"), "a");
}

// A folder of the player's on one drive whose file locked.cfg can't be deleted (it is marked
// immutable), the others can; its place on the other drive.
struct LockedFolder {
    fs::path source;
    fs::path target;
    std::optional<testing::ImmutableFile> mark;
};

const std::map<std::string, std::string> kLockedFolderFiles = {
    {"a.cfg", "a"}, {"locked.cfg", "locked"}, {"save.cfg", "save"}, {"sub/b.cfg", "b"}};

void lay_out_locked_folder(const TwoDrives& drives, const std::string& name, LockedFolder& out) {
    out.source = drives.here / name / "mine";
    out.target = drives.there / name / "mine";
    for (const auto& [rel, content] : kLockedFolderFiles) write_file(out.source / rel, content);
    fs::create_directories(out.target.parent_path());
    out.mark.emplace(out.source / "locked.cfg");
}

// The files of the folder that stand at `folder`, byte for byte, the app's working names aside.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& [rel, what] : entries_below(folder)) {
        if (what != "folder" && !is_app_working_path(rel)) out[rel] = what.substr(5);
    }
    return out;
}

// Across drives, a folder one of whose files can't be deleted is copied whole, its other sources
// deleted, and then put back whole from its copy, which goes. Failed or stopped at each change
// of that, it stands whole in one place at least, every file byte for byte: back where it was,
// or whole at the target with what wasn't deleted also at the source; and the next look clears
// every working copy a stopped run left.
TEST(MoveSafely, AcrossDrivesAFolderThatCantAllGoStandsWholeInOnePlaceAtEveryChange) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    int count = 0;
    {
        LockedFolder folder;
        lay_out_locked_folder(drives, "count", folder);
        if (!folder.mark->held()) GTEST_SKIP() << "can't mark a file immutable here";
        count = testing::count_changes([&] {
            IoStatus moved = move_safely(folder.source, folder.target);
            ASSERT_FALSE(moved.ok());
            EXPECT_EQ(moved.error().os_code, EPERM);
        });
        EXPECT_EQ(folder_files(folder.source), kLockedFolderFiles);
        EXPECT_FALSE(present(folder.target));
        EXPECT_EQ(names_in(folder.target.parent_path()), std::vector<std::string>{});
    }
    for (const testing::ChangeCase& at : testing::every_change(count)) {
        LockedFolder folder;
        lay_out_locked_folder(drives, letters_name(8), folder);
        std::optional<IoStatus> moved;
        const std::vector<std::string> seen =
            testing::run_at_change(at, [&] { moved = move_safely(folder.source, folder.target); });
        SCOPED_TRACE(testing::change_case_text(at, count, seen));
        ASSERT_FALSE(moved->ok());
        const auto here = folder_files(folder.source);
        const auto there = folder_files(folder.target);
        for (const auto& [rel, content] : kLockedFolderFiles) {
            for (const auto* side : {&here, &there}) {
                if (auto it = side->find(rel); it != side->end()) {
                    EXPECT_EQ(it->second, content);
                }
            }
        }
        EXPECT_TRUE(here == kLockedFolderFiles || there == kLockedFolderFiles)
            << "whole neither where it was nor at the target";
        (void)clear_working_leftovers_below(folder.source.parent_path());
        for (const auto& [rel, what] : entries_below(folder.source.parent_path()))
            EXPECT_FALSE(is_app_working_path(rel)) << rel << " is left";
        if (::testing::Test::HasFailure()) break;  // one run's story is enough to read
    }
}

// What a failed move tells of itself: the entry it met and the step, and for a folder put back
// from its copy, where it stands; at every change of that, what it says is the disk's.
TEST(MoveSafely, AFailedMoveNamesTheEntryItMetAndWhereTheItemStands) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    int count = 0;
    {
        LockedFolder folder;
        lay_out_locked_folder(drives, "plain", folder);
        if (!folder.mark->held()) GTEST_SKIP() << "can't mark a file immutable here";
        MoveTrouble trouble;
        count = testing::count_changes(
            [&] { EXPECT_FALSE(move_safely(folder.source, folder.target, {}, &trouble).ok()); });
        EXPECT_EQ(trouble.step, MoveStep::remove);
        EXPECT_EQ(trouble.entry, folder.source / "locked.cfg");
        EXPECT_TRUE(trouble.undone && trouble.back_whole);
        EXPECT_FALSE(trouble.copy_whole);
        EXPECT_EQ(trouble.at_source, std::vector<fs::path>{});

        // On one drive the marked file can't be renamed; across drives, its source can't go.
        MoveTrouble renamed;
        EXPECT_FALSE(
            move_safely(folder.source / "locked.cfg", folder.source / "moved.cfg", {}, &renamed)
                .ok());
        EXPECT_EQ(renamed.step, MoveStep::rename);
        EXPECT_EQ(renamed.entry, folder.source / "locked.cfg");
        MoveTrouble across;
        EXPECT_FALSE(move_safely(folder.source / "locked.cfg",
                                 folder.target.parent_path() / "l.cfg", {}, &across)
                         .ok());
        EXPECT_EQ(across.step, MoveStep::remove);
        EXPECT_EQ(across.entry, folder.source / "locked.cfg");
        EXPECT_FALSE(across.undone);
        EXPECT_EQ(names_in(folder.target.parent_path()), std::vector<std::string>{});
    }
    for (const testing::ChangeCase& at : testing::every_change(count)) {
        LockedFolder folder;
        lay_out_locked_folder(drives, letters_name(8), folder);
        MoveTrouble trouble;
        const std::vector<std::string> seen = testing::run_at_change(
            at, [&] { (void)move_safely(folder.source, folder.target, {}, &trouble); });
        SCOPED_TRACE(testing::change_case_text(at, count, seen));
        if (!trouble.undone) {
            EXPECT_FALSE(present(folder.target));
            continue;
        }
        const auto here = folder_files(folder.source);
        EXPECT_EQ(trouble.back_whole, here == kLockedFolderFiles);
        EXPECT_EQ(trouble.copy_whole, folder_files(folder.target) == kLockedFolderFiles);
        std::vector<fs::path> left;
        if (!trouble.back_whole) {
            for (const auto& [rel, content] : here) left.push_back(folder.source / rel);
        }
        EXPECT_EQ(trouble.at_source, left);
        if (::testing::Test::HasFailure()) break;
    }
}

int g_corruptions = 0;
void corrupt_copy(KillPoint point, const fs::path& path) {
    if (point != KillPoint::during_copy) return;
    ++g_corruptions;
    std::ofstream(path, std::ios::app) << "garbage";
}

TEST(MoveSafely, AcrossDrivesABadCopyOrAStuckSourceLeavesTheFileOnlyWhereItWas) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    write_file(drives.here / "src/a.ff", "the player's file");

    set_kill_point_hook(corrupt_copy);
    IoStatus bad = move_safely(drives.here / "src/a.ff", drives.there / "a.ff");
    set_kill_point_hook(nullptr);
    EXPECT_EQ(g_corruptions, 1);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "the copy of " + (drives.here / "src/a.ff").string() +
                                      " didn't match it, so it was left where it was");
    EXPECT_EQ(read_file(drives.here / "src/a.ff"), "the player's file");
    EXPECT_TRUE(names_in(drives.there.path()).empty());

    UndeletableEntries stuck(drives.here / "src");
    if (!stuck.held()) GTEST_SKIP() << "can't keep the source from being deleted";
    IoStatus kept = move_safely(drives.here / "src/a.ff", drives.there / "a.ff");
    stuck.release();
    ASSERT_FALSE(kept.ok());
    EXPECT_TRUE(kept.error().os_code == EPERM || kept.error().os_code == EACCES);
    EXPECT_EQ(read_file(drives.here / "src/a.ff"), "the player's file");
    EXPECT_TRUE(names_in(drives.there.path()).empty());
}

// Across drives a file waits for its size and the margin free on the target's drive. The
// refusal names that drive as the caller calls it (or by the target's folder), and says how much
// room is missing; figures that would read alike near the margin are written to the byte.
TEST(MoveSafely, AcrossDrivesTheRoomRefusalNamesTheTargetsDriveAndWhatIsMissing) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    TempDir dir;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* when;
        std::uint64_t drive;  // the size of the target's drive, which holds nothing
        std::string where;
        std::string text;  // "{}": the target's folder
    };
    const std::vector<Case> cases = {
        {"far from the margin", 2048 * page, "Your files",
         "there isn't room for it (100 KB) on the drive that holds Your files (8 MB free, and a "
         "move from another drive keeps 67 MB to spare besides its size, so it needs 59 MB "
         "more). Free some space there, then press again."},
        {"near the margin", kRoomMargin + 16 * page, "",
         "there isn't room for it (100 KB) on the drive that holds {} (67,174,400 bytes free, and "
         "a move from another drive keeps 67,108,864 bytes to spare besides its size, so it needs "
         "34 KB more). Free some space there, then press again."},
    };
    ASSERT_EQ(page, 4096u) << "the figures below are for pages of 4 KB";
    write_file(dir / "a.ff", std::string(100'000, 'a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        testing::SmallDrive there(dir / "there", c.drive);
        if (!there.mounted()) GTEST_SKIP() << "No small drive: " << there.failure() << ".";
        fs::create_directories(there.path() / "kept");
        ASSERT_EQ(free_space(there.path()), c.drive);
        IoStatus moved = move_safely(dir / "a.ff", there.path() / "kept/a.ff", c.where);
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().os_code, ENOSPC);
        std::string text = c.text;
        if (auto at = text.find("{}"); at != std::string::npos)
            text.replace(at, 2, (there.path() / "kept").native());
        EXPECT_EQ(moved.error().text(), text);
        EXPECT_EQ(read_file(dir / "a.ff").size(), 100'000u);
        EXPECT_EQ(names_in(there.path() / "kept"), std::vector<std::string>{});
        EXPECT_EQ(room_needed(dir / "a.ff", there.path() / "kept/a.ff"), 100'000 + kRoomMargin);
    }
}

// The room a move asks for on the target's drive is the room its own check will ask for: none
// within one drive, every file's bytes and the margin across drives, none for a link.
TEST(MoveSafely, RoomNeededIsWhatTheMoveAsksFor) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    write_file(drives.here / "a.ff", std::string(1000, 'a'));
    write_file(drives.here / "folder/b", std::string(300, 'b'));
    write_file(drives.here / "folder/sub/c", std::string(200, 'c'));
    fs::create_symlink(drives.here / "a.ff", drives.here / "folder/link");
    fs::create_directories(drives.here / "links");
    fs::create_symlink(drives.here / "a.ff", drives.here / "links/link");
    fs::create_symlink(drives.here / "a.ff", drives.here / "link");
    struct Case {
        fs::path source;
        fs::path target;
        std::optional<std::uint64_t> need;
    };
    const std::vector<Case> cases = {
        {drives.here / "a.ff", drives.here / "new/deeper/a.ff", std::nullopt},
        {drives.here / "a.ff", drives.there / "new/deeper/a.ff", 1000 + kRoomMargin},
        {drives.here / "folder", drives.there / "folder", 500 + kRoomMargin},
        {drives.here / "links", drives.there / "links", std::nullopt},
        {drives.here / "link", drives.there / "link", std::nullopt},
        {drives.here / "gone", drives.there / "gone", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(room_needed(c.source, c.target), c.need) << c.source;
}

TEST(FreeNames, FilesFoldersWorkingNamesAndReservedPaths) {
    TempDir dir;
    write_file(dir / "a.gsc", "");
    write_file(dir / "a (2).gsc", "");
    write_file(dir / ".hidden", "");
    write_file(dir / "notes.", "");
    write_file(dir / "archive.tar.gz", "");
    write_file(dir / "plain", "");
    struct Case {
        fs::path wanted;
        fs::path want;
    };
    std::vector<Case> cases = {
        {dir / "a.gsc", dir / "a (3).gsc"},   {dir / ".hidden", dir / ".hidden (2)"},
        {dir / "notes.", dir / "notes (2)."}, {dir / "archive.tar.gz", dir / "archive.tar (2).gz"},
        {dir / "plain", dir / "plain (2)"},   {dir / "free.txt", dir / "free.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(free_file_name(c.wanted, {}), c.want) << c.wanted;
    EXPECT_EQ(free_file_name(dir / "kept.json", {dir / "kept.json"}), dir / "kept (2).json");
    EXPECT_TRUE(is_reserved_path({dir / "x"}, dir / "." / "x/"));
    EXPECT_FALSE(is_reserved_path({dir / "x"}, dir / "X"));

    fs::create_directory(dir / "scripts");
    auto made = free_folder_name(dir.path(), "", "scripts");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(*made, dir / "scripts (2)");
    auto deep = free_folder_name(dir.path(), "p/q", "s");
    ASSERT_TRUE(deep.ok());
    EXPECT_EQ(*deep, dir / "p/q/s");

    auto work = working_name(dir / "a.ff", kNewSuffix);
    ASSERT_TRUE(work.ok());
    EXPECT_EQ(*work, dir / ".a.ff.vantrel-new");
    auto second = working_name(dir / "a.ff", kNewSuffix);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, dir / ".a.ff (2).vantrel-new");
    EXPECT_TRUE(fs::is_regular_file(*second));
}

const std::string kCjk = "\xE6\x97\xA5";  // three bytes

std::string times(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(FreeNames, NamesMadeFromLongNamesFitTheFolder) {
    TempDir dir;
    ASSERT_EQ(name_limit(dir.path()), 255u) << "a file system with another limit on names";
    // 200, 242, 251 and 255 bytes; two of 255 that differ only in their last byte.
    const std::vector<std::string> names = {
        std::string(196, 'a') + ".gsc", times("\xC3\xA9", 119) + ".txt",
        times(kCjk, 83) + "xx",         times(kCjk, 84) + ".ff",
        std::string(254, 'Q') + "1",    std::string(254, 'Q') + "2",
    };
    std::set<std::string> working;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        write_file(dir / name, "taken");
        for (std::string_view suffix : {kPartSuffix, kNewSuffix}) {
            for (int n = 1; n <= 2; ++n) {
                auto work = working_name(dir / name, suffix);
                ASSERT_TRUE(work.ok()) << work.error().text();
                const std::string made = work->filename().native();
                EXPECT_EQ(made, working_copy_name(name, suffix, n, 255));
                EXPECT_LE(made.size(), 255u);
                EXPECT_TRUE(made.starts_with('.') && made.ends_with(suffix)) << made;
                EXPECT_TRUE(is_valid_utf8(made)) << made;
                EXPECT_TRUE(fs::is_regular_file(*work));
                EXPECT_TRUE(working.insert(made).second) << made;
            }
        }
        const std::string free = free_file_name(dir / name, {}).filename().native();
        EXPECT_LE(free.size(), 255u);
        EXPECT_TRUE(is_valid_utf8(free)) << free;
        EXPECT_FALSE(fs::exists(dir / free));
    }
    // The plain form stays wherever it fits: 1 + 242 + 12 bytes.
    EXPECT_EQ(working_copy_name(names[1], kNewSuffix, 1, 255), "." + names[1] + ".vantrel-new");
    // A numbered free name cuts the stem, never inside a character, and keeps the extension.
    EXPECT_EQ(free_file_name(dir / names[0], {}), dir / (std::string(196, 'a') + " (2).gsc"));
    write_file(dir / (std::string(250, 'a') + ".gsc"), "taken");
    EXPECT_EQ(free_file_name(dir / (std::string(250, 'a') + ".gsc"), {}),
              dir / (std::string(247, 'a') + " (2).gsc"));
    EXPECT_EQ(free_file_name(dir / names[3], {}), dir / (times(kCjk, 82) + " (2).ff"));
    write_file(dir / ("a." + std::string(252, 'e')), "an extension too long to keep");
    EXPECT_EQ(free_file_name(dir / ("a." + std::string(252, 'e')), {}),
              dir / ("a." + std::string(249, 'e') + " (2)"));

    const std::vector<std::pair<std::string, std::string>> folders = {
        {names[2], names[2] + " (2)"},  // taken by a file; 255 bytes with the number
        {times(kCjk, 85), times(kCjk, 83) + " (2)"},
    };
    fs::create_directory(dir / times(kCjk, 85));
    for (const auto& [name, want] : folders) {
        auto made = free_folder_name(dir.path(), "", name);
        ASSERT_TRUE(made.ok()) << made.error().text();
        EXPECT_EQ(*made, dir / want);
    }
}

TEST(MoveSafely, AcrossDrivesLongNamesArriveWholeAndKeepTheirModes) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    // A folder without write access can only be emptied by root.
    const mode_t shut = ::geteuid() == 0 ? 0555 : 0750;
    const std::string long_file = times(kCjk, 84) + ".ff";
    const std::string long_folder = times("\xC3\xA9", 127) + "x";
    write_file(drives.here / "tree" / long_file, "255 bytes of name");
    write_file(drives.here / "tree" / long_folder / (std::string(250, 'z') + ".gsc"), "deep");
    ASSERT_EQ(::chmod((drives.here / "tree" / long_file).c_str(), 0604), 0);
    ASSERT_EQ(::chmod((drives.here / "tree" / long_folder).c_str(), shut), 0);
    ASSERT_EQ(::chmod((drives.here / "tree").c_str(), 0705), 0);

    ASSERT_TRUE(move_safely(drives.here / "tree", drives.there / "tree").ok());
    EXPECT_FALSE(present(drives.here / "tree"));
    EXPECT_EQ(names_in(drives.there / "tree"), (std::vector<std::string>{long_folder, long_file}));
    EXPECT_EQ(read_file(drives.there / "tree" / long_file), "255 bytes of name");
    EXPECT_EQ(names_in(drives.there / "tree" / long_folder),
              std::vector<std::string>{std::string(250, 'z') + ".gsc"});
    auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(mode(drives.there / "tree"), 0705u);
    EXPECT_EQ(mode(drives.there / "tree" / long_folder), static_cast<unsigned>(shut));
    EXPECT_EQ(mode(drives.there / "tree" / long_file), 0604u);

    // A release file of the longest name put in place across drives.
    write_file(drives.there / "stage" / long_file, "new");
    fs::create_directories(drives.here / "mod");
    ASSERT_TRUE(
        put_in_place(drives.there / "stage" / long_file, drives.here / "mod" / long_file).ok());
    EXPECT_EQ(names_in(drives.here / "mod"), std::vector<std::string>{long_file});
    EXPECT_EQ(read_file(drives.here / "mod" / long_file), "new");
}

TEST(CheckCopy, SizeAndFingerprintMustMatch) {
    TempDir dir;
    write_file(dir / "src", "abc");
    write_file(dir / "same", "abc");
    write_file(dir / "other", "abd");
    EXPECT_TRUE(check_copy(dir / "src", 3, dir / "same").ok());
    const std::string text =
        "the copy of " + (dir / "src").string() + " didn't match it, so it was left where it was";
    for (const auto& [copy, size] : std::vector<std::pair<fs::path, std::uint64_t>>{
             {dir / "other", 3}, {dir / "same", 4}, {dir / "missing", 3}}) {
        IoStatus checked = check_copy(dir / "src", size, copy);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().text(), text);
    }
    EXPECT_TRUE(free_space(dir.path()).has_value());
    EXPECT_FALSE(free_space(dir / "missing").has_value());
}

TEST(PutInPlace, RenamesOnOneDriveAndCopiesAcrossDrives) {
    TwoDrives drives;
    write_file(drives.here / "stage/a.ff", "new");
    write_file(drives.here / "mod/a.ff", "old");
    ASSERT_TRUE(put_in_place(drives.here / "stage/a.ff", drives.here / "mod/a.ff").ok());
    EXPECT_EQ(read_file(drives.here / "mod/a.ff"), "new");
    EXPECT_FALSE(present(drives.here / "stage/a.ff"));

    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    write_file(drives.there / "stage/b.ff", "newer");
    fs::create_directories(drives.here / "mod/deep");
    ASSERT_TRUE(put_in_place(drives.there / "stage/b.ff", drives.here / "mod/deep/b.ff").ok());
    EXPECT_EQ(read_file(drives.here / "mod/deep/b.ff"), "newer");
    EXPECT_FALSE(present(drives.there / "stage/b.ff"));

    // A copy that fails leaves the target and the staged entry as they were, and no working copy.
    ASSERT_EQ(::mkfifo((drives.there / "stage/a.ff").c_str(), 0600), 0);
    ASSERT_FALSE(put_in_place(drives.there / "stage/a.ff", drives.here / "mod/a.ff").ok());
    EXPECT_EQ(read_file(drives.here / "mod/a.ff"), "new");
    EXPECT_TRUE(present(drives.there / "stage/a.ff"));
    EXPECT_EQ(names_in(drives.here / "mod"), (std::vector<std::string>{"a.ff", "deep"}));

    // A staged file that can't be deleted: the target is in place, and the error says so.
    write_file(drives.there / "stage/c.ff", "c");
    UndeletableEntries stuck(drives.there / "stage");
    if (!stuck.held()) GTEST_SKIP() << "can't keep the staged file from being deleted";
    IoStatus placed = put_in_place(drives.there / "stage/c.ff", drives.here / "mod/c.ff");
    stuck.release();
    EXPECT_FALSE(placed.ok());
    EXPECT_EQ(read_file(drives.here / "mod/c.ff"), "c");
    EXPECT_EQ(names_in(drives.here / "mod"), (std::vector<std::string>{"a.ff", "c.ff", "deep"}));
}

// Into an open folder: the file lands in the folder opened even when its path has been swapped
// for a link meanwhile, on one drive and across drives, and a failed copy leaves no working copy.
TEST(PutInPlace, IntoAnOpenFolderWhateverItsPathNamesNow) {
    TwoDrives drives;
    const fs::path mod = drives.here / "mod";
    fs::create_directories(mod);
    fs::create_directories(drives.here / "player");
    write_file(mod / "b.ff", "old");
    UniqueFd folder(::open(mod.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    fs::rename(mod, drives.here / "moved");
    fs::create_directory_symlink(drives.here / "player", mod);

    write_file(drives.here / "stage/a.ff", "a");
    ASSERT_TRUE(put_in_place_at(drives.here / "stage/a.ff", folder.get(), mod / "a.ff").ok());
    EXPECT_EQ(read_file(drives.here / "moved/a.ff"), "a");
    EXPECT_FALSE(present(drives.here / "stage/a.ff"));
    EXPECT_TRUE(names_in(drives.here / "player").empty());

    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    write_file(drives.there / "stage/b.ff", "new");
    ASSERT_TRUE(put_in_place_at(drives.there / "stage/b.ff", folder.get(), mod / "b.ff").ok());
    EXPECT_EQ(read_file(drives.here / "moved/b.ff"), "new");
    EXPECT_FALSE(present(drives.there / "stage/b.ff"));

    ASSERT_EQ(::mkfifo((drives.there / "stage/c.ff").c_str(), 0600), 0);
    EXPECT_FALSE(put_in_place_at(drives.there / "stage/c.ff", folder.get(), mod / "c.ff").ok());
    EXPECT_TRUE(present(drives.there / "stage/c.ff"));
    EXPECT_EQ(names_in(drives.here / "moved"), (std::vector<std::string>{"a.ff", "b.ff"}));
    EXPECT_TRUE(names_in(drives.here / "player").empty());
}

// A placement refused by an entry of its own says which: the file at the place, whose mark keeps
// anyone from replacing it (on one drive and across), with the file and the staged one as they
// were and no working copy left; or the staged file that couldn't go once the new one stood in
// place.
TEST(PutInPlace, AFailureNamesTheEntryThatRefusedIt) {
    TwoDrives drives;
    const fs::path mod = drives.here / "mod";
    fs::create_directories(mod);
    UniqueFd folder(::open(mod.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    for (const bool apart : {false, true}) {
        SCOPED_TRACE(apart ? "across drives" : "on one drive");
        if (apart && !drives.apart())
            GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
        const fs::path stage = (apart ? drives.there : drives.here) / "stage";
        write_file(stage / "a.ff", "new");
        write_file(mod / "a.ff", "old");
        testing::ImmutableFile mark(mod / "a.ff");
        if (!mark.held()) GTEST_SKIP() << "can't mark a file immutable here";
        MoveTrouble trouble;
        IoStatus placed = put_in_place_at(stage / "a.ff", folder.get(), mod / "a.ff", &trouble);
        ASSERT_FALSE(placed.ok());
        EXPECT_EQ(placed.error().os_code, EPERM);
        EXPECT_EQ(trouble.step, MoveStep::replace);
        EXPECT_EQ(trouble.entry, mod / "a.ff");
        EXPECT_EQ(entries_below(mod), (std::map<std::string, std::string>{{"a.ff", "file:old"}}));
        EXPECT_EQ(read_file(stage / "a.ff"), "new");
        mark.release();
        fs::remove(mod / "a.ff");
    }

    write_file(drives.there / "stage/c.ff", "c");
    UndeletableEntries stuck(drives.there / "stage");
    if (!stuck.held()) GTEST_SKIP() << "can't keep the staged file from being deleted";
    MoveTrouble trouble;
    IoStatus placed =
        put_in_place_at(drives.there / "stage/c.ff", folder.get(), mod / "c.ff", &trouble);
    stuck.release();
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(trouble.step, MoveStep::remove);
    EXPECT_EQ(trouble.entry, drives.there / "stage/c.ff");
    EXPECT_EQ(entries_below(mod), (std::map<std::string, std::string>{{"c.ff", "file:c"}}));
}

}  // namespace
}  // namespace vantrel

namespace vantrel::testing {
namespace {

// What a look in the target's folder cleared while a copy was written there.
std::vector<std::string> g_cleared_meanwhile;
int g_looks = 0;
void look_during_copy(KillPoint point, const fs::path& working) {
    if (point != KillPoint::during_copy) return;
    ++g_looks;
    for (std::string& name : clear_working_leftovers(working.parent_path()))
        g_cleared_meanwhile.push_back(std::move(name));
}

// A cross-drive copy holds its working file while it writes it, a move's and a placement's alike:
// the clearing of leftovers that runs meanwhile (another copy of the app looking in that folder)
// leaves it alone and takes only what a stopped job left.
TEST(MoveSafely, AWorkingCopyBeingWrittenIsNoLeftover) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    write_file(drives.here / "src/a.dll", "a plugin");
    write_file(drives.here / "src/b.ff", "a release file");
    write_file(drives.there / "plugins/.old.dll.vantrel-part", "a stopped copy");
    write_file(drives.there / "mod/b.ff", "old");

    set_kill_point_hook(look_during_copy);
    IoStatus moved = move_safely(drives.here / "src/a.dll", drives.there / "plugins/a.dll");
    IoStatus placed = put_in_place(drives.here / "src/b.ff", drives.there / "mod/b.ff");
    set_kill_point_hook(nullptr);
    ASSERT_TRUE(moved.ok()) << moved.error().text();
    ASSERT_TRUE(placed.ok()) << placed.error().text();
    EXPECT_EQ(g_looks, 2);
    EXPECT_EQ(g_cleared_meanwhile, std::vector<std::string>{".old.dll.vantrel-part"});
    EXPECT_EQ(entries_below(drives.there.path()),
              (std::map<std::string, std::string>{{"mod", "folder"},
                                                  {"mod/b.ff", "file:a release file"},
                                                  {"plugins", "folder"},
                                                  {"plugins/a.dll", "file:a plugin"}}));
}

}  // namespace
}  // namespace vantrel::testing
