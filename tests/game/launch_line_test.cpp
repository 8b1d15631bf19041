/*
 * Tests for setting and undoing the mod's launch line in the game's settings file.
 * make_launch_line builds the new argument line from the previous one. set_launch_line saves a
 * launch note (our line, the previous launchArgs and the config path) and then rewrites the
 * settings file. put_launch_line_back and put_launch_line_back_at_start read that note to restore
 * the old value and delete the note. check_set_launch_line and check_config_link must refuse
 * exactly as setting the line would, and must change nothing. Each fixture test works in its own
 * TempDir, and some tests fork children that hold the busy guard or are killed at a set step.
 */
#include "game/launch_line.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "core/busy_guard.h"
#include "core/kill_points.h"
#include "support/file_rights.h"
#include "support/obstacles.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// Evaluated during static initialization, so this call runs once, before any test in the file.
const bool kPrivateMounts = testing::enter_private_mounts();

using testing::entries_below;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The line made from an empty previous line: the fs_game and logfile settings, each with our
// value.
constexpr std::string_view kOurs = "+set fs_game mods/qm_transit_vorvin +set logfile 1";

TEST(LaunchLine, MadeFromThePreviousLine) {
    // Each pair is a previous line and the line expected from it. The previous line's fs_game and
    // its value are dropped, matched case-insensitively. Its logfile value is kept. A bare "+set"
    // or a trailing fs_game with no value is treated as shown. For example, "+set LOGFILE 0" keeps
    // LOGFILE 0, so no "+set logfile 1" is added.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", kOurs},
        {"  \t ", kOurs},
        {"+set fs_game mods/other +set logfile 2 -windowed",
         "+set fs_game mods/qm_transit_vorvin +set logfile 2 -windowed"},
        {"+FS_GAME mods/x +Set R_Mode 1",
         "+set fs_game mods/qm_transit_vorvin +set logfile 1 +Set R_Mode 1"},
        {"-windowed +set fs_game", "+set fs_game mods/qm_transit_vorvin +set logfile 1 -windowed"},
        {"+set", "+set fs_game mods/qm_transit_vorvin +set logfile 1 +set"},
        {"+fs_game", kOurs},
        {"+set LOGFILE 0", "+set fs_game mods/qm_transit_vorvin +set LOGFILE 0"},
        // Any Unicode white space separates words (here a no-break space and an ideographic one).
        {"a\xC2\xA0\xC2\xA0"
         "b\xE3\x80\x80"
         "c\n",
         "+set fs_game mods/qm_transit_vorvin +set logfile 1 a b c"},
    };
    // The previous line is streamed on failure, so a failing row names its input.
    for (const auto& [previous, line] : cases) {
        EXPECT_EQ(make_launch_line("qm_transit_vorvin", previous), line) << previous;
    }
}

// Points AppPaths at a fresh temporary tree for each test: the app's home under data/ and a
// plutonium folder that holds config.json.
class LaunchLines : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests compare against make_launch_line("qm_transit_vorvin", ...), so they expect
        // this mod to give that name.
        paths.mod_info = &builtin_mod();
        paths.app_home = tmp / "data/ai.vantrel.app";
        paths.plutonium_root = tmp / "plutonium";
        fs::create_directories(paths.plutonium_root);
    }
    fs::path config() const { return paths.plutonium_root / "config.json"; }
    fs::path note() const { return paths.app_home / "launch-args.json"; }
    // Parses the settings file as it is now on disk. It fails the test through the parser if the
    // text isn't JSON.
    Json settings() const { return Json::parse(read_file(config())); }
    // Writes the settings text and then sets its mode. The default 0640 lets the tests check that
    // set and put-back keep a mode that isn't the working file's own.
    void write_settings(std::string_view text, mode_t mode = 0640) {
        write_file(config(), text);
        ::chmod(config().c_str(), mode);
    }
    mode_t config_mode() const {
        struct stat st {};
        EXPECT_EQ(::stat(config().c_str(), &st), 0);
        // Masks to the permission, setuid, setgid and sticky bits, so the file type bits don't
        // enter comparisons like 0640u.
        return st.st_mode & 07777;
    }
    TempDir tmp;
    AppPaths paths;
};

