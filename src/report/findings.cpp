/*
 * Builds every finding the setup check shows from the fixed texts below. Each function fills a
 * template with fill_text and packs the result into a Finding of id, state, title, detail and
 * action. The state is ok, problem, note or fixed, and the action names the button the finding
 * offers. Texts a player may need word for word, such as a path, an error or a console line, go
 * into an ExactMap under the finding's id rather than into the detail. Wrappers such as
 * fix_waits_for_game and fix_cant_act take a finding already made, clear its Fix action and append
 * a sentence saying why. summarize_findings counts the problems and what Fix can handle and writes
 * the report's one-line summary, while busy_summary words the summary for a check that could not
 * start.
 */
#include "report/findings.h"

#include <fcntl.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>

#include "core/files/file_io.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/utf8.h"
#include "mods/target_release.h"
#include "mods/your_files.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

// The states a finding can take. summarize_findings counts only kProblem findings, and a kNote on
// the files id whose detail holds kCouldntBeChecked marks the whole report as not compared.
constexpr std::string_view kOk = "ok";
constexpr std::string_view kProblem = "problem";
constexpr std::string_view kNote = "note";
constexpr std::string_view kFixed = "fixed";
// kNone offers no button. kFix, kRepair and kDeepOut are the actions the Fix pass itself handles:
// summarize_findings counts them as fixable, and fix_waits_for_game and fix_cant_act are the
// helpers that clear them.
constexpr std::string_view kNone = "none";
constexpr std::string_view kFix = "fix";
constexpr std::string_view kRepair = "repair";
// The guard's move of offline-only files out of Plutonium's folder, which Fix runs too.
constexpr std::string_view kDeepOut = "deep_out";
// These send the player to the Install or Update button. fix_cant_act leaves them in place, and
// summarize_findings counts a problem that carries one among those Fix doesn't take care of.
constexpr std::string_view kInstall = "install";
constexpr std::string_view kUpdate = "update";

// Plutonium ("plutonium").
constexpr std::string_view kPlutoniumId = "plutonium";
// plutonium_missing uses kP3 when a last-seen folder is known and kP2 otherwise. Both details are
// filled with the site host from config; kP2Detail also takes the mod's name first.
constexpr std::string_view kP1Title = "Plutonium is installed";
constexpr std::string_view kP2Title = "Plutonium isn't installed";
constexpr std::string_view kP2Detail =
    "{} runs in Plutonium, the free Black Ops II client. Get it from {}, sign in, start Black "
    "Ops II Zombies in it once, then check your setup again.";
constexpr std::string_view kP3Title = "Plutonium isn't where it was";
constexpr std::string_view kP3Detail =
    "It was in {}. If you moved it, choose its new folder on This app; if you removed it, get it "
    "again from {}.";
// The action both missing cases offer, so either one leads the player to getting the client.
constexpr std::string_view kGetPlutonium = "get_plutonium";

// What the player does in Plutonium.
constexpr std::string_view kOpenPlutonium = "Open Plutonium";
// Used in place of kOpenPlutonium when help.can_start is false, so a text names the open button
// only when the app can start the client itself.
constexpr std::string_view kOpenPlutoniumYourWay =
    "Open Plutonium the way you usually do (Steam, Lutris or Bottles)";
// plutonium_action gives this only when can_start holds, and kNone otherwise, so a finding never
// offers a button the app can't carry out.
constexpr std::string_view kOpenPlutoniumAction = "open_plutonium";
// how_text picks one of these three. kHowChoose is used when no game folder was found, kHowPaste
// when one was found and the app can start the client, and kHowGive when one was found but it
// can't; the last two take the folder's path.
constexpr std::string_view kHowChoose =
    "choose the folder Black Ops II is installed in (on Steam: steamapps\\common\\Call of Duty "
    "Black Ops II)";
constexpr std::string_view kHowGive = "give it your game folder: {}";
constexpr std::string_view kHowPaste =
    "paste your game folder: {} (Open Plutonium copies it for you)";

// Sign-in ("signed_in").
constexpr std::string_view kSignedInId = "signed_in";
// kS2Detail's placeholder takes plutonium_words, so the sentence starts with one of the two ways
// of opening the client.
constexpr std::string_view kS1Title = "You're signed in to Plutonium";
constexpr std::string_view kS2Title = "You're not signed in to Plutonium";
constexpr std::string_view kS2Detail =
    "{} and sign in with your Plutonium account. You need it to play, online or on a server.";

// Game folder ("bo2_folder").
constexpr std::string_view kBo2Id = "bo2_folder";
// kB2 is used when the client has no game folder set, and kB3 when it has one that fails the
// check. Both details take plutonium_words and then how_text.
constexpr std::string_view kB1Title = "Plutonium has your Black Ops II folder";
constexpr std::string_view kB2Title = "Plutonium doesn't know where Black Ops II is";
constexpr std::string_view kB2Detail = "{}, click Black Ops II Zombies, and {}.";
constexpr std::string_view kB3Title = "Plutonium is pointed at the wrong Black Ops II folder";
constexpr std::string_view kB3Detail =
    "The folder Plutonium has for Black Ops II doesn't have the game's TranZit files "
    "(zone\\all\\zm_transit.ff). {}, click Black Ops II Zombies, and {}.";

// Running game ("game_running").
constexpr std::string_view kRunningId = "game_running";
// One title serves both cases: game_running_finding uses kG1Fix as the detail during a Fix pass
// and kG1Plain otherwise.
constexpr std::string_view kG1Title = "A Black Ops II game is running from your Plutonium folder";
constexpr std::string_view kG1Fix =
    "Close it and check your setup again: files can't be fixed while the game has them open.";
constexpr std::string_view kG1Plain = "Close it before you install, update or fix anything.";

// Developer copy ("developer_copy").
constexpr std::string_view kDevId = "developer_copy";
// The title takes the mod's short name. kD1Exact takes the folder name under mods and goes into
// the exact map, not into the detail.
constexpr std::string_view kD1Title = "This is a developer copy of {}";
constexpr std::string_view kD1Detail =
    "It has the dev menu, which public builds don't, so the app checks it but changes nothing in "
    "it. Not a developer? Delete the mod's folder (below), then install again.";
constexpr std::string_view kD1Exact = "the mod's folder: storage\\t6\\mods\\{}";

// Site ("online").
constexpr std::string_view kOnlineId = "online";
// site_unreachable puts the error's own message into the exact map beside this note. Any finding
// with this id marks the summary as not compared.
constexpr std::string_view kO1Title = "Couldn't reach Vantrel";
constexpr std::string_view kO1Detail =
    "Your files can't be checked against the release until it can be reached: check your "
    "internet connection, then check again.";

// Not installed ("installed").
constexpr std::string_view kInstalledId = "installed";
// The reasons not_installed_reason picks from by NotInstalledWhy. The chosen reason becomes the
// opening sentence of kI2Detail or kI3Detail, or the whole detail of not_installed.
constexpr std::string_view kN1 =
    "The mod is inside an extra folder, so the game can't see it: its files must sit right inside "
    "the mod's own folder.";
