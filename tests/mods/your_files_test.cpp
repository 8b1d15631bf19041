#include "mods/your_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "core/files/safe_moves.h"
#include "core/files/working_names.h"
#include "core/json.h"
#include "support/change_points.h"
#include "support/path_like_names.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(YourFiles, StampsAndLists) {
    EXPECT_EQ(batch_stamp(1772388309), "2026-03-01 18.05.09 UTC");
    EXPECT_EQ(batch_stamp(-1), "1970-01-01 00.00.00 UTC");
    EXPECT_EQ(join_list({}), "");
    EXPECT_EQ(join_list({"A"}), "A");
    EXPECT_EQ(join_list({"A", "B"}), "A and B");
    EXPECT_EQ(join_list({"A", "B", "C"}), "A, B and C");
    EXPECT_EQ(join_list({"A", "B", "C", "D", "E"}), "A, B, C and 2 more");
}

TEST(YourFiles, KeepsItemsAtTheirPathsListedBeforeAndAfterEachMove) {
    TempDir dir;
    const fs::path mod = dir / "mods/qm";
    write_file(mod / "scripts/zm/x.gsc", std::string(1234, 'x'));
    write_file(mod / "scripts/zm/y.gsc", "y");
    write_file(mod / "kept.json", "player's");
    write_file(mod / "maps/a/b.ff", "bb");
    const fs::path home = dir / "home";
    EXPECT_FALSE(your_files_of(home, "Grelmoor"));

    KeepSession keeps = open_keep(home, "Grelmoor", mod);
    EXPECT_FALSE(fs::exists(home / "Your files"));
    auto x = keep_files(keeps, mod / "scripts/zm/x.gsc", "why x");
    ASSERT_TRUE(x.ok()) << x.error().message;
    ASSERT_TRUE(keeps.batch);
    const fs::path batch = *keeps.batch;
    EXPECT_EQ(batch.parent_path(), home / "Your files/Grelmoor");
    EXPECT_EQ(*x, batch / "scripts/zm/x.gsc");
    EXPECT_EQ(read_file(*x), std::string(1234, 'x'));
    EXPECT_FALSE(fs::exists(mod / "scripts/zm/x.gsc"));
    EXPECT_EQ(read_file(batch / "kept.json"),
              "{\n  \"from\": \"" + mod.string() +
                  "\",\n  \"kept\": [\n    {\n      \"from\": "
                  "\"scripts/zm/x.gsc\",\n      \"to\": \"" +
                  x->string() +
                  "\",\n      \"bytes\": 1234,\n      \"why\": "
                  "\"why x\",\n      \"moving\": false\n    }\n  ]\n}");

    ASSERT_TRUE(keep_files(keeps, mod / "scripts/zm/y.gsc", "w").ok());
    EXPECT_EQ(names_in(batch / "scripts/zm"), (std::vector<std::string>{"x.gsc", "y.gsc"}));
    write_file(mod / "scripts/zm/x.gsc", "again");
    auto again = keep_files(keeps, mod / "scripts/zm/x.gsc", "w");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, batch / "scripts/zm/x (2).gsc");

    auto top = keep_files(keeps, mod / "kept.json", "w");
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(*top, batch / "kept (2).json");
    auto folder = keep_files(keeps, mod / "maps", "w");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(keeps.kept.back().bytes, 2u);
    EXPECT_EQ(keeps.kept.size(), 5u);
    EXPECT_EQ(your_files_of(home, "Grelmoor"), home / "Your files/Grelmoor");

    // The next job makes a batch of its own.
    write_file(mod / "kept.json/a.txt", "a");
    write_file(mod / "kept.json/b.txt", "b");
    KeepSession next = open_keep(home, "Grelmoor", mod);
    ASSERT_TRUE(keep_files(next, mod / "kept.json/a.txt", "w").ok());
    ASSERT_TRUE(keep_files(next, mod / "kept.json/b.txt", "w").ok());
    ASSERT_NE(*next.batch, batch);
    EXPECT_EQ(names_in(*next.batch), (std::vector<std::string>{"kept (2).json", "kept.json"}));
    EXPECT_EQ(names_in(*next.batch / "kept (2).json"),
              (std::vector<std::string>{"a.txt", "b.txt"}));

    AppPaths paths;
    paths.app_home = home;
    log_keep(paths, next);
    const std::string log = read_file(home / "log.txt");
    EXPECT_NE(log.find(" keep: kept.json/b.txt -> " +
                       (*next.batch / "kept (2).json/b.txt").string() + " (w, 1 bytes)\n"),
              std::string::npos);
}

