/*
 * Tests the report layer that turns a diagnostic run into user-facing text. It covers the summary
 * sentence and problem count from summarize_findings, the rewrite of busy refusals, and the
 * ExactMap side channel that collects exact paths and console lines under a finding id. It also
 * covers the individual finding builders. Most tests are table-driven: each row feeds a builder
 * and compares the returned title, state, action or detail with a literal sentence, so these
 * strings pin the wording exactly. Checks that touch the disk write into a TempDir, and the
 * fastfile test also plants special files and requires an answer within time.
 */
#include "report/findings.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Fills only what the sentence builders read here; mod_info points at builtin_mod(), so the mod
// name and the Your files subfolder in the expected texts are the builtin mod's.
AppPaths paths_at(const fs::path& app_home) {
    AppPaths paths;
    paths.app_home = app_home;
    paths.plutonium_root = "/games/plutonium";
    paths.mod_info = &builtin_mod();
    return paths;
}

// Reorders make_finding, which takes detail before action, and fixes the title, so summary rows
// differ only in id, state, action and detail.
Finding finding(std::string id, std::string state, std::string action, std::string detail = "") {
    return make_finding(std::move(id), std::move(state), "title", std::move(detail),
                        std::move(action));
}

// Each row gives the findings, how many fixes already ran, the expected sentence and the problem
// count. Only state "problem" is counted: in the {ok, offline} row both are non-problems, so the
// count is 0. Worked example: {fixable, other} with 1 fix gives the prefix "Fixed 1 thing.", 2
// problems, 1 with action "fix", and "the other one" for the rest.
TEST(Summary, TheSixRules) {
    struct Case {
        std::vector<Finding> findings;
        std::size_t fixed;
        std::string summary;
        std::uint64_t problems;
    };
    // Actions "fix" and "repair" count as Fix's to take care of in the expected sentences, while
    // "get_plutonium" is a problem that says what to do.
    const Finding fixable = finding("skinned_cache", "problem", "fix");
    const Finding repair = finding("files", "problem", "repair");
    const Finding other = finding("plutonium", "problem", "get_plutonium");
    // Fix moves offline-only files out too, except beside a developer copy.
    const Finding offline_only = finding("deep_in_online", "problem", "deep_out");
    // The "developer_copy" note is not a problem itself, yet in its row the "deep_out" problem is
    // no longer counted as Fix's: the sentence becomes "each says what to do".
    const Finding developer = finding("developer_copy", "note", "none");
    const Finding ok = finding("plutonium", "ok", "none");
    const Finding offline = finding("online", "note", "none");
    // A "files" note whose detail says the files couldn't be checked switches the all-clear
    // wording to "Nothing wrong was found, but…", as the "online" note does.
    const Finding not_compared =
        finding("files", "note", "none", "Its files couldn't be checked against the release.");
    // What Fix tried and failed to do is never counted as Fix's to take care of.
    ExactMap exact;
    // launch_line_not_put_back takes the ExactMap like other builders; what it stores is not
    // checked here.
    const std::vector<Finding> fix_failed = {
        repair_failed("mod.ff is missing.", "It broke."), flicker_fix_failed("It broke."),
        launch_line_not_put_back(exact, "It broke."), files_check_failed("It broke.", false)};
    // With one fixable finding added, the sentence says Fix takes care of exactly 1 of 5. The
    // failed ones are left out of Fix's count, but they don't turn off the Fix wording.
    std::vector<Finding> fix_failed_and_one_left = fix_failed;
    fix_failed_and_one_left.push_back(fixable);
    // Rows cover "it" against "them", "the other one" against "the others", the "Fixed N
    // thing(s)." prefix, and the endings "right now" after fixes against plain "right". An empty
    // list reads like {ok}.
    const Case cases[] = {
        {fix_failed, 1, "Fixed 1 thing. Found 4 problems: each says what to do.", 4},
        {fix_failed_and_one_left, 0,
         "Found 5 problems: Fix takes care of 1, and the others say what to do.", 5},
        {{other}, 0, "Found 1 problem: each says what to do.", 1},
        {{fixable}, 0, "Found 1 problem; Fix takes care of it.", 1},
        {{fixable, repair}, 1, "Fixed 1 thing. Found 2 problems; Fix takes care of them.", 2},
        {{fixable, other, repair},
         0,
         "Found 3 problems: Fix takes care of 2, and the other one says what to do.",
         3},
        {{fixable, other},
         1,
         "Fixed 1 thing. Found 2 problems: Fix takes care of 1, and the other one says what to "
         "do.",
         2},
        {{fixable, offline_only}, 0, "Found 2 problems; Fix takes care of them.", 2},
        {{developer, offline_only, other}, 0, "Found 2 problems: each says what to do.", 2},
        {{ok, offline},
         0,
         "Nothing wrong was found, but the mod's files couldn't be checked against the release.",
         0},
        {{not_compared},
         2,
         "Fixed 2 things. Nothing wrong was found, but the mod's files couldn't be checked "
         "against the release.",
         0},
        {{ok}, 2, "Fixed 2 things. Everything looks right now.", 0},
        {{ok}, 1, "Fixed 1 thing. Everything looks right now.", 0},
        {{ok}, 0, "Everything looks right.", 0},
        {{}, 0, "Everything looks right.", 0},
    };
    // The fixed count becomes that many placeholder strings, so only the number of fixes reaches
    // the summary. With no latest version given, every row must come back checked, with no fix
    // confirmation and no busy note.
    for (const Case& c : cases) {
        DoctorReport report = summarize_findings(
            c.findings, {}, std::vector<std::string>(c.fixed, "x"), "0.1.4", std::nullopt);
        EXPECT_EQ(report.summary, c.summary);
        // Tagging a count mismatch with its sentence shows which row failed.
        EXPECT_EQ(report.problems, c.problems) << c.summary;
        EXPECT_TRUE(report.checked);
        EXPECT_EQ(report.installed, "0.1.4");
        EXPECT_FALSE(report.latest.has_value());
        EXPECT_FALSE(report.fix_confirm.has_value());
        EXPECT_FALSE(report.busy.has_value());
    }
}