constexpr std::string_view kN2 =
    "The download was unzipped into the wrong place, so the game can't see it.";
constexpr std::string_view kN3 = "The {} folder holds an old or unknown copy.";
constexpr std::string_view kN4 = "{} isn't in Plutonium's mods folder yet.";
// kI3Detail's last placeholder sits right after the full stop with no space, because
// yours_sentence's text is either empty or starts with a space.
constexpr std::string_view kI1Title = "Installed {} {}";
constexpr std::string_view kNotInstalledTitle = "{} isn't installed";
constexpr std::string_view kI2Detail = "{} Installing didn't work: {}";
constexpr std::string_view kI3Detail = "{} Fix installs {} {}.{}";

// Files ("files").
constexpr std::string_view kFilesId = "files";
// kF1Detail contains the words of kCouldntBeChecked, and summarize_findings finds this note by
// that phrase, so rewording either text breaks the not-compared summary.
constexpr std::string_view kF1Title = "{} {} is installed";
constexpr std::string_view kF1Detail =
    "Its files couldn't be checked against the release just now.";
constexpr std::string_view kFilesWrongTitle = "Some of the mod's files are wrong";
constexpr std::string_view kF2Detail =
    "{} Repair needs Vantrel: check that this PC is online, then check again.";
constexpr std::string_view kF3Title = "Couldn't check the mod's files";
// Filled with the short name, the version and the file count. kF4Newest is added as the detail
// only when the caller passes latest_known.
constexpr std::string_view kF4Title = "{} {} is installed and all {} files are right";
constexpr std::string_view kF4Newest = "That's the newest version.";
constexpr std::string_view kF6Title = "Repaired the mod's files";
constexpr std::string_view kF7Detail = "{} Repairing didn't work: {}";
// The first placeholder is a gap: empty when the extras sentence opens the text, and one space
// when it follows earlier sentences (see extra_files_text).
constexpr std::string_view kExtraFiles = "{}{} {} in its folder but not part of {} {}.";
// Sentences about a developer copy's label. The dev_*_text functions return them, and callers pass
// them as the text of developer_copy_finding.
constexpr std::string_view kF8Text = "It is labelled {}; the public release is {}.";
constexpr std::string_view kF9Text = "It differs from the public {} in {} file{}.";
constexpr std::string_view kF10Offline =
    "It is labelled {}; its files can't be compared with the release until Vantrel can be "
    "reached.";
constexpr std::string_view kF10Same =
    "It is labelled {}, the public release, but the release's file list didn't download this "
    "time, so its files weren't compared.";
constexpr std::string_view kF10NotListed = "It is labelled {}; the releases page doesn't list {}.";
// An error code from the release lookup. When no latest version is known, this code selects
// kF10NotListed instead of the offline sentence.
constexpr std::string_view kNoSuchVersion = "no_such_version";
constexpr std::string_view kDevNoteTitle = "Your developer copy holds your own build";
constexpr std::string_view kDevNoteDetail =
    "{} A developer copy holds your own build, and the app leaves it alone.";
constexpr std::string_view kDevBrokenTitle =
    "Your developer copy can't load: its main game file is missing or isn't one";
constexpr std::string_view kDevBrokenDetail =
    "Black Ops II loads the mod from one main file in its folder. The app doesn't change a "
    "developer copy: rebuild or reinstall it the way you made it.";
constexpr std::string_view kDevBrokenExact = "the file: storage\\t6\\mods\\{}\\mod.ff";
// The file is_fastfile reads from the mod's folder; the first four bytes of that file must equal
// kFastfileMagic.
constexpr std::string_view kModFastfile = "mod.ff";
constexpr std::string_view kFastfileMagic = "TAff";

// Version ("version").
constexpr std::string_view kVersionId = "version";
// Filled by you_have_text. kWeaponsNote begins with a space so it can be appended straight after
// another sentence.
constexpr std::string_view kYouHave =
    "You have {}; {} is out. Everyone playing together needs the same version.";
constexpr std::string_view kWeaponsNote =
    " The update also fixes the Mire Rifle and the KRS-7 not showing in your hands.";
// The first placeholder takes the problems text and the second takes the you_have sentence.
constexpr std::string_view kUpdatePutsRight = "{} {} Updating puts every file right.";
// Shared by out_of_date, update_failed and update_by_fix_offered, so the version finding keeps one
// title at every stage. kV4Tail begins with a space so it can be appended to a detail.
constexpr std::string_view kOutOfDateTitle = "{} {} is out of date";
constexpr std::string_view kV2Title = "Updated to {}";
constexpr std::string_view kV3Detail = "{} Updating didn't work: {}";
constexpr std::string_view kV4Tail = " Fix updates it to {}.{}";

// Wonder weapons ("ww_in_hand").
constexpr std::string_view kWeaponsId = "ww_in_hand";
// lacks_weapons_fix compares a version against this with compare_versions. Any version ordering
// below it lacks the fix: "0.1.3" gets a problem, while "0.1.4" and later get the ok finding.
constexpr std::string_view kWeaponsFixedIn = "0.1.4";
constexpr std::string_view kW1Title = "The Mire Rifle and the KRS-7 may not show in your hands";
constexpr std::string_view kW1Detail =
    "On some PCs they were invisible (you saw the ammo but no gun). {} fixed it; you have {}. "
    "Update to get the fix.";
// kW2Detail, for a developer copy, takes the fixed-in version twice: once for the release that
// fixed it, and once as the lowest version to build from.
constexpr std::string_view kW2Detail =
    "On some PCs they were invisible (you saw the ammo but no gun). {} fixed it; this developer "
    "copy is labelled {}. The app doesn't update a developer copy: build yours from {} or newer to "
    "get the fix.";
constexpr std::string_view kW3Title = "Wonder weapons show in your hands";
constexpr std::string_view kW3Detail =
    "The Mire Rifle and KRS-7 fix is in {} and newer; you have {}.";

// Unzipped download ("wrong_place").
constexpr std::string_view kWrongPlaceId = "wrong_place";
// The first placeholder takes the download's path below storage/t6, shown with backslashes by
// shown_below_t6. The second takes the unzipped batch folder inside Your files.
constexpr std::string_view kUnzippedText =
    "A whole unzipped download sits in storage\\t6\\{}. The game can't use it there, and it "
    "takes space. Fix moves it into Your files ({}), never deletes it.";
constexpr std::string_view kUTitle = "An unzipped download is in the wrong place";
constexpr std::string_view kU2Detail =
    "{} The app changes nothing while a developer copy is installed, so delete that folder "
    "yourself.";
constexpr std::string_view kU3Title = "Moved an unzipped download out of the wrong place";
constexpr std::string_view kU4Detail = "{} Moving it didn't work ({}).";
// unzipped_waits_for_install appends this to a found finding (it starts with a space) and clears
// that finding's action.
constexpr std::string_view kUWaitsForInstall =
    " Fix moves it only once {} is installed: install it first, then check again.";