// Every file below the folder, by its path relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Names that look like paths when "\" is read as a separator are one name each: every such file
// lands in the batch under its own name, and the list and its working name stay the app's.
TEST(YourFiles, ANameIsOneNameWhateverItHolds) {
    TempDir dir;
    const fs::path mod = dir / "mods/qm";
    const fs::path home = dir / "home";
    std::vector<std::string> names = testing::escaping_names(dir.path());
    names.push_back("kept.json\\a.txt");
    for (const std::string& name : names) write_file(mod / name, "bytes of " + name);
    write_file(mod / "sub" / names[2], "deeper");

    KeepSession keeps = open_keep(home, "Grelmoor", mod);
    for (const std::string& name : names) {
        auto kept = keep_files(keeps, mod / name, "w");
        ASSERT_TRUE(kept.ok()) << kept.error().message;
        EXPECT_EQ(*kept, *keeps.batch / name);
        EXPECT_EQ(read_file(*kept), "bytes of " + name);
    }
    auto deeper = keep_files(keeps, mod / "sub" / names[2], "w");
    ASSERT_TRUE(deeper.ok());
    EXPECT_EQ(*deeper, *keeps.batch / "sub" / names[2]);

    for (const std::string& name : names)
        EXPECT_EQ(read_file(*keeps.batch / name), "bytes of " + name) << name;

    std::vector<std::string> expected = names;
    expected.push_back("kept.json");
    expected.push_back("sub");
    expected.push_back("sub/" + names[2]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(*keeps.batch), expected);
    // Nothing landed anywhere else: the test folder holds the batch and the emptied mod folder.
    const std::string batch = "home/Your files/Grelmoor/" + keeps.batch->filename().string();
    std::vector<std::string> everything = {
        "home",    "home/Your files", "home/Your files/Grelmoor", batch, "mods",
        "mods/qm", "mods/qm/sub"};
    for (const std::string& rel : expected) everything.push_back(batch + "/" + rel);
    std::sort(everything.begin(), everything.end());
    EXPECT_EQ(files_below(dir.path()), everything);
    // The list names each item by its name with "\" shown as "/", and reads back whole.
    Json list = Json::parse(read_file(*keeps.batch / "kept.json"));
    ASSERT_EQ(list["kept"].size(), names.size() + 1);
    EXPECT_EQ(list["kept"][2]["from"], "../../../../UP.txt");
    EXPECT_EQ(list["kept"][2]["to"], (*keeps.batch / names[2]).string());
    EXPECT_EQ(list["kept"][6]["from"], "sub/../../../../UP.txt");
}

TEST(YourFiles, AFailedMoveIsTakenOffTheList) {
    TempDir dir;
    const fs::path mod = dir / "qm";
    write_file(mod / "a.gsc", "a");
    KeepSession keeps = open_keep(dir / "home", "Grelmoor", mod);
    ASSERT_TRUE(keep_files(keeps, mod / "a.gsc", "w").ok());
    auto gone = keep_files(keeps, mod / "sub/missing.gsc", "w");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, "keep");
    EXPECT_EQ(gone.error().message,
              "Couldn't move missing.gsc out of the mod's folder into Your files (No such file or "
              "directory (os error 2)). Nothing of yours was deleted.");
    EXPECT_EQ(keeps.kept.size(), 1u);
    EXPECT_EQ(read_file(*keeps.batch / "kept.json").find("missing"), std::string::npos);

    // A batch whose first move failed kept nothing: it goes again, list and all.
    KeepSession first = open_keep(dir / "other", "Grelmoor", mod);
    ASSERT_FALSE(keep_files(first, mod / "sub/missing.gsc", "w").ok());
    EXPECT_FALSE(first.batch);
    EXPECT_TRUE(fs::is_empty(dir / "other/Your files/Grelmoor"));
}

