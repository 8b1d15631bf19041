// The mod card from hand-made status records: each case asserts the whole ordered list of
// actions as the page receives it, the state line and the note.
#include "report/card.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result_json.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

// The site host comes from config, so every note built from it follows whatever host that config
// names.
const std::string kSite = config::plutonium_site_host;
// This must match your_files_folder set in current_copy, because every Your files sentence in the
// expectations quotes this path.
constexpr const char* kFolder = "/home/p/.local/share/ai.vantrel.app/Your files/Grelmoor";
// play() uses this text when the app starts Plutonium itself, and kReadyStarts when the player
// does.
constexpr const char* kPlayStarts = "Opens Plutonium's launcher, which starts Grelmoor online.";
constexpr const char* kReadyStarts =
    "Sets Grelmoor to load in Plutonium, online; then you start Plutonium yourself (Steam, "
    "Lutris or Bottles) within 10 minutes and choose Black Ops II Zombies.";
// remove_act appends its extra sentence straight after this text, so each extra passed in starts
// with a space.
constexpr const char* kRemoveText =
    "This takes the mod out of your Plutonium mods folder. Your other mods and your normal Black "
    "Ops II stay as they are. You can install it again any time.";
// The reason Check every file, Update and Remove are blocked while the game runs; kRunning is the
// reason on Play itself.
constexpr const char* kCloseFirst = "Close Black Ops II first.";
constexpr const char* kRunning = "Black Ops II is already running.";
// The reason on a developer copy's Update and Remove, which stay listed but off.
constexpr const char* kDevWhy = "This is your developer copy, so the app leaves it alone.";
// The reason on Install when install_waits_for_plutonium is false and Plutonium is missing.
constexpr const char* kNowhere =
    "Plutonium isn't in the folder this app was told to use, so there's nothing to install into "
    "yet.";

// A player who is signed in, whose Plutonium knows the game folder, with 1.2.0 installed and
// current, its files right, and nothing of theirs in the mod's folder.
ModStatus current_copy() {
    // Every setup flag is true. Cases clear signed_in or bo2_folder_ok one at a time, or replace
    // the whole setup with PlutoniumSetup{} for a PC without Plutonium.
    ModStatus s;
    s.plutonium = PlutoniumSetup{true, true, true, true, true, true};
    s.installed = "1.2.0";
    s.latest = "1.2.0";
    // 12'000'000 bytes appears in the notes and in the download's delete text as 12 MB.
    s.latest_size = 12'000'000;
    s.mod_folder = "/p/storage/t6/mods/qm_transit_vorvin";
    s.mod_id = "kirv";
    s.mod_name = "Grelmoor";
    s.os = "linux";
    s.app_starts_plutonium = true;
    FilesCheck check;
    check.version = "1.2.0";
    check.total = 3;
    check.by = "seen";
    s.files_check = check;
    // With this true, Install stays possible and primary on a PC without Plutonium. The case named
    // from outside clears it, and then Install is blocked with kNowhere.
    s.install_waits_for_plutonium = true;
    // Empty lists marked whole mean nothing of the player's and a full record, so no action gets a
    // confirm dialog; clearing your_files_whole alone adds one to Check every file.
    s.your_files = std::vector<std::string>{};
    s.your_files_whole = true;
    s.your_files_remove = std::vector<std::string>{};
    s.your_files_remove_whole = true;
    s.your_files_folder = kFolder;
    return s;
}

// Nothing of the mod on this PC.
ModStatus nothing_installed(ModStatus s) {
    // Keeps Plutonium, the release and the flags, and drops only what marks a copy on this PC. It
    // takes and returns a copy, so a case writes s = nothing_installed(s).
    s.installed.reset();
    s.files_check.reset();
    s.your_files.reset();
    s.your_files_remove.reset();
    return s;
}

// ---- The expected actions, as the page receives them ----

Json act(const std::string& id, const std::string& label, std::optional<std::string> why = {},
         bool primary = false) {
    // can is true exactly when no reason is given, and why is written only when one is. For
    // example, act("check", "Check every file", kCloseFirst) gives can false, why "Close Black Ops
    // II first." and primary false.
    Json a = Json::object();
    a["id"] = id;
    a["label"] = label;
    a["can"] = !why.has_value();
    if (why) a["why"] = *why;
    a["primary"] = primary;
    return a;
}
// A primary action with no reason. A primary action that is blocked is built with act(id, label,
// why, true) instead, as the running-game cases do.
Json main_act(const std::string& id, const std::string& label) {
    return act(id, label, std::nullopt, true);
}
// Adds the dialog shown before the action runs: its title, its body, and the label of its yes
// button.
Json confirm(Json a, const std::string& title, const std::string& text, const std::string& yes) {
    a["confirm"] = Json{{"title", title}, {"text", text}, {"yes", yes}};
    return a;
}
// The starts line and the doing text both follow app_starts, so cases where the player starts
// Plutonium pass false to get the ready text and Waiting for Plutonium.
Json play(Json a, bool app_starts = true) {
    a["starts"] = app_starts ? kPlayStarts : kReadyStarts;
    a["doing"] = app_starts ? "Starting Plutonium" : "Waiting for Plutonium";
    a["stoppable"] = true;
    return a;
}
// In the cases without Plutonium, Install carries this whether or not it can run.
Json getting_ready(Json a) {
    a["doing"] = "Getting it ready";
    a["stoppable"] = true;
    return a;
}
// A reason blocks Remove. more is the added sentence about the player's files, the game's logs, or
// moving everything into Your files instead of deleting.
Json remove_act(std::optional<std::string> why = {}, const std::string& more = "") {
    return confirm(act("remove", "Remove", std::move(why)), "Remove Grelmoor?",
                   std::string(kRemoveText) + more, "Yes, remove");
}
Json open_folder() {
    return act("open_folder", "Open its folder");
}

