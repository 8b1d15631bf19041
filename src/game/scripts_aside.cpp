#include "game/scripts_aside.h"

#include <algorithm>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/game_process.h"
#include "game/guard_scan.h"
#include "game/moved_stores.h"

namespace vantrel {

namespace {

constexpr std::string_view kStore = "set-aside";
constexpr std::string_view kRunning = "Close Black Ops II first, then try again.";
constexpr std::string_view kCantMakeFolder = "Couldn't make the set-aside folder";
constexpr std::string_view kSomeStayed = "Couldn't set aside {} of your {} scripts: {}.";
constexpr std::string_view kNoneMoved = "Couldn't set aside any of your {} scripts: {}.";
constexpr std::string_view kTheOneStayed = "Couldn't set aside {}.";
constexpr std::string_view kNothingMoved = " Nothing was moved.";
constexpr std::string_view kOtherOneMoved =
    " The other one was set aside, and Put back brings it back.";
constexpr std::string_view kOthersMoved =
    " The other {} were set aside, and Put back brings them back.";
constexpr std::string_view kAsideRefused = "Couldn't set aside your scripts";
constexpr std::string_view kBackRefused = "Couldn't put your scripts back";
constexpr std::string_view kBackPartial =
    "Put back {} of {} script(s); couldn't put back {}, which stay set aside.";
constexpr std::string_view kStayedOne = "{} ({})";
constexpr std::string_view kStayedMore = " and {} more";
constexpr std::size_t kStayedNamed = 6;
constexpr int kDeepestLevel = 32;

fs::path game_storage(const AppPaths& paths) {
    return paths.plutonium_root / "storage/t6";
}

// Whether the game loads anything through a link at raw itself besides its scriptdata (a link
// that leads nowhere, or round in a loop, counts: it isn't a folder of script data).
bool raw_link_loads_scripts(const fs::path& raw) {
    if (!is_folder(raw)) return true;
    const fs::path scriptdata = raw / "scriptdata";
    const std::vector<ReachedFile> reached = files_reached(raw, kDeepestLevel);
    return std::any_of(reached.begin(), reached.end(), [&](const ReachedFile& file) {
        return !path_starts_with(file.path, scriptdata);
    });
}

// Clears what stopped jobs left under the app's working names in the script folders (never in
// the game's script data) and in the store.
void clear_script_leftovers(const AppPaths& paths) {
    const fs::path storage = game_storage(paths);
    std::vector<WalkEntry> entries;
    walk_entries(storage / "scripts", entries);
    walk_entries(storage / "raw", entries);
    for (const WalkEntry& entry : entries) {
        if (entry.kind == EntryKind::file &&
            !path_starts_with(entry.path, storage / "raw/scriptdata"))
            (void)clear_working_leftover(entry.path);
    }
    (void)clear_working_leftovers_below(paths.app_home / kStore);
}

struct Stayed {
    fs::path script;
    MoveFailure failure;
};

// The error of a set-aside that left scripts in place: each one named (six at most) with why,
// and what became of the others; the fix is that of each cause met, once.
AppError stayed_error(const fs::path& storage, const std::vector<Stayed>& stayed,
                      std::size_t total) {
    std::string named;
    for (std::size_t i = 0; i < stayed.size() && i < kStayedNamed; ++i) {
        if (i > 0) named += ", ";
        named +=
            fill_text(kStayedOne, {shown_path(storage, stayed[i].script), stayed[i].failure.why});
    }
    if (stayed.size() > kStayedNamed)
        named += fill_text(kStayedMore, {std::to_string(stayed.size() - kStayedNamed)});
    const std::size_t moved = total - stayed.size();
    std::string message;
    if (moved == 0) {
        message = total == 1 ? fill_text(kTheOneStayed, {named})
                             : fill_text(kNoneMoved, {std::to_string(total), named});
        message += kNothingMoved;
    } else {
        message =
            fill_text(kSomeStayed, {std::to_string(stayed.size()), std::to_string(total), named});
        message += moved == 1 ? std::string(kOtherOneMoved)
                              : fill_text(kOthersMoved, {std::to_string(moved)});
    }
    AppError error = make_error("set_aside", std::move(message));
    std::vector<std::string_view> fixes;
    for (const Stayed& one : stayed) {
        const std::string& fix = one.failure.fix;
        if (fix.empty() || std::find(fixes.begin(), fixes.end(), fix) != fixes.end()) continue;
        fixes.push_back(fix);
        if (!error.fix.empty()) error.fix += ' ';
        error.fix += fix;
    }
    return error;
}

}  // namespace

std::vector<fs::path> find_custom_scripts(const AppPaths& paths) {
    const fs::path storage = game_storage(paths);
    const fs::path raw = storage / "raw";
    const fs::path scriptdata = raw / "scriptdata";
    std::vector<WalkEntry> entries;
    walk_entries(storage / "scripts", entries);
    walk_entries(raw, entries);
    std::vector<fs::path> scripts;
    for (WalkEntry& entry : entries) {
        if (entry.kind == EntryKind::other || path_starts_with(entry.path, scriptdata)) continue;
        // The app's own working files are never the player's scripts.
        if (entry.kind == EntryKind::file && is_app_working_path(entry.path)) continue;
        if (entry.kind == EntryKind::link && same_components(entry.path, raw) &&
            !raw_link_loads_scripts(raw))
            continue;
        scripts.push_back(std::move(entry.path));
    }
    std::sort(scripts.begin(), scripts.end(), path_less);
    return scripts;
}

namespace {

// The plan check of a set-aside: the script folders can be read at every depth (what can't be
// listed can't be set aside; the game's script data isn't the job's), the store (or the folder
// it is made in) can be written and its drive has room for the batch (its list, and the room the
// moves from another drive ask for there), and each script can leave its folder; the first that
// blocks.
std::optional<MoveFailure> aside_blocked(const AppPaths& paths,
                                         const std::vector<fs::path>& scripts) {
    const fs::path storage = game_storage(paths);
    FolderPlan plan;
    const fs::path scriptdata = storage / "raw/scriptdata";
    for (const fs::path& folder : {storage / "scripts", storage / "raw"}) {
        if (!is_folder(folder) || is_link_at(folder)) continue;
        std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
        if (!names || same_components(folder, storage / "scripts")) {
            if (std::optional<MoveFailure> blocked = plan.listed(folder)) return blocked;
            continue;
        }
        for (const std::string& name : *names) {
            const fs::path below = folder / name;
            if (same_components(below, scriptdata) || !is_folder(below) || is_link_at(below))
                continue;
            if (std::optional<MoveFailure> blocked = plan.listed(below)) return blocked;
        }
    }
    if (scripts.empty()) return std::nullopt;
    const fs::path store = paths.app_home / kStore;
    if (std::optional<MoveFailure> blocked = plan.writable(store)) return blocked;
    if (std::optional<MoveFailure> blocked = plan.room(store, scripts, storage)) return blocked;
    for (const fs::path& script : scripts) {
        if (std::optional<MoveFailure> blocked = plan.movable(script, store)) return blocked;
    }
    return std::nullopt;
}

}  // namespace

Result<std::uint64_t> move_scripts_aside(const AppPaths& paths) {
    clear_script_leftovers(paths);
    std::vector<fs::path> scripts = find_custom_scripts(paths);
    if (!scripts.empty() && is_game_running(paths.plutonium_root))
        return fail(make_error("game_running", std::string(kRunning)));
    if (std::optional<MoveFailure> blocked = aside_blocked(paths, scripts))
        return fail(nothing_moved_refusal("set_aside", kAsideRefused, *blocked));
    if (scripts.empty()) return std::uint64_t{0};
    const bool had_store = entry_exists(paths.app_home / kStore);
    auto batch = free_folder_name(paths.app_home, kStore, store_stamp());
    if (!batch) {
        if (!had_store) (void)remove_empty_folder(paths.app_home / kStore);
        return fail(
            error_from_write("set_aside", kCantMakeFolder, batch.error(), paths.app_home / kStore));
    }
    const fs::path storage = game_storage(paths);
    std::vector<Moved> list;
    std::vector<Stayed> stayed;
    for (const fs::path& script : scripts) {
        if (!path_starts_with(script, storage)) continue;
        if (std::optional<MoveFailure> failed = store_item(script, storage, *batch, list))
            stayed.push_back(Stayed{script, std::move(*failed)});
    }
    // Each script was listed in the batch's moved.json before it moved; a batch that got nothing
    // goes again.
    if (list.empty()) {
        (void)remove_and_prune(*batch, kMovedList);
        if (!had_store) (void)remove_empty_folder(paths.app_home / kStore);
    }
    if (!stayed.empty()) return fail(stayed_error(storage, stayed, list.size() + stayed.size()));
    return static_cast<std::uint64_t>(list.size());
}

Result<std::uint64_t> put_scripts_back(const AppPaths& paths) {
    clear_script_leftovers(paths);
    auto done =
        put_back_store(paths, paths.app_home / kStore, script_back_rules(paths), kBackRefused);
    if (!done) return fail(std::move(done).error());
    for (const Moved& entry : done->refused) {
        append_app_log(paths, "scripts back: " + component_text(entry.from.native()) +
                                  " isn't a script place of this Plutonium folder, so it "
                                  "stays set aside");
    }
    if (done->failed.empty()) return static_cast<std::uint64_t>(done->put_back.size());
    // A move that failed midway: the answer says what went back and what stayed, and why.
    const fs::path storage = game_storage(paths);
    std::string stayed;
    for (std::size_t i = 0; i < done->failed.size() && i < kStayedNamed; ++i) {
        const PutBackFailed& failed = done->failed[i];
        if (i > 0) stayed += ", ";
        stayed += fill_text(kStayedOne, {shown_path(storage, failed.entry.from),
                                         put_back_block_failure(failed.entry, failed.block).why});
    }
    if (done->failed.size() > kStayedNamed)
        stayed += fill_text(kStayedMore, {std::to_string(done->failed.size() - kStayedNamed)});
    return fail(make_error(
        "put_back",
        fill_text(kBackPartial,
                  {std::to_string(done->put_back.size()),
                   std::to_string(done->put_back.size() + done->failed.size()), stayed})));
}

}  // namespace vantrel