// busy_summary prefixes "Couldn't check right now: ", lowers the first letter, strips the ", so it
// can't start this now." ending, and ends with a single period. Worked example: the row with the
// ending twice loses both copies, leaving "x.". "busy.lock..." collapses to one period. The empty
// message still gets the prefix and ".". The escaped-byte rows pin the exact bytes expected when
// the first letter isn't ASCII.
TEST(Summary, BusyLineLosesTheRefusalsEnding) {
    const std::pair<std::string, std::string> cases[] = {
        {"The app is busy putting Grelmoor's files in place, so it can't start this now.",
         "Couldn't check right now: the app is busy putting Grelmoor's files in place."},
        {"Another copy of the app is working on your mods, so this one can't start this now.",
         "Couldn't check right now: another copy of the app is working on your mods."},
        {"X, so it can't start this now., so it can't start this now.",
         "Couldn't check right now: x."},
        {"Couldn't open busy.lock...", "Couldn't check right now: couldn't open busy.lock."},
        {"\xC3\x89tat inconnu.", "Couldn't check right now: \xC3\xA9tat inconnu."},
        {"\xC4\xB0stanbul", "Couldn't check right now: i\xCC\x87stanbul."},
        {"", "Couldn't check right now: ."},
    };
    for (const auto& [message, summary] : cases) EXPECT_EQ(busy_summary(message), summary);
}

