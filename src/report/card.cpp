/*
 * Turns a ModStatus into the Card a player sees: a state line, a note and a list of actions, each
 * either enabled or carrying the reason it is refused. build_card works out the Facts once, then
 * card_case picks exactly one case by a fixed priority, and that case sets the state line, the
 * note and the first actions. Common steps then append Check or Repair, Remove, Open its folder
 * and Check again, fill in Play's details, and attach the Your files confirmations. Their order
 * matters, because later steps read what earlier ones added, such as whether any action is already
 * primary or whether Remove was added.
 */
#include "report/card.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "core/fill_text.h"
#include "core/text_rules.h"
#include "mods/folder_scan.h"
#include "mods/your_files.h"
#include "play/file_problems.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

// ---- Action ids ----
constexpr std::string_view kPlay = "play";
// These ids end up in ModAction::id; the common steps find actions by matching them, as
// add_play_details does with kPlay and add_your_files with kCheck, kUpdate, kInstall and kRemove.
constexpr std::string_view kInstall = "install";
constexpr std::string_view kUpdate = "update";
constexpr std::string_view kCheck = "check";
constexpr std::string_view kRemove = "remove";
constexpr std::string_view kOpenFolder = "open_folder";
constexpr std::string_view kOpenYourFiles = "open_your_files";
constexpr std::string_view kOpenPlutonium = "open_plutonium";
constexpr std::string_view kGetPlutonium = "get_plutonium";
constexpr std::string_view kChooseFolder = "choose_plutonium_folder";
constexpr std::string_view kRecheck = "recheck";

// ---- Labels ----
constexpr std::string_view kPlayLabel = "Play";
// A "{}" is filled by fill_text: update_out puts the installed version into kPlayAnywayLabel or
// kKeepLabel, and update_action puts the latest version into kUpdateLabel.
constexpr std::string_view kGetReadyLabel = "Get ready to play";
constexpr std::string_view kPlayAnywayLabel = "Play {} anyway";
constexpr std::string_view kKeepLabel = "Keep {} and get it ready";
constexpr std::string_view kInstallLabel = "Install";
constexpr std::string_view kReplaceLabel = "Replace the old copy";
constexpr std::string_view kUpdateLabel = "Update to {}";
constexpr std::string_view kCheckLabel = "Check every file";
constexpr std::string_view kRepairLabel = "Repair";
constexpr std::string_view kRemoveLabel = "Remove";
constexpr std::string_view kDeleteDownloadLabel = "Delete the download";
constexpr std::string_view kOpenFolderLabel = "Open its folder";
constexpr std::string_view kOpenYourFilesLabel = "Open Your files";
constexpr std::string_view kOpenPlutoniumLabel = "Open Plutonium";
constexpr std::string_view kSetGameFolderLabel = "Set your Black Ops II folder";
constexpr std::string_view kGetPlutoniumLabel = "Get Plutonium";
constexpr std::string_view kChooseFolderLabel = "Choose its new folder";
constexpr std::string_view kCheckAgainLabel = "Check again";
constexpr std::string_view kWaitSignInLabel = "Waiting for your sign-in";
constexpr std::string_view kWaitGameFolderLabel = "Waiting for your game folder";

// ---- What Play starts and is called while it runs ----
constexpr std::string_view kPlayStarts = "Opens Plutonium's launcher, which starts {} online.";
// Facts picks one of the two Play trios by app_starts_plutonium: "Play" with kPlayStarts and
// kPlayDoing when the app starts Plutonium, "Get ready to play" with the GetReady texts when the
// player does.
constexpr std::string_view kPlayDoing = "Starting Plutonium";
constexpr std::string_view kGetReadyStarts =
    "Sets {} to load in Plutonium, online; then you start Plutonium yourself (Steam, Lutris or "
    "Bottles) within 10 minutes and choose Black Ops II Zombies.";
constexpr std::string_view kGetReadyDoing = "Waiting for Plutonium";
constexpr std::string_view kInstallDoing = "Getting it ready";

// ---- Why an action can't run ----
constexpr std::string_view kCloseFirst = "Close Black Ops II first.";
constexpr std::string_view kAlreadyRunning = "Black Ops II is already running.";
constexpr std::string_view kNowhereToInstall =
    "Plutonium isn't in the folder this app was told to use, so there's nothing to install into "
    "yet.";
constexpr std::string_view kUnreachable = "Vantrel couldn't be reached to download it.";
constexpr std::string_view kDeveloperCopyWhy =
    "This is your developer copy, so the app leaves it alone.";
constexpr std::string_view kSignInFirst = "Sign in to Plutonium first.";
constexpr std::string_view kSetGameFolderFirst = "Set your Black Ops II folder in Plutonium first.";
constexpr std::string_view kFinishUpdateFirst = "Finish the update first.";
constexpr std::string_view kUpdateFirst = "Update first.";
constexpr std::string_view kRepairFirst = "Repair it first.";
constexpr std::string_view kDeleteLinkFirst = "Delete that link first.";
// refused_by_link sets this as why_code on each action the mod folder's link refuses, next to the
// kDeleteLinkFirst reason.
constexpr std::string_view kModFolderLinkCode = "mod_folder_link";