// change edits current_copy into the case. actions, state_line and note are then compared whole,
// with actions in their exact order.
struct CardCase {
    const char* name;
    std::function<void(ModStatus&)> change;
    std::vector<Json> actions;
    std::string state_line;
    std::string note;
};

// Each case starts from a fresh current_copy, so no change leaks into the next case.
void expect_card(const CardCase& c) {
    ModStatus s = current_copy();
    c.change(s);
    const Card card = build_card(s);
    auto written = list_to_json(card.actions, mod_action_to_json);
    // An ASSERT here returns from expect_card only, so the loop in the calling test goes on to the
    // next case.
    ASSERT_TRUE(written) << c.name;
    Json want = Json::array();
    for (const Json& a : c.actions) want.push_back(a);
    // Comparing the indented dumps prints both lists whole on failure, so any difference in order,
    // key or value shows up.
    EXPECT_EQ(written->dump(2), want.dump(2)) << c.name;
    EXPECT_EQ(card.state_line, c.state_line) << c.name;
    EXPECT_EQ(card.note, c.note) << c.name;
}

// Plutonium is missing here. Install can stay primary while the app waits for Plutonium, and Get
// Plutonium takes over when Install can't run or a copy is already present.
TEST(Card, WithoutPlutonium) {
    const std::string install_note =
        "Install downloads Grelmoor (12 MB) and opens " + kSite +
        ": set up Plutonium as its Linux guide says (Lutris, Steam or Bottles) and sign in; "
        "Grelmoor moves in by itself.";
    const CardCase cases[] = {
        {"found by the app, newest known",
         [](ModStatus& s) {
             s = nothing_installed(s);
             // An empty setup makes the card treat Plutonium as absent, while the release stays
             // known.
             s.plutonium = PlutoniumSetup{};
         },
         {getting_ready(main_act("install", "Install")), act("recheck", "Check again")},
         "Plutonium isn't on this PC yet.",
         install_note},
        {"named from outside",
         [](ModStatus& s) {
             s = nothing_installed(s);
             s.plutonium = PlutoniumSetup{};
             // Now Install is blocked with kNowhere and moves below Get Plutonium, which becomes
             // the primary action.
             s.install_waits_for_plutonium = false;
             // Without a size, the note says (the mod) where the other cases say (12 MB).
             s.latest_size.reset();
         },
         {getting_ready(act("install", "Install", kNowhere)),
          main_act("get_plutonium", "Get Plutonium"), act("recheck", "Check again")},
         "Plutonium isn't on this PC yet.",
         "Install downloads Grelmoor (the mod) and opens " + kSite +
             ": set up Plutonium as its Linux guide says (Lutris, Steam or Bottles) and sign in; "
             "Grelmoor moves in by itself."},
        {"offline, nothing to download from",
         [](ModStatus& s) {
             s = nothing_installed(s);
             s.plutonium = PlutoniumSetup{};
             s.latest.reset();
             // Install is blocked for the lost connection, yet the note is still install_note with
             // 12 MB, because latest_size is kept.
             s.offline = "Couldn't reach Vantrel.";
         },
         {getting_ready(act("install", "Install", "Vantrel couldn't be reached to download it.")),
          main_act("get_plutonium", "Get Plutonium"), act("recheck", "Check again")},
         "Plutonium isn't on this PC yet.",
         install_note},
        {"moved away, a version installed",
         [](ModStatus& s) {
             s.plutonium = PlutoniumSetup{};
             // The installed version stays, so Check every file and Remove follow the two ways
             // back to Plutonium, and the note quotes this old path.
             s.plutonium_was = "/home/p/Games/plutonium";
         },
         {main_act("get_plutonium", "Get Plutonium"),
          act("choose_plutonium_folder", "Choose its new folder"), act("check", "Check every file"),
          remove_act(), act("recheck", "Check again")},
         "Plutonium isn't where it was.",
         "It was in /home/p/Games/plutonium. If you moved it, choose its new folder on This app; "
         "if you removed it, get it again from " +
             kSite + "."},
        {"moved away, an old copy and an update out",
         [](ModStatus& s) {
             s = nothing_installed(s);
             s.plutonium = PlutoniumSetup{};
             s.plutonium_was = "/old";
             // An unknown copy with no files check gives Remove the sentence that everything in
             // the folder moves into Your files.
             s.unknown_copy = true;
             s.latest = "1.3.0";
         },
         {main_act("get_plutonium", "Get Plutonium"),
          act("choose_plutonium_folder", "Choose its new folder"),
          remove_act(std::nullopt,
                     " The app can't tell which files in its folder are the mod's right now (it "
                     "has no record of this folder and Vantrel couldn't be reached), so Remove "
                     "moves everything in it into Your files (" +
                         std::string(kFolder) + ") instead of deleting anything."),
          act("recheck", "Check again")},
         "Plutonium isn't where it was.",
         "It was in /old. If you moved it, choose its new folder on This app; if you removed it, "
         "get it again from " +
             kSite + "."},
        {"downloaded and waiting",
         [](ModStatus& s) {
             s = nothing_installed(s);
             s.plutonium = PlutoniumSetup{};
             // A finished download turns Remove into Delete the download, sized from latest_size.
             // The state line names the downloaded version before saying Plutonium is missing.
             s.downloaded = "1.2.0";
         },
         {main_act("get_plutonium", "Get Plutonium"), getting_ready(act("install", "Install")),
          confirm(act("remove", "Delete the download"), "Delete the download?",
                  "This deletes Grelmoor 1.2.0 (12 MB) from the app's own folder. Nothing in "
                  "Plutonium changes; Install downloads it again.",
                  "Yes, delete it"),
          act("recheck", "Check again")},
         "Grelmoor 1.2.0 is downloaded and checked. Plutonium isn't on this PC yet.",
         "Get Plutonium from " + kSite +
             " and sign in, then press Install: it goes into Plutonium in a few seconds."},
        {"a version installed with wrong files, the game not running",
         [](ModStatus& s) {
             s.plutonium = PlutoniumSetup{};
             // A missing file makes Repair primary too, so this list holds two primary actions:
             // Install first, then Repair.
             s.files_check->missing = {"mod.ff"};
         },
         {getting_ready(main_act("install", "Install")), main_act("check", "Repair"), remove_act(),
          act("recheck", "Check again")},
         "Plutonium isn't on this PC yet.",
         install_note},
    };
    for (const CardCase& c : cases) expect_card(c);
}