// Both texts take the storage path and then where the files went. kU3Fixed also names the mod's
// folder; kU4Partly names the files that moved before the move stopped.
constexpr std::string_view kU3Fixed =
    "Moved the unzipped download in storage\\t6\\{} into Your files ({}); the real install is in "
    "mods\\{}.";
constexpr std::string_view kU4Partly =
    "Moved part of the unzipped download in storage\\t6\\{} into Your files ({}) before the move "
    "stopped: {}.";
constexpr std::string_view kUHoldsTitle = "{}'s folder leads into an unzipped download";
// Placeholders in order: the mod's folder, the download's path below storage/t6, then the short
// name twice.
constexpr std::string_view kUHoldsDetail =
    "The mod's folder mods\\{} leads through a link into the unzipped download in "
    "storage\\t6\\{}, so Fix leaves that download where it is: moving it would take {} away "
    "from the game. To install {} properly, delete that link (the download it points into "
    "stays), then press Install: the app puts the mod into its own folder, and Fix can then move "
    "the download into Your files.";

// The mod's folder is a link the app leaves alone ("mod_folder_link").
constexpr std::string_view kLinkId = "mod_folder_link";
// mod_folder_link_finding uses kLinkAboveTitle when the link lies above the mod's folder. In that
// case the link's own message replaces kLinkDetail.
constexpr std::string_view kLinkTitle = "{}'s folder is a link the app leaves alone";
constexpr std::string_view kLinkAboveTitle = "{}'s folder lies behind a link the app leaves alone";
// Placeholders in order: the folder, link.place, link.why, the short name twice, then link.mend.
constexpr std::string_view kLinkDetail =
    "The mod's folder mods\\{} is a link to {}, which {}, so the app doesn't install, update, "
    "repair or remove {} through it, and Fix leaves it alone. To install {} properly, delete that "
    "link ({}), then press Install: the app puts the mod into its own folder.";

// A folder of the app's own is a link ("own_folder_link").
constexpr std::string_view kOwnLinkId = "own_folder_link";
constexpr std::string_view kOwnLinkTitle = "{} in the app's folder is a link";
// Placeholders in order: the link's path, shown_link_place's text, and one of the kept texts below
// saying what the folder holds.
constexpr std::string_view kOwnLinkDetail =
    "{} is a link to {}. The app keeps {} only in a real folder of its own, so it moves nothing "
    "there, and Fix leaves alone what would go there. Delete that link (what it points to "
    "stays), then check again: the app makes the folder anew.";
constexpr std::string_view kAppFolderNowhereTitle = "The app's folder is a link that leads nowhere";
// What own_folder_link_finding says each OwnFolder holds. Both downloads and release_download use
// kDownloadsKept.
constexpr std::string_view kYourFilesKept = "the files it takes out of the mod's folder";
constexpr std::string_view kDownloadsKept = "its downloads";
constexpr std::string_view kSetAsideKept = "the scripts it sets aside";
constexpr std::string_view kPluginsKept = "the client plugins it sets aside";
constexpr std::string_view kMovedOutKept = "the offline-only files it moves out";
// The name shown for a release-download link: its last path part, prefixed with "downloads/".
constexpr std::string_view kReleaseDownloadName = "downloads/{}";

// A problem of Fix's while the game runs.
constexpr std::string_view kFixWaitsForGame =
    "The game is running, so Fix can't change this now: close it, then check your setup again.";
// The placeholder takes said_with_fix, which is the error's message followed by its fix text when
// there is one.
constexpr std::string_view kFixCantAct = "Fix can't change this now: {}";

// What a stopped install, update or repair had changed, for Fix's list.
constexpr std::string_view kStoppedInstall = "The install stopped partway, after it had {}.";
// changed_before_stop_text picks one of these three by InstallJob, and the placeholder takes the
// joined list of change phrases below.
constexpr std::string_view kStoppedUpdate = "The update stopped partway, after it had {}.";
constexpr std::string_view kStoppedRepair = "The repair stopped partway, after it had {}.";
// kPutInPlace names the version being placed. kPutRight, used for a repair, names no version.
constexpr std::string_view kPutInPlace = "put {} of {} in place";
constexpr std::string_view kPutRight = "put {} right";
constexpr std::string_view kMovedIntoYourFiles = "moved {} into Your files";
constexpr std::string_view kRemovedOwn = "removed {}, which the app had put there";

// Renamed copy ("renamed_copy").
constexpr std::string_view kRenamedId = "renamed_copy";
// renamed_copy's title. kR1Exact goes into the exact map and gives the copy's path below
// storage/t6 and the mod's own folder.
constexpr std::string_view kR1Title = "Another copy of {} is in your mods folder";
constexpr std::string_view kR1Detail =
    "The mod's menus only work in its own folder, which the app keeps right. If you renamed that "
    "copy yourself and don't need it, delete it to free space.";
constexpr std::string_view kR1Exact =
    "that copy: storage\\t6\\mods\\{} (the mod's own: storage\\t6\\mods\\{})";

// Body flicker ("skinned_cache").
constexpr std::string_view kFlickerId = "skinned_cache";
// kK1 is the ok title and kK2 the fixed title. kFlickerTitle serves every problem case: Fix can
// set it (kK5Detail), the setting failed, or the player must set it by hand (kByHand).
constexpr std::string_view kK1Title = "Bodies won't flicker in big hordes";
constexpr std::string_view kK2Title = "Set the game so bodies don't flicker in big hordes";
constexpr std::string_view kFlickerTitle = "Bodies may flicker in big hordes";
constexpr std::string_view kK5Detail =
    "Other players and zombies can blink out in a big horde. Fix sets Grelmoor so they don't.";
// kByHand's first placeholder takes kByHandLead filled with a where text, and the second takes a
// when text. flicker_by_hand chooses the pairs below together.
constexpr std::string_view kByHand =
    "{} The app doesn't change a developer copy, settings included. To set it yourself, type one "
    "line in the game's console, {} (the line is below).";
constexpr std::string_view kByHandLead =
    "With {} as they are, other players and zombies can blink out in a big horde.";
// The console line flicker_by_hand puts into the exact map for the player to type.
constexpr std::string_view kK4Exact = "seta r_skinnedCacheScale 10";
constexpr std::string_view kWhereBoth = "your Grelmoor and your normal Zombies settings";
constexpr std::string_view kWhenBoth = "once with Grelmoor loaded and once in normal Zombies";
constexpr std::string_view kWhereMod = "your Grelmoor settings";
constexpr std::string_view kWhenMod = "once with Grelmoor loaded";
constexpr std::string_view kWhereNormal = "your normal Zombies settings";
constexpr std::string_view kWhenNormal = "once in normal Zombies";

// Launch line ("launch_line").
constexpr std::string_view kLaunchId = "launch_line";
// One title for both the left-behind and the not-put-back cases. With a developer copy, kL2Detail
// is used and no action is offered.
constexpr std::string_view kLaunchTitle = "A Play launch setting was left in Plutonium";
constexpr std::string_view kL1Detail =
    "Plutonium would open Grelmoor every time you start BO2 Zombies. Fix puts it back.";