// ---- State lines ----
constexpr std::string_view kStatePlutoniumMoved = "Plutonium isn't where it was.";
constexpr std::string_view kStateDownloaded =
    "{} {} is downloaded and checked. Plutonium isn't on this PC yet.";
constexpr std::string_view kStateNoPlutonium = "Plutonium isn't on this PC yet.";
constexpr std::string_view kStateDeveloperLabelled = "Your developer copy, labelled {}.";
constexpr std::string_view kStateDeveloper = "Your developer copy.";
constexpr std::string_view kStateUpdateUnfinished = "Updating to {} didn't finish.";
constexpr std::string_view kStatePlacingUnfinished = "Putting {} in place didn't finish.";
constexpr std::string_view kStateUpdateOut = "Version {} is installed; {} is out.";
constexpr std::string_view kStateNewest = "Version {}, the newest.";
constexpr std::string_view kStateNotChecked = "Version {}. Couldn't check for updates.";
constexpr std::string_view kStateOldCopy = "An old copy is in your mods folder.";
constexpr std::string_view kStateNotInstalled = "Not installed.";
constexpr std::string_view kStateLinked = "Its folder is a link the app leaves alone.";
constexpr std::string_view kStateLinkedOnWay =
    "The folder {} in {} is a link the app leaves alone.";

// ---- Notes ----
constexpr std::string_view kNotePlutoniumMoved =
    "It was in {}. If you moved it, choose its new folder on This app; if you removed it, get it "
    "again from {}.";
constexpr std::string_view kNoteDownloaded =
    "Get Plutonium from {} and sign in, then press Install: it goes into Plutonium in a few "
    "seconds.";
constexpr std::string_view kNoteNoPlutonium =
    "Install downloads {} ({}) and opens {}: {} and sign in; {} moves in by itself.";
constexpr std::string_view kNoteHowToSetUp =
    "set up Plutonium as its Linux guide says (Lutris, Steam or Bottles)";
constexpr std::string_view kNoteDeveloper =
    "It has your dev menu, so the app never checks, updates or removes its files; it still plays.";
constexpr std::string_view kNoteUpdateUnfinished =
    "Update to {} picks up where it stopped: it checks every file and downloads only what's "
    "missing.";
constexpr std::string_view kNoteUpdateRepairs =
    "Update to {} puts every file right: it downloads only what's new or wrong.";
constexpr std::string_view kNoteUpdateOut =
    "Only the files that changed are downloaded. Everyone playing together needs the same version.";
// The two slots take placed_files_clause and the optional kNoteRestLeft clause; the trailing ". "
// lets the note of what the button does follow directly.
constexpr std::string_view kNotePlaced = "{}{}. ";
constexpr std::string_view kNoteRestLeft = "; the other files are as {} left them";
constexpr std::string_view kNoteGameRunning =
    "Close it to update, check or remove the mod. Have fun!";
constexpr std::string_view kNoteRepair =
    "Repair downloads only what's wrong, then checks every file.";
constexpr std::string_view kNoteSignInAndFolder =
    "In Plutonium, sign in, then click Black Ops II Zombies{}; the app sees both when you come "
    "back.";
constexpr std::string_view kNoteSignIn =
    "Open Plutonium and sign in with your Plutonium account, then come back and press {}.";
constexpr std::string_view kNoteOwnWaySignInAndFolder =
    "Open Plutonium the way you usually do (Steam, Lutris or Bottles), sign in, click Black Ops II "
    "Zombies{}{}";
constexpr std::string_view kNoteOwnWaySignIn =
    "Open Plutonium the way you usually do (Steam, Lutris or Bottles) and sign in{}";
constexpr std::string_view kNoteSetFolder =
    "Set your Black Ops II folder opens Plutonium: click Black Ops II Zombies{}.";
constexpr std::string_view kNoteOwnWaySetFolder =
    "Open Plutonium the way you usually do, click Black Ops II Zombies{}{}";
constexpr std::string_view kNoteInstallResumes =
    "Install picks up where it stopped: it checks every file and downloads only what's missing.";
constexpr std::string_view kNoteAlreadyDownloaded =
    "Already downloaded and checked: Install puts it in your Plutonium mods folder in a few "
    "seconds.";
constexpr std::string_view kNoteDownloads =
    "Downloads {} from Vantrel, checks every file, and puts it in your Plutonium mods folder. "
    "Nothing to set up.";
constexpr std::string_view kNoteOffline =
    "Couldn't reach Vantrel. Check your internet connection, then check again.";
// The note after a refusal that already says the site couldn't be reached: the card shows the two
// together, so the reason is said once.
constexpr std::string_view kNoteOfflineAfterWhy =
    "Check your internet connection, then check again.";
// Filled into the last slot of the own-way notes, which end without a full stop of their own.
constexpr std::string_view kTail = ". The app sees it by itself.";
constexpr std::string_view kTheMod = "the mod";
constexpr std::string_view kTheDownload = "the download";