// Both sign-in and the game folder can block Play. Who starts Plutonium decides whether the card
// offers Open Plutonium or a primary recheck that waits.
TEST(Card, SignInAndGameFolder) {
    const CardCase cases[] = {
        {"up to date, signed in, game folder right",
         [](ModStatus&) {},
         {play(main_act("play", "Play")), act("check", "Check every file"), remove_act(),
          open_folder()},
         "Version 1.2.0, the newest.",
         ""},
        {"not signed in, the app starts Plutonium",
         [](ModStatus& s) { s.plutonium.signed_in = false; },
         {play(act("play", "Play", "Sign in to Plutonium first.")),
          main_act("open_plutonium", "Open Plutonium"), act("check", "Check every file"),
          remove_act(), open_folder(), act("recheck", "Check again")},
         "Version 1.2.0, the newest.",
         "Open Plutonium and sign in with your Plutonium account, then come back and press Play."},
        {"not signed in, the player starts Plutonium",
         [](ModStatus& s) {
             // When the player starts Plutonium, Play becomes Get ready to play and Open Plutonium
             // goes away; the recheck turns primary, labelled for what it waits on.
             s.plutonium.signed_in = false;
             s.app_starts_plutonium = false;
         },
         {play(act("play", "Get ready to play", "Sign in to Plutonium first."), false),
          act("check", "Check every file"), remove_act(), open_folder(),
          main_act("recheck", "Waiting for your sign-in")},
         "Version 1.2.0, the newest.",
         "Open Plutonium the way you usually do (Steam, Lutris or Bottles) and sign in. The app "
         "sees it by itself."},
        {"game folder not right, the player starts Plutonium, a game folder found",
         [](ModStatus& s) {
             s.plutonium.bo2_folder_ok = false;
             s.app_starts_plutonium = false;
             // The found folder is quoted in the note exactly as given, backslashes included.
             s.bo2_found = "Z:\\games\\bo2";
         },
         {play(act("play", "Get ready to play", "Set your Black Ops II folder in Plutonium first."),
               false),
          act("check", "Check every file"), remove_act(), open_folder(),
          main_act("recheck", "Waiting for your game folder")},
         "Version 1.2.0, the newest.",
         "Open Plutonium the way you usually do, click Black Ops II Zombies and give it your game "
         "folder, Z:\\games\\bo2. The app sees it by itself."},
        {"game folder not right, the app starts Plutonium, a game folder found",
         [](ModStatus& s) {
             s.plutonium.bo2_folder_ok = false;
             // The app starts Plutonium here, so the primary action keeps the id open_plutonium
             // but is labelled for the folder, and the note says the button copies the path.
             s.bo2_found = "Z:\\games\\bo2";
         },
         {play(act("play", "Play", "Set your Black Ops II folder in Plutonium first.")),
          main_act("open_plutonium", "Set your Black Ops II folder"),
          act("check", "Check every file"), remove_act(), open_folder(),
          act("recheck", "Check again")},
         "Version 1.2.0, the newest.",
         "Set your Black Ops II folder opens Plutonium: click Black Ops II Zombies and paste your "
         "game folder, Z:\\games\\bo2 (the button copies it for you)."},
        {"neither, the app starts Plutonium, no game folder found",
         [](ModStatus& s) {
             s.plutonium.signed_in = false;
             // With both missing, Play's reason names the sign-in, not the folder, and the note
             // walks through both steps.
             s.plutonium.bo2_folder_ok = false;
         },
         {play(act("play", "Play", "Sign in to Plutonium first.")),
          main_act("open_plutonium", "Open Plutonium"), act("check", "Check every file"),
          remove_act(), open_folder(), act("recheck", "Check again")},
         "Version 1.2.0, the newest.",
         "In Plutonium, sign in, then click Black Ops II Zombies and choose the folder Black Ops "
         "II is installed in; the app sees both when you come back."},
        {"neither, the player starts Plutonium, offline",
         [](ModStatus& s) {
             s.plutonium.signed_in = false;
             s.plutonium.bo2_folder_ok = false;
             s.app_starts_plutonium = false;
             s.latest.reset();
             // Going offline shows in the state line as Couldn't check for updates, while the
             // recheck still waits on the sign-in.
             s.offline = "Couldn't reach Vantrel.";
         },
         {play(act("play", "Get ready to play", "Sign in to Plutonium first."), false),
          act("check", "Check every file"), remove_act(), open_folder(),
          main_act("recheck", "Waiting for your sign-in")},
         "Version 1.2.0. Couldn't check for updates.",
         "Open Plutonium the way you usually do (Steam, Lutris or Bottles), sign in, click Black "
         "Ops II Zombies and choose the folder Black Ops II is installed in. The app sees it by "
         "itself."},
    };
    for (const CardCase& c : cases) expect_card(c);
}