// The error's own text ends with a full stop before the sentence that follows it.
TEST(YourFiles, AnUnsupportedItemAcrossDrivesIsNamedInWholeSentences) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second drive";
    TempDir dir;
    TempDir there("/dev/shm");
    const fs::path mod = dir / "qm";
    fs::create_directories(mod);
    ASSERT_EQ(::mkfifo((mod / "pipe").c_str(), 0644), 0);
    KeepSession keeps = open_keep(there.path(), "Grelmoor", mod);
    auto refused = keep_files(keeps, mod / "pipe", "w");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(
        refused.error().message,
        "Couldn't move pipe out of the mod's folder into Your files: " + (mod / "pipe").string() +
            " isn't a file, folder or link. Nothing of yours was deleted.");
    EXPECT_TRUE(fs::is_fifo(mod / "pipe"));
}

// A file that can't be deleted or renamed in a folder this user may write in (it is marked
// immutable) is named with that cause and the fix that takes it off, never blamed on a folder: on
// one drive its rename is refused; across drives its copy goes again once its source can't; a
// folder that holds it is put back whole from its copy, and the answer says so. Nothing stays in
// Your files.
TEST(YourFiles, AFileThatCantBeDeletedIsNamedWithItsMarkAndTheFolderStandsWhereItWas) {
    testing::TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    const fs::path mod = drives.here / "qm";
    write_file(mod / "locked.cfg", "locked");
    write_file(mod / "mine/a.cfg", "a");
    write_file(mod / "mine/locked.cfg", "locked too");
    write_file(mod / "mine/save.cfg", "save");
    testing::ImmutableFile top(mod / "locked.cfg");
    testing::ImmutableFile inner(mod / "mine/locked.cfg");
    if (!top.held() || !inner.held()) GTEST_SKIP() << "can't mark a file immutable here";
    const auto before = testing::entries_below(mod);
    const std::string marked = " is marked so that it can't be changed or deleted";
    const std::string fix = "Take that mark off it (chattr -i, run as root), then try again.";
    struct Case {
        const char* name;
        fs::path home;
        fs::path item;
        std::string message;
    };
    const Case cases[] = {
        {"one drive, a file", drives.here / "home", mod / "locked.cfg",
         "Couldn't move locked.cfg out of the mod's folder into Your files (" +
             (mod / "locked.cfg").string() + marked + "). Nothing of yours was deleted."},
        {"across drives, a file", drives.there / "home", mod / "locked.cfg",
         "Couldn't move locked.cfg out of the mod's folder into Your files (" +
             (mod / "locked.cfg").string() + marked + "). Nothing of yours was deleted."},
        {"across drives, a folder", drives.there / "home", mod / "mine",
         "Couldn't move mine out of the mod's folder into Your files (" +
             (mod / "mine/locked.cfg").string() + marked +
             "). All of mine is back in the mod's folder, and nothing of yours was deleted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeepSession keeps = open_keep(c.home, "Grelmoor", mod);
        auto refused = keep_files(keeps, c.item, "w");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, "keep");
        EXPECT_EQ(refused.error().message, c.message);
        EXPECT_EQ(refused.error().fix, fix);
        EXPECT_TRUE(keeps.kept.empty());
        EXPECT_FALSE(keeps.batch);
        EXPECT_EQ(testing::entries_below(mod), before);
        EXPECT_EQ(testing::entries_below(c.home / "Your files"),
                  (std::map<std::string, std::string>{{"Grelmoor", "folder"}}));
    }
}