// Texts stored twice under one id are joined with a newline in call order. Iterating the map
// yields keys sorted, whatever order they were added in. Paths are shown with backslashes under
// storage\t6\mods.
TEST(Exact, TextsOfOneIdGoOnLinesOfTheirOwnAndKeysStaySorted) {
    ExactMap exact;
    Finding first = renamed_copy(exact, "Grelmoor", "kirv_copy", "qm_transit_vorvin");
    renamed_copy(exact, "Grelmoor", "old", "qm_transit_vorvin");
    site_unreachable(exact, "Couldn't reach Vantrel.");
    developer_copy_note(exact, "Grelmoor", "qm_transit_vorvin");
    // The title names the mod given as the second argument, not the copy's folder.
    EXPECT_EQ(first.title, "Another copy of Grelmoor is in your mods folder");
    EXPECT_EQ(exact.at("renamed_copy"),
              "that copy: storage\\t6\\mods\\kirv_copy (the mod's own: "
              "storage\\t6\\mods\\qm_transit_vorvin)\n"
              "that copy: storage\\t6\\mods\\old (the mod's own: "
              "storage\\t6\\mods\\qm_transit_vorvin)");
    std::vector<std::string> keys;
    for (const auto& [key, text] : exact) keys.push_back(key);
    // site_unreachable files its text under "online" and developer_copy_note under
    // "developer_copy"; the return values are not needed for this check.
    EXPECT_EQ(keys, (std::vector<std::string>{"developer_copy", "online", "renamed_copy"}));
}

// other_scripts shows each path relative to the t6 root with forward slashes, joined by ", ". It
// lists at most six names and sums up the rest as " and N more". Even six foreign scripts are a
// note with action "scripts_aside", not a problem.
TEST(Scripts, SixNamesThenTheNumberOfTheRest) {
    const fs::path t6 = "/games/plutonium/storage/t6";
    std::vector<fs::path> scripts;
    for (const char* name : {"a.gsc", "b.gsc", "c.gsc", "d.gsc", "e.gsc", "f.gsc"})
        scripts.push_back(t6 / "scripts/zm" / name);
    ExactMap exact;
    Finding six = other_scripts(exact, t6, scripts);
    EXPECT_EQ(six.title, "6 file(s) from other mods load into every game");
    EXPECT_EQ(six.state, "note");
    EXPECT_EQ(six.action, "scripts_aside");
    EXPECT_EQ(exact.at("global_scripts"),
              "scripts/zm/a.gsc, scripts/zm/b.gsc, scripts/zm/c.gsc, scripts/zm/d.gsc, "
              "scripts/zm/e.gsc, scripts/zm/f.gsc");
    // A seventh script, in a different subfolder, turns the tail into "and 1 more". The map is
    // cleared first because a second text under "global_scripts" would be joined onto the old one,
    // as the renamed copies were.
    scripts.push_back(t6 / "raw/scripts/g.gsc");
    exact.clear();
    other_scripts(exact, t6, scripts);
    EXPECT_EQ(exact.at("global_scripts"),
              "scripts/zm/a.gsc, scripts/zm/b.gsc, scripts/zm/c.gsc, scripts/zm/d.gsc, "
              "scripts/zm/e.gsc, scripts/zm/f.gsc and 1 more");
}

// relative_display_path returns the part below base, or the whole path when it isn't inside. A
// trailing slash on base, doubled slashes and "." segments are normalised away. "t6x" is not
// inside "t6" despite the shared prefix. A byte that isn't valid UTF-8 is replaced in the output
// rather than copied.
TEST(RelativeDisplayPath, BelowTheBaseOrWhole) {
    struct Case {
        const char* path;
        const char* base;
        std::string shown;
    };
    const Case cases[] = {
        {"/p/storage/t6/mods/copy", "/p/storage/t6", "mods/copy"},
        {"/p/storage/t6/dl", "/p/storage/t6/", "dl"},
        {"/p/storage//t6/./dl", "/p/storage/t6", "dl"},
        {"/p/storage/t6x/dl", "/p/storage/t6", "/p/storage/t6x/dl"},
        {"/elsewhere/dl", "/p/storage/t6", "/elsewhere/dl"},
        {"/p/storage/t6/bad\xFFname", "/p/storage/t6", "bad\xEF\xBF\xBDname"},
    };
    // Streaming the path names the failing row.
    for (const Case& c : cases) EXPECT_EQ(relative_display_path(c.path, c.base), c.shown) << c.path;
}

