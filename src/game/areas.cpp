#include "game/areas.h"

#include <algorithm>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/bo2_folder.h"
#include "game/game_process.h"
#include "game/guard_scan.h"
#include "game/moved_stores.h"

namespace vantrel {

namespace {

constexpr std::string_view kGuardArea = "guard";
constexpr std::string_view kNoSuchAreaLead = "There is no area \"";
constexpr std::string_view kNoSuchAreaFix = "Use one of: guard.";
constexpr std::string_view kUnknownVerbLead = "The guard area has no verb \"";
constexpr std::string_view kUnknownVerbFix =
    "Use scan, online-play-ok, deep-out, plugins-aside or plugins-back.";
constexpr std::string_view kRunning = "Black Ops II is running.";
constexpr std::string_view kRunningFix = "Close it first, then try again.";
constexpr std::string_view kNothingToMove = "No offline-only files are in your Plutonium folder.";
constexpr std::string_view kLinked =
    "The app's own folder for files moved out is a link to another folder, so the files weren't "
    "moved there.";
constexpr std::string_view kStoreLinked =
    "The app's own folder for files moved out ({}) is a link to {}, so the files weren't moved "
    "there.";
constexpr std::string_view kLinkedFix = "Delete that link in the app's folder, {}";
constexpr std::string_view kCantMakeStore = "Couldn't make the folder to move files into";
constexpr std::string_view kDeepFixFailed = " Fix tried to move them out: {}";
constexpr std::string_view kBehindOwnFolder =
    "{} lies behind {}, a link in the place of one of Plutonium's own folders. Moving that link "
    "would take everything behind it away from the game, so nothing was moved.";
constexpr std::string_view kBehindOwnFolderFix =
    "Move the offline-only files out of {} yourself, {}";
// The folders of a Plutonium folder that hold the game's data, other mods or Plutonium itself:
// a link in the place of one moves out only by the player's own hand.
constexpr std::string_view kOwnFolders[] = {
    "bin",
    "games",
    "storage",
    "storage/t6",
    "storage/t6/main",
    "storage/t6/mods",
    "storage/t6/players",
};
constexpr std::string_view kMovedOutTail =
    " offline-only item(s) out of your Plutonium folder into the app's own folder. Online Play "
    "works again.";
constexpr std::string_view kMovedFallback =
    "Moved the offline-only files into the app's own folder.";
constexpr std::string_view kPluginsBackRefused = "Couldn't put your plugins back";
constexpr std::string_view kPluginsBackPartial =
    "Put back {} of {} plugin file(s); couldn't put back {}, which stay set aside.";
constexpr std::string_view kPutBackAgainFix =
    "Close any program that has them open, then press Put back again.";
constexpr std::string_view kPluginsAsideRefused = "Couldn't set aside your plugins";
constexpr std::string_view kDeepOutRefused = "Couldn't move the offline-only files out";
constexpr std::string_view kRefusedLog =
    " entr(ies) refused (outside plugins, not from the aside folder, or ours)";

constexpr std::string_view kDeepId = "deep_in_online";
constexpr std::string_view kDeepTitle = "Offline-only files are in your normal Plutonium folder";
constexpr std::string_view kDeepLead = "Online Play is off until they move out: ";
constexpr std::string_view kDeepBelong = "They belong out of your Plutonium folder;";
constexpr std::string_view kDeepTail = " online they could get your Plutonium account banned.";
constexpr std::string_view kCleanTitle = "No offline-only files in your normal Plutonium folder";
constexpr std::string_view kPluginsId = "client_plugins";
constexpr std::string_view kPluginsTitleTail = " client plugin file(s) in your Plutonium folder";
constexpr std::string_view kPluginsLead = "Plutonium loads these into every game it starts: ";
constexpr std::string_view kPluginsTail =
    ". Client plugins can get a Plutonium account banned when you play online. If you didn't "
    "mean to have them, move them out (Put back brings them back).";
constexpr std::size_t kNamedInDetail = 6;

std::string quoted_refusal(std::string_view lead, std::string_view name) {
    std::string message(lead);
    message += name;
    message += "\".";
    return message;
}

AppError running_refusal() {
    return make_refusal("game_running", std::string(kRunning), std::string(kRunningFix));
}

// A path as the setup check names it: below the Plutonium folder, or whole.
std::string named_below(const fs::path& base, const fs::path& path) {
    if (path_starts_with(path, base) && split_path(path).size() > split_path(base).size()) {
        std::vector<std::string> parts = path_components(path);
        std::string out;
        for (std::size_t i = split_path(base).size(); i < parts.size(); ++i) {
            if (!out.empty()) out += '/';
            out += parts[i];
        }
        return out;
    }
    return path_text(path);
}

std::string first_six(const fs::path& base, const std::vector<fs::path>& paths) {
    std::string out;
    for (std::size_t i = 0; i < paths.size() && i < kNamedInDetail; ++i) {
        if (i > 0) out += ", ";
        out += named_below(base, paths[i]);
    }
    return out;
}

}  // namespace

Result<Json> area_call(std::string_view area, std::string_view verb, const Json& args) {
    if (area != kGuardArea) {
        return fail(make_refusal("no_such_area", quoted_refusal(kNoSuchAreaLead, area),
                                 std::string(kNoSuchAreaFix)));
    }
    return guard_verb(verb, args);
}

Result<Json> guard_verb(std::string_view verb, const Json&) {
    if (verb == "scan") {
        auto json = guard_scan_to_json(scan_guard(app_paths()));
        return json ? std::move(*json) : Json(nullptr);
    }
    if (verb == "online-play-ok") {
        Status allowed = check_online_play(app_paths());
        if (!allowed) return fail(std::move(allowed).error());
        Json out = Json::object();
        out["online_play"] = "ok";
        return out;
    }
    if (verb == "deep-out") return move_deep_out(app_paths());
    if (verb == "plugins-aside") return move_plugins_aside(app_paths());
    if (verb == "plugins-back") return put_plugins_back(app_paths());
    return fail(make_refusal("unknown_verb", quoted_refusal(kUnknownVerbLead, verb),
                             std::string(kUnknownVerbFix)));
}

namespace {

// Clears what stopped jobs left under the app's working names in the plugins folder and in the
// app's store `store`, before a job that changes them looks there.
void clear_plugin_leftovers(const AppPaths& paths, std::string_view store) {
    (void)clear_working_leftovers_below(paths.plutonium_root / "plugins");
    (void)clear_working_leftovers_below(paths.app_home / store);
}

// The plan check of a move into the store `store`: the plugins folder can be read at every
// depth (what can't be listed can't be set aside), the store (or the folder it is made in) can
// be written and its drive has room for the batch (its list, and the room the moves from another
// drive ask for there), and each entry can leave its folder; the first that blocks.
std::optional<MoveFailure> first_blocked(const AppPaths& paths,
                                         const std::vector<fs::path>& entries,
                                         const fs::path& store) {
    FolderPlan plan;
    const fs::path plugins = paths.plutonium_root / "plugins";
    if (is_folder(plugins) && !is_link_at(plugins)) {
        if (std::optional<MoveFailure> blocked = plan.listed(plugins)) return blocked;
    }
    if (entries.empty()) return std::nullopt;
    if (std::optional<MoveFailure> blocked = plan.writable(store)) return blocked;
    if (std::optional<MoveFailure> blocked = plan.room(store, entries, paths.plutonium_root))
        return blocked;
    for (const fs::path& entry : entries) {
        if (std::optional<MoveFailure> blocked = plan.movable(entry, store)) return blocked;
    }
    return std::nullopt;
}

// A new batch of a store and what went into it.
struct NewBatch {
    fs::path folder;
    std::vector<Moved> moved;
};

// Makes the batch `stamp` in the app's store `name` and moves the items into it, below the
// Plutonium folder; its fixes send the player back to the button `press` names. When nothing went
// in, the batch goes, and so does the store when the batch made it.
Result<NewBatch> move_into_new_batch(const AppPaths& paths, std::string_view name,
                                     const std::string& stamp, const std::vector<fs::path>& items,
                                     PressAgain press) {
    const fs::path store = paths.app_home / name;
    const bool had_store = entry_exists(store);
    auto folder = free_folder_name(paths.app_home, name, stamp);
    auto moved = folder ? move_into_store(items, paths.plutonium_root, *folder, press)
                        : Result<std::vector<Moved>>(fail(
                              error_from_write("move_out", kCantMakeStore, folder.error(), store)));
    if (!moved) {
        if (!had_store) (void)remove_empty_folder(store);
        return fail(std::move(moved).error());
    }
    return NewBatch{*folder, std::move(*moved)};
}

// Refuses when an offline-only item moves as a link that stands in the place of one of
// Plutonium's own folders (its unit is that link).
Status check_units_movable(const fs::path& root, const GuardScan& scan, PressAgain press) {
    for (const DeepItem& item : scan.ours) {
        if (!is_link_at(item.unit)) continue;
        const bool own =
            std::any_of(std::begin(kOwnFolders), std::end(kOwnFolders),
                        [&](std::string_view f) { return same_components(item.unit, root / f); });
        if (!own) continue;
        return fail(make_refusal(
            "deep_behind_link",
            fill_text(kBehindOwnFolder, {shown_path(root, item.path), shown_path(root, item.unit)}),
            fill_text(kBehindOwnFolderFix,
                      {path_text(canonical_or_given(item.unit)), press_again_text(press)})));
    }
    return {};
}

// The plan check of moving the offline-only items of `scan` out into the batch `stamp` of the
// store, before its first change: an item that moves as a link in the place of one of
// Plutonium's own folders, a store (or its batch) that leads elsewhere, the folders it reads and
// writes, each entry that moves and the room for the batch. The refusal, its fixes
// sending the player back to the button `press` names; none when it can act. Changes nothing.
std::optional<AppError> refusal_before_moving_out(const AppPaths& paths, const GuardScan& scan,
                                                  PressAgain press, const std::string& stamp) {
    const fs::path& root = paths.plutonium_root;
    if (Status movable = check_units_movable(root, scan, press); !movable)
        return std::move(movable).error();
    const fs::path store = paths.app_home / "moved-out";
    const fs::path reached = canonical_even_if_missing(store / stamp);
    const fs::path expected = canonical_even_if_missing(paths.app_home) / "moved-out" / stamp;
    const bool differs =
        reached.native() != expected.native() && !same_components(reached, expected);
    if (differs || is_inside(expected, root)) {
        // The link is named with where it leads, when the store itself is one.
        std::string message(kLinked);
        for (const fs::path& link : {store, store / stamp}) {
            if (!is_link_at(link)) continue;
            message = fill_text(kStoreLinked, {path_text(link), shown_link_place(link)});
            break;
        }
        return make_refusal("moved_out_linked", std::move(message),
                            fill_text(kLinkedFix, {press_again_text(press)}));
    }
    std::vector<fs::path> units;
    for (const DeepItem& item : scan.ours) units.push_back(item.unit);
    if (std::optional<MoveFailure> blocked = first_blocked(paths, units, store))
        return nothing_moved_refusal("move_out", kDeepOutRefused, *blocked);
    return std::nullopt;
}

// Moves the offline-only items out; its fixes send the player back to the button `press` names.
Result<Json> deep_out(const AppPaths& paths, PressAgain press) {
    const fs::path& root = paths.plutonium_root;
    if (is_game_running(root)) return fail(running_refusal());
    clear_plugin_leftovers(paths, "moved-out");
    // The other places the scan looks in, where a move out of them may have stopped.
    (void)clear_working_leftovers_below(root / "storage/t6");
    for (const fs::path& folder : {root, root / "bin", root / "games"})
        (void)clear_working_leftovers(folder);
    if (auto game = bo2_folder_from_config(paths)) (void)clear_working_leftovers(*game);
    GuardScan scan = scan_guard(paths);
    if (scan.ours.empty()) {
        Json out = Json::object();
        out["moved"] = 0;
        out["message"] = kNothingToMove;
        return out;
    }
    const std::string stamp = store_stamp();
    if (std::optional<AppError> refused = refusal_before_moving_out(paths, scan, press, stamp))
        return fail(std::move(*refused));
    const fs::path store = paths.app_home / "moved-out";
    std::vector<fs::path> units;
    for (const DeepItem& item : scan.ours) units.push_back(item.unit);
    auto batch = move_into_new_batch(paths, "moved-out", stamp, units, press);
    if (!batch) return fail(std::move(batch).error());
    const std::size_t count = batch->moved.size();
    append_app_log(paths, "guard deep-out: " + std::to_string(count) + " moved to " +
                              path_text(batch->folder));
    Json out = Json::object();
    out["moved"] = count;
    out["to"] = path_text(batch->folder);
    out["message"] = "Moved " + std::to_string(count) + std::string(kMovedOutTail);
    return out;
}

}  // namespace

Result<Json> move_deep_out(const AppPaths& paths) {
    return deep_out(paths, PressAgain::move_them_out);
}

Result<Json> move_plugins_aside(const AppPaths& paths) {
    const fs::path& root = paths.plutonium_root;
    if (is_game_running(root)) return fail(running_refusal());
    clear_plugin_leftovers(paths, "plugins-aside");
    GuardScan scan = scan_guard(paths);
    Json out = Json::object();
    const fs::path store = paths.app_home / "plugins-aside";
    if (std::optional<MoveFailure> blocked = first_blocked(paths, scan.plugin_entries, store))
        return fail(nothing_moved_refusal("move_out", kPluginsAsideRefused, *blocked));
    if (scan.plugin_entries.empty()) {
        out["moved"] = 0;
        return out;
    }
    auto batch = move_into_new_batch(paths, "plugins-aside", store_stamp(), scan.plugin_entries,
                                     PressAgain::move_them_out);
    if (!batch) return fail(std::move(batch).error());
    append_app_log(paths, "plugins aside: " + std::to_string(batch->moved.size()));
    out["moved"] = batch->moved.size();
    out["to"] = path_text(batch->folder);
    return out;
}

Result<Json> put_plugins_back(const AppPaths& paths) {
    const fs::path store = paths.app_home / "plugins-aside";
    clear_plugin_leftovers(paths, "plugins-aside");
    auto done = put_back_store(paths, store, plugin_back_rules(paths), kPluginsBackRefused);
    if (!done) return fail(std::move(done).error());
    std::vector<std::string> refused;
    for (const Moved& entry : done->refused) refused.push_back(path_text(entry.from));
    if (!refused.empty())
        append_app_log(
            paths, "plugins back: " + std::to_string(refused.size()) + std::string(kRefusedLog));
    Json out = Json::object();
    out["put_back"] = done->put_back.size();
    out["refused"] = refused;
    if (done->failed.empty()) return out;
    // A move that failed midway: the answer says what went back and what stayed, and why.
    std::string stayed;
    std::string fix;
    for (const PutBackFailed& failed : done->failed) {
        if (!stayed.empty()) stayed += ", ";
        const MoveFailure why = put_back_block_failure(failed.entry, failed.block);
        stayed += shown_path(paths.plutonium_root, failed.entry.from) + " (" + why.why + ")";
        if (fix.empty()) fix = why.fix;
    }
    AppError error = make_error(
        "put_back",
        fill_text(kPluginsBackPartial,
                  {std::to_string(done->put_back.size()),
                   std::to_string(done->put_back.size() + done->failed.size()), stayed}));
    error.fix = fix.empty() ? std::string(kPutBackAgainFix) : std::move(fix);
    error.details = std::move(out);
    return fail(std::move(error));
}

GuardFindings guard_findings(const AppPaths& paths, bool fix, bool plan_move) {
    const fs::path& root = paths.plutonium_root;
    GuardFindings out;
    GuardScan scan = scan_guard(paths);
    if (!fix && plan_move && !scan.ours.empty())
        out.move_out_refused =
            refusal_before_moving_out(paths, scan, PressAgain::check_again, store_stamp());
    std::optional<AppError> fix_failed;
    if (fix && !scan.ours.empty()) {
        // The finding of a Fix that failed offers no Move them out: its fixes end with the
        // view's Check again.
        if (auto moved = deep_out(paths, PressAgain::check_again)) {
            // Counted as fixed only when something moved (the items may have gone meanwhile).
            auto count = moved->find("moved");
            auto message = moved->find("message");
            if (count != moved->end() && count->is_number_integer() &&
                count->get<std::int64_t>() > 0)
                out.fixed.push_back(message != moved->end() && message->is_string()
                                        ? message->get<std::string>()
                                        : std::string(kMovedFallback));
        } else {
            fix_failed = std::move(moved).error();
        }
        scan = scan_guard(paths);
    }
    if (!scan.ours.empty()) {
        std::vector<fs::path> units;
        for (const DeepItem& item : scan.ours) units.push_back(item.unit);
        std::string detail(kDeepLead);
        detail += first_six(root, units);
        detail += ". ";
        detail += kDeepBelong;
        detail += kDeepTail;
        // What Fix tried and couldn't do says why, and isn't offered as Fix's again.
        std::string action = "deep_out";
        if (fix_failed) {
            detail += fill_text(kDeepFixFailed, {fix_failed->message});
            if (!fix_failed->fix.empty()) detail += " " + fix_failed->fix;
            action = "none";
        }
        out.findings.push_back(Finding{std::string(kDeepId), "problem", std::string(kDeepTitle),
                                       std::move(detail), std::move(action)});
    } else {
        out.findings.push_back(
            Finding{std::string(kDeepId), "ok", std::string(kCleanTitle), "", "none"});
    }
    if (!scan.plugin_entries.empty()) {
        std::string title = std::to_string(scan.plugin_entries.size());
        title += kPluginsTitleTail;
        std::string detail(kPluginsLead);
        detail += first_six(root, scan.plugin_entries);
        detail += kPluginsTail;
        out.findings.push_back(Finding{std::string(kPluginsId), "note", std::move(title),
                                       std::move(detail), "plugins_aside"});
    }
    return out;
}

}  // namespace vantrel