// Round trip: each original is set and then put back, and the bytes must match the original
// exactly. The cases cover nested values, escapes, the largest 64-bit unsigned number, launchArgs
// as a string, as a number, as an empty object and as an object holding other games.
TEST_F(LaunchLines, SetThenPutBackGivesTheOriginal) {
    const std::string_view originals[] = {
        R"({"token":"secret-token","t6Path":"C:\\Games\\BO2","nested":{"b":[1,{"c":null}],"a":true},"name":"Gr\u00e9lmoor \u2603","big":18446744073709551615})",
        R"({"token":"t","launchArgs":"abc","last":1})",
        R"({"launchArgs":{"t6mp":"-windowed","t6zm":"+set fs_game mods/other +set r_mode 1","iw5mp":""},"token":"t","z":{"deep":{"deeper":[18446744073709551615]}}})",
        R"({"launchArgs":7,"token":"t","after":"x"})",
        R"({"launchArgs":{},"token":"t"})",
    };
    for (std::string_view original : originals) {
        SCOPED_TRACE(std::string(original));
        write_settings(original);
        const Json before = Json::parse(original);
        // ASSERT, not EXPECT: the rest of this pass depends on the note and the changed settings
        // existing.
        ASSERT_TRUE(set_launch_line(paths));
        EXPECT_TRUE(launch_note_pending(paths));
        const Json during = settings();
        EXPECT_EQ(config_mode(), 0640u);
        ASSERT_TRUE(during["launchArgs"].is_object());
        std::string previous;
        // The expected line starts from the previous t6zm only when launchArgs is an object that
        // holds it. Otherwise it starts from empty, which gives kOurs.
        if (before.contains("launchArgs") && before["launchArgs"].is_object() &&
            before["launchArgs"].contains("t6zm")) {
            previous = before["launchArgs"]["t6zm"];
        }
        EXPECT_EQ(during["launchArgs"]["t6zm"], make_launch_line("qm_transit_vorvin", previous));
        // Other games' entries and every other key stay as they were.
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key() != "launchArgs") {
                EXPECT_EQ(during[it.key()].dump(), it.value().dump());
            }
        }
        if (before.contains("launchArgs") && before["launchArgs"].is_object()) {
            for (auto it = before["launchArgs"].begin(); it != before["launchArgs"].end(); ++it) {
                if (it.key() != "t6zm") {
                    EXPECT_EQ(during["launchArgs"][it.key()], it.value());
                }
            }
        }
        // The result holds a bool on success. True means a note was found and used.
        auto back = put_launch_line_back(paths);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back);
        // dump() on both sides compares the serialized text, so a restore that reorders keys fails
        // here, where Json equality would not.
        EXPECT_EQ(settings().dump(), before.dump());  // key order included
        EXPECT_EQ(config_mode(), 0640u);
        EXPECT_FALSE(fs::exists(note()));
        EXPECT_FALSE(launch_note_pending(paths));
        // The working file that the settings are written through must not outlive a successful
        // write.
        EXPECT_FALSE(fs::exists(paths.plutonium_root / "config.json.kirv-tmp"));
    }
}

// The note is written indented two spaces per level. The settings are written back on one line
// with no spaces, in their original key order, with the file's 0600 mode kept.
TEST_F(LaunchLines, TheNoteIsPrettyAndTheSettingsCompact) {
    write_settings(R"({"token":"t","launchArgs":{"t6zm":"-windowed","t6mp":"x"}})", 0600);
    ASSERT_TRUE(set_launch_line(paths));
    EXPECT_EQ(read_file(note()),
              "{\n  \"ours\": \"+set fs_game mods/qm_transit_vorvin +set logfile 1 -windowed\",\n"
              "  \"prev\": {\n    \"t6zm\": \"-windowed\",\n    \"t6mp\": \"x\"\n  },\n"
              "  \"config\": \"" +
                  config().string() + "\"\n}");
    EXPECT_EQ(
        read_file(config()),
        R"({"token":"t","launchArgs":{"t6zm":"+set fs_game mods/qm_transit_vorvin +set logfile 1 -windowed","t6mp":"x"}})");
    EXPECT_EQ(config_mode(), 0600u);
}

// First case: set_launch_line adds launchArgs, and the player then adds c after it. When
// launchArgs is removed, the last key, c, moves into launchArgs' slot, giving a, b, c.
TEST_F(LaunchLines, AnAbsentValueIsTakenOutWithTheLastKeyInItsPlace) {
    write_settings(R"({"a":1,"b":2})");
    ASSERT_TRUE(set_launch_line(paths));
    // The player adds a key while Play waits: it takes launchArgs' place at the put-back.
    Json during = settings();
    during["c"] = 3;
    ASSERT_TRUE(write_plutonium_config(config(), during));
    ASSERT_TRUE(put_launch_line_back(paths));
    EXPECT_EQ(read_file(config()), R"({"a":1,"b":2,"c":3})");
    // Second case: launchArgs is first and the note's prev is null. Removing it puts the last key,
    // y, in its place, so {"launchArgs",x,y} becomes {"y":2,"x":1}.
    write_settings(R"({"launchArgs":{"t6zm":")" + std::string(kOurs) + R"("},"x":1,"y":2})");
    write_file(note(), R"({"ours":")" + std::string(kOurs) + R"(","prev":null})");
    ASSERT_TRUE(put_launch_line_back(paths));
    EXPECT_EQ(read_file(config()), R"({"y":2,"x":1})");
}