// yours_sentence returns "" for no files. Otherwise it starts with a space, so it can be appended
// to another detail, as in the update test below. It names files by their last component only
// (notes/readme.txt becomes readme.txt), switches between is/it and are/them, and points at
// app_home/Your files/<mod>.
TEST(YourFiles, OneFileOrSeveral) {
    const AppPaths paths = paths_at("/home/me/.local/share/ai.vantrel.app");
    EXPECT_EQ(yours_sentence(paths, {}), "");
    EXPECT_EQ(yours_sentence(paths, {"notes/readme.txt"}),
              " readme.txt is yours, not the mod's own: Fix moves it into Your files "
              "(/home/me/.local/share/ai.vantrel.app/Your files/Grelmoor), never deleting it.");
    EXPECT_EQ(yours_sentence(paths, {"a.txt", "maps/b.txt"}),
              " a.txt and b.txt are yours, not the mod's own: Fix moves them into Your files "
              "(/home/me/.local/share/ai.vantrel.app/Your files/Grelmoor), never deleting them.");

    // fix_confirmation words the same move as a dialog with a "Fix" button, and keeps the
    // singular/plural switch.
    Confirm one = fix_confirmation(paths, {"a.txt"});
    EXPECT_EQ(one.title, "Your files in Grelmoor's folder");
    EXPECT_EQ(one.text,
              "a.txt in Grelmoor's folder is yours, not the mod's own. Fix moves it into Your "
              "files (/home/me/.local/share/ai.vantrel.app/Your files/Grelmoor), where it stays: "
              "nothing of yours is deleted.");
    EXPECT_EQ(one.yes, "Fix");
    Confirm two = fix_confirmation(paths, {"a.txt", "b.txt"});
    EXPECT_EQ(two.text,
              "a.txt and b.txt in Grelmoor's folder are yours, not the mod's own. Fix moves them "
              "into Your files (/home/me/.local/share/ai.vantrel.app/Your files/Grelmoor), where "
              "they stay: nothing of yours is deleted.");
}

// The first PlutoniumHelp field is whether the app can open the launcher for the user; the second
// is an optional game folder to quote. Both the action and the detail follow these two fields.
TEST(Plutonium, WordsFollowWhatTheAppCanDo) {
    const PlutoniumHelp starts{true, "Z:\\games\\bo2"};
    const PlutoniumHelp yourself{false, std::nullopt};
    Finding s2 = sign_in_finding(false, starts);
    EXPECT_EQ(s2.detail,
              "Open Plutonium and sign in with your Plutonium account. You need it to play, "
              "online or on a server.");
    EXPECT_EQ(s2.action, "open_plutonium");
    // When the app can't open the launcher, the sign-in finding offers no button.
    EXPECT_EQ(sign_in_finding(false, yourself).action, "none");

    // A default setup, with no folder set, gets the "doesn't know where" title. Since the app can
    // open the launcher, the detail quotes the folder and says the app copies it.
    PlutoniumSetup unset;
    Finding b2 = game_folder_finding(unset, starts);
    EXPECT_EQ(b2.title, "Plutonium doesn't know where Black Ops II is");
    EXPECT_EQ(b2.detail,
              "Open Plutonium, click Black Ops II Zombies, and paste your game folder: "
              "Z:\\games\\bo2 (Open Plutonium copies it for you).");
    // With a folder set but lacking the game's TranZit file, and nothing the app can do, the
    // detail falls back to general instructions and the action is "none".
    PlutoniumSetup wrong;
    wrong.bo2_folder_set = true;
    Finding b3 = game_folder_finding(wrong, yourself);
    EXPECT_EQ(b3.detail,
              "The folder Plutonium has for Black Ops II doesn't have the game's TranZit files "
              "(zone\\all\\zm_transit.ff). Open Plutonium the way you usually do (Steam, Lutris or "
              "Bottles), click Black Ops II Zombies, and choose the folder Black Ops II is "
              "installed in (on Steam: steamapps\\common\\Call of Duty Black Ops II).");
    EXPECT_EQ(b3.action, "none");
    // A known folder, even when the app can't open the launcher, replaces the general "choose the
    // folder" hint with the exact folder to give.
    EXPECT_EQ(game_folder_finding(wrong, PlutoniumHelp{false, "Z:\\g"}).detail,
              "The folder Plutonium has for Black Ops II doesn't have the game's TranZit files "
              "(zone\\all\\zm_transit.ff). Open Plutonium the way you usually do (Steam, Lutris or "
              "Bottles), click Black Ops II Zombies, and give it your game folder: Z:\\g.");
}