constexpr std::string_view kL2Detail =
    "Plutonium would open Grelmoor every time you start BO2 Zombies. The app changes nothing "
    "while a developer copy is installed: close the app and open it again, and it puts the "
    "setting back as it starts.";
constexpr std::string_view kL3Title = "Put Plutonium's launch setting back";
constexpr std::string_view kL4Detail =
    "Plutonium would open Grelmoor every time you start BO2 Zombies. Putting it back didn't work "
    "(the exact detail says why); once that is mended, check your setup again.";
constexpr std::string_view kL3Fixed =
    "Put Plutonium's Black Ops II Zombies launch setting back the way it was.";

// Other mods' scripts ("global_scripts").
constexpr std::string_view kScriptsId = "global_scripts";
// The title takes the full script count. At most kScriptsShown scripts are named in the exact
// text, and the rest are counted through kMoreTail.
constexpr std::string_view kC1Title = "{} file(s) from other mods load into every game";
constexpr std::string_view kC1Detail =
    "These load into every Black Ops II game, Grelmoor included, and can break it. If Grelmoor "
    "crashes or acts strangely, move them aside (you can put them back any time).";
constexpr std::string_view kScriptsAside = "scripts_aside";
constexpr std::size_t kScriptsShown = 6;
constexpr std::string_view kMoreTail = " and {} more";

// The player's files and the question before Fix.
constexpr std::string_view kYoursSentence =
    " {} {} yours, not the mod's own: Fix moves {} into Your files ({}), never deleting {}.";
// The question fix_confirmation asks before Fix moves the player's files; kConfirmYes labels the
// button that confirms it.
constexpr std::string_view kConfirmTitle = "Your files in {}'s folder";
constexpr std::string_view kConfirmText =
    "{} in {}'s folder {} yours, not the mod's own. Fix moves {} into Your files ({}), where {}: "
    "nothing of yours is deleted.";
constexpr std::string_view kConfirmYes = "Fix";

// The summary.
constexpr std::string_view kFixedPrefix = "Fixed {} {}. ";
// Each summary form opens with the fixed prefix placeholder. The prefix is empty when nothing was
// fixed and otherwise ends in a space, so "Found" needs no space before it.
constexpr std::string_view kAllFixable = "{}Found {}; Fix takes care of {}.";
constexpr std::string_view kSomeFixable =
    "{}Found {}: Fix takes care of {}, and the others say what to do.";
constexpr std::string_view kOneNotFixable =
    "{}Found {}: Fix takes care of {}, and the other one says what to do.";
constexpr std::string_view kNoneFixable = "{}Found {}: each says what to do.";
constexpr std::string_view kNotCompared =
    "{}Nothing wrong was found, but the mod's files couldn't be checked against the release.";
// kRightNow is used only when something was fixed and nothing is wrong; kAllRight is used when
// nothing was fixed either.
constexpr std::string_view kRightNow = "{}Everything looks right now.";
constexpr std::string_view kAllRight = "Everything looks right.";
// The phrase summarize_findings searches for in a files note's detail; it appears inside
// kF1Detail.
constexpr std::string_view kCouldntBeChecked = "couldn't be checked";

// The busy line.
constexpr std::string_view kBusySummary = "Couldn't check right now: {}.";
// Endings a busy message may carry. busy_summary cuts them so the message reads as a clause inside
// kBusySummary.
constexpr std::string_view kBusyHere = ", so it can't start this now.";
constexpr std::string_view kBusyElsewhere = ", so this one can't start this now.";

// Copies a view into an owned string, since every Finding field is a std::string.
std::string str(std::string_view text) {
    return std::string(text);
}

std::string count_text(std::size_t n) {
    return std::to_string(n);
}

std::string_view plutonium_words(const PlutoniumHelp& help) {
    return help.can_start ? kOpenPlutonium : kOpenPlutoniumYourWay;
}

std::string_view plutonium_action(const PlutoniumHelp& help) {
    return help.can_start ? kOpenPlutoniumAction : kNone;
}

// help.found holds the found folder as text, and that text fills the paste or give template.
std::string how_text(const PlutoniumHelp& help) {
    if (!help.found) return str(kHowChoose);
    return fill_text(help.can_start ? kHowPaste : kHowGive, {*help.found});
}

// The mod's Your files folder: app_home, then kYourFilesFolder, then the mod's name. The name
// comes from mod_info when the paths carry it, and from the built-in mod otherwise.
std::string your_files_path_text(const AppPaths& paths) {
    const std::string name = paths.mod_info ? paths.mod_info->name : builtin_mod().name;
    return path_text(paths.app_home / kYourFilesFolder / name);
}

// A path below storage/t6 as the texts show it: Plutonium's Windows side names it with "\"
// between the parts, so every "/" becomes "\" (a name never holds "/").
std::string shown_below_t6(std::string_view rel) {
    std::string shown(rel);
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

// The first character in lower case by the full Unicode mapping.
std::string lower_first(std::string text) {
    if (text.empty()) return text;
    // next_code_point moves end past the first code point, so text.substr(end) below is everything
    // after that code point.
    std::size_t end = 0;
    const std::optional<char32_t> first = next_code_point(text, end);
    // Text whose first bytes aren't valid UTF-8 comes back unchanged.
    if (!first) return text;
    std::string lower;
    // Handled by hand because towlower_l maps one code point to exactly one code point.
    if (*first == U'\u0130') {
        append_utf8(lower, U'i');  // the one letter whose lower case is two code points
        append_utf8(lower, U'\u0307');
    } else {
        // The locale is made once and kept for the process. If C.UTF-8 can't be made, only an
        // ASCII first letter is lowered and any other first character stays as it is; with the
        // locale, "Another" becomes "another".
        static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        wint_t mapped = static_cast<wint_t>(*first);
        if (unicode != locale_t{}) {
            mapped = ::towlower_l(mapped, unicode);
        } else if (*first < 0x80) {
            mapped = static_cast<wint_t>(ascii_lower(static_cast<char>(*first)));
        }
        append_utf8(lower, static_cast<char32_t>(mapped));
    }
    return lower + text.substr(end);
}

}  // namespace

// Takes every part by value and moves it in, so temporaries from fill_text aren't copied a second
// time.
Finding make_finding(std::string id, std::string state, std::string title, std::string detail,
                     std::string action) {
    return Finding{std::move(id), std::move(state), std::move(title), std::move(detail),
                   std::move(action)};
}

// The exact map holds one text per finding id. The first text is stored, and a later text for the
// same id is joined after a newline, so both show. The finding itself passes through unchanged,
// which lets callers wrap make_finding in one expression.
Finding add_exact(ExactMap& exact, Finding finding, std::string_view text) {
    auto [at, added] = exact.try_emplace(finding.id, text);
    if (!added) {
        at->second += '\n';
        at->second += text;
    }
    return finding;
}