// ---- The game-folder hint ----
constexpr std::string_view kHintChoose = " and choose the folder Black Ops II is installed in";
// Each hint starts with " and", so it reads on straight after "Black Ops II Zombies" in the notes;
// the paste and give forms are used only when the game folder was found.
constexpr std::string_view kHintPaste =
    " and paste your game folder, {} (the button copies it for you)";
constexpr std::string_view kHintGive = " and give it your game folder, {}";

// ---- Confirmations ----
constexpr std::string_view kDeleteDownloadTitle = "Delete the download?";
constexpr std::string_view kDeleteDownloadText =
    "This deletes {} {} ({}) from the app's own folder. Nothing in Plutonium changes; Install "
    "downloads it again.";
constexpr std::string_view kDeleteDownloadYes = "Yes, delete it";
constexpr std::string_view kRemoveTitle = "Remove {}?";
constexpr std::string_view kRemoveText =
    "This takes the mod out of your Plutonium mods folder. Your other mods and your normal Black "
    "Ops II stay as they are. You can install it again any time.";
constexpr std::string_view kRemoveYes = "Yes, remove";

// ---- Your files ----
constexpr std::string_view kYourFilesNote =
    "{} {} in its folder {} yours, not the mod's own ({}): the game loads {} too, and Update, "
    "Repair, Check every file and Remove move {} into Your files, never deleting {}.";
// kYourFilesNote takes seven values in order: the count, file or files, is or are, the listed
// names, then it or them three times.
constexpr std::string_view kYourFilesTitle = "Your files in {}'s folder";
constexpr std::string_view kNotPartOf =
    "{} {} in {}'s folder but not part of it, and the game loads everything there. ";
constexpr std::string_view kWhereTheModHas =
    "{} {} where the mod has {} own, but not the mod's own copy (changed since the app put {} "
    "there, or put there by you). ";
constexpr std::string_view kMovesThem =
    "{} moves {} into Your files ({}), where {}: nothing of yours is deleted.";
constexpr std::string_view kNoRecord =
    "The app has no record of what it put in this folder, so {} checks every file first, and any "
    "of the mod's files that differs from the release goes into Your files ({}) too, never "
    "deleted.";
// The leading space lets this join the Remove confirmation text that kRemoveText already holds.
constexpr std::string_view kRemoveCantTell =
    " The app can't tell which files in its folder are the mod's right now (it has no record of "
    "this folder and Vantrel couldn't be reached), so Remove moves everything in it into Your "
    "files ({}) instead of deleting anything.";
constexpr std::string_view kRemoveNotOwn =
    " {} in its folder {} not the mod's own, so {} into Your files ({}) instead of being deleted.";
// The game's logs are not the player's files the card counts: Remove keeps them all the same.
constexpr std::string_view kRemoveGameLogs =
    " The game's {} in its folder ({}) {} into Your files ({}) instead of being deleted.";

// Chooses a word by whether exactly one item is meant; callers pass size() == 1, so zero takes the
// plural.
std::string_view one_or_more(bool one, std::string_view singular, std::string_view plural) {
    return one ? singular : plural;
}

// An action is enabled exactly when no refusal reason is given: `can` is derived from `why`, so
// the two can never disagree.
ModAction make_action(std::string_view id, std::string label, std::optional<std::string> why,
                      bool primary) {
    ModAction action;
    action.id = std::string(id);
    action.label = std::move(label);
    action.can = !why.has_value();
    action.why = std::move(why);
    action.primary = primary;
    return action;
}

// Wraps a text as a refusal reason; passing std::nullopt instead is how callers leave an action
// enabled.
std::optional<std::string> why_of(std::string_view text) {
    return std::string(text);
}

// The facts every case and step reads, worked out once.
struct Facts {
    const ModStatus& s;
    bool plutonium = false;
    bool developer = false;
    bool linked = false;  // the mod's folder is a link the app leaves alone
    bool running = false;
    bool signed_in = false;
    bool folder_ok = false;
    bool starts = false;  // the app starts Plutonium itself
    bool files_wrong = false;
    bool unfinished = false;
    std::string play_label;
    std::string play_starts;
    std::string play_doing;
    std::string hint_paste;
    std::string hint_plain;
    std::string site;