// files_all_right adds the "newest version" detail only when its last argument is true.
// extra_files_text puts any earlier text first, joined by a space, and switches is/are.
TEST(Files, DetailsOfTheFilesFindings) {
    EXPECT_EQ(files_all_right("Grelmoor", "0.1.4", 12, false).detail, "");
    Finding newest = files_all_right("Grelmoor", "0.1.4", 12, true);
    EXPECT_EQ(newest.title, "Grelmoor 0.1.4 is installed and all 12 files are right");
    EXPECT_EQ(newest.detail, "That's the newest version.");
    EXPECT_EQ(extra_files_text("", {"a.txt"}, "Grelmoor", "0.1.4"),
              "a.txt is in its folder but not part of Grelmoor 0.1.4.");
    EXPECT_EQ(extra_files_text("mod.ff is missing from Grelmoor's folder.", {"a.txt", "b/c.txt"},
                               "Grelmoor", "0.1.4"),
              "mod.ff is missing from Grelmoor's folder. a.txt and b/c.txt are in its folder but "
              "not part of Grelmoor 0.1.4.");
    // The file count chooses "file" or "files": 1 gives "1 file", 3 gives "3 files".
    EXPECT_EQ(dev_differs_text("0.2.0", 1), "It differs from the public 0.2.0 in 1 file.");
    EXPECT_EQ(dev_differs_text("0.2.0", 3), "It differs from the public 0.2.0 in 3 files.");
    // The reason decides the wording. "offline" with no known release waits for the site,
    // "offline" with a release matching the label says the list didn't download, and
    // "no_such_version" ignores the second argument.
    EXPECT_EQ(dev_not_compared_text("0.2.0", std::nullopt, "offline"),
              "It is labelled 0.2.0; its files can't be compared with the release until Vantrel "
              "can be reached.");
    EXPECT_EQ(dev_not_compared_text("0.2.0", "0.2.0", "offline"),
              "It is labelled 0.2.0, the public release, but the release's file list didn't "
              "download this time, so its files weren't compared.");
    EXPECT_EQ(dev_not_compared_text("0.2.0", std::nullopt, "no_such_version"),
              "It is labelled 0.2.0; the releases page doesn't list 0.2.0.");
    EXPECT_EQ(dev_not_compared_text("0.2.0", "0.1.9", "no_such_version"),
              "It is labelled 0.2.0; the releases page doesn't list 0.2.0.");
}