// The player rewrites t6zm while the note is pending. Because the file no longer holds our line,
// put-back leaves the player's text as it is and still deletes the note.
TEST_F(LaunchLines, ThePlayersOwnChangeWins) {
    write_settings(R"({"launchArgs":{"t6zm":"-old"},"token":"t"})");
    ASSERT_TRUE(set_launch_line(paths));
    const std::string players = R"({"launchArgs":{"t6zm":"-mine"},"token":"t"})";
    write_settings(players);
    auto back = put_launch_line_back(paths);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back);
    EXPECT_EQ(read_file(config()), players);
    EXPECT_FALSE(fs::exists(note()));
}

// Edge cases of restore_from_note and of the note's config field.
TEST_F(LaunchLines, NotesThatCantBeUsed) {
    const std::string settings_text = R"({"launchArgs":{"t6zm":")" + std::string(kOurs) + R"("}})";
    write_settings(settings_text);
    // Not JSON: deleted, settings untouched, still "read".
    write_file(note(), "{not json");
    // A note that doesn't parse still counts as read (true). It is removed so it can't block later
    // starts.
    auto back = restore_from_note(paths, note());
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back);
    EXPECT_FALSE(fs::exists(note()));
    EXPECT_EQ(read_file(config()), settings_text);
    // No note at all: nothing was read.
    back = restore_from_note(paths, note());
    ASSERT_TRUE(back);
    EXPECT_FALSE(*back);
    // A note naming a file with another name: the Plutonium folder's config.json is used.
    write_file(tmp / "elsewhere/settings.json", settings_text);
    write_file(note(), R"({"ours":")" + std::string(kOurs) + R"(","prev":"abc","config":")" +
                           (tmp / "elsewhere/settings.json").string() + R"("})");
    ASSERT_TRUE(put_launch_line_back(paths));
    EXPECT_EQ(read_file(config()), R"({"launchArgs":"abc"})");
    EXPECT_EQ(read_file(tmp / "elsewhere/settings.json"), settings_text);
    // A note naming another config.json puts that one back.
    write_file(tmp / "other/config.json", settings_text);
    // prev null removes launchArgs. It was the only key, so the named config.json becomes {}.
    write_file(note(), R"({"ours":")" + std::string(kOurs) + R"(","prev":null,"config":")" +
                           (tmp / "other/config.json").string() + R"("})");
    ASSERT_TRUE(put_launch_line_back(paths));
    EXPECT_EQ(read_file(tmp / "other/config.json"), "{}");
    // A folder where the note should be isn't pending.
    fs::create_directories(note());
    EXPECT_FALSE(launch_note_pending(paths));
}

// When the plutonium folder's entries can't be changed, put-back fails with config_write but keeps
// the note. The retry after the hold is released then succeeds.
TEST_F(LaunchLines, AReadOnlyFolderKeepsTheNoteForTheNextTry) {
    write_settings(R"({"token":"t"})");
    ASSERT_TRUE(set_launch_line(paths));
    const std::string during = read_file(config());
    {
        // The hold lasts until the end of this block. If the platform can't provide it, the test
        // is skipped rather than failed.
        testing::UndeletableEntries held(paths.plutonium_root);
        if (!held.held()) GTEST_SKIP() << "the folder can't be made read-only here";
        auto back = put_launch_line_back(paths);
        ASSERT_FALSE(back);
        EXPECT_EQ(back.error().code, "config_write");
        EXPECT_TRUE(back.error().message.starts_with("Couldn't write Plutonium's settings ("))
            << back.error().message;
    }
    // The note survives the failed put-back, and the settings still hold our line.
    EXPECT_TRUE(fs::exists(note()));
    EXPECT_EQ(read_file(config()), during);
    EXPECT_FALSE(fs::exists(paths.plutonium_root / "config.json.kirv-tmp"));
    ASSERT_TRUE(put_launch_line_back(paths));
    EXPECT_EQ(read_file(config()), R"({"token":"t"})");
}