TEST(Card, UpdatesAndTheRunningGame) {
    const CardCase cases[] = {
        {"running, up to date",
         [](ModStatus& s) { s.game_running = true; },
         {play(act("play", "Play", kRunning, true)), act("check", "Check every file", kCloseFirst),
          remove_act(kCloseFirst), open_folder(), act("recheck", "Check again")},
         "Version 1.2.0, the newest.",
         "Close it to update, check or remove the mod. Have fun!"},
        {"running, an update out",
         [](ModStatus& s) {
             // Update stays first and primary even while blocked. Play is relabelled to run the
             // installed 1.2.0, and Check every file drops out of the list.
             s.game_running = true;
             s.latest = "1.3.0";
             s.update_available = true;
         },
         {act("update", "Update to 1.3.0", kCloseFirst, true),
          play(act("play", "Play 1.2.0 anyway", kRunning)), remove_act(kCloseFirst), open_folder(),
          act("recheck", "Check again")},
         "Version 1.2.0 is installed; 1.3.0 is out.",
         "Only the files that changed are downloaded. Everyone playing together needs the same "
         "version."},
        {"an update out, the player starts Plutonium",
         [](ModStatus& s) {
             s.latest = "1.3.0";
             s.update_available = true;
             // Play offers to keep 1.2.0 and only get it ready, because the player starts
             // Plutonium; nothing is blocked, and no Check again is listed.
             s.app_starts_plutonium = false;
         },
         {main_act("update", "Update to 1.3.0"),
          play(act("play", "Keep 1.2.0 and get it ready"), false), remove_act(), open_folder()},
         "Version 1.2.0 is installed; 1.3.0 is out.",
         "Only the files that changed are downloaded. Everyone playing together needs the same "
         "version."},
        {"an update half done to the newest version",
         [](ModStatus& s) {
             s.latest = "1.3.0";
             s.update_available = true;
             s.files_check->version = "1.3.0";
             // The unfinished check is for 1.3.0, the newest, so the state line reads as an
             // unfinished update.
             s.files_check->unfinished = true;
         },
         {main_act("update", "Update to 1.3.0"),
          play(act("play", "Play", "Finish the update first.")), remove_act(), open_folder()},
         "Updating to 1.3.0 didn't finish.",
         "Update to 1.3.0 picks up where it stopped: it checks every file and downloads only "
         "what's missing."},
        {"an install half done, then an update came out",
         [](ModStatus& s) {
             s.latest = "1.3.0";
             s.update_available = true;
             // Here the unfinished check is still for 1.2.0, the installed version, so the same
             // actions come with the state line of an unfinished install instead.
             s.files_check->unfinished = true;
         },
         {main_act("update", "Update to 1.3.0"),
          play(act("play", "Play", "Finish the update first.")), remove_act(), open_folder()},
         "Putting Grelmoor in place didn't finish.",
         "Update to 1.3.0 picks up where it stopped: it checks every file and downloads only "
         "what's missing."},
        {"an update out and wrong files",
         [](ModStatus& s) {
             s.latest = "1.3.0";
             s.update_available = true;
             // The state line names the changed file by its full path, and Play's reason points to
             // Update, which also puts that file right.
             s.files_check->changed = {"zone/mod.ff"};
         },
         {main_act("update", "Update to 1.3.0"), play(act("play", "Play", "Update first.")),
          remove_act(), open_folder()},
         "zone/mod.ff changed since the app put it there.",
         "Update to 1.3.0 puts every file right: it downloads only what's new or wrong."},
        {"up to date, wrong files",
         [](ModStatus& s) {
             s.files_check->missing = {"mod.ff", "mod.json"};
             // The missing files outrank the sign-in: Play's reason is Repair it first and no Open
             // Plutonium is offered. The two names are joined with "and".
             s.plutonium.signed_in = false;
         },
         {play(act("play", "Play", "Repair it first.")), main_act("check", "Repair"), remove_act(),
          open_folder(), act("recheck", "Check again")},
         "mod.ff and mod.json are missing from Grelmoor's folder.",
         "Repair downloads only what's wrong, then checks every file."},
        {"up to date, placing didn't finish",
         [](ModStatus& s) { s.files_check->unfinished = true; },
         {play(act("play", "Play", "Repair it first.")), main_act("check", "Repair"), remove_act(),
          open_folder()},
         "Putting Grelmoor in place didn't finish.",
         "Repair downloads only what's wrong, then checks every file."},
        {"a developer copy with a newer release out",
         [](ModStatus& s) {
             s.developer_copy = true;
             s.latest = "1.3.0";
             s.update_available = true;
             s.files_check.reset();
             s.your_files = std::vector<std::string>{"notes.txt"};
             s.your_files_whole = false;
             // A developer copy gets no Check every file, and Play stays primary. Update and
             // Remove are off with kDevWhy, and the player's listed file brings no note of its
             // own.
             s.your_files_remove.reset();
         },
         {play(main_act("play", "Play")), act("update", "Update to 1.3.0", kDevWhy),
          remove_act(kDevWhy), open_folder()},
         "Your developer copy, labelled 1.2.0.",
         "It has your dev menu, so the app never checks, updates or removes its files; it still "
         "plays."},
        {"a developer copy without a version, not signed in",
         [](ModStatus& s) {
             s = nothing_installed(s);
             s.developer_copy = true;
             // Without an installed version, the state line drops it, and only Play, Open its
             // folder and Check again remain; Play is primary though blocked.
             s.plutonium.signed_in = false;
         },
         {play(act("play", "Play", "Sign in to Plutonium first.", true)), open_folder(),
          act("recheck", "Check again")},
         "Your developer copy.",
         "It has your dev menu, so the app never checks, updates or removes its files; it still "
         "plays."},
    };
    for (const CardCase& c : cases) expect_card(c);
}