// The same folder failed or stopped at each change of its move: when the folder couldn't be put
// back whole, the answer says that all of it is in Your files and names what is also still in
// the mod's folder, and the list has it as moved; when its copy couldn't go (whole or in part),
// the answer says that too. Each of those is met.
TEST(YourFiles, AFolderPutBackFromItsCopySaysWhatStandsWhere) {
    testing::TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    const std::map<std::string, std::string> files = {
        {"mine/a.cfg", "a"}, {"mine/locked.cfg", "locked"}, {"mine/save.cfg", "save"}};
    auto lay_out = [&](const fs::path& mod) {
        for (const auto& [rel, content] : files) write_file(mod / rel, content);
        return std::make_unique<testing::ImmutableFile>(mod / "mine/locked.cfg");
    };
    int count = 0;
    {
        const fs::path mod = drives.here / "count";
        auto mark = lay_out(mod);
        if (!mark->held()) GTEST_SKIP() << "can't mark a file immutable here";
        KeepSession keeps = open_keep(drives.there / "count", "Grelmoor", mod);
        count = testing::count_changes([&] { EXPECT_FALSE(keep_files(keeps, mod / "mine", "w")); });
    }
    std::set<std::string> met;
    for (const testing::ChangeCase& at : testing::every_change(count)) {
        if (at.how == testing::AtChange::enospc) continue;
        const std::string name = testing::letters_name(8);
        const fs::path mod = drives.here / name;
        auto mark = lay_out(mod);
        KeepSession keeps = open_keep(drives.there / name, "Grelmoor", mod);
        std::optional<Result<fs::path>> kept;
        const std::vector<std::string> seen =
            testing::run_at_change(at, [&] { kept.emplace(keep_files(keeps, mod / "mine", "w")); });
        SCOPED_TRACE(testing::change_case_text(at, count, seen));
        ASSERT_FALSE(kept->ok());
        const std::string& message = kept->error().message;
        // What stands where now, the app's working names aside.
        std::vector<std::string> here;
        for (const auto& [rel, what] : testing::entries_below(mod)) {
            if (what != "folder" && !is_app_working_path(rel)) here.push_back(rel);
        }
        const fs::path copy = keeps.batch ? *keeps.batch / "mine" : fs::path();
        std::vector<std::string> there;
        if (keeps.batch && fs::is_directory(copy)) {
            for (const auto& [rel, what] : testing::entries_below(copy)) {
                if (what != "folder" && !is_app_working_path(rel)) there.push_back("mine/" + rel);
            }
        }
        const std::string cause = message.substr(message.find('('));
        const std::string head =
            "Couldn't take mine out of the mod's folder once it was copied "
            "into Your files ";
        const bool back_whole = here.size() == files.size();
        if (!back_whole && !there.empty()) {
            ASSERT_EQ(there.size(), files.size()) << "the copy isn't whole";
            met.insert("split");
            EXPECT_EQ(message, head + cause.substr(0, cause.find(". All of ")) +
                                   ". All of mine is in Your files, and " + join_list(here) +
                                   (here.size() == 1 ? " is" : " are") +
                                   " also still in the mod's folder; nothing of yours was "
                                   "deleted.");
            ASSERT_EQ(keeps.kept.size(), 1u);
            EXPECT_FALSE(keeps.kept[0].moving);
        } else if (back_whole && there.size() == files.size()) {
            met.insert("copy stays");
            EXPECT_EQ(message, head + cause.substr(0, cause.find(". All of ")) +
                                   ". All of mine is still in the mod's folder, and a whole copy "
                                   "of it is in Your files too; nothing of yours was deleted.");
        } else if (back_whole && !there.empty()) {
            met.insert("copy in part");
            EXPECT_TRUE(message.ends_with(
                "All of mine is back in the mod's folder, and part of its copy is still in Your "
                "files; nothing of yours was deleted."))
                << message;
            ASSERT_EQ(keeps.kept.size(), 1u);
            EXPECT_TRUE(keeps.kept[0].moving);
        } else {
            EXPECT_TRUE(back_whole) << message;
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(met, (std::set<std::string>{"copy in part", "copy stays", "split"}));
}

// Your files on a small drive of its own. When its list can't be written the batch goes again,
// and the answer names the folder that stays; near the margin the room refusal's figures are
// written to the byte where they would read alike, and the room it says is missing is what the
// next press asks for.
TEST(YourFiles, OnAFullDriveTheAnswerNamesWhatStaysAndTheRoomTheNextPressAsksFor) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    ASSERT_EQ(page, 4096u) << "the figures below are for pages of 4 KB";
    TempDir dir;
    const fs::path mod = dir / "qm";
    write_file(mod / "a.ff", std::string(100'000, 'a'));
    testing::SmallDrive home(dir / "home", 1ull << 20);
    if (!home.mounted()) GTEST_SKIP() << "No small drive: " << home.failure() << ".";
    write_file(home.path() / "taken", "x");
    ASSERT_TRUE(home.fill());
    const fs::path folder = home.path() / "Your files/Grelmoor";

    KeepSession full = open_keep(home.path(), "Grelmoor", mod);
    auto unlisted = keep_files(full, mod / "a.ff", "w");
    ASSERT_FALSE(unlisted.ok());
    EXPECT_EQ(unlisted.error().message,
              "Couldn't write the list of your files (the drive that holds " + folder.native() +
                  " is full (0 bytes free)). Nothing was moved, and nothing of yours was "
                  "deleted.");
    EXPECT_EQ(unlisted.error().fix, "Free some space on that drive, then try again.");
    EXPECT_FALSE(full.batch);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});

    fs::remove(home.path() / "taken");
    ASSERT_TRUE(home.resize(kRoomMargin + 16 * page));
    KeepSession near = open_keep(home.path(), "Grelmoor", mod);
    auto refused = keep_files(near, mod / "a.ff", "w");
    ASSERT_FALSE(refused.ok());
    // The batch's list took a page of the drive when the room was measured.
    EXPECT_EQ(refused.error().message,
              "Couldn't move a.ff out of the mod's folder into Your files: there isn't room for it "
              "(100 KB) on the drive that holds Your files (67,170,304 bytes free, and a move "
              "from another drive keeps 67,108,864 bytes to spare besides its size, so it needs "
              "39 KB more). Free some space there, then press again. Nothing of yours was "
              "deleted.");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});

    ASSERT_TRUE(home.resize(kRoomMargin + 26 * page));  // 40 KB more
    KeepSession again = open_keep(home.path(), "Grelmoor", mod);
    auto kept = keep_files(again, mod / "a.ff", "w");
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    EXPECT_EQ(read_file(*kept).size(), 100'000u);
    EXPECT_FALSE(fs::exists(mod / "a.ff"));
}