// A note left in the ai.vantrel.kirv folder beside the app's home is seen as pending, used for the
// restore and deleted.
TEST_F(LaunchLines, TheOlderAppFoldersNoteIsPutBackFirst) {
    write_settings(R"({"launchArgs":{"t6zm":")" + std::string(kOurs) + R"("},"token":"t"})");
    const fs::path older = tmp / "data/ai.vantrel.kirv/launch-args.json";
    write_file(older, R"({"ours":")" + std::string(kOurs) + R"(","prev":{"t6zm":"-old"}})");
    EXPECT_TRUE(launch_note_pending(paths));
    auto back = put_launch_line_back(paths);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back);
    EXPECT_EQ(read_file(config()), R"({"launchArgs":{"t6zm":"-old"},"token":"t"})");
    EXPECT_FALSE(fs::exists(older));
    EXPECT_FALSE(launch_note_pending(paths));
}

// Refusals from set_launch_line before anything is written. A missing file and JSON that isn't an
// object both give no_config.
TEST_F(LaunchLines, SettingRefusals) {
    // No settings file: "no_config", nothing noted.
    auto set = set_launch_line(paths);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, "no_config");
    EXPECT_EQ(set.error().message,
              "Plutonium's settings file is missing. Open Plutonium once and sign in, then press "
              "Get ready to play again.");
    EXPECT_TRUE(set.error().fix.empty());
    EXPECT_FALSE(set.error().refused);
    EXPECT_FALSE(fs::exists(note()));
    // A valid JSON array still gives no_config: only an object counts as settings.
    write_settings("[1,2]");
    EXPECT_EQ(set_launch_line(paths).error().code, "no_config");

    // An app folder that can't be made.
    write_settings(R"({"token":"t"})");
    // A regular file where the app's home folder must be created makes the folder step fail with
    // app_folder. The settings stay unchanged.
    write_file(tmp / "data/ai.vantrel.app", "a file in the way");
    set = set_launch_line(paths);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, "app_folder");
    EXPECT_TRUE(set.error().message.starts_with("Couldn't make the app's folder ("));
    EXPECT_EQ(read_file(config()), R"({"token":"t"})");
}

// Play's line goes into Plutonium's settings only where they can be written now: a mark on the
// settings file or on the Plutonium folder, or a full drive there, is named before the note is
// saved, and nothing changes.
TEST_F(LaunchLines, SettingsThatCantBeWrittenAreNamedBeforeAnythingChanges) {
    using testing::ObstacleKind;
    // Each row puts an obstacle either on the settings file (on_file) or on the plutonium folder.
    // full_drive is only tried on the folder.
    const struct {
        ObstacleKind kind;
        bool on_file;
    } rows[] = {
        {ObstacleKind::marked, true},      {ObstacleKind::added_only, true},
        {ObstacleKind::marked, false},     {ObstacleKind::added_only, false},
        {ObstacleKind::full_drive, false},
    };
    for (const auto& row : rows) {
        const fs::path at = row.on_file ? config() : paths.plutonium_root;
        SCOPED_TRACE(at.string() + " " + testing::obstacle_name(row.kind, row.on_file));
        // A full drive needs a mount. When why_no_mounts reports a reason, that row is skipped and
        // the others still run.
        if (row.kind == ObstacleKind::full_drive && testing::why_no_mounts()) continue;
        // Clears the app's home so a note or folder left by an earlier row can't hide whether this
        // row writes one.
        fs::remove_all(paths.app_home);
        write_settings(R"({"token":"t"})");
        // The obstacle stays in place for the rest of this iteration. A skip here ends the whole
        // test, not just this row.
        testing::Obstacle obstacle(row.kind, at, row.on_file);
        if (!obstacle.held()) GTEST_SKIP() << obstacle.failure();
        auto set = set_launch_line(paths);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().code, "config_write");
        // For the full drive the expected text is built here. It says about 4 KB is needed (one
        // block for the new settings) and 0 bytes are free. The other kinds take their words from
        // obstacle_words.
        const testing::ObstacleWords words =
            row.kind == ObstacleKind::full_drive
                ? testing::ObstacleWords{"the drive that holds " + paths.plutonium_root.string() +
                                             " is full: this needs about 4 KB free there and it "
                                             "has 0 bytes",
                                         "Free some space on that drive, then try again."}
                : testing::obstacle_words(row.kind, at);
        EXPECT_EQ(set.error().message,
                  "Couldn't write Plutonium's settings (" + words.clause + ").");
        EXPECT_EQ(set.error().fix, words.fix);
        EXPECT_EQ(read_file(config()), R"({"token":"t"})");
        EXPECT_FALSE(fs::exists(note()));
        EXPECT_FALSE(fs::exists(paths.plutonium_root / "config.json.kirv-tmp"));
    }
}