    explicit Facts(const ModStatus& status) : s(status) {
        plutonium = s.plutonium.installed;
        developer = s.developer_copy;
        linked = s.mod_folder_link.has_value();
        running = s.game_running;
        signed_in = s.plutonium.signed_in;
        folder_ok = s.plutonium.bo2_folder_ok;
        starts = s.app_starts_plutonium;
        // A file check counts against the files if it was stopped, or if it found missing or
        // changed files.
        const bool check_says_wrong =
            s.files_check && (s.files_check->unfinished || !s.files_check->missing.empty() ||
                              !s.files_check->changed.empty());
        // files_wrong needs an installed, non-developer copy, while unfinished does not need
        // installed, so not_installed can still offer to resume a stopped job.
        files_wrong = check_says_wrong && s.installed && !developer;
        unfinished = s.files_check && s.files_check->unfinished && !developer;
        // starts decides every later Play wording: with the app starting Plutonium the button is
        // "Play"; otherwise it is "Get ready to play" and the player starts Plutonium within the
        // wait.
        if (starts) {
            play_label = std::string(kPlayLabel);
            play_starts = fill_text(kPlayStarts, {s.mod_name});
            play_doing = std::string(kPlayDoing);
        } else {
            play_label = std::string(kGetReadyLabel);
            play_starts = fill_text(kGetReadyStarts, {s.mod_name});
            play_doing = std::string(kGetReadyDoing);
        }
        // With the game folder found, its path goes into the hints; without it, both hints just
        // ask the player to choose the folder.
        if (s.bo2_found) {
            hint_paste = fill_text(kHintPaste, {*s.bo2_found});
            hint_plain = fill_text(kHintGive, {*s.bo2_found});
        } else {
            hint_paste = std::string(kHintChoose);
            hint_plain = std::string(kHintChoose);
        }
        site = config::plutonium_site_host;
    }

    std::string size_or(std::string_view otherwise) const {
        return s.latest_size ? size_text(*s.latest_size) : std::string(otherwise);
    }
    std::string latest() const { return s.latest.value_or(""); }
    std::string installed() const { return s.installed.value_or(""); }
    std::string file_problems() const {
        return s.files_check ? describe_file_problems(s.mod_name, *s.files_check) : std::string();
    }
    // What a stopped job had already put in place, and what the rest is, said before the note
    // of what the button does; empty when it put nothing in place.
    std::string placed_note() const {
        // unfinished is true only when files_check is set, so the dereference below is reached
        // only with a check present; a stopped job that placed nothing gives an empty note.
        if (!unfinished || s.files_check->placed.empty()) return {};
        const FilesCheck& check = *s.files_check;
        const std::string rest = s.installed && *s.installed != check.version
                                     ? fill_text(kNoteRestLeft, {*s.installed})
                                     : std::string();
        return fill_text(kNotePlaced, {placed_files_clause(check), rest});
    }
    // The one refusal shared by Update, Check and Remove: only a running game turns them off here.
    std::optional<std::string> close_first() const {
        return running ? why_of(kCloseFirst) : std::nullopt;
    }
    // Update is primary on every card that offers it and is refused only while the game runs.
    ModAction update_action() const {
        return make_action(kUpdate, fill_text(kUpdateLabel, {latest()}), close_first(), true);
    }
    ModAction play_action(std::string label, std::optional<std::string> why, bool primary) const {
        return make_action(kPlay, std::move(label), std::move(why), primary);
    }
    // An action the mod folder's link turns off: Install, Update, Repair and Remove refuse it.
    ModAction refused_by_link(std::string_view id, std::string label, bool primary) const {
        ModAction action = make_action(id, std::move(label), why_of(kDeleteLinkFirst), primary);
        action.why_code = std::string(kModFolderLinkCode);
        return action;
    }
};

// A case gives the state line, the note and the first actions; whether the check step follows.
struct CaseResult {
    Card card;
    bool check_step = false;
};

// Plutonium is gone from the folder it was last found in; the check step follows only when a copy
// is recorded as installed.
CaseResult plutonium_moved(const Facts& f) {
    CaseResult r;
    r.card.state_line = std::string(kStatePlutoniumMoved);
    r.card.note = fill_text(kNotePlutoniumMoved, {f.s.plutonium_was.value_or(""), f.site});
    r.card.actions.push_back(
        make_action(kGetPlutonium, std::string(kGetPlutoniumLabel), std::nullopt, true));
    r.card.actions.push_back(
        make_action(kChooseFolder, std::string(kChooseFolderLabel), std::nullopt, false));
    r.check_step = f.s.installed.has_value();
    return r;
}

// Install stays enabled only when it can wait for Plutonium to appear; otherwise it is refused
// with kNowhereToInstall. Deleting the download uses the Remove id, with its own confirmation that
// names the version and size.
CaseResult downloaded_without_plutonium(const Facts& f) {
    CaseResult r;
    const std::string downloaded = f.s.downloaded.value_or("");
    r.card.state_line = fill_text(kStateDownloaded, {f.s.mod_name, downloaded});
    r.card.note = fill_text(kNoteDownloaded, {f.site});
    r.card.actions.push_back(
        make_action(kGetPlutonium, std::string(kGetPlutoniumLabel), std::nullopt, true));
    ModAction install = make_action(
        kInstall, std::string(kInstallLabel),
        f.s.install_waits_for_plutonium ? std::nullopt : why_of(kNowhereToInstall), false);
    install.doing = std::string(kInstallDoing);
    install.stoppable = true;
    r.card.actions.push_back(std::move(install));
    ModAction remove = make_action(kRemove, std::string(kDeleteDownloadLabel), std::nullopt, false);
    remove.confirm =
        Confirm{std::string(kDeleteDownloadTitle),
                fill_text(kDeleteDownloadText, {f.s.mod_name, downloaded, f.size_or(kTheDownload)}),
                std::string(kDeleteDownloadYes)};
    r.card.actions.push_back(std::move(remove));
    r.check_step = f.s.installed.has_value();
    return r;
}