// developer_copy_finding inspects the folder's mod.ff. When it is absent, the finding is a problem
// and "files" holds the path built from the folder id, not the temporary path.
TEST(Files, DeveloperCopyFindingLooksAtTheMainFile) {
    TempDir dir;
    const fs::path mod = dir / "mod";
    ExactMap exact;
    Finding missing = developer_copy_finding(exact, mod, "qm_transit_vorvin", "Text.");
    EXPECT_EQ(missing.state, "problem");
    EXPECT_EQ(missing.title,
              "Your developer copy can't load: its main game file is missing or isn't one");
    EXPECT_EQ(exact.at("files"), "the file: storage\\t6\\mods\\qm_transit_vorvin\\mod.ff");

    // The explicit length of 12 keeps the embedded NUL bytes, which the plain C-string constructor
    // would stop at.
    write_file(mod / "mod.ff", std::string("TAff\0\0\0\x01rest", 12));
    exact.clear();
    // With a valid mark the copy is only a note, the given text gains a fixed sentence, and
    // nothing is written to the map.
    Finding built = developer_copy_finding(exact, mod, "qm_transit_vorvin", "Text.");
    EXPECT_EQ(built.state, "note");
    EXPECT_EQ(built.detail,
              "Text. A developer copy holds your own build, and the app leaves it alone.");
    EXPECT_TRUE(exact.empty());
}

// is_fastfile takes the folder and reads its mod.ff. True needs at least eight bytes starting with
// "TAff": seven bytes, a wrong mark and an empty file are all false. Each row overwrites the same
// file in one directory.
TEST(Files, FastfileNeedsEightBytesAndItsMark) {
    TempDir dir;
    struct Case {
        std::string content;
        bool fastfile;
    };
    const Case cases[] = {{"TAff1234", true}, {"TAff123", false}, {"TAfx1234", false}, {"", false}};
    for (const Case& c : cases) {
        write_file(dir / "mod.ff", c.content);
        EXPECT_EQ(is_fastfile(dir.path()), c.fastfile) << c.content;
    }
    // Each planted kind must end in time and yield false. answer starts true, so a call that never
    // returns an answer fails the second check.
    for (testing::Planted kind : testing::all_planted()) {
        TempDir planted;
        testing::plant(planted / "mod.ff", kind);
        bool answer = true;
        EXPECT_TRUE(testing::ends_in_time([&] { answer = is_fastfile(planted.path()); },
                                          {planted / "mod.ff"}))
            << testing::planted_name(kind);
        EXPECT_FALSE(answer) << testing::planted_name(kind);
    }
}

// weapons_finding takes the version and whether it is a developer copy. Below 0.1.4 it is a
// problem: an ordinary install gets action "update", a developer copy gets "none" and
// build-it-yourself wording.
TEST(Version, WeaponsAndTheUpdateTexts) {
    Finding w1 = weapons_finding("0.1.3", false);
    EXPECT_EQ(w1.detail,
              "On some PCs they were invisible (you saw the ammo but no gun). 0.1.4 fixed it; you "
              "have 0.1.3. Update to get the fix.");
    EXPECT_EQ(w1.action, "update");
    Finding w2 = weapons_finding("0.1.3-dev", true);
    EXPECT_EQ(w2.detail,
              "On some PCs they were invisible (you saw the ammo but no gun). 0.1.4 fixed it; this "
              "developer copy is labelled 0.1.3-dev. The app doesn't update a developer copy: "
              "build yours from 0.1.4 or newer to get the fix.");
    EXPECT_EQ(w2.action, "none");
    // A prerelease of 0.1.4 still sorts below 0.1.4, so it is a problem.
    Finding w3 = weapons_finding("0.1.4-rc.1", false);
    EXPECT_EQ(w3.state, "problem");
    Finding ok = weapons_finding("0.1.4", false);
    EXPECT_EQ(ok.state, "ok");
    EXPECT_EQ(ok.detail, "The Mire Rifle and KRS-7 fix is in 0.1.4 and newer; you have 0.1.4.");

    // The detail is built in steps. you_have_text gives the version sentence,
    // update_puts_right_text puts the missing-file text before it and "Updating puts every file
    // right." after it, and weapons_note appends the weapon sentence. update_by_fix_offered then
    // adds the Fix sentence and the yours sentence and sets action "fix".
    std::string detail = you_have_text("0.1.3", "0.2.0");
    detail = update_puts_right_text("mod.ff is missing from Grelmoor's folder.", detail);
    detail += weapons_note();
    Finding v4 = update_by_fix_offered("Grelmoor", "0.1.3", detail, "0.2.0", " a.txt is yours.");
    EXPECT_EQ(v4.title, "Grelmoor 0.1.3 is out of date");
    EXPECT_EQ(v4.detail,
              "mod.ff is missing from Grelmoor's folder. You have 0.1.3; 0.2.0 is out. Everyone "
              "playing together needs the same version. Updating puts every file right. The "
              "update also fixes the Mire Rifle and the KRS-7 not showing in your hands. Fix "
              "updates it to 0.2.0. a.txt is yours.");
    EXPECT_EQ(v4.action, "fix");
}