// Returns the part of path below base, or the whole path's text when path_starts_with says it
// isn't below base.
std::string relative_display_path(const fs::path& path, const fs::path& base) {
    if (!path_starts_with(path, base)) return path_text(path);
    std::string_view whole = path.native();
    const std::string_view prefix = base.native();
    // Fast way: base's text is a prefix of the path's. The test on rest rejects a match that ends
    // inside a name: base "/t6/mods" against "/t6/mods2/a" leaves "2/a", which goes the component
    // way instead.
    if (whole.starts_with(prefix)) {
        // Below the base's own text: what follows it, separators as they are.
        std::string_view rest = whole.substr(prefix.size());
        if (rest.empty() || rest.front() == '/' || prefix.ends_with('/')) {
            while (rest.starts_with('/')) rest.remove_prefix(1);
            return component_text(rest);
        }
    }
    // The base is spelt another way ("a//b", "a/./b"): its components below it, joined by "/".
    const std::vector<std::string> parts = split_path(path);
    std::string rest;
    // Reached only after path_starts_with held, so the first components are base's own; skipping
    // as many as base has leaves the rest of the path.
    for (std::size_t i = split_path(base).size(); i < parts.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += parts[i];
    }
    return component_text(rest);
}

Finding plutonium_installed() {
    return make_finding(str(kPlutoniumId), str(kOk), str(kP1Title), "", str(kNone));
}

// With last_seen known the client is said to have moved or been removed; without it, the client is
// said never to have been found.
Finding plutonium_missing(std::string_view name, const std::optional<std::string>& last_seen) {
    const std::string_view site = config::plutonium_site_host;
    if (last_seen) {
        return make_finding(str(kPlutoniumId), str(kProblem), str(kP3Title),
                            fill_text(kP3Detail, {*last_seen, site}), str(kGetPlutonium));
    }
    return make_finding(str(kPlutoniumId), str(kProblem), str(kP2Title),
                        fill_text(kP2Detail, {name, site}), str(kGetPlutonium));
}

Finding sign_in_finding(bool signed_in, const PlutoniumHelp& help) {
    if (signed_in) return make_finding(str(kSignedInId), str(kOk), str(kS1Title), "", str(kNone));
    return make_finding(str(kSignedInId), str(kProblem), str(kS2Title),
                        fill_text(kS2Detail, {plutonium_words(help)}), str(plutonium_action(help)));
}

Finding game_folder_finding(const PlutoniumSetup& setup, const PlutoniumHelp& help) {
    // Ok needs the folder both set and passing its check. A folder that is set but fails the check
    // gets the wrong-folder finding; an unset one gets the missing-folder finding.
    if (setup.bo2_folder_set && setup.bo2_folder_ok)
        return make_finding(str(kBo2Id), str(kOk), str(kB1Title), "", str(kNone));
    const std::string how = how_text(help);
    if (!setup.bo2_folder_set) {
        return make_finding(str(kBo2Id), str(kProblem), str(kB2Title),
                            fill_text(kB2Detail, {plutonium_words(help), how}),
                            str(plutonium_action(help)));
    }
    return make_finding(str(kBo2Id), str(kProblem), str(kB3Title),
                        fill_text(kB3Detail, {plutonium_words(help), how}),
                        str(plutonium_action(help)));
}

Finding game_running_finding(bool fix) {
    return make_finding(str(kRunningId), str(kNote), str(kG1Title), str(fix ? kG1Fix : kG1Plain),
                        str(kNone));
}

// A note, so it doesn't count as a problem. Its id, kDevId, is what summarize_findings looks for
// to stop counting kDeepOut actions as fixable.
Finding developer_copy_note(ExactMap& exact, std::string_view short_name, std::string_view folder) {
    return add_exact(exact,
                     make_finding(str(kDevId), str(kNote), fill_text(kD1Title, {short_name}),
                                  str(kD1Detail), str(kNone)),
                     fill_text(kD1Exact, {folder}));
}

Finding site_unreachable(ExactMap& exact, std::string_view message) {
    return add_exact(
        exact, make_finding(str(kOnlineId), str(kNote), str(kO1Title), str(kO1Detail), str(kNone)),
        message);
}

std::string not_installed_reason(NotInstalledWhy why, std::string_view short_name,
                                 std::string_view name) {
    // Each listed reason returns at once. The missing case breaks out of the switch to the
    // not-in-mods sentence, which is also returned for any other value.
    switch (why) {
        case NotInstalledWhy::nested:
            return str(kN1);
        case NotInstalledWhy::unzipped:
            return str(kN2);
        case NotInstalledWhy::old_copy:
            return fill_text(kN3, {short_name});
        case NotInstalledWhy::missing:
            break;
    }
    return fill_text(kN4, {name});
}

Finding installed_by_fix(std::string_view name, std::string_view version, std::string_view reason) {
    return make_finding(str(kInstalledId), str(kFixed), fill_text(kI1Title, {name, version}),
                        str(reason), str(kNone));
}

// install_failed and not_installed offer the Install button, which the summary counts as not
// fixable by Fix; install_by_fix_offered offers kFix, which it does count.
Finding install_failed(std::string_view name, std::string_view reason, std::string_view error) {
    return make_finding(str(kInstalledId), str(kProblem), fill_text(kNotInstalledTitle, {name}),
                        fill_text(kI2Detail, {reason, error}), str(kInstall));
}

Finding install_by_fix_offered(std::string_view name, std::string_view reason,
                               std::string_view version, std::string_view yours) {
    return make_finding(str(kInstalledId), str(kProblem), fill_text(kNotInstalledTitle, {name}),
                        fill_text(kI3Detail, {reason, name, version, yours}), str(kFix));
}

Finding not_installed(std::string_view name, std::string_view reason) {
    return make_finding(str(kInstalledId), str(kProblem), fill_text(kNotInstalledTitle, {name}),
                        str(reason), str(kInstall));
}

Finding files_not_compared(std::string_view short_name, std::string_view version) {
    return make_finding(str(kFilesId), str(kNote), fill_text(kF1Title, {short_name, version}),
                        str(kF1Detail), str(kNone));
}

Finding files_wrong_not_compared(std::string_view problems) {
    return make_finding(str(kFilesId), str(kProblem), str(kFilesWrongTitle),
                        fill_text(kF2Detail, {problems}), str(kNone));
}

// Offers the repair action only when the caller says a repair is possible; otherwise the problem
// has no button.
Finding files_check_failed(std::string_view error, bool repair_offered) {
    return make_finding(str(kFilesId), str(kProblem), str(kF3Title), str(error),
                        str(repair_offered ? kRepair : kNone));
}

Finding files_all_right(std::string_view short_name, std::string_view version, std::size_t count,
                        bool latest_known) {
    return make_finding(str(kFilesId), str(kOk),
                        fill_text(kF4Title, {short_name, version, count_text(count)}),
                        latest_known ? str(kF4Newest) : "", str(kNone));
}