// Install is primary only when nothing refuses it. If it cannot wait for Plutonium, or the latest
// release is unknown because Vantrel was unreachable, Install is refused and Get Plutonium is
// added as the primary action instead.
CaseResult no_plutonium(const Facts& f) {
    CaseResult r;
    r.card.state_line = std::string(kStateNoPlutonium);
    r.card.note = fill_text(kNoteNoPlutonium, {kCardShortName, f.size_or(kTheMod), f.site,
                                               kNoteHowToSetUp, kCardShortName});
    std::optional<std::string> why;
    if (!f.s.install_waits_for_plutonium) {
        why = why_of(kNowhereToInstall);
    } else if (!f.s.latest) {
        why = why_of(kUnreachable);
    }
    const bool primary = !why.has_value();
    ModAction install = make_action(kInstall, std::string(kInstallLabel), std::move(why), primary);
    install.doing = std::string(kInstallDoing);
    install.stoppable = true;
    r.card.actions.push_back(std::move(install));
    if (!primary) {
        r.card.actions.push_back(
            make_action(kGetPlutonium, std::string(kGetPlutoniumLabel), std::nullopt, true));
    }
    r.check_step = f.s.installed.has_value();
    return r;
}

// No check step follows, so the developer copy gets no Check or Repair. Play is refused only by a
// running game or a missing sign-in, and Update, when one is out, is shown but refused with
// kDeveloperCopyWhy.
CaseResult developer_copy(const Facts& f) {
    CaseResult r;
    r.card.state_line = f.s.installed ? fill_text(kStateDeveloperLabelled, {*f.s.installed})
                                      : std::string(kStateDeveloper);
    r.card.note = std::string(kNoteDeveloper);
    std::optional<std::string> why;
    if (f.running) {
        why = why_of(kAlreadyRunning);
    } else if (!f.signed_in) {
        why = why_of(kSignInFirst);
    }
    r.card.actions.push_back(f.play_action(f.play_label, std::move(why), true));
    if (f.s.update_available) {
        r.card.actions.push_back(make_action(kUpdate, fill_text(kUpdateLabel, {f.latest()}),
                                             why_of(kDeveloperCopyWhy), false));
    }
    return r;
}

// The mod's folder is a link the app leaves alone: the note is the refusal, which says where the
// link leads and what to do; a copy the game finds through it still plays.
CaseResult linked_folder(const Facts& f) {
    // The note is the status's own link message. Without an installed copy the card offers only a
    // refused Install; otherwise Play keeps its usual refusals, and Check is refused by the link.
    CaseResult r;
    const auto& on_way = f.s.mod_folder_link_on_way;
    r.card.state_line = on_way ? fill_text(kStateLinkedOnWay, {on_way->first, on_way->second})
                               : std::string(kStateLinked);
    r.card.note = f.s.mod_folder_link.value_or("");
    if (!f.s.installed) {
        r.card.actions.push_back(f.refused_by_link(kInstall, std::string(kInstallLabel), true));
        return r;
    }
    std::optional<std::string> why;
    if (f.running) {
        why = why_of(kAlreadyRunning);
    } else if (!f.signed_in) {
        why = why_of(kSignInFirst);
    } else if (!f.folder_ok) {
        why = why_of(kSetGameFolderFirst);
    }
    r.card.actions.push_back(f.play_action(f.play_label, std::move(why), true));
    r.card.actions.push_back(f.refused_by_link(kCheck, std::string(kCheckLabel), false));
    return r;
}

// Reached only when unfinished, so files_check is set. The state line says the update didn't
// finish when the stopped job's version equals the latest; otherwise it says putting the mod in
// place didn't finish.
CaseResult update_unfinished(const Facts& f) {
    CaseResult r;
    r.card.state_line = f.s.files_check->version == f.latest()
                            ? fill_text(kStateUpdateUnfinished, {f.latest()})
                            : fill_text(kStatePlacingUnfinished, {f.s.mod_name});
    r.card.note = f.placed_note() + fill_text(kNoteUpdateUnfinished, {f.latest()});
    r.card.actions.push_back(f.update_action());
    r.card.actions.push_back(f.play_action(
        f.play_label, f.running ? why_of(kAlreadyRunning) : why_of(kFinishUpdateFirst), false));
    return r;
}

// Reached when the files are wrong but no job was stopped: the state line lists the file problems,
// and Update is the way to repair them, so Play is refused until then.
CaseResult update_repairs(const Facts& f) {
    CaseResult r;
    r.card.state_line = f.file_problems();
    r.card.note = fill_text(kNoteUpdateRepairs, {f.latest()});
    r.card.actions.push_back(f.update_action());
    r.card.actions.push_back(f.play_action(
        f.play_label, f.running ? why_of(kAlreadyRunning) : why_of(kUpdateFirst), false));
    return r;
}