// The room the line's writes take, in whole blocks, on each drive they land on: the settings'
// new text, and the note with a block for each folder made for it; together on a shared drive,
// named by the settings' folder. The check changes nothing.
TEST_F(LaunchLines, TheCheckGivesTheRoomOfTheLinesWritesOnEachDrive) {
    // Needs two separate filesystems so the room can be split between drives. Without them the
    // test is skipped.
    testing::TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "no second drive here";
    write_settings(R"({"token":"t"})");
    // Row one: settings and note share the plutonium folder's drive, 4 blocks: the settings text,
    // the note, and the data and ai.vantrel.app folders. Row two: the settings need 1 block, and
    // the other drive needs 2 (the note and the app folder).
    const struct {
        fs::path app_home;
        std::vector<std::pair<fs::path, std::uint64_t>> room;
    } rows[] = {
        // data and ai.vantrel.app are made.
        {paths.app_home, {{paths.plutonium_root, 4 * 4096}}},
        {drives.there / "app", {{paths.plutonium_root, 4096}, {drives.there / "app", 2 * 4096}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.app_home.string());
        paths.app_home = row.app_home;
        const auto before = entries_below(tmp.path());
        // Each RoomShare names a folder and the bytes needed on that folder's drive. The order
        // must match the row's list.
        auto room = check_set_launch_line(paths);
        ASSERT_TRUE(room) << room.error().message;
        std::vector<std::pair<fs::path, std::uint64_t>> shares;
        for (const RoomShare& share : *room) shares.emplace_back(share.folder, share.need);
        EXPECT_EQ(shares, row.room);
        // The whole tree is listed before and after, so any file or folder the check creates fails
        // the test.
        EXPECT_EQ(entries_below(tmp.path()), before);
        EXPECT_FALSE(fs::exists(row.app_home));
    }
}

// What keeps the note from being saved, or a note left over from being put back first, or the
// two writes from fitting together on the drive they share: the check refuses as setting the
// line does, word for word, and neither changes anything.
TEST_F(LaunchLines, TheCheckRefusesAsSettingTheLineDoesAndNothingChanges) {
    using testing::ObstacleKind;
    // Kept so each row can reset app_home after a row that moved it onto the small drive.
    const fs::path home = paths.app_home;
    const fs::path disk = tmp / "disk";
    const std::string settings_text = R"({"launchArgs":{"t6zm":")" + std::string(kOurs) + R"("}})";
    // Declared outside the rows so the arrange lambdas can place obstacles that last until the
    // checks have run.
    std::optional<testing::Obstacle> obstacle;
    std::optional<testing::SmallDrive> drive;
    // When an arrange lambda sets this, the folder is given to another user, and file rights are
    // dropped while checking.
    fs::path nobody;
    const struct {
        std::string name;
        // Puts the row's obstacle in place; why it couldn't be, when it couldn't.
        std::function<std::string()> arrange;
        std::string code;
        std::string message;
        std::string fix;
    } rows[] = {
        {"a file in the app folder's place",
         [&] {
             write_file(home, "the player's");
             return std::string();
         },
         "app_folder",
         "Couldn't make the app's folder (" + home.string() +
             " is a file, where the app needs a folder).",
         "Move or rename that file, then try again."},
        {"a folder in the note's place",
         [&] {
             fs::create_directories(note() / "inside");
             return std::string();
         },
         "app_folder",
         "Couldn't save the launch note (" + note().string() +
             " is a folder, where the app needs a file).",
         "Move or rename that folder, then try again."},
        {"the app's folder another user's",
         [&] {
             fs::create_directories(home);
             nobody = home;
             return std::string();
         },
         "app_folder",
         "Couldn't save the launch note (this user isn't allowed to write in " + home.string() +
             ").",
         "Make that folder writable for your user, then try again."},
        {"the folder the app's is made in another user's",
         [&] {
             fs::create_directories(tmp / "data");
             nobody = tmp / "data";
             return std::string();
         },
         "app_folder",
         "Couldn't make the app's folder (this user isn't allowed to write in " +
             (tmp / "data").string() + ").",
         "Make that folder writable for your user, then try again."},
        {"a marked note left over, put back first",
         [&] {
             write_settings(settings_text);
             write_file(note(), R"({"ours":")" + std::string(kOurs) + R"(","prev":"-old"})");
             obstacle.emplace(ObstacleKind::marked, note(), true);
             return obstacle->held() ? std::string() : obstacle->failure();
         },
         "app_folder",
         "Couldn't delete the launch note (" +
             testing::obstacle_words(ObstacleKind::marked, note()).clause + ").",
         testing::obstacle_words(ObstacleKind::marked, note()).fix},
        {"the app's drive full",
         [&] {
             fs::create_directories(home);
             obstacle.emplace(ObstacleKind::full_drive, home);
             return obstacle->held() ? std::string() : obstacle->failure();
         },
         "app_folder",
         "Couldn't save the launch note (the drive that holds " + home.string() +
             " is full: this needs about 4 KB free there and it has 0 bytes).",
         "Free some space on that drive, then try again."},
        {"one drive with room for one of the two writes",
         [&] {
             // A small drive of 1 MiB mounted at disk, holding both the settings and the app's
             // home.
             drive.emplace(disk, 1024 * 1024);
             if (!drive->mounted()) return drive->failure();
             paths.plutonium_root = disk / "plutonium";
             paths.app_home = disk / "app";
             fs::create_directories(paths.app_home);
             write_settings(R"({"token":"t"})");
             // Leaves exactly one 4 KB block free. The settings and the note together need 8 KB,
             // hence "needs about 8 KB ... has 4 KB".
             return drive->resize(drive->used() + 4096) ? std::string()
                                                        : std::string("couldn't size the drive");
         },
         "config_write",
         "Couldn't write Plutonium's settings (the drive that holds " +
             (disk / "plutonium").string() +
             " is full: this needs about 8 KB free there and it has 4 KB).",
         "Free some space on that drive, then try again."},
    };
    // Rows are independent: every loop resets the obstacle, the drive and the owner change, and
    // clears the temp tree before arranging.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        obstacle.reset();
        drive.reset();
        nobody.clear();
        // Empties tmp without removing tmp itself, so the TempDir keeps its own folder.
        for (const auto& entry : fs::directory_iterator(tmp.path())) fs::remove_all(entry.path());
        paths.app_home = home;
        paths.plutonium_root = tmp / "plutonium";
        fs::create_directories(paths.plutonium_root);
        write_settings(R"({"token":"t"})");
        // An arrange step that couldn't set up its obstacle returns why, and the test is skipped
        // with that reason.
        if (const std::string why = row.arrange(); !why.empty()) GTEST_SKIP() << why;
        // Hands the folder to another user with 0755, so this user can read it but not write in
        // it.
        if (!nobody.empty()) {
            ASSERT_TRUE(testing::give_to_nobody(nobody, 0755));
        }
        const auto before = entries_below(tmp.path());
        std::optional<Result<std::vector<RoomShare>>> checked;
        std::optional<Status> set;
        {
            // Dropping file rights stops a privileged runner from writing past the owner change.
            // The rights return when this block ends.
            std::optional<testing::WithoutFileRights> plain_user;
            if (!nobody.empty()) {
                plain_user.emplace();
                if (!plain_user->held()) GTEST_SKIP() << "file rights can't be given up here";
            }
            checked = check_set_launch_line(paths);
            set = set_launch_line(paths);
        }
        // The results were stored in optionals so they outlive the block where file rights were
        // dropped.
        ASSERT_FALSE(*checked);
        ASSERT_FALSE(*set);
        // The check and the real set must give the same code, message and fix, word for word.
        for (const AppError& error : {checked->error(), set->error()}) {
            EXPECT_EQ(error.code, row.code);
            EXPECT_EQ(error.message, row.message);
            EXPECT_EQ(error.fix, row.fix);
        }
        EXPECT_EQ(entries_below(tmp.path()), before);
        if (!nobody.empty()) {
            // Gives the folder back to uid 0 so the next row's cleanup can remove it.
            ASSERT_EQ(::lchown(nobody.c_str(), 0, 0), 0);
        }
    }
    obstacle.reset();
    drive.reset();
}