Finding files_wrong(std::string_view text) {
    return make_finding(str(kFilesId), str(kProblem), str(kFilesWrongTitle), str(text),
                        str(kRepair));
}

// The detail is the files text, a space, then the repair's message.
Finding files_repaired(std::string_view text, std::string_view message) {
    return make_finding(str(kFilesId), str(kFixed), str(kF6Title), str(text) + " " + str(message),
                        str(kNone));
}

Finding repair_failed(std::string_view text, std::string_view error) {
    return make_finding(str(kFilesId), str(kProblem), str(kFilesWrongTitle),
                        fill_text(kF7Detail, {text, error}), str(kNone));
}

// With no extras the text comes back as given. One extra takes "is" and several take "are", and
// the gap keeps exactly one space between an existing text and the new sentence.
std::string extra_files_text(std::string text, const std::vector<std::string>& extras,
                             std::string_view short_name, std::string_view version) {
    if (extras.empty()) return text;
    const std::string_view gap = text.empty() ? "" : " ";
    return text + fill_text(kExtraFiles, {gap, join_list(extras), extras.size() == 1 ? "is" : "are",
                                          short_name, version});
}

std::string dev_out_of_date_text(std::string_view version, std::string_view latest) {
    return fill_text(kF8Text, {version, latest});
}

std::string dev_differs_text(std::string_view version, std::size_t count) {
    return fill_text(kF9Text, {version, count_text(count), count == 1 ? "" : "s"});
}

// Offline when no latest version is known and the lookup didn't say the version is missing; same
// when latest equals the label; otherwise not listed. For example, label "0.1.3" with latest
// "0.1.4" gets the not-listed sentence.
std::string dev_not_compared_text(std::string_view version,
                                  const std::optional<std::string>& latest,
                                  std::string_view error_code) {
    if (!latest && error_code != kNoSuchVersion) return fill_text(kF10Offline, {version});
    if (latest && *latest == version) return fill_text(kF10Same, {version});
    return fill_text(kF10NotListed, {version, version});
}

Finding developer_copy_finding(ExactMap& exact, const fs::path& mod_folder, std::string_view folder,
                               std::string_view text) {
    // A real main file makes this a note that only carries the given text; a missing or wrong main
    // file makes it a problem, and the exact map gets the file's path.
    if (is_fastfile(mod_folder)) {
        return make_finding(str(kFilesId), str(kNote), str(kDevNoteTitle),
                            fill_text(kDevNoteDetail, {text}), str(kNone));
    }
    return add_exact(exact,
                     make_finding(str(kFilesId), str(kProblem), str(kDevBrokenTitle),
                                  str(kDevBrokenDetail), str(kNone)),
                     fill_text(kDevBrokenExact, {folder}));
}

bool is_fastfile(const fs::path& mod_folder) {
    auto file = open_regular_file(mod_folder / kModFastfile, O_RDONLY);
    if (!file) return false;
    // Reads the full eight bytes although only four are compared, so a main file shorter than
    // eight bytes counts as not a fastfile.
    char head[8];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(file->get(), head + got, sizeof head - got);
        // A read cut short by a signal is retried. An error, or the end of the file before eight
        // bytes, gives false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return std::string_view(head, 4) == kFastfileMagic;
}

std::string you_have_text(std::string_view version, std::string_view latest) {
    return fill_text(kYouHave, {version, latest});
}

bool lacks_weapons_fix(std::string_view version) {
    return compare_versions(version, kWeaponsFixedIn) < 0;
}

std::string_view weapons_note() {
    return kWeaponsNote;
}

std::string update_puts_right_text(std::string_view problems, std::string_view you_have) {
    return fill_text(kUpdatePutsRight, {problems, you_have});
}

Finding out_of_date(std::string_view short_name, std::string_view version,
                    std::string_view detail) {
    return make_finding(str(kVersionId), str(kProblem),
                        fill_text(kOutOfDateTitle, {short_name, version}), str(detail),
                        str(kUpdate));
}

Finding updated_by_fix(std::string_view latest, std::string_view detail) {
    return make_finding(str(kVersionId), str(kFixed), fill_text(kV2Title, {latest}), str(detail),
                        str(kNone));
}

Finding update_failed(std::string_view short_name, std::string_view version,
                      std::string_view detail, std::string_view error) {
    return make_finding(str(kVersionId), str(kProblem),
                        fill_text(kOutOfDateTitle, {short_name, version}),
                        fill_text(kV3Detail, {detail, error}), str(kUpdate));
}

// The detail is the caller's detail with kV4Tail appended, and kV4Tail carries the latest version
// and the yours sentence.
Finding update_by_fix_offered(std::string_view short_name, std::string_view version,
                              std::string_view detail, std::string_view latest,
                              std::string_view yours) {
    return make_finding(str(kVersionId), str(kProblem),
                        fill_text(kOutOfDateTitle, {short_name, version}),
                        str(detail) + fill_text(kV4Tail, {latest, yours}), str(kFix));
}

// Three outcomes: the fix is present (ok), a developer copy lacks it (problem with no action,
// since the app doesn't update such a copy), or a public copy lacks it (problem offering Update).
Finding weapons_finding(std::string_view version, bool dev) {
    if (!lacks_weapons_fix(version)) {
        return make_finding(str(kWeaponsId), str(kOk), str(kW3Title),
                            fill_text(kW3Detail, {kWeaponsFixedIn, version}), str(kNone));
    }
    if (dev) {
        return make_finding(str(kWeaponsId), str(kProblem), str(kW1Title),
                            fill_text(kW2Detail, {kWeaponsFixedIn, version, kWeaponsFixedIn}),
                            str(kNone));
    }
    return make_finding(str(kWeaponsId), str(kProblem), str(kW1Title),
                        fill_text(kW1Detail, {kWeaponsFixedIn, version}), str(kUpdate));
}

// The text for a found download: its path shown below storage/t6, then the unzipped batch folder
// in Your files that Fix moves it to.
std::string unzipped_text(std::string_view rel, const fs::path& app_home) {
    return fill_text(kUnzippedText, {shown_below_t6(rel),
                                     path_text(app_home / kYourFilesFolder / kUnzippedBatch)});
}

// With a developer copy the finding offers no action and tells the player to delete the download
// by hand; otherwise it offers Fix.
Finding unzipped_found(std::string_view text, bool dev) {
    if (dev) {
        return make_finding(str(kWrongPlaceId), str(kProblem), str(kUTitle),
                            fill_text(kU2Detail, {text}), str(kNone));
    }
    return make_finding(str(kWrongPlaceId), str(kProblem), str(kUTitle), str(text), str(kFix));
}

// Works on a copy of the found finding and returns it, so the caller's finding keeps its Fix
// action.
Finding unzipped_waits_for_install(Finding found, std::string_view short_name) {
    found.action = str(kNone);
    found.detail += fill_text(kUWaitsForInstall, {short_name});
    return found;
}

Finding unzipped_moved(std::string_view text) {
    return make_finding(str(kWrongPlaceId), str(kFixed), str(kU3Title), str(text), str(kNone));
}