// The update is optional here: Play stays enabled unless the game runs. With 1.2 installed, the
// label is "Play 1.2 anyway" when the app starts Plutonium and "Keep 1.2 and get it ready" when it
// doesn't.
CaseResult update_out(const Facts& f) {
    CaseResult r;
    r.card.state_line = fill_text(kStateUpdateOut, {f.installed(), f.latest()});
    r.card.note = std::string(kNoteUpdateOut);
    r.card.actions.push_back(f.update_action());
    std::string label = fill_text(f.starts ? kPlayAnywayLabel : kKeepLabel, {f.installed()});
    r.card.actions.push_back(
        f.play_action(std::move(label), f.running ? why_of(kAlreadyRunning) : std::nullopt, false));
    return r;
}

// The note of an installed, current copy whose files are right, by sign-in and game folder.
std::string setup_note(const Facts& f) {
    // No note when both setup steps are done; otherwise one of three notes, for a missing sign-in,
    // a missing game folder or both, each in its app-starts or own-way form.
    if (f.signed_in && f.folder_ok) return {};
    if (!f.signed_in && !f.folder_ok) {
        return f.starts ? fill_text(kNoteSignInAndFolder, {f.hint_paste})
                        : fill_text(kNoteOwnWaySignInAndFolder, {f.hint_plain, kTail});
    }
    if (!f.signed_in) {
        return f.starts ? fill_text(kNoteSignIn, {f.play_label})
                        : fill_text(kNoteOwnWaySignIn, {kTail});
    }
    return f.starts ? fill_text(kNoteSetFolder, {f.hint_paste})
                    : fill_text(kNoteOwnWaySetFolder, {f.hint_plain, kTail});
}

// An installed, up-to-date copy. Files that are wrong come first in the state line; otherwise it
// gives the version, saying updates couldn't be checked when offline.
CaseResult installed_current(const Facts& f) {
    CaseResult r;
    if (f.files_wrong) {
        r.card.state_line =
            f.unfinished ? fill_text(kStatePlacingUnfinished, {f.s.mod_name}) : f.file_problems();
    } else {
        r.card.state_line = f.s.offline ? fill_text(kStateNotChecked, {f.installed()})
                                        : fill_text(kStateNewest, {f.installed()});
    }
    if (f.running) {
        r.card.note = std::string(kNoteGameRunning);
    } else if (f.files_wrong) {
        r.card.note = f.placed_note() + std::string(kNoteRepair);
    } else {
        r.card.note = setup_note(f);
    }

    // Play's refusal is the first that applies, in this order: running game, wrong files, sign-in,
    // game folder.
    std::optional<std::string> why;
    if (f.running) {
        why = why_of(kAlreadyRunning);
    } else if (f.files_wrong) {
        why = why_of(kRepairFirst);
    } else if (!f.signed_in) {
        why = why_of(kSignInFirst);
    } else if (!f.folder_ok) {
        why = why_of(kSetGameFolderFirst);
    }
    // Play is primary when the game runs, so the card leads with the refused Play and its reason,
    // or when everything is ready; it is never primary while files are wrong, where Repair leads
    // instead.
    const bool play_primary = !f.files_wrong && (f.running || (f.signed_in && f.folder_ok));
    r.card.actions.push_back(f.play_action(f.play_label, std::move(why), play_primary));

    // Only when the app starts Plutonium does it offer to open it, as the primary action, labelled
    // by the first missing setup step.
    if (f.starts && !f.running && !f.files_wrong) {
        if (!f.signed_in) {
            r.card.actions.push_back(
                make_action(kOpenPlutonium, std::string(kOpenPlutoniumLabel), std::nullopt, true));
        } else if (!f.folder_ok) {
            r.card.actions.push_back(
                make_action(kOpenPlutonium, std::string(kSetGameFolderLabel), std::nullopt, true));
        }
    }
    r.check_step = true;
    return r;
}

// The state line prefers a stopped job over a found old copy. The note is left empty when the
// latest release is unknown, unless the offline case below fills it.
CaseResult not_installed(const Facts& f) {
    CaseResult r;
    if (f.unfinished) {
        r.card.state_line = fill_text(kStatePlacingUnfinished, {f.s.mod_name});
    } else if (f.s.unknown_copy) {
        r.card.state_line = std::string(kStateOldCopy);
    } else {
        r.card.state_line = std::string(kStateNotInstalled);
    }
    if (f.s.latest) {
        if (f.unfinished) {
            r.card.note = f.placed_note() + std::string(kNoteInstallResumes);
        } else if (f.s.downloaded == f.s.latest) {
            r.card.note = std::string(kNoteAlreadyDownloaded);
        } else {
            r.card.note = fill_text(kNoteDownloads, {f.size_or(kTheMod)});
        }
    }
    std::optional<std::string> why;
    if (f.running) {
        why = why_of(kCloseFirst);
    } else if (!f.s.latest) {
        why = why_of(kUnreachable);
    }
    // When offline, the refusal already says Vantrel couldn't be reached, so only the short advice
    // is added. A running game makes the refusal "Close Black Ops II first.", so the full offline
    // note is used then.
    if (!f.s.latest && f.s.offline) {
        r.card.note = std::string(f.running ? kNoteOffline : kNoteOfflineAfterWhy);
    }
    // An old copy is offered as "Replace the old copy", except when a stopped job is being
    // resumed.
    const std::string_view label =
        f.s.unknown_copy && !f.unfinished ? kReplaceLabel : kInstallLabel;
    r.card.actions.push_back(make_action(kInstall, std::string(label), std::move(why), true));
    return r;
}