TEST(YourFiles, RefusesWhenYourFilesLiesInsideTheSource) {
    TempDir dir;
    const fs::path mod = dir / "qm";
    write_file(mod / "a.gsc", "a");
    KeepSession keeps = open_keep(mod / "home", "Grelmoor", mod);
    auto refused = keep_files(keeps, mod / "a.gsc", "w");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "keep_inside");
    EXPECT_EQ(refused.error().message, "The folder for your files (" +
                                           (mod / "home/Your files/Grelmoor").string() +
                                           ") is inside the folder they come from, so nothing "
                                           "was moved.");
    EXPECT_TRUE(fs::is_directory(mod / "home/Your files/Grelmoor"));
    EXPECT_TRUE(fs::is_empty(mod / "home/Your files/Grelmoor"));
    EXPECT_EQ(read_file(mod / "a.gsc"), "a");
}

// The working copy of a move that never arrived goes, and a write probe a stopped job left beside
// the batches; a file under a working name that no move of the list made (the player's), one
// beside the batch, and anything outside Your files stay.
TEST(YourFiles, RecoveryRemovesOnlyStrayWorkingCopiesOfItsOwnBatches) {
    TempDir dir;
    const fs::path folder = dir / "Your files/Grelmoor";
    const fs::path batch = folder / "2026-03-01 18.05.09 UTC";
    const std::string list =
        "{\"from\":\"/m\",\"kept\":["
        "{\"from\":\"a\",\"to\":\"" +
        (batch / "z/a.ff").string() +
        "\",\"bytes\":1,\"why\":\"w\",\"moving\":true},"
        "{\"from\":\"b\",\"to\":\"" +
        (dir / "outside/b.ff").string() +
        "\",\"bytes\":1,\"why\":\"w\",\"moving\":true},"
        "{\"from\":\"d\",\"to\":\"" +
        (batch / "../outside/d.ff").string() +
        "\",\"bytes\":1,\"why\":\"w\",\"moving\":true},"
        "{\"from\":\"c\",\"to\":\"" +
        (batch / "c.ff").string() + "\",\"bytes\":1,\"why\":\"w\",\"moving\":false}]}";
    write_file(batch / "kept.json", list);
    write_file(batch / ".kept.json.part", "half");
    write_file(batch / "z/.a.ff.vantrel-part", "partial");
    write_file(dir / "outside/.b.ff.vantrel-part", "not ours to touch");
    write_file(folder / "outside/.d.ff.vantrel-part", "nor this, beside the batch");
    write_file(batch / ".c.ff.vantrel-part", "c's name, but c isn't moving");
    write_file(folder / "2026-03-02 10.00.00 UTC/kept.json", "broken");
    write_file(folder / ".vantrel-write-test-1", "");
    recover_keeps(folder);
    EXPECT_FALSE(fs::exists(batch / ".kept.json.part"));
    EXPECT_FALSE(fs::exists(batch / "z/.a.ff.vantrel-part"));
    EXPECT_TRUE(fs::exists(dir / "outside/.b.ff.vantrel-part"));
    EXPECT_TRUE(fs::exists(folder / "outside/.d.ff.vantrel-part"));
    EXPECT_TRUE(fs::exists(batch / ".c.ff.vantrel-part"));
    EXPECT_FALSE(fs::exists(folder / ".vantrel-write-test-1"));
    EXPECT_EQ(read_file(batch / "kept.json"), list);
    recover_keeps(dir / "missing");
}