Finding unzipped_move_failed(std::string_view text, std::string_view error) {
    return make_finding(str(kWrongPlaceId), str(kProblem), str(kUTitle),
                        fill_text(kU4Detail, {text, error}), str(kNone));
}

std::string unzipped_partly_moved_fixed(std::string_view rel, std::string_view went_to,
                                        const std::vector<std::string>& files) {
    return fill_text(kU4Partly, {shown_below_t6(rel), went_to, join_list(files)});
}

std::string unzipped_moved_fixed(std::string_view rel, std::string_view went_to,
                                 std::string_view folder) {
    return fill_text(kU3Fixed, {shown_below_t6(rel), went_to, folder});
}

Finding unzipped_holds_mod_folder(std::string_view short_name, std::string_view folder,
                                  std::string_view rel) {
    // Offers no action: Fix must not move a download the mod's folder leads into.
    return make_finding(
        str(kWrongPlaceId), str(kProblem), fill_text(kUHoldsTitle, {short_name}),
        fill_text(kUHoldsDetail, {folder, shown_below_t6(rel), short_name, short_name}),
        str(kNone));
}

Finding mod_folder_link_finding(std::string_view short_name, std::string_view folder,
                                const ModFolderLink& link) {
    // A link on the way to the mod's folder: its own refusal names it and says what to do.
    if (link.above)
        return make_finding(str(kLinkId), str(kProblem), fill_text(kLinkAboveTitle, {short_name}),
                            link.message, str(kNone));
    return make_finding(
        str(kLinkId), str(kProblem), fill_text(kLinkTitle, {short_name}),
        fill_text(kLinkDetail, {folder, link.place, link.why, short_name, short_name, link.mend}),
        str(kNone));
}

Finding own_folder_link_finding(OwnFolder folder, const fs::path& link) {
    std::string_view what = kYourFilesKept;
    switch (folder) {
        case OwnFolder::your_files:
            break;
        case OwnFolder::downloads:
            what = kDownloadsKept;
            break;
        case OwnFolder::set_aside:
            what = kSetAsideKept;
            break;
        case OwnFolder::plugins_aside:
            what = kPluginsKept;
            break;
        case OwnFolder::moved_out:
            what = kMovedOutKept;
            break;
        case OwnFolder::release_download:
            what = kDownloadsKept;
            break;
    }
    // The title names the link's last component. A link that splits into no components is shown as
    // its whole path text.
    const std::vector<std::string> names = split_path(link);
    std::string name = names.empty() ? path_text(link) : component_text(names.back());
    if (folder == OwnFolder::release_download) name = fill_text(kReleaseDownloadName, {name});
    return make_finding(str(kOwnLinkId), str(kProblem), fill_text(kOwnLinkTitle, {name}),
                        fill_text(kOwnLinkDetail, {path_text(link), shown_link_place(link), what}),
                        str(kNone));
}

Finding app_folder_nowhere_finding(const std::string& sentence) {
    return make_finding(str(kOwnLinkId), str(kProblem), str(kAppFolderNowhereTitle), sentence,
                        str(kNone));
}

// Keeps the state, so a problem still counts in the summary but no longer as one Fix takes care
// of.
Finding without_action(Finding finding) {
    finding.action = str(kNone);
    return finding;
}

// Only a problem carrying one of Fix's own actions changes; everything else comes back as is. An
// update problem keeps its Update button while the game runs, but a repair problem loses its
// button and gains the waiting sentence.
Finding fix_waits_for_game(Finding finding) {
    const bool fixes =
        finding.action == kFix || finding.action == kRepair || finding.action == kDeepOut;
    if (finding.state != kProblem || !fixes) return finding;
    finding.action = str(kNone);
    if (!finding.detail.empty()) finding.detail += ' ';
    finding.detail += kFixWaitsForGame;
    return finding;
}

// Unlike fix_waits_for_game, this appends its reason to every problem, even one offering Install
// or Update, while clearing only Fix's own actions. Findings that aren't problems come back
// untouched.
Finding fix_cant_act(Finding finding, const AppError& why) {
    if (finding.state != kProblem) return finding;
    if (finding.action == kFix || finding.action == kRepair || finding.action == kDeepOut)
        finding.action = str(kNone);
    if (!finding.detail.empty()) finding.detail += ' ';
    finding.detail += fill_text(kFixCantAct, {said_with_fix(why)});
    return finding;
}

// The error's message alone when it has no fix text, otherwise the message, a space and the fix.
std::string said_with_fix(const AppError& error) {
    return error.fix.empty() ? error.message : error.message + " " + error.fix;
}

std::string changed_before_stop_text(InstallJob job, std::string_view version,
                                     const ChangedBeforeStop& changed) {
    // Change phrases follow a fixed order: placed, then moved, then removed. A repair's placed
    // phrase drops the version, because the files are put right rather than put in place.
    std::vector<std::string> parts;
    if (!changed.placed.empty()) {
        parts.push_back(job == InstallJob::repair
                            ? fill_text(kPutRight, {join_list(changed.placed)})
                            : fill_text(kPutInPlace, {join_list(changed.placed), version}));
    }
    if (!changed.moved.empty())
        parts.push_back(fill_text(kMovedIntoYourFiles, {join_list(changed.moved)}));
    if (!changed.removed.empty())
        parts.push_back(fill_text(kRemovedOwn, {join_list(changed.removed)}));
    // Returns an empty string when nothing had changed, so the caller can leave the sentence out.
    if (parts.empty()) return {};
    const std::string_view form = job == InstallJob::install  ? kStoppedInstall
                                  : job == InstallJob::update ? kStoppedUpdate
                                                              : kStoppedRepair;
    return fill_text(form, {join_list(parts)});
}

Finding renamed_copy(ExactMap& exact, std::string_view short_name, std::string_view rel,
                     std::string_view folder) {
    return add_exact(exact,
                     make_finding(str(kRenamedId), str(kNote), fill_text(kR1Title, {short_name}),
                                  str(kR1Detail), str(kNone)),
                     fill_text(kR1Exact, {shown_below_t6(rel), folder}));
}

Finding flicker_ok() {
    return make_finding(str(kFlickerId), str(kOk), str(kK1Title), "", str(kNone));
}

// Joins the setting messages with single spaces into one detail.
Finding flicker_fixed(const std::vector<std::string>& messages) {
    std::string detail;
    for (const std::string& message : messages) {
        if (!detail.empty()) detail += ' ';
        detail += message;
    }
    return make_finding(str(kFlickerId), str(kFixed), str(kK2Title), std::move(detail), str(kNone));
}

Finding flicker_fix_failed(std::string_view error) {
    return make_finding(str(kFlickerId), str(kProblem), str(kFlickerTitle), str(error), str(kNone));
}