TEST_F(LaunchLines, AFolderThatIsntTextIsRefusedBeforeAnythingChanges) {
    // A 0xFF byte can't appear in UTF-8, so the note's path can't be turned into text. Setting is
    // refused before either file is touched.
    paths.plutonium_root = tmp / "plu\xFFtonium";
    write_settings(R"({"token":"t"})");
    auto set = set_launch_line(paths);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, "app_folder");
    EXPECT_EQ(set.error().message,
              "Couldn't save the launch note (path contains invalid UTF-8 characters).");
    EXPECT_EQ(read_file(config()), R"({"token":"t"})");
    EXPECT_FALSE(fs::exists(note()));
}

TEST_F(LaunchLines, TheWorkingFileIsTheOwnersAlone) {
    // A stale working file is already there. The write must replace it, keep the settings' 0644
    // mode and leave no working file behind.
    write_settings(R"({"token":"t"})", 0644);
    write_file(paths.plutonium_root / "config.json.kirv-tmp", "stale");
    ASSERT_TRUE(write_plutonium_config(config(), Json::parse(R"({"token":"u"})")));
    EXPECT_EQ(read_file(config()), R"({"token":"u"})");
    EXPECT_EQ(config_mode(), 0644u);
    EXPECT_FALSE(fs::exists(paths.plutonium_root / "config.json.kirv-tmp"));
    // A settings file that wasn't there gets the working file's own mode.
    fs::remove(config());
    ASSERT_TRUE(write_plutonium_config(config(), Json::parse(R"({})")));
    EXPECT_EQ(config_mode(), 0600u);
}