// flicker_by_hand names only the profiles given, the mod's own and "normal" Zombies, each with its
// own phrase, and joins two with "and". The console line stored under "skinned_cache" is the same
// for every row.
TEST(Flicker, WhereAndWhenByTheProfilesThatLackTheLine) {
    struct Case {
        std::vector<std::string> profiles;
        std::string detail;
    };
    const Case cases[] = {
        {{"Grelmoor", "normal"},
         "With your Grelmoor and your normal Zombies settings as they are, other players and "
         "zombies can blink out in a big horde. The app doesn't change a developer copy, settings "
         "included. To set it yourself, type one line in the game's console, once with Grelmoor "
         "loaded and once in normal Zombies (the line is below)."},
        {{"Grelmoor"},
         "With your Grelmoor settings as they are, other players and zombies can blink out in a "
         "big horde. The app doesn't change a developer copy, settings included. To set it "
         "yourself, type one line in the game's console, once with Grelmoor loaded (the line is "
         "below)."},
        {{"normal"},
         "With your normal Zombies settings as they are, other players and zombies can blink out "
         "in a big horde. The app doesn't change a developer copy, settings included. To set it "
         "yourself, type one line in the game's console, once in normal Zombies (the line is "
         "below)."},
    };
    for (const Case& c : cases) {
        ExactMap exact;
        Finding k4 = flicker_by_hand(exact, c.profiles);
        EXPECT_EQ(k4.detail, c.detail);
        EXPECT_EQ(exact.at("skinned_cache"), "seta r_skinnedCacheScale 10");
    }
    // flicker_fixed joins the sentences it is given with single spaces.
    EXPECT_EQ(flicker_fixed({"One.", "Two."}).detail, "One. Two.");
}

// unzipped_text turns the forward-slash relative folder into a backslash path under storage\t6 and
// names app_home/Your files/Unzipped downloads.
TEST(Unzipped, TheTextsUseOneSeparatorAndNameWhereTheFolderWent) {
    const std::string text = unzipped_text("mods/kirv-0.1.4", "/home/me/app");
    EXPECT_EQ(text,
              "A whole unzipped download sits in storage\\t6\\mods\\kirv-0.1.4. The game can't use "
              "it there, and it takes space. Fix moves it into Your files (/home/me/app/Your "
              "files/Unzipped downloads), never deletes it.");
    // unzipped_moved uses the text unchanged as its detail.
    EXPECT_EQ(unzipped_moved(text).detail, text);
    // The destination is shown exactly as passed, and the real install is named as mods\<id>.
    EXPECT_EQ(unzipped_moved_fixed("mods/kirv-0.1.4",
                                   "/home/me/app/Your files/Unzipped downloads/2026/kirv-0.1.4",
                                   "qm_transit_vorvin"),
              "Moved the unzipped download in storage\\t6\\mods\\kirv-0.1.4 into Your files "
              "(/home/me/app/Your files/Unzipped downloads/2026/kirv-0.1.4); the real install is "
              "in mods\\qm_transit_vorvin.");
    // With a developer copy present, the found text gains a sentence telling the user to delete
    // the folder themselves.
    EXPECT_EQ(unzipped_found(text, true).detail,
              text +
                  " The app changes nothing while a developer copy is installed, so delete that "
                  "folder yourself.");
}

}  // namespace
}  // namespace vantrel