Finding flicker_by_hand(ExactMap& exact, const std::vector<std::string>& profiles) {
    const bool mod = has_mod_profile(profiles);
    const bool normal = has_normal_profile(profiles);
    std::string_view where = kWhereMod;
    std::string_view when = kWhenMod;
    // Both profiles give the both wording and only the normal profile gives the normal wording;
    // the mod-only case and the case with neither keep the mod wording set above.
    if (mod && normal) {
        where = kWhereBoth;
        when = kWhenBoth;
    } else if (normal) {
        where = kWhereNormal;
        when = kWhenNormal;
    }
    const std::string detail = fill_text(kByHand, {fill_text(kByHandLead, {where}), when});
    return add_exact(
        exact, make_finding(str(kFlickerId), str(kProblem), str(kFlickerTitle), detail, str(kNone)),
        kK4Exact);
}

Finding flicker_problem() {
    return make_finding(str(kFlickerId), str(kProblem), str(kFlickerTitle), str(kK5Detail),
                        str(kFix));
}

// With a developer copy the app changes nothing, so the finding offers no action and says that
// restarting the app puts the setting back.
Finding launch_line_left(bool dev) {
    return make_finding(str(kLaunchId), str(kProblem), str(kLaunchTitle),
                        str(dev ? kL2Detail : kL1Detail), str(dev ? kNone : kFix));
}

// The error goes into the exact map, and the fixed kL4Detail points the player there.
Finding launch_line_not_put_back(ExactMap& exact, std::string_view error) {
    return add_exact(
        exact,
        make_finding(str(kLaunchId), str(kProblem), str(kLaunchTitle), str(kL4Detail), str(kNone)),
        error);
}

Finding launch_line_put_back() {
    return make_finding(str(kLaunchId), str(kFixed), str(kL3Title), "", str(kNone));
}

std::string_view launch_line_fixed() {
    return kL3Fixed;
}

// Names at most kScriptsShown scripts, each shown relative to the t6 folder. Eight scripts, for
// example, give six names and " and 2 more", while the title says 8. The list goes into the exact
// map, not the detail.
Finding other_scripts(ExactMap& exact, const fs::path& t6_folder,
                      const std::vector<fs::path>& scripts) {
    std::string shown;
    for (std::size_t i = 0; i < scripts.size() && i < kScriptsShown; ++i) {
        if (i > 0) shown += ", ";
        shown += relative_display_path(scripts[i], t6_folder);
    }
    if (scripts.size() > kScriptsShown)
        shown += fill_text(kMoreTail, {count_text(scripts.size() - kScriptsShown)});
    return add_exact(
        exact,
        make_finding(str(kScriptsId), str(kNote), fill_text(kC1Title, {count_text(scripts.size())}),
                     str(kC1Detail), str(kScriptsAside)),
        shown);
}

// Empty when no files are given. One file takes "is" and "it", and several take "are" and "them",
// in each pronoun slot.
std::string yours_sentence(const AppPaths& paths, const std::vector<std::string>& files) {
    if (files.empty()) return "";
    const bool one = files.size() == 1;
    return fill_text(kYoursSentence,
                     {list_file_names(files), one ? "is" : "are", one ? "it" : "them",
                      your_files_path_text(paths), one ? "it" : "them"});
}

Confirm fix_confirmation(const AppPaths& paths, const std::vector<std::string>& files) {
    // The short name comes from mod_info when the paths carry it, and from the built-in mod
    // otherwise; the Your files path follows the same rule.
    const std::string short_name = mod_short_name(paths.mod_info ? *paths.mod_info : builtin_mod());
    const bool one = files.size() == 1;
    return Confirm{fill_text(kConfirmTitle, {short_name}),
                   fill_text(kConfirmText, {list_file_names(files), short_name, one ? "is" : "are",
                                            one ? "it" : "them", your_files_path_text(paths),
                                            one ? "it stays" : "they stay"}),
                   str(kConfirmYes)};
}

// Counts problems and fixable problems, decides whether the files went uncompared, and picks the
// summary form, then moves every part into the report and marks it checked.
DoctorReport summarize_findings(std::vector<Finding> findings, ExactMap exact,
                                std::vector<std::string> fixed,
                                std::optional<std::string> installed,
                                std::optional<std::string> latest) {
    std::size_t problems = 0;
    std::size_t fixable = 0;
    bool not_compared = false;
    // Fix changes nothing while a developer copy is installed, so it moves nothing out then.
    const bool developer_copy = std::any_of(findings.begin(), findings.end(),
                                            [](const Finding& f) { return f.id == kDevId; });
    // A problem is fixable when it offers kFix or kRepair, or kDeepOut when no developer copy note
    // is present. Install and update actions make a problem not fixable.
    for (const Finding& f : findings) {
        if (f.state == kProblem) {
            ++problems;
            if (f.action == kFix || f.action == kRepair ||
                (f.action == kDeepOut && !developer_copy))
                ++fixable;
        }
        // A files note that couldn't be checked, or any site finding, means the files weren't
        // compared against the release.
        if ((f.id == kFilesId && f.state == kNote &&
             f.detail.find(kCouldntBeChecked) != std::string::npos) ||
            f.id == kOnlineId)
            not_compared = true;
    }
    // The prefix counts what Fix did: two fixed items give "Fixed 2 things. ", and none gives an
    // empty prefix.
    const std::size_t n = fixed.size();
    const std::string prefix =
        n > 0 ? fill_text(kFixedPrefix, {count_text(n), n == 1 ? "thing" : "things"}) : "";
    const std::string count = count_text(problems) + (problems == 1 ? " problem" : " problems");

    DoctorReport report;
    // Problems decide the form first. With fix, repair and update problems, 2 of 3 are fixable, so
    // kOneNotFixable reads "Found 3 problems: Fix takes care of 2, and the other one says what to
    // do." With no problems, not-compared outranks the fixed-only form.
    if (problems > 0 && fixable == problems) {
        report.summary = fill_text(kAllFixable, {prefix, count, problems == 1 ? "it" : "them"});
    } else if (problems > 0 && fixable > 0) {
        report.summary = fill_text(problems - fixable == 1 ? kOneNotFixable : kSomeFixable,
                                   {prefix, count, count_text(fixable)});
    } else if (problems > 0) {
        report.summary = fill_text(kNoneFixable, {prefix, count});
    } else if (not_compared) {
        report.summary = fill_text(kNotCompared, {prefix});
    } else if (n > 0) {
        report.summary = fill_text(kRightNow, {prefix});
    } else {
        report.summary = str(kAllRight);
    }
    report.findings = std::move(findings);
    report.exact = std::move(exact);
    report.fixed = std::move(fixed);
    report.problems = problems;
    report.installed = std::move(installed);
    report.latest = std::move(latest);
    report.checked = true;
    return report;
}

std::string busy_summary(std::string_view message) {
    while (message.ends_with(kBusyHere)) message.remove_suffix(kBusyHere.size());
    while (message.ends_with(kBusyElsewhere)) message.remove_suffix(kBusyElsewhere.size());
    while (message.ends_with('.')) message.remove_suffix(1);
    return fill_text(kBusySummary, {lower_first(std::string(message))});
}

}  // namespace vantrel