// The mod's folder is a link the app leaves alone: Install, Update, Repair and Remove would be
// refused, so each is off for that reason and the note is the refusal itself; a copy the game
// finds through the link still plays.
TEST(Card, AModFolderLinkTheAppLeavesAlone) {
    // The refusal is fed in as the status's mod_folder_link, and the card shows it whole as the
    // note.
    const std::string refusal =
        "The folder mods\\qm_transit_vorvin in Plutonium's storage\\t6 folder is a link to "
        "/p/bin, which leads into a Plutonium folder (/p), where Plutonium keeps its own programs "
        "and settings, so the app leaves it alone: nothing was moved or deleted. Delete that link "
        "(the folder it points to stays), then try again.";
    const std::string state = "Its folder is a link the app leaves alone.";
    // Every refused action carries why_code mod_folder_link on top of its reason.
    auto refused = [](Json a) {
        a["why_code"] = "mod_folder_link";
        return a;
    };
    const std::string first = "Delete that link first.";
    const CardCase cases[] = {
        {"not installed",
         [&](ModStatus& s) {
             s = nothing_installed(s);
             // When not installed, Install is the only action, primary and refused.
             s.mod_folder_link = refusal;
         },
         {refused(act("install", "Install", first, true))},
         state,
         refusal},
        {"installed, files wrong, a newer version out",
         [&](ModStatus& s) {
             s.mod_folder_link = refusal;
             s.latest = "1.3.0";
             s.update_available = true;  // the status never says so for such a folder
             s.files_check->missing = {"mod.ff"};
             // Neither the missing file nor the player's file adds Repair, Update or its own note,
             // since the refusal takes their place.
             s.your_files = std::vector<std::string>{"notes.txt"};
         },
         {play(main_act("play", "Play")), refused(act("check", "Check every file", first)),
          refused(remove_act(first)), open_folder()},
         state,
         refusal},
        {"installed, the game running",
         [&](ModStatus& s) {
             s.mod_folder_link = refusal;
             // While the game runs, the link refusal, not kCloseFirst, is the reason shown on
             // Check every file and Remove.
             s.game_running = true;
         },
         {play(act("play", "Play", kRunning, true)),
          refused(act("check", "Check every file", first)), refused(remove_act(first)),
          open_folder(), act("recheck", "Check again")},
         state,
         refusal},
        {"the link on the way: the mods folder",
         [&](ModStatus& s) {
             s.mod_folder_link = refusal;
             // Naming the linked folder on the way changes only the state line, which then names
             // that folder and where it sits.
             s.mod_folder_link_on_way = {"mods", "Plutonium's storage\\t6 folder"};
         },
         {play(main_act("play", "Play")), refused(act("check", "Check every file", first)),
          refused(remove_act(first)), open_folder()},
         "The folder mods in Plutonium's storage\\t6 folder is a link the app leaves alone.",
         refusal},
    };
    for (const CardCase& c : cases) expect_card(c);
}