// The priority order decides overlapping facts: a link wins over a developer copy, and a stopped
// job wins over wrong files, since files_wrong is also true for a stopped job on an installed
// copy.
CaseResult card_case(const Facts& f) {
    if (!f.plutonium) {
        if (f.s.plutonium_was) return plutonium_moved(f);
        if (f.s.downloaded) return downloaded_without_plutonium(f);
        return no_plutonium(f);
    }
    if (f.linked) return linked_folder(f);
    if (f.developer) return developer_copy(f);
    if (!f.s.installed) return not_installed(f);
    if (!f.s.update_available) return installed_current(f);
    if (f.unfinished) return update_unfinished(f);
    if (f.files_wrong) return update_repairs(f);
    return update_out(f);
}

// ---- The common steps ----

void add_check(const Facts& f, std::vector<ModAction>& actions) {
    // No Check when an update is out, where Update puts the files right, or for a developer copy.
    // The label turns into Repair, primary unless the game runs, when the files are wrong.
    if (f.s.update_available || f.developer) return;
    actions.push_back(make_action(kCheck, std::string(f.files_wrong ? kRepairLabel : kCheckLabel),
                                  f.close_first(), f.files_wrong && !f.running));
}

// Returns whether Remove was added, so add_your_files knows whether to extend its confirmation.
// The link's refusal replaces the developer and running reasons; otherwise a developer copy is
// refused with kDeveloperCopyWhy.
bool add_remove(const Facts& f, std::vector<ModAction>& actions) {
    if (!f.s.installed && !f.s.unknown_copy) return false;
    std::optional<std::string> why;
    if (f.developer) {
        why = why_of(kDeveloperCopyWhy);
    } else {
        why = f.close_first();
    }
    ModAction remove = f.linked
                           ? f.refused_by_link(kRemove, std::string(kRemoveLabel), false)
                           : make_action(kRemove, std::string(kRemoveLabel), std::move(why), false);
    remove.confirm = Confirm{fill_text(kRemoveTitle, {f.s.mod_name}), std::string(kRemoveText),
                             std::string(kRemoveYes)};
    actions.push_back(std::move(remove));
    return true;
}

// Needs Plutonium, plus something in the mod's folder: an installed copy, an old copy, a developer
// copy or a stopped job's files.
void add_open_folder(const Facts& f, std::vector<ModAction>& actions) {
    if (!f.plutonium) return;
    if (!(f.s.installed || f.s.unknown_copy || f.developer || f.unfinished)) return;
    actions.push_back(make_action(kOpenFolder, std::string(kOpenFolderLabel), std::nullopt, false));
}

// Check again is added without Plutonium, while the game runs, or when a copy is present but
// sign-in or the game folder is missing.
void add_recheck(const Facts& f, std::vector<ModAction>& actions) {
    const bool setup_missing = !f.signed_in || !f.folder_ok;
    const bool wanted =
        !f.plutonium || f.running || ((f.s.installed.has_value() || f.developer) && setup_missing);
    if (!wanted) return;
    // It becomes primary only if nothing before it is. In that case, with Plutonium present and
    // the game closed, it is labelled as waiting for the first missing setup step: an own-way card
    // not yet signed in gets "Waiting for your sign-in".
    const bool primary =
        std::none_of(actions.begin(), actions.end(), [](const ModAction& a) { return a.primary; });
    std::string_view label = kCheckAgainLabel;
    if (primary && f.plutonium && !f.running) {
        if (!f.signed_in) {
            label = kWaitSignInLabel;
        } else if (!f.folder_ok) {
            label = kWaitGameFolderLabel;
        }
    }
    actions.push_back(make_action(kRecheck, std::string(label), std::nullopt, primary));
}