// A batch that kept nothing (an empty list, or moves that never arrived) goes with its list;
// one that holds anything besides, or whose move arrived, stays as it is.
TEST(YourFiles, RecoveryTakesAwayABatchThatKeptNothing) {
    TempDir dir;
    const fs::path folder = dir / "Your files/Grelmoor";
    auto list_of = [](const fs::path& to, bool moving) {
        return "{\"from\":\"/m\",\"kept\":[{\"from\":\"a\",\"to\":\"" + to.string() +
               "\",\"bytes\":1,\"why\":\"w\",\"moving\":" + (moving ? "true" : "false") + "}]}";
    };
    const std::string empty = "{\"from\":\"/m\",\"kept\":[]}";
    const fs::path listed_nothing = folder / "2026-03-01 10.00.00 UTC";
    const fs::path never_arrived = folder / "2026-03-01 11.00.00 UTC";
    const fs::path holds_more = folder / "2026-03-01 12.00.00 UTC";
    const fs::path arrived = folder / "2026-03-01 13.00.00 UTC";
    write_file(listed_nothing / "kept.json", empty);
    fs::create_directories(listed_nothing / "empty/folder");
    write_file(never_arrived / "kept.json", list_of(never_arrived / "z/a.ff", true));
    write_file(never_arrived / "z/.a.ff.vantrel-part", "partial");
    write_file(holds_more / "kept.json", empty);
    write_file(holds_more / "notes.txt", "put here by hand");
    write_file(arrived / "kept.json", list_of(arrived / "a.ff", true));
    write_file(arrived / "a.ff", "arrived");
    const auto stays = testing::entries_below(folder, {listed_nothing, never_arrived});

    recover_keeps(folder);
    EXPECT_FALSE(fs::exists(listed_nothing));
    EXPECT_FALSE(fs::exists(never_arrived));
    EXPECT_EQ(testing::entries_below(folder), stays);
}

TEST(YourFiles, RecoveryFindsTheShortenedWorkingCopyOfALongName) {
    TempDir dir;
    const fs::path folder = dir / "Your files/Grelmoor";
    const fs::path batch = folder / "2026-03-01 18.05.09 UTC";
    // Two names of 255 bytes alike but for their last byte: only the moving one's copy goes.
    const std::string moving = std::string(254, 'a') + "1";
    const std::string moved = std::string(254, 'a') + "2";
    const std::string list = "{\"from\":\"/m\",\"kept\":[{\"from\":\"" + moving + "\",\"to\":\"" +
                             (batch / moving).string() +
                             "\",\"bytes\":1,\"why\":\"w\",\"moving\":true},{\"from\":\"" + moved +
                             "\",\"to\":\"" + (batch / moved).string() +
                             "\",\"bytes\":1,\"why\":\"w\",\"moving\":false}]}";
    write_file(batch / "kept.json", list);
    write_file(batch / moved, "arrived");
    auto stray = working_name(batch / moving, kPartSuffix);
    auto other = working_name(batch / moved, kPartSuffix);
    ASSERT_TRUE(stray.ok() && other.ok());
    recover_keeps(folder);
    EXPECT_FALSE(fs::exists(*stray));
    EXPECT_TRUE(fs::exists(*other));
    EXPECT_EQ(read_file(batch / moved), "arrived");
    EXPECT_EQ(read_file(batch / "kept.json"), list);
}

}  // namespace
}  // namespace vantrel