TEST(Card, NotInstalled) {
    const CardCase cases[] = {
        {"nothing there",
         [](ModStatus& s) { s = nothing_installed(s); },
         {main_act("install", "Install")},
         "Not installed.",
         "Downloads 12 MB from Vantrel, checks every file, and puts it in your Plutonium mods "
         "folder. Nothing to set up."},
        {"already downloaded",
         [](ModStatus& s) {
             s = nothing_installed(s);
             // A download already done changes only the note, which drops the size and the
             // download step.
             s.downloaded = "1.2.0";
         },
         {main_act("install", "Install")},
         "Not installed.",
         "Already downloaded and checked: Install puts it in your Plutonium mods folder in a few "
         "seconds."},
        {"an old copy, offline, the game running",
         [](ModStatus& s) {
             s = nothing_installed(s);
             s.unknown_copy = true;
             s.latest.reset();
             s.latest_size.reset();
             s.offline = "Couldn't reach Vantrel.";
             // An old copy turns Install into Replace the old copy. With the game running, it and
             // Remove are blocked, and the note leads with the offline message.
             s.game_running = true;
         },
         {act("install", "Replace the old copy", kCloseFirst, true),
          remove_act(kCloseFirst,
                     " The app can't tell which files in its folder are the mod's right now (it "
                     "has no record of this folder and Vantrel couldn't be reached), so Remove "
                     "moves everything in it into Your files (" +
                         std::string(kFolder) + ") instead of deleting anything."),
          open_folder(), act("recheck", "Check again")},
         "An old copy is in your mods folder.",
         "Couldn't reach Vantrel. Check your internet connection, then check again."},
        {"placing didn't finish, no version known",
         [](ModStatus& s) {
             s = nothing_installed(s);
             FilesCheck check;
             check.version = "1.2.0";
             check.by = "seen";
             check.unfinished = true;
             s.files_check = check;
             s.unknown_copy = true;
             // The unfinished check makes the note say Install picks up where it stopped, and the
             // unknown copy adds the move-everything sentence to Remove.
             s.latest_size.reset();
         },
         {main_act("install", "Install"),
          remove_act(std::nullopt,
                     " The app can't tell which files in its "
                     "folder are the mod's right now (it has no "
                     "record of this folder and Vantrel couldn't "
                     "be reached), so Remove moves everything in "
                     "it into Your files (" +
                         std::string(kFolder) + ") instead of deleting anything."),
          open_folder()},
         "Putting Grelmoor in place didn't finish.",
         "Install picks up where it stopped: it checks every file and downloads only what's "
         "missing."},
        {"an install stopped after two files were in place",
         [](ModStatus& s) {
             s = nothing_installed(s);
             FilesCheck check;
             check.version = "1.3.0";
             check.by = "seen";
             check.unfinished = true;
             // The placed files are named by path in the note, before the pick-up sentence, and no
             // Remove is listed.
             check.placed = {"mod.ff", "maps/a.gsc"};
             s.files_check = check;
         },
         {main_act("install", "Install"), open_folder()},
         "Putting Grelmoor in place didn't finish.",
         "mod.ff and maps/a.gsc are already 1.3.0's. Install picks up where it stopped: it checks "
         "every file and downloads only what's missing."},
        {"offline, nothing known",
         [](ModStatus& s) {
             s = nothing_installed(s);
             // With the release unknown but no offline message, Install is blocked and the note
             // stays empty.
             s.latest.reset();
         },
         {act("install", "Install", "Vantrel couldn't be reached to download it.", true)},
         "Not installed.",
         ""},
        {"offline",
         [](ModStatus& s) {
             s = nothing_installed(s);
             s.latest.reset();
             s.latest_size.reset();
             // With the message set, the note adds the advice to check the connection, but not the
             // message itself.
             s.offline = "Couldn't reach Vantrel.";
         },
         {act("install", "Install", "Vantrel couldn't be reached to download it.", true)},
         "Not installed.",
         "Check your internet connection, then check again."},
    };
    for (const CardCase& c : cases) expect_card(c);
}