// Another process holds the busy guard, as a running Play would. Restoring at start must then
// leave that process's line in the settings.
TEST_F(LaunchLines, AtStartTheLineOfAnotherCopysPlayStays) {
    const std::string during = R"({"launchArgs":{"t6zm":")" + std::string(kOurs) + R"("}})";
    write_settings(during);
    write_file(note(), R"({"ours":")" + std::string(kOurs) + R"(","prev":null})");
    // The pipe makes the parent wait until the child has taken the guard (or failed to) before it
    // tries the start-up restore.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // Child: takes the guard, reports 1 or 0 through the pipe, then pauses until the parent kills
    // it. _exit skips the test framework's teardown in the child.
    if (other == 0) {
        auto guard = begin_busy(paths, "getting the game ready to play", "Stop waiting");
        char byte = guard ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    // This runs while the child is alive and holding the guard.
    auto back = put_launch_line_back_at_start(paths);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(back);
    EXPECT_FALSE(*back);
    // Returned false and left the settings unchanged, because another copy was busy.
    EXPECT_EQ(read_file(config()), during);
    // Once that copy is gone, the next start puts it back.
    back = put_launch_line_back_at_start(paths);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back);
    EXPECT_EQ(read_file(config()), "{}");
}

// Stops a child process with kill -9 at the point; the next start must put the settings back.
KillPoint g_kill_target = KillPoint::after_launch_note;
// Kill hook for the forked children. It raises SIGKILL when the step reached is the one in
// g_kill_target, and ignores the path.
void kill_at(KillPoint point, const fs::path&) {
    if (point == g_kill_target) ::raise(SIGKILL);
}

// A child is SIGKILLed after the note is saved, or after the line is put back but before the note
// is removed. Either way a note is pending, and the start-up restore must give the original bytes
// back.
TEST_F(LaunchLines, KilledAtAnyStepTheNextStartPutsTheSettingsBack) {
    const std::string original =
        R"({"token":"t","launchArgs":{"t6zm":"-windowed","t6mp":"x"},"z":18446744073709551615})";
    for (KillPoint point : {KillPoint::after_launch_note, KillPoint::after_line_back}) {
        SCOPED_TRACE(static_cast<int>(point));
        write_settings(original);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Only the child sets the target and hook, so the parent's later put-back calls run
        // without the hook.
        if (pid == 0) {
            g_kill_target = point;
            set_kill_point_hook(kill_at);
            if (!set_launch_line(paths)) ::_exit(1);
            (void)put_launch_line_back(paths);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must have died from the kill at the target step. A normal exit means that step
        // was never reached.
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_TRUE(launch_note_pending(paths));
        // A new process start, which isn't busy, restores from the pending note.
        auto back = put_launch_line_back_at_start(paths);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back);
        EXPECT_EQ(
            read_file(config()),
            R"({"token":"t","launchArgs":{"t6zm":"-windowed","t6mp":"x"},"z":18446744073709551615})");
        EXPECT_FALSE(launch_note_pending(paths));
    }
}

