#include "game/game_settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "core/files/working_names.h"
#include "support/change_points.h"
#include "support/file_rights.h"
#include "support/plutonium_tree.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::entries_below;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

constexpr const char* kName = "r_skinnedCacheScale";
constexpr const char* kOurs = "seta r_skinnedCacheScale \"10\"";

TEST(SettingsText, WhichProfilesNeedTheFix) {
    struct Case {
        std::string text;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {"seta r_skinnedCacheScale \"10\"\n", "10"},
        {"SETA R_SKINNEDCACHESCALE 10", "10"},
        {"\t seta r_skinnedCacheScale  \"10\" \r\n", "10"},  // the value is trimmed
        {"seta r_skinnedCacheScale \"\"10\"\"\n", "10"},
        {"seta r_skinnedCacheScale 10\nseta r_skinnedCacheScale \"4\"\n", "4"},
        {"seta  r_skinnedCacheScale \"10\"\n", std::nullopt},  // two blanks: an empty name
        {"seta r_skinnedCacheScale \"10.0\"\n", "10.0"},
        {"seta r_skinnedCacheScale 010\n", "010"},
        {"seta r_skinnedCacheScale\n", ""},
        {"set r_skinnedCacheScale 10\nseta r_skinnedCacheScales 10\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cfg_value(c.text, kName), c.value) << c.text;
}

TEST(SettingsText, SettingTheValueKeepsEveryOtherLine) {
    struct Case {
        std::string before;
        std::string after;
    };
    const std::string ours = kOurs;
    const std::vector<Case> cases = {
        {"", ours + "\n"},
        {"seta a \"1\"\nseta r_skinnedCacheScale 10\nbind x y\nseta R_SKINNEDCACHESCALE \"4\"",
         "seta a \"1\"\n" + ours + "\nbind x y\n" + ours + "\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n" + ours + "\r\n"},
        {"a\nb\r\nc", "a\r\nb\r\nc\r\n" + ours + "\r\n"},  // one CR LF makes every end CR LF
        {"seta  r_skinnedCacheScale \"10\"\n", "seta  r_skinnedCacheScale \"10\"\n" + ours + "\n"},
        {"name \"\xff\xfe\"\n\n", "name \"\xff\xfe\"\n\n" + ours + "\n"},  // bytes kept as they are
    };
    for (const Case& c : cases)
        EXPECT_EQ(set_cfg_value(c.before, kName, "10"), c.after) << c.before;
}

class SettingsFix : public ::testing::Test {
  protected:
    void SetUp() override {
        paths.plutonium_root = tmp / "plutonium";
        paths.app_home = tmp / "apphome";
        paths.mod_info = &builtin_mod();
        testing::make_plutonium(paths.plutonium_root);
        mod = mod_settings_path(paths);
        normal = players_folder(paths) / "plutonium_zm.cfg";
    }

    TempDir tmp;
    AppPaths paths;
    fs::path mod, normal;
};

const std::string kGave =
    "Gave Grelmoor your normal game settings (screen, mouse and keys), and set it so bodies "
    "don't flicker in big hordes.";
const std::string kSetMod = "Set Grelmoor so bodies don't flicker in big hordes.";
const std::string kSetNormal =
    "Set your normal Black Ops II Zombies the same way, for when you join an Grelmoor server "
    "from there.";

TEST_F(SettingsFix, ANewModProfileStartsFromTheNormalOne) {
    write_file(normal, "seta sensitivity \"2.5\"\r\nbind F1 vote\r\n");
    EXPECT_EQ(profiles_needing_fix(paths), (std::vector<std::string>{"Grelmoor", "normal"}));

    auto fixed = fix_game_settings(paths);
    ASSERT_TRUE(fixed) << fixed.error().debug_text();
    EXPECT_EQ(*fixed, (std::vector<std::string>{kGave, kSetNormal}));
    const std::string expected =
        "seta sensitivity \"2.5\"\r\nbind F1 vote\r\n" + std::string(kOurs) + "\r\n";
    EXPECT_EQ(read_file(mod), expected);
    EXPECT_EQ(read_file(normal), expected);
    EXPECT_FALSE(fs::exists(fs::path(mod).replace_extension(".cfg.kirv-tmp")));

    EXPECT_TRUE(profiles_needing_fix(paths).empty());
    auto again = fix_game_settings(paths);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
}

TEST_F(SettingsFix, WithoutANormalProfileTheModsHoldsTheSettingAlone) {
    auto fixed = fix_game_settings(paths);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(*fixed, std::vector<std::string>{kSetMod});
    EXPECT_EQ(read_file(mod), std::string(kOurs) + "\n");
    EXPECT_FALSE(fs::exists(normal)) << "the normal profile is never made";
    EXPECT_TRUE(profiles_needing_fix(paths).empty());
}

TEST_F(SettingsFix, AnExistingModProfileIsEditedNeverReplaced) {
    // Not UTF-8, and a quoted value already right: only the setting's line changes.
    write_file(mod, "seta name \"J\xf6rg\"\nseta r_skinnedCacheScale \"4\"\n");
    write_file(normal, "seta r_skinnedCacheScale \"10\"\nseta sensitivity 9\n");
    EXPECT_EQ(profiles_needing_fix(paths), std::vector<std::string>{"Grelmoor"});
    auto fixed = fix_game_settings(paths);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(*fixed, std::vector<std::string>{kSetMod});
    EXPECT_EQ(read_file(mod), "seta name \"J\xf6rg\"\n" + std::string(kOurs) + "\n");
    EXPECT_EQ(read_file(normal), "seta r_skinnedCacheScale \"10\"\nseta sensitivity 9\n");
}

TEST_F(SettingsFix, AModProfileThatCantBeReadIsLeftAlone) {
    fs::create_directories(mod.parent_path());
    ASSERT_EQ(::mkfifo(mod.c_str(), 0644), 0);  // must neither block nor be replaced
    EXPECT_TRUE(needs_settings_fix(mod));
    auto fixed = fix_game_settings(paths);
    ASSERT_FALSE(fixed);
    EXPECT_EQ(fixed.error().code, "profile");
    EXPECT_EQ(fixed.error().message,
              "Couldn't read the game's settings in " + mod.string() + " (not a regular file).");
    EXPECT_EQ(fixed.error().fix, "");
    EXPECT_FALSE(fixed.error().refused);
    struct stat st {};
    ASSERT_EQ(::lstat(mod.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A normal profile that isn't UTF-8 text is found before anything is written: the fix changes
// neither profile, and its error names that file and says how to set the line by hand.
TEST_F(SettingsFix, ANormalProfileThatIsntTextStopsTheFixBeforeAnyChange) {
    struct Case {
        const char* name;
        std::optional<std::string> mod_profile;  // none: the mod's profile is still to be made
        std::string when;
    };
    const Case cases[] = {
        {"the mod's profile to be made", std::nullopt,
         "once with Grelmoor loaded and once in normal Zombies"},
        {"the mod's profile already set", std::string(kOurs) + "\n", "once in normal Zombies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(players_folder(paths));
        write_file(normal, "seta name \"pl\xe4yer\"\n");
        if (c.mod_profile) write_file(mod, *c.mod_profile);
        const auto before = entries_below(tmp.path());
        auto fixed = fix_game_settings(paths);
        ASSERT_FALSE(fixed);
        EXPECT_EQ(fixed.error().code, "profile");
        EXPECT_EQ(fixed.error().message, "Couldn't read the game's settings in " + normal.string() +
                                             " (stream did not contain valid UTF-8).");
        EXPECT_EQ(fixed.error().fix,
                  "Nothing was changed. To set it yourself, type seta r_skinnedCacheScale 10 in "
                  "the game's console, " +
                      c.when + ".");
        EXPECT_EQ(entries_below(tmp.path()), before);
    }
}

// The players folder not this user's to write in: the fix finds it before its first write and
// stops with nothing changed, the mod's profile included (its own folder can be written in).
TEST_F(SettingsFix, AFolderThatCantBeWrittenStopsTheFixBeforeAnyChange) {
    write_file(normal, "seta sensitivity 2\n");
    fs::create_directories(mod.parent_path());
    ASSERT_TRUE(testing::give_to_nobody(players_folder(paths), 0755));
    const auto before = entries_below(tmp.path());
    SettingsFixRun run;
    Status can;
    {
        testing::WithoutFileRights player;
        if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights over files";
        can = check_game_settings_fix(paths);
        run = run_game_settings_fix(paths);
    }
    const std::string refusal =
        "Couldn't save the game's settings (this user isn't allowed to "
        "write in " +
        players_folder(paths).string() + ").";
    ASSERT_FALSE(can);
    EXPECT_EQ(can.error().message, refusal);
    EXPECT_EQ(run.changed, std::vector<std::string>{});
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->code, "profile");
    EXPECT_EQ(run.failure->message, refusal);
    EXPECT_EQ(entries_below(tmp.path()), before);
    EXPECT_EQ(profiles_needing_fix(paths), (std::vector<std::string>{"Grelmoor", "normal"}));
}

// A profile the player made read-only stays so: the fix writes a new file and renames it over
// the old one, which takes no right to write the profile itself, and gives it the old one's
// mode. The same as root and as the player's own user, for whom the profile can't be opened for
// writing.
TEST_F(SettingsFix, AReadOnlyProfileKeepsItsMode) {
    for (const bool plain_user : {false, true}) {
        SCOPED_TRACE(plain_user ? "as a plain user" : "as root");
        write_file(mod, "seta sensitivity 2\nseta r_skinnedCacheScale 4\n");
        write_file(normal, "seta sensitivity 3\n");
        ASSERT_EQ(::chmod(mod.c_str(), 0400), 0);
        ASSERT_EQ(::chmod(normal.c_str(), 0440), 0);
        SettingsFixRun run;
        if (plain_user) {
            testing::WithoutFileRights player;
            if (!player.held())
                GTEST_SKIP() << "this thread can't give up root's rights over files";
            run = run_game_settings_fix(paths);
        } else {
            run = run_game_settings_fix(paths);
        }
        EXPECT_FALSE(run.failure) << run.failure->message;
        EXPECT_EQ(run.changed, (std::vector<std::string>{kSetMod, kSetNormal}));
        EXPECT_EQ(read_file(mod), "seta sensitivity 2\n" + std::string(kOurs) + "\n");
        EXPECT_EQ(read_file(normal), "seta sensitivity 3\n" + std::string(kOurs) + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(mod.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0400u);
        ASSERT_EQ(::stat(normal.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0440u);
        EXPECT_FALSE(fs::exists(mod.string() + ".kirv-tmp"));
        EXPECT_FALSE(fs::exists(normal.string() + ".kirv-tmp"));
    }
}

// The fix on read-only profiles, failed or stopped at each change it makes: each profile holds
// its old text with its old mode, or the new text; the answer names exactly the profiles saved,
// and says so of one that couldn't keep its permissions; the next look and the next fix agree
// with the disk, and the next fix leaves no working file and every mode it didn't say it lost.
TEST_F(SettingsFix, ReadOnlyProfilesHoldAtEveryChange) {
    const mode_t mask = ::umask(022);  // a new file is made -rw-r--r--
    const std::string mod_before = "seta sensitivity 2\n";
    const std::string normal_before = "seta sensitivity 3\n";
    const std::string mod_after = mod_before + kOurs + "\n";
    const std::string normal_after = normal_before + kOurs + "\n";
    const auto mode_of = [](const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    const auto not_kept = [](const fs::path& path, const std::string& had) {
        return "Couldn't keep the permissions " + path.string() + " had (" + had +
               "): it now has -rw-r--r--.";
    };
    const auto arrange = [&] {
        write_file(mod, mod_before);
        write_file(normal, normal_before);
        ASSERT_EQ(::chmod(mod.c_str(), 0400), 0);
        ASSERT_EQ(::chmod(normal.c_str(), 0440), 0);
    };
    // Each profile as the run left it: what the answer must say of it, and what is left to fix.
    struct Profile {
        fs::path path;
        std::string before, after, sentence, label, had;
        mode_t mode;
    };
    const Profile profiles[] = {
        {mod, mod_before, mod_after, kSetMod, "Grelmoor", "-r--------", 0400},
        {normal, normal_before, normal_after, kSetNormal, "normal", "-r--r-----", 0440},
    };

    arrange();
    const int count = testing::count_changes([&] { (void)run_game_settings_fix(paths); });
    ASSERT_GT(count, 0);
    int held = 0;
    int modes_lost = 0;
    for (const testing::ChangeCase& at : testing::every_change(count)) {
        arrange();
        SettingsFixRun run;
        std::vector<std::string> seen;
        seen = testing::run_at_change(at, [&] { run = run_game_settings_fix(paths); });
        SCOPED_TRACE(testing::change_case_text(at, count, seen));
        const int failures_before = testing::failures_so_far();
        std::vector<std::string> said;
        std::vector<std::string> left;
        std::vector<mode_t> modes;
        for (const Profile& p : profiles) {
            const std::string now = read_file(p.path);
            ASSERT_TRUE(now == p.before || now == p.after) << p.path << ": " << now;
            if (now == p.before) {
                EXPECT_EQ(mode_of(p.path), p.mode) << p.path;
                left.push_back(p.label);
                modes.push_back(p.mode);
                continue;
            }
            said.push_back(p.sentence);
            if (mode_of(p.path) != p.mode) {
                EXPECT_EQ(mode_of(p.path), 0644u) << p.path;
                said.push_back(not_kept(p.path, p.had));
                ++modes_lost;
            }
            modes.push_back(mode_of(p.path));
        }
        EXPECT_EQ(run.changed, said);
        EXPECT_EQ(run.failure.has_value(), !left.empty());
        EXPECT_EQ(profiles_needing_fix(paths), left);

        // The next fix saves what is left, keeping the modes, and leaves no working file.
        SettingsFixRun next = run_game_settings_fix(paths);
        EXPECT_FALSE(next.failure) << next.failure->message;
        std::vector<std::string> next_said;
        for (std::size_t i = 0; i < std::size(profiles); ++i) {
            const Profile& p = profiles[i];
            if (std::find(left.begin(), left.end(), p.label) != left.end())
                next_said.push_back(p.sentence);
            EXPECT_EQ(read_file(p.path), p.after);
            EXPECT_EQ(mode_of(p.path), modes[i]) << p.path;
            EXPECT_FALSE(fs::exists(p.path.string() + ".kirv-tmp")) << p.path;
        }
        EXPECT_EQ(next.changed, next_said);
        EXPECT_TRUE(profiles_needing_fix(paths).empty());
        if (testing::failures_so_far() == failures_before) ++held;
    }
    ::umask(mask);
    // A failed mode change is among the points tried, and its profile said so.
    EXPECT_GT(modes_lost, 0);
    RecordProperty("change_points", count);
    RecordProperty("cases_tried", static_cast<int>(testing::every_change(count).size()));
    RecordProperty("cases_held", held);
}

// A file where a folder of the settings' way should be (players, players\mods, the mod's
// profile folder) is named with its path and what to do about it, before anything is written:
// the check finds it as the fix does, and the normal profile isn't written either.
TEST_F(SettingsFix, TheSettingsFolderCantBeMade) {
    const fs::path players = players_folder(paths);
    for (const fs::path& place : {players, players / "mods", mod.parent_path()}) {
        SCOPED_TRACE(place.string());
        fs::remove_all(players);
        write_file(place, "a file where the folder goes");
        if (place != players) write_file(normal, "seta sensitivity 2\n");
        const auto before = entries_below(tmp.path());
        const std::vector<std::string> needing =
            place == players ? std::vector<std::string>{"Grelmoor"}
                             : std::vector<std::string>{"Grelmoor", "normal"};
        EXPECT_EQ(profiles_needing_fix(paths), needing);
        const std::string message = "Couldn't make the settings folder (" + place.string() +
                                    " is a file where the game keeps a folder of settings).";
        const std::string fix = "Move or rename that file, then try again.";
        Status can = check_game_settings_fix(paths);
        ASSERT_FALSE(can);
        EXPECT_EQ(can.error().message, message);
        EXPECT_EQ(can.error().fix, fix);
        auto fixed = fix_game_settings(paths);
        ASSERT_FALSE(fixed);
        EXPECT_EQ(fixed.error().code, "profile");
        EXPECT_EQ(fixed.error().message, message);
        EXPECT_EQ(fixed.error().fix, fix);
        EXPECT_EQ(entries_below(tmp.path()), before);
    }
}

// A profile marked so that nobody may replace it (immutable, or append-only) is named by its
// mark with the fix that takes it off, never blamed on its folder, which this user may write in:
// found by the check and by the fix before anything is written. Marked after the fix's checks, as
// it saves (the mod's profile first, then the normal one), the failed rename names the mark too,
// together with what was saved before it.
TEST_F(SettingsFix, AMarkedProfileIsNamedByItsMark) {
    const std::string lacking = "seta sensitivity 2\n";
    struct Mark {
        testing::FileMark mark;
        std::string clause;
        std::string fix;
    };
    const Mark marks[] = {
        {testing::FileMark::immutable, " is marked so that it can't be changed or deleted",
         "Take that mark off it (chattr -i, run as root), then try again."},
        {testing::FileMark::append_only,
         " is marked so that it can only be added to, never deleted",
         "Take that mark off it (chattr -a, run as root), then try again."},
    };
    struct Profile {
        fs::path path;
        std::vector<std::string> changed;  // what was saved when it is marked meanwhile
    };
    const Profile profiles[] = {
        {mod, {}},
        {normal, {kSetMod}},
    };
    for (const Profile& p : profiles) {
        for (const Mark& m : marks) {
            SCOPED_TRACE(p.path.string() + m.clause);
            const std::string message =
                "Couldn't save the game's settings (" + p.path.string() + m.clause + ").";
            fs::remove_all(players_folder(paths));
            write_file(mod, lacking);
            write_file(normal, lacking);
            {
                testing::ImmutableFile on(p.path, m.mark);
                if (!on.held()) GTEST_SKIP() << "can't mark a file here";
                const auto before = entries_below(tmp.path());
                Status can = check_game_settings_fix(paths);
                ASSERT_FALSE(can);
                EXPECT_EQ(can.error().message, message);
                EXPECT_EQ(can.error().fix, m.fix);
                SettingsFixRun run = run_game_settings_fix(paths);
                EXPECT_EQ(run.changed, std::vector<std::string>{});
                ASSERT_TRUE(run.failure);
                EXPECT_EQ(run.failure->message, message);
                EXPECT_EQ(run.failure->fix, m.fix);
                EXPECT_EQ(entries_below(tmp.path()), before);
            }

            std::optional<testing::ImmutableFile> meanwhile;
            SettingsFixRun run;
            {
                // Its save begins with its working file, after every check.
                testing::FirstChangeIn marking(p.path.string() + ".kirv-tmp",
                                               [&] { meanwhile.emplace(p.path, m.mark); });
                run = run_game_settings_fix(paths);
                ASSERT_TRUE(marking.ran());
            }
            ASSERT_TRUE(meanwhile->held());
            EXPECT_EQ(read_file(p.path), lacking);
            EXPECT_EQ(run.changed, p.changed);
            ASSERT_TRUE(run.failure);
            EXPECT_EQ(run.failure->message, message);
            EXPECT_EQ(run.failure->fix, m.fix);
            meanwhile.reset();
            EXPECT_FALSE(fs::exists(p.path.string() + ".kirv-tmp"));
        }
    }
}

// On a full drive the fix is refused before its first change, the room it needs named: the new
// texts in whole blocks and the folders it makes. With room to spare it acts; a drive that fills
// after its checks is named by the save that failed.
TEST_F(SettingsFix, AFullDriveIsFoundBeforeAnyChange) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    testing::SmallDrive drive(paths.plutonium_root, 4 * 1024 * 1024);
    if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
    testing::make_plutonium(paths.plutonium_root);
    write_file(normal, "seta sensitivity 2\n");
    ASSERT_TRUE(drive.fill());
    const auto before = entries_below(tmp.path());
    // The mod's profile and its two folders, and the normal profile: four blocks of 4096 bytes.
    const std::string message = "Couldn't save the game's settings (the drive that holds " +
                                mod.parent_path().string() +
                                " is full: this needs about 16 KB free there and it has 0 "
                                "bytes).";
    const std::string fix = "Free some space on that drive, then try again.";
    Status can = check_game_settings_fix(paths);
    ASSERT_FALSE(can);
    EXPECT_EQ(can.error().message, message);
    EXPECT_EQ(can.error().fix, fix);
    SettingsFixRun run = run_game_settings_fix(paths);
    EXPECT_EQ(run.changed, std::vector<std::string>{});
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message, message);
    EXPECT_EQ(run.failure->fix, fix);
    EXPECT_EQ(entries_below(tmp.path()), before);

    ASSERT_TRUE(drive.resize(drive.used() + 1024 * 1024));
    ASSERT_TRUE(check_game_settings_fix(paths));
    run = run_game_settings_fix(paths);
    EXPECT_FALSE(run.failure) << run.failure->message;
    EXPECT_EQ(run.changed, (std::vector<std::string>{kGave, kSetNormal}));
    EXPECT_TRUE(profiles_needing_fix(paths).empty());

    // The drive fills after the checks, as the normal profile is saved: the failure names the
    // full drive with the room that save needed, after the mod's profile it had saved.
    write_file(mod, "seta sensitivity 2\n");
    write_file(normal, "seta sensitivity 2\n");
    {
        testing::FirstChangeIn filling(normal.string() + ".kirv-tmp",
                                       [&] { ASSERT_TRUE(drive.fill()); });
        run = run_game_settings_fix(paths);
        ASSERT_TRUE(filling.ran());
    }
    EXPECT_EQ(run.changed, std::vector<std::string>{kSetMod});
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message, "Couldn't save the game's settings (the drive that holds " +
                                        players_folder(paths).string() +
                                        " is full: this needs about 4 KB free there and it has 0 "
                                        "bytes).");
    EXPECT_EQ(run.failure->fix, fix);
    EXPECT_EQ(read_file(normal), "seta sensitivity 2\n");
    EXPECT_FALSE(fs::exists(normal.string() + ".kirv-tmp"));
}

// What a stopped fix left of its write probes in the settings' folders (players, players\mods,
// the mod's profile folder) goes with the next fix, also when no profile needs writing then; a
// probe that a job still holds stays.
TEST_F(SettingsFix, TheNextFixClearsTheProbesAStoppedOneLeft) {
    const std::string set = std::string(kOurs) + "\n";
    write_file(mod, set);
    write_file(normal, set);
    const fs::path players = players_folder(paths);
    for (const fs::path& folder : {players, players / "mods", mod.parent_path()})
        write_file(folder / ".vantrel-write-test-1", "");
    write_file(players / ".vantrel-write-test-2", "");
    auto held = open_regular_file(players / ".vantrel-write-test-2", O_RDONLY);
    ASSERT_TRUE(held);
    ASSERT_TRUE(hold_working_file(held->get()));

    SettingsFixRun run = run_game_settings_fix(paths);
    EXPECT_FALSE(run.failure);
    EXPECT_EQ(run.changed, std::vector<std::string>{});
    EXPECT_EQ(entries_below(players),
              (std::map<std::string, std::string>{
                  {".vantrel-write-test-2", "file:"},
                  {"mods", "folder"},
                  {"mods/qm_transit_vorvin", "folder"},
                  {"mods/qm_transit_vorvin/plutonium_zm.cfg", "file:" + set},
                  {"plutonium_zm.cfg", "file:" + set},
              }));
}

// A profile shared through a link (one file for several Wine prefixes) gets the fix where the
// link leads; the link stays, and no working file is left on either side.
TEST_F(SettingsFix, AProfileSharedThroughALinkIsChangedWhereItLeads) {
    const fs::path shared = tmp / "shared";
    struct Case {
        const char* name;
        fs::path profile;
        fs::path link;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"the normal profile", normal, shared / "plutonium_zm.cfg", {kGave, kSetNormal}},
        {"the mod's profile, by a relative link",
         mod,
         "../../../../../../shared/plutonium_zm.cfg",
         {kSetMod}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(players_folder(paths));
        fs::remove_all(shared);
        write_file(shared / "plutonium_zm.cfg", "seta sensitivity \"2.5\"\n");
        fs::create_directories(c.profile.parent_path());
        fs::create_symlink(c.link, c.profile);
        ASSERT_EQ(read_file(c.profile), "seta sensitivity \"2.5\"\n");

        auto fixed = fix_game_settings(paths);
        ASSERT_TRUE(fixed) << fixed.error().message;
        EXPECT_EQ(*fixed, c.said);
        const std::string expected = "seta sensitivity \"2.5\"\n" + std::string(kOurs) + "\n";
        EXPECT_EQ(entries_below(shared),
                  (std::map<std::string, std::string>{{"plutonium_zm.cfg", "file:" + expected}}));
        EXPECT_EQ(fs::read_symlink(c.profile), c.link);
        EXPECT_EQ(read_file(mod), expected);
        EXPECT_FALSE(fs::exists(fs::path(c.profile).replace_extension(".cfg.kirv-tmp")));
        EXPECT_TRUE(profiles_needing_fix(paths).empty());
    }
}

// A profile that is a link leading nowhere or to anything but a file ends the fix with an error
// that names the link; nothing is written where it leads, and the link stays. (The normal
// profile comes second: the mod's own fix before it stays, as with any failure there.)
TEST_F(SettingsFix, AProfileLinkThatCantBeFollowedToAFileIsNamed) {
    fs::create_directories(tmp / "folder");
    struct Profile {
        const char* name;
        fs::path path;
        std::vector<std::string> needing;
        std::vector<fs::path> written;
    };
    const Profile profiles[] = {
        {"the mod's profile", mod, {"Grelmoor"}, {}},
        {"the normal profile", normal, {"Grelmoor", "normal"}, {players_folder(paths) / "mods"}},
    };
    for (const Profile& profile : profiles) {
        const std::pair<fs::path, std::string> links[] = {
            {tmp / "gone.cfg", " is a link that leads nowhere"},
            {profile.path, " is a link that leads nowhere"},  // itself: a loop
            {tmp / "folder", " is a link to " + (tmp / "folder").string() + ", which isn't a file"},
            {"/dev/null", " is a link to /dev/null, which isn't a file"},
        };
        for (const auto& [target, why] : links) {
            SCOPED_TRACE(std::string(profile.name) + " to " + target.string());
            fs::remove_all(players_folder(paths));
            fs::create_directories(profile.path.parent_path());
            fs::create_symlink(target, profile.path);
            EXPECT_EQ(profiles_needing_fix(paths), profile.needing);
            const auto before = entries_below(tmp.path(), profile.written);
            auto fixed = fix_game_settings(paths);
            ASSERT_FALSE(fixed);
            EXPECT_EQ(fixed.error().code, "profile");
            EXPECT_EQ(fixed.error().message,
                      "Couldn't save the game's settings (" + profile.path.string() + why + ").");
            EXPECT_EQ(entries_below(tmp.path(), profile.written), before);
        }
    }
}

// The way from the Plutonium folder down to the profiles' folders: a link on it that leads out
// of the Plutonium folder (a players folder shared between prefixes) is passed; one that leads
// back into Plutonium's own places or nowhere ends the fix before anything is read or written,
// naming that link.
TEST_F(SettingsFix, ALinkOnTheWayToTheProfilesIsPassedOnlyOutOfThePlutoniumFolder) {
    const fs::path root = paths.plutonium_root;
    const fs::path players = players_folder(paths);
    write_file(root / "storage/t6/raw/maps/mp.gsc", "raw script");
    write_file(root / "storage/t6/scripts/zm/a.gsc", "a script");
    fs::create_directories(root / "games");
    const std::string real_root = fs::canonical(root).string();
    const std::string storage =
        "leads into a Plutonium folder's storage folder, where the game keeps its own folders";
    struct Case {
        const char* name;
        fs::path link;    // where the link stands
        fs::path target;  // what it says
        std::string message;
    };
    auto named = [](const std::string& name, const std::string& in, const fs::path& place,
                    const std::string& why) {
        return "The folder " + name + " in " + in + " is a link to " +
               fs::canonical(place).string() + ", which " + why +
               ", so the settings fix leaves it alone: nothing was changed. Delete that link (the "
               "folder it points to stays), then try again.";
    };
    const std::string t6 = "Plutonium's storage\\t6 folder";
    const Case cases[] = {
        {"players into raw", players, root / "storage/t6/raw",
         named("players", t6, root / "storage/t6/raw", storage)},
        {"players into scripts, relatively", players, "scripts",
         named("players", t6, root / "storage/t6/scripts", storage)},
        {"players into bin", players, root / "bin",
         named("players", t6, root / "bin",
               "leads into a Plutonium folder (" + real_root +
                   "), where Plutonium keeps its own programs and settings")},
        {"players to the Plutonium folder", players, root,
         named("players", t6, root,
               "is a Plutonium folder, where Plutonium keeps its own programs and settings")},
        {"the mod's profile folder into raw", players / "mods/qm_transit_vorvin",
         root / "storage/t6/raw",
         named("players\\mods\\qm_transit_vorvin", t6, root / "storage/t6/raw", storage)},
        {"t6 into games", root / "storage/t6", root / "games",
         named("t6", "Plutonium's storage folder", root / "games",
               "leads into a Plutonium folder (" + real_root +
                   "), where Plutonium keeps its own programs and settings")},
        {"players to nothing", players, tmp / "drive/players",
         players.string() + " is a link to " + (tmp / "drive/players").string() +
             ", which isn't there. Connect the drive or folder it leads to, or remove the link, "
             "then press again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.link == root / "storage/t6") {
            fs::rename(root / "storage/t6", root / "games/t6");
            fs::create_symlink(root / "games", c.link);
        } else {
            fs::create_directories(c.link.parent_path());
            fs::create_symlink(c.target, c.link);
        }
        const auto before = entries_below(tmp.path());
        EXPECT_EQ(profiles_needing_fix(paths), std::vector<std::string>{"Grelmoor"});
        auto fixed = fix_game_settings(paths);
        ASSERT_FALSE(fixed);
        EXPECT_EQ(fixed.error().code, "profile");
        EXPECT_EQ(fixed.error().message, c.message);
        EXPECT_EQ(entries_below(tmp.path()), before);
        fs::remove(c.link);
        if (c.link == root / "storage/t6") fs::rename(root / "games/t6", root / "storage/t6");
        fs::remove_all(players);
    }

    // A players folder shared through a link to a folder outside gets both profiles there.
    write_file(tmp / "shared/plutonium_zm.cfg", "seta sensitivity \"2\"\n");
    fs::create_symlink(tmp / "shared", players);
    auto fixed = fix_game_settings(paths);
    ASSERT_TRUE(fixed) << fixed.error().message;
    EXPECT_EQ(*fixed, (std::vector<std::string>{kGave, kSetNormal}));
    const std::string expected = "seta sensitivity \"2\"\n" + std::string(kOurs) + "\n";
    EXPECT_EQ(entries_below(tmp / "shared"),
              (std::map<std::string, std::string>{
                  {"mods", "folder"},
                  {"mods/qm_transit_vorvin", "folder"},
                  {"mods/qm_transit_vorvin/plutonium_zm.cfg", "file:" + expected},
                  {"plutonium_zm.cfg", "file:" + expected}}));
    EXPECT_TRUE(fs::is_symlink(players));
}

}  // namespace
}  // namespace vantrel