// Runs after every step that can add Play, so each Play action gets the texts chosen in Facts and
// becomes stoppable.
void add_play_details(const Facts& f, std::vector<ModAction>& actions) {
    for (ModAction& action : actions) {
        if (action.id != kPlay) continue;
        action.starts = f.play_starts;
        action.doing = f.play_doing;
        action.stoppable = true;
    }
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The case's own note, when there is one, follows the Your files note after a space.
std::string your_files_note(const std::vector<std::string>& files, const std::string& case_note) {
    const bool one = files.size() == 1;
    const std::string_view it = one_or_more(one, "it", "them");
    std::string note = fill_text(
        kYourFilesNote, {std::to_string(files.size()), one_or_more(one, "file", "files"),
                         one_or_more(one, "is", "are"), list_file_names(files), it, it, it});
    if (!case_note.empty()) note += " " + case_note;
    return note;
}

// Files the scan reports as changed are explained as altered copies of the mod's files; every
// other file is explained as not part of the mod. The move sentence uses the action's own label,
// and kNoRecord is added when the app has no full record of the folder.
std::string your_files_confirm_text(const Facts& f, const std::string& label) {
    const std::vector<std::string> none;
    const std::vector<std::string>& files = f.s.your_files ? *f.s.your_files : none;
    std::vector<std::string> not_part;
    std::vector<std::string> changed;
    for (const std::string& file : files) {
        (contains(f.s.your_files_changed, file) ? changed : not_part).push_back(file);
    }
    std::string text;
    if (!not_part.empty()) {
        text +=
            fill_text(kNotPartOf, {list_file_names(not_part),
                                   one_or_more(not_part.size() == 1, "is", "are"), kCardShortName});
    }
    if (!changed.empty()) {
        const bool one = changed.size() == 1;
        text += fill_text(kWhereTheModHas, {list_file_names(changed), one_or_more(one, "is", "are"),
                                            one_or_more(one, "a file of its", "files of its"),
                                            one_or_more(one, "it", "them")});
    }
    if (!files.empty()) {
        const bool one = files.size() == 1;
        text += fill_text(kMovesThem, {label, one_or_more(one, "it", "them"), f.s.your_files_folder,
                                       one_or_more(one, "it stays", "they stay")});
    }
    if (!f.s.your_files_whole) {
        if (!text.empty()) text += " ";
        text += fill_text(kNoRecord, {label, f.s.your_files_folder});
    }
    return text;
}

// Developer copies and linked folders get no Your files notes or confirmations, since no action
// changes their files.
void add_your_files(const Facts& f, Card& card, bool remove_added) {
    if (f.developer || f.linked) return;
    const bool has_files = f.s.your_files && !f.s.your_files->empty();
    if (has_files) card.note = your_files_note(*f.s.your_files, card.note);

    // Check, Update and Install ask first when the folder holds files of the player's or the app
    // lacks a full record; the confirm button repeats the action's label.
    if (has_files || !f.s.your_files_whole) {
        for (ModAction& action : card.actions) {
            if (action.id != kCheck && action.id != kUpdate && action.id != kInstall) continue;
            action.confirm = Confirm{fill_text(kYourFilesTitle, {kCardShortName}),
                                     your_files_confirm_text(f, action.label), action.label};
        }
    }

    // The Remove confirmation is extended only when add_remove added Remove.
    if (!remove_added) return;
    std::string more;
    // Without a list of what Remove would move, the text says everything goes into Your files.
    // Otherwise the game's logs are named apart from the other files, and kNoRecord is added when
    // that list is not whole.
    if (!f.s.your_files_remove) {
        more = fill_text(kRemoveCantTell, {f.s.your_files_folder});
    } else {
        std::vector<std::string> files;
        std::vector<std::string> logs;
        for (const std::string& file : *f.s.your_files_remove)
            (is_log_file(file) ? logs : files).push_back(file);
        if (!files.empty()) {
            const bool one = files.size() == 1;
            more += fill_text(kRemoveNotOwn,
                              {list_file_names(files), one_or_more(one, "is", "are"),
                               one_or_more(one, "it goes", "they go"), f.s.your_files_folder});
        }
        if (!logs.empty()) {
            const bool one = logs.size() == 1;
            more +=
                fill_text(kRemoveGameLogs, {one_or_more(one, "log", "logs"), list_file_names(logs),
                                            one_or_more(one, "goes", "go"), f.s.your_files_folder});
        }
        if (!f.s.your_files_remove_whole) {
            more += " " + fill_text(kNoRecord, {kRemoveLabel, f.s.your_files_folder});
        }
    }
    // The gathered sentences are appended to each Remove action that has a confirmation.
    for (ModAction& action : card.actions) {
        if (action.id == kRemove && action.confirm) action.confirm->text += more;
    }
}

}  // namespace

// The steps run in this order because each reads what the earlier ones added: recheck looks for a
// primary action, play details need every Play action in place, and Your files needs Remove and
// the case's note.
Card build_card(const ModStatus& status) {
    const Facts f(status);
    CaseResult result = card_case(f);
    Card& card = result.card;
    if (result.check_step) add_check(f, card.actions);
    const bool remove_added = add_remove(f, card.actions);
    add_open_folder(f, card.actions);
    add_recheck(f, card.actions);
    add_play_details(f, card.actions);
    add_your_files(f, card, remove_added);
    // Open Your files comes last, only when files have been kept there.
    if (status.your_files_kept) {
        card.actions.push_back(
            make_action(kOpenYourFiles, std::string(kOpenYourFilesLabel), std::nullopt, false));
    }
    return std::move(result.card);
}

}  // namespace vantrel