// Plutonium's settings file shared by two Wine prefixes through a link: Play's line lands in the
// shared file, the link stays, and the line goes back through the same link (at once, or at the
// next start after Play was killed at either step), giving that file's bytes and mode back.
TEST_F(LaunchLines, ASettingsFileSharedThroughALinkIsChangedWhereItLeads) {
    // config.json is replaced by a link to shared, either directly, as a relative path, or through
    // the other prefix's link. Writes must go through the link to shared, and the link itself must
    // stay.
    const std::string original =
        R"({"token":"t","launchArgs":{"t6zm":"-windowed","t6mp":"x"},"t6Path":"C:\\BO2"})";
    const std::string during =
        R"({"token":"t","launchArgs":{"t6zm":"+set fs_game mods/qm_transit_vorvin +set logfile 1 -windowed","t6mp":"x"},"t6Path":"C:\\BO2"})";
    const fs::path shared = tmp / "shared/config.json";
    const fs::path other_prefix = tmp / "other/config.json";
    struct Case {
        const char* name;
        fs::path link;
        std::optional<KillPoint> killed;
    };
    const Case cases[] = {
        {"a link, put back at once", shared, std::nullopt},
        {"a relative link, killed once noted", "../shared/config.json",
         KillPoint::after_launch_note},
        {"a link to the other prefix's link, killed once put back", other_prefix,
         KillPoint::after_line_back},
    };
    // The other prefix's link is made once. The third case chains to it, so the settings reach
    // shared through two links.
    fs::create_directories(other_prefix.parent_path());
    fs::create_symlink(shared, other_prefix);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(shared, original);
        ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
        fs::remove(config());
        // The relative link resolves from the plutonium folder, so "../shared/config.json" reaches
        // tmp/shared/config.json.
        fs::create_symlink(c.link, config());
        // The snapshot leaves out tmp/data, where the note lives, so only changes to the links and
        // shared are compared.
        const auto before = entries_below(tmp.path(), {tmp / "data"});

        if (!c.killed) {
            ASSERT_TRUE(set_launch_line(paths));
            EXPECT_EQ(read_file(shared), during);
            // The note records the link's path, not where it leads, so a later restore goes back
            // through the same link.
            EXPECT_EQ(Json::parse(read_file(note()))["config"], config().string());
            auto changed = before;
            changed["shared/config.json"] = "file:" + during;
            EXPECT_EQ(entries_below(tmp.path(), {tmp / "data"}), changed);
            ASSERT_TRUE(put_launch_line_back(paths));
        } else {
            // Same fork-and-kill pattern as the previous test, but here the settings are reached
            // through a link.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                g_kill_target = *c.killed;
                set_kill_point_hook(kill_at);
                if (!set_launch_line(paths)) ::_exit(1);
                (void)put_launch_line_back(paths);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status));
            auto back = put_launch_line_back_at_start(paths);
            ASSERT_TRUE(back) << back.error().message;
            EXPECT_TRUE(*back);
        }
        // After either path, shared holds the original bytes and mode 0640, and the tree outside
        // tmp/data matches its snapshot, links included.
        EXPECT_EQ(read_file(shared), original);
        struct stat st {};
        ASSERT_EQ(::stat(shared.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(entries_below(tmp.path(), {tmp / "data"}), before);
        EXPECT_FALSE(launch_note_pending(paths));
    }
}

// A settings file that is a link leading nowhere, or to anything but a file, can't take the
// launch line: Play is refused with a text that names the link, and nothing is written.
TEST_F(LaunchLines, ASettingsLinkThatCantBeFollowedToAFileIsRefused) {
    // A real directory to serve as a link target that isn't a file.
    fs::create_directories(tmp / "folder");
    // loop.json leads to config.json, which each case below replaces with a link. When that link
    // leads back to loop.json, the two form a cycle.
    fs::create_symlink(config(), tmp / "loop.json");
    const std::string start = "Plutonium's settings file " + config().string();
    const std::string end =
        ", so the app can't set the launch line. Make the link lead to the settings file, or put "
        "the file itself in its place, then press Get ready to play again.";
    // A missing target and a cycle both count as leading nowhere. A directory and a character
    // device are named as not files.
    const std::pair<fs::path, std::string> cases[] = {
        {tmp / "gone.json", " is a link that leads nowhere"},
        {tmp / "loop.json", " is a link that leads nowhere"},
        {tmp / "folder", " is a link to " + (tmp / "folder").string() + ", which isn't a file"},
        {"/dev/null", " is a link to /dev/null, which isn't a file"},
    };
    for (const auto& [target, why] : cases) {
        SCOPED_TRACE(target.string());
        fs::remove(config());
        fs::create_symlink(target, config());
        const auto before = entries_below(tmp.path());
        // The standalone link check and set_launch_line must both refuse with config_link and the
        // same text, and neither may change the tree.
        auto refused = check_config_link(paths);
        ASSERT_FALSE(refused);
        auto set = set_launch_line(paths);
        ASSERT_FALSE(set);
        for (const AppError& error : {refused.error(), set.error()}) {
            EXPECT_EQ(error.code, "config_link");
            EXPECT_EQ(error.message, start + why + end);
            EXPECT_TRUE(error.fix.empty());
            EXPECT_FALSE(error.refused);
        }
        EXPECT_EQ(entries_below(tmp.path()), before);
    }
}

}  // namespace
}  // namespace vantrel