// The line under the card's big button, as the page joins it: the reason the primary action
// can't run, then the note. A site that can't be reached is said once, whatever the card shows.
TEST(Card, SaysOnceThatTheSiteCantBeReached) {
    struct Case {
        const char* name;
        std::function<void(ModStatus&)> change;
        std::string line;
    };
    // Starts from nothing installed with Vantrel unreachable; each case adds one thing on top.
    const auto offline = [](ModStatus& s) {
        s = nothing_installed(s);
        s.latest.reset();
        s.latest_size.reset();
        s.offline = "Couldn't reach Vantrel.";
    };
    const Case cases[] = {
        {"not installed", offline,
         "Vantrel couldn't be reached to download it. Check your internet connection, then check "
         "again."},
        {"an old copy",
         [&](ModStatus& s) {
             offline(s);
             // The unknown copy's note drops Couldn't reach Vantrel. here, because Install's
             // reason already says the site couldn't be reached.
             s.unknown_copy = true;
         },
         "Vantrel couldn't be reached to download it. Check your internet connection, then check "
         "again."},
        {"the game running",
         [&](ModStatus& s) {
             offline(s);
             s.game_running = true;
         },
         "Close Black Ops II first. Couldn't reach Vantrel. Check your internet connection, then "
         "check again."},
        {"Plutonium not on this PC",
         [&](ModStatus& s) {
             offline(s);
             // Get Plutonium is primary and can run, so the line is the note alone.
             s.plutonium = PlutoniumSetup{};
         },
         "Install downloads Grelmoor (the mod) and opens " + kSite +
             ": set up Plutonium as its Linux guide says (Lutris, Steam or Bottles) and sign in; "
             "Grelmoor moves in by itself."},
    };
    // Joins the line as the page does: the first primary action's reason, if that action can't
    // run, goes before the note.
    for (const Case& c : cases) {
        ModStatus s = current_copy();
        c.change(s);
        const Card card = build_card(s);
        std::string line = card.note;
        for (const ModAction& a : card.actions) {
            if (!a.primary) continue;
            // Only the first primary action counts, and the loop stops there whether or not it was
            // blocked. With the game running, the line is "Close Black Ops II first." plus a space
            // plus the note.
            if (!a.can && a.why) line = line.empty() ? *a.why : *a.why + " " + line;
            break;
        }
        EXPECT_EQ(line, c.line) << c.name;
    }
}

TEST(Card, YourFiles) {
    const std::string folder = kFolder;
    // Appended to a confirm text whenever your_files_whole is false, and it names the action that
    // does the checking.
    const std::string no_record =
        "The app has no record of what it put in this folder, so Check every file checks every "
        "file first, and any of the mod's files that differs from the release goes into Your "
        "files (" +
        folder + ") too, never deleted.";
    const CardCase cases[] = {
        {"one file of the player's",
         [](ModStatus& s) {
             // A file in a subfolder is named by its last part, notes.txt; the note counts it as 1
             // file, and Check every file asks first.
             s.your_files = std::vector<std::string>{"maps/notes.txt"};
             s.your_files_remove = std::vector<std::string>{"maps/notes.txt"};
         },
         {play(main_act("play", "Play")),
          confirm(act("check", "Check every file"), "Your files in Grelmoor's folder",
                  "notes.txt is in Grelmoor's folder but not part of it, and the game loads "
                  "everything there. Check every file moves it into Your files (" +
                      folder + "), where it stays: nothing of yours is deleted.",
                  "Check every file"),
          remove_act(std::nullopt,
                     " notes.txt in its folder is not the mod's own, so it goes "
                     "into Your files (" +
                         folder + ") instead of being deleted."),
          open_folder()},
         "Version 1.2.0, the newest.",
         "1 file in its folder is yours, not the mod's own (notes.txt): the game loads it too, and "
         "Update, Repair, Check every file and Remove move it into Your files, never deleting "
         "it."},
        {"a file of the player's and the game's logs: Remove names the file the card counts",
         [](ModStatus& s) {
             s.your_files = std::vector<std::string>{"my_binds.cfg"};
             // Remove names the player's file from your_files and lists the game's logs separately
             // by their last parts, while the card's count stays at 1 file.
             s.your_files_remove = std::vector<std::string>{
                 "console_zm.log", "logs/console_zm.log.1", "my_binds.cfg"};
         },
         {play(main_act("play", "Play")),
          confirm(act("check", "Check every file"), "Your files in Grelmoor's folder",
                  "my_binds.cfg is in Grelmoor's folder but not part of it, and the game loads "
                  "everything there. Check every file moves it into Your files (" +
                      folder + "), where it stays: nothing of yours is deleted.",
                  "Check every file"),
          remove_act(std::nullopt,
                     " my_binds.cfg in its folder is not the mod's own, so it goes into Your "
                     "files (" +
                         folder +
                         ") instead of being deleted. The game's logs in its folder "
                         "(console_zm.log and console_zm.log.1) go into Your files (" +
                         folder + ") instead of being deleted."),
          open_folder()},
         "Version 1.2.0, the newest.",
         "1 file in its folder is yours, not the mod's own (my_binds.cfg): the game loads it too, "
         "and Update, Repair, Check every file and Remove move it into Your files, never deleting "
         "it."},
        {"three files, one where the mod has its own, an update out, the note after",
         [](ModStatus& s) {
             s.your_files = std::vector<std::string>{"a.txt", "b.txt", "zone/mod.ff"};
             // Being in your_files_changed gives zone/mod.ff the sentence about where the mod has
             // a file of its own, named by its last part.
             s.your_files_changed = {"zone/mod.ff"};
             s.your_files_remove = std::vector<std::string>{"a.txt", "b.txt"};
             // Remove's list is partial, so Remove's text adds that it checks every file first.
             s.your_files_remove_whole = false;
             s.latest = "1.3.0";
             // The update takes the confirm and Check every file drops out; the note about the
             // player's files comes before the update note.
             s.update_available = true;
         },
         {confirm(main_act("update", "Update to 1.3.0"), "Your files in Grelmoor's folder",
                  "a.txt and b.txt are in Grelmoor's folder but not part of it, and the game "
                  "loads everything there. mod.ff is where the mod has a file of its own, but "
                  "not the mod's own copy (changed since the app put it there, or put there by "
                  "you). Update to 1.3.0 moves them into Your files (" +
                      folder + "), where they stay: nothing of yours is deleted.",
                  "Update to 1.3.0"),
          play(act("play", "Play 1.2.0 anyway")),
          remove_act(std::nullopt,
                     " a.txt and b.txt in its folder are not the mod's own, so they go into Your "
                     "files (" +
                         folder +
                         ") instead of being deleted. The app has no record of what it put in "
                         "this folder, so Remove checks every file first, and any of the mod's "
                         "files that differs from the release goes into Your files (" +
                         folder + ") too, never deleted."),
          open_folder()},
         "Version 1.2.0 is installed; 1.3.0 is out.",
         "3 files in its folder are yours, not the mod's own (a.txt, b.txt and mod.ff): the game "
         "loads them too, and Update, Repair, Check every file and Remove move them into Your "
         "files, never deleting them. Only the files that changed are downloaded. Everyone "
         "playing together needs the same version."},
        {"two files where the mod has its own, and no record",
         [](ModStatus& s) {
             s.your_files = std::vector<std::string>{"mod.ff", "mod.json"};
             s.your_files_changed = {"mod.ff", "mod.json"};
             // Both files are changed ones, so the confirm has only that sentence, then no_record;
             // Remove stays plain because its list is whole.
             s.your_files_whole = false;
         },
         {play(main_act("play", "Play")),
          confirm(act("check", "Check every file"), "Your files in Grelmoor's folder",
                  "mod.ff and mod.json are where the mod has files of its own, but not the mod's "
                  "own copy (changed since the app put them there, or put there by you). Check "
                  "every file moves them into Your files (" +
                      folder + "), where they stay: nothing of yours is deleted. " + no_record,
                  "Check every file"),
          remove_act(), open_folder()},
         "Version 1.2.0, the newest.",
         "2 files in its folder are yours, not the mod's own (mod.ff and mod.json): the game loads "
         "them too, and Update, Repair, Check every file and Remove move them into Your files, "
         "never deleting them."},
        {"an empty list but no record",
         [](ModStatus& s) { s.your_files_whole = false; },
         {play(main_act("play", "Play")),
          confirm(act("check", "Check every file"), "Your files in Grelmoor's folder", no_record,
                  "Check every file"),
          remove_act(), open_folder()},
         "Version 1.2.0, the newest.",
         ""},
        {"no list at all but no record, on an install",
         [](ModStatus& s) {
             s = nothing_installed(s);
             // With nothing installed, the confirm moves onto Install and names it, while the note
             // stays the plain install note.
             s.your_files_whole = false;
         },
         {confirm(main_act("install", "Install"), "Your files in Grelmoor's folder",
                  "The app has no record of what it put in this folder, so Install checks every "
                  "file first, and any of the mod's files that differs from the release goes "
                  "into Your files (" +
                      folder + ") too, never deleted.",
                  "Install")},
         "Not installed.",
         "Downloads 12 MB from Vantrel, checks every file, and puts it in your Plutonium mods "
         "folder. Nothing to set up."},
        {"a version known from the mod's files, no record and no release record",
         [](ModStatus& s) {
             s.your_files_remove.reset();
             s.latest.reset();
             // With no remove list and no release info, Remove gets the move-everything sentence,
             // and Check every file still has no confirm.
             s.offline = "Couldn't reach Vantrel.";
         },
         {play(main_act("play", "Play")), act("check", "Check every file"),
          remove_act(std::nullopt,
                     " The app can't tell which files in its folder are the mod's right now (it "
                     "has no record of this folder and Vantrel couldn't be reached), so Remove "
                     "moves everything in it into Your files (" +
                         folder + ") instead of deleting anything."),
          open_folder()},
         "Version 1.2.0. Couldn't check for updates.",
         ""},
        {"something kept, whatever else applies",
         [](ModStatus& s) {
             s.your_files_kept = true;
             // Kept files add Open Your files at the very end, after Check again, whatever else
             // the card shows.
             s.game_running = true;
         },
         {play(act("play", "Play", kRunning, true)), act("check", "Check every file", kCloseFirst),
          remove_act(kCloseFirst), open_folder(), act("recheck", "Check again"),
          act("open_your_files", "Open Your files")},
         "Version 1.2.0, the newest.",
         "Close it to update, check or remove the mod. Have fun!"},
        {"something kept, Plutonium gone",
         [](ModStatus& s) {
             s = nothing_installed(s);
             s.plutonium = PlutoniumSetup{};
             s.plutonium_was = "/old";
             // The same holds with Plutonium gone and nothing installed: Open Your files comes
             // last.
             s.your_files_kept = true;
         },
         {main_act("get_plutonium", "Get Plutonium"),
          act("choose_plutonium_folder", "Choose its new folder"), act("recheck", "Check again"),
          act("open_your_files", "Open Your files")},
         "Plutonium isn't where it was.",
         "It was in /old. If you moved it, choose its new folder on This app; if you removed it, "
         "get it again from " +
             kSite + "."},
    };
    for (const CardCase& c : cases) expect_card(c);
}

}  // namespace
}  // namespace vantrel
