#include "game/moved_stores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/record_write.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/guard_scan.h"

namespace vantrel {

namespace {

constexpr std::size_t kListCap = 64 * 1024 * 1024;
constexpr std::string_view kPartialLead = "Moved ";
constexpr std::string_view kPartialFix =
    "Close any program that has it open and make sure you may change that folder, {}";
constexpr std::string_view kPressMoveOut = "then press Move them out again.";
constexpr std::string_view kPressCheck = "then press Check again.";

constexpr std::string_view kWhyOutside =
    "the folder it came from is a link to a folder outside your Plutonium folder, and Put back "
    "puts files only into your plugins folder";
constexpr std::string_view kWhyNotKept =
    "what the app keeps of it isn't a file or a link it can put back";
constexpr std::string_view kWhyOurs =
    "its name or contents are those of the app's own offline files, which never go into your "
    "Plutonium folder";
constexpr std::string_view kWhyScriptLinked =
    "the folder it came from is a link to a folder outside your Plutonium folder, and Put back "
    "puts scripts only into your Plutonium folder's script folders";
constexpr std::string_view kWhyElsewhere =
    "it came from another Plutonium folder, and Put back puts scripts only into the Plutonium "
    "folder in use: choose that folder on This app to put it back there";
constexpr std::string_view kWhyPluginElsewhere =
    "it came from another Plutonium folder, and Put back puts plugins only into the Plutonium "
    "folder in use: choose that folder on This app to put it back there";
constexpr std::string_view kWhyGone =
    "the Plutonium folder it came from is gone, so Put back has no place to put it";
constexpr std::string_view kWhyTaken =
    "a file of that name is in your Plutonium folder now, and Put back never writes over it: "
    "move or rename that one, then press Put back again";
// A folder on an entry's way back that is a file now, or a Plutonium folder that is gone: as the
// setup check's why, and as the clause and fix of an answer that names the folder.
constexpr std::string_view kWhyFolderIsFile =
    "the folder it came from, {}, is a file now, and Put back never writes over a file: move or "
    "rename that file, then press Put back again";
constexpr std::string_view kFolderIsFile = "{} is a file now, where Put back needs a folder";
constexpr std::string_view kFolderIsFileFix =
    "Move or rename that file, then press Put back again.";
constexpr std::string_view kPlutoniumGone = "the Plutonium folder {} is gone";
constexpr std::string_view kPlutoniumGoneFix =
    "Choose your Plutonium folder on This app, then press Put back again.";
constexpr std::string_view kCouldntWrite = "couldn't write in ";
constexpr std::string_view kCouldntRead = "couldn't read {} ({})";
constexpr std::string_view kNothingMoved = "{} ({}). Nothing was moved.";
constexpr std::string_view kStaysAside = " stays set aside: ";
constexpr std::string_view kLinkInTheWay =
    "it is a link, and Put back goes only through real folders";
// An entry whose first place an entry of another batch, put back first, goes back into.
constexpr std::string_view kWhyOtherFirst =
    "another file set aside from the same place goes back there first, and Put back never "
    "writes over it: once it is back, move or rename it, then press Put back again";
// A kept copy whose first place holds the same bytes: a move stopped between the copy and the
// removal of what it copied.
constexpr std::string_view kWhyCopyInPlace =
    "a copy of a file that stands in its place already, which Put back clears";

// Why a move failed, in the player's words.

// The folders above a plugin's and a script's place that name the Plutonium folder they are in.
const std::vector<std::string_view> kPluginsMark = {"plugins"};
const std::vector<std::string_view> kScriptsMark = {"storage", "t6"};

bool exists_here(const fs::path& path) {
    return entry_exists(path);
}

std::string why_text(const std::string& reason, bool plugin) {
    if (reason == "outside" || reason == "linked")
        return std::string(plugin ? kWhyOutside : kWhyScriptLinked);
    if (reason == "not_kept") return std::string(kWhyNotKept);
    if (reason == "ours") return std::string(kWhyOurs);
    if (reason == "elsewhere") return std::string(plugin ? kWhyPluginElsewhere : kWhyElsewhere);
    if (reason == "gone") return std::string(kWhyGone);
    if (reason == "claimed") return std::string(kWhyOtherFirst);
    return std::string(kWhyTaken);
}

// Why an entry whose first place isn't one Put back writes into stays in the store: "linked"
// when its path lies in one of `homes` and a link on the way leads its folder elsewhere;
// otherwise by the Plutonium folder it came from (its path before `mark`): "elsewhere" when that
// folder is there, "gone" when it isn't.
std::string away_reason(const fs::path& from, const std::vector<fs::path>& homes,
                        const std::vector<std::string_view>& mark) {
    const std::optional<fs::path> parent = parent_folder(from);
    if (parent && !has_parent_reference(from)) {
        for (const fs::path& home : homes) {
            if (path_starts_with(from, home) && first_link_below(*parent, home)) return "linked";
        }
    }
    const std::vector<std::string> parts = split_path(from);
    for (std::size_t end = parts.size(); end-- > mark.size();) {
        const std::size_t start = end - mark.size();
        if (std::equal(mark.begin(), mark.end(), parts.begin() + static_cast<long>(start)))
            return is_folder(join_components(parts, start)) ? "elsewhere" : "gone";
    }
    return "elsewhere";
}

// A folder as a put-back's `why` names it: below the Plutonium folder, or by its whole path.
std::string shown_folder(const fs::path& root, const fs::path& folder) {
    if (path_starts_with(folder, root) && split_path(folder).size() > split_path(root).size())
        return shown_path(root, folder);
    return path_text(folder);
}

// Whether writing in the folder is refused, with the system's reason, found by making a file
// there (the permission bits tell nothing for root, nor about a drive mounted read-only).
std::optional<IoError> write_refused(const fs::path& folder, FolderProbes& probes) {
    return probes.failure(folder);
}

// Whether two paths (or the nearest folders above them that are there) lie on one drive.
bool on_one_drive(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(nearest_there(a).c_str(), &sa) != 0) return true;
    if (::stat(nearest_there(b).c_str(), &sb) != 0) return true;
    return sa.st_dev == sb.st_dev;
}

// Why a folder or a file can't be read, in the player's words, with its fix.
MoveFailure read_failure(const IoError& error, const fs::path& path, bool folder) {
    if (read_refused(error))
        return MoveFailure{fill_text(kNotAllowedToRead, {path_text(path)}),
                           std::string(folder ? kMakeFolderReadable : kMakeFileReadable)};
    return MoveFailure{fill_text(kCouldntRead, {path_text(path), error.text()}), {}};
}

// Why a folder can't be written, in the player's words, with its fix.
MoveFailure write_failure(const IoError& error, const fs::path& folder) {
    if (std::optional<WriteCause> cause = write_cause(error, folder))
        return MoveFailure{std::move(cause->clause), std::move(cause->fix)};
    return MoveFailure{std::string(kCouldntWrite) + path_text(folder) + " (" + error.text() + ")",
                       {}};
}

IoError link_in_the_way() {
    return IoError::with_text(ELOOP, std::string(kLinkInTheWay));
}

bool is_no_space(const IoError& error) {
    return error.os_code == ENOSPC || error.os_code == EDQUOT;
}

// A drive without room for moving `source` to `target`, measured at `place` (a folder there):
// the room the move asks for beside what is free, when it asks for more than that (a move within
// one drive asks for none); else the full drive as the one rule words it.
MoveFailure no_room(const IoError& error, const fs::path& source, const fs::path& target,
                    const fs::path& place) {
    std::optional<WriteCause> cause =
        write_cause(IoError::from_errno(error.os_code == EDQUOT ? EDQUOT : ENOSPC), place);
    const std::optional<std::uint64_t> need = room_needed(source, target);
    const std::optional<std::uint64_t> free = free_space_near(place);
    if (need && free && *free < *need)
        cause->clause = room_shortfall_clause(path_text(place), *free, *need);
    return MoveFailure{std::move(cause->clause), std::move(cause->fix)};
}

// Moves what arrived in the store at `arrived` back to `place`, entry by entry into a folder
// that is still there, and takes away the store's folders it empties.
void return_arrived(const fs::path& arrived, const fs::path& place) {
    struct stat in_store {};
    struct stat there {};
    if (::lstat(arrived.c_str(), &in_store) != 0) return;
    if (::lstat(place.c_str(), &there) != 0) {
        (void)move_safely(arrived, place);
        return;
    }
    if (!S_ISDIR(in_store.st_mode) || !S_ISDIR(there.st_mode)) return;
    for (const std::string& name :
         list_folder_sorted(arrived).value_or(std::vector<std::string>{})) {
        // A working copy is the store's own: its clean-up takes it.
        if (!is_app_working_name(name)) return_arrived(arrived / name, place / name);
    }
    (void)remove_empty_folder(arrived);
}

// Where an item goes in the stamp folder: its path below the base, or its bare name.
fs::path place_in_store(const fs::path& item, const fs::path& base) {
    std::vector<std::string> parts = split_path(item);
    std::size_t depth = split_path(base).size();
    fs::path place;
    if (path_starts_with(item, base)) {
        for (std::size_t i = depth; i < parts.size(); ++i) place /= parts[i];
        return place;
    }
    if (!parts.empty()) {
        const std::string& last = parts.back();
        if (last != "/" && last != "." && last != "..") place = last;
    }
    return place;
}

}  // namespace

std::string store_stamp() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return std::to_string(seconds > 0 ? seconds : 0);
}

WriteResult<std::string> write_moved_list(const std::vector<Moved>& list) {
    auto json = list_to_json(list, moved_to_json);
    if (!json) return fail(std::move(json).error());
    return to_pretty(*json);
}

Expected<void, IoError> write_through_working_name(const fs::path& target, std::string_view bytes) {
    return replace_file(target, bytes, Replacing{.suffix = kNewSuffix, .hidden = true});
}

Expected<void, IoError> save_moved_list(const fs::path& list_file, const std::vector<Moved>& list) {
    auto text = write_moved_list(list);
    if (!text) return fail(IoError::own(text.error()));
    return write_through_working_name(list_file, *text);
}

MovedListRead read_moved_list(const fs::path& stamp_folder) {
    MovedListRead out;
    auto bytes = read_regular_file(stamp_folder / kMovedList, kListCap);
    if (!bytes) {
        out.error = std::move(bytes).error();
        return out;
    }
    out.readable = true;
    auto list = read_moved_list_bytes(*bytes);
    if (list) out.list = std::move(*list);
    return out;
}

std::string_view press_again_text(PressAgain press) {
    return press == PressAgain::check_again ? kPressCheck : kPressMoveOut;
}

std::optional<MoveFailure> FolderPlan::listed(const fs::path& folder) {
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) {
        auto opened = open_real_folder(folder);
        const IoError error = opened ? IoError::own("its entries can't be listed") : opened.error();
        // A folder that can't even be looked at is named by the one above it that can't be
        // searched.
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 && errno == EACCES) {
            const fs::path above = parent_folder(folder).value_or(folder);
            return read_failure(error, nearest_there(above), true);
        }
        return read_failure(error, folder, true);
    }
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (std::optional<MoveFailure> blocked = listed(path)) return blocked;
    }
    return std::nullopt;
}

std::optional<MoveFailure> FolderPlan::writable(const fs::path& folder) {
    const fs::path there = nearest_there(folder);
    if (!is_folder(there)) {
        WriteCause cause = file_in_folder_place_cause(there);
        return MoveFailure{std::move(cause.clause), std::move(cause.fix)};
    }
    // A write probe or a working copy a stopped job left there goes first.
    (void)clear_working_leftovers(there);
    if (std::optional<IoError> failed = probes_.failure(there))
        return write_failure(*failed, there);
    return std::nullopt;
}

std::optional<MoveFailure> FolderPlan::folder_movable(const fs::path& folder, bool whole,
                                                      bool across) {
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) return listed(folder);
    if (whole || across) {
        if (std::optional<IoError> failed = probes_.failure(folder))
            return write_failure(*failed, folder);
    }
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (auto blocked = folder_movable(path, false, across)) return blocked;
        } else if (S_ISREG(st.st_mode) && across && !is_app_working_name(name)) {
            if (auto opened = open_regular_file(path, O_RDONLY | O_NOFOLLOW); !opened)
                return read_failure(opened.error(), path, false);
            // Its copy stands whole at the target before it is deleted here.
            if (std::optional<WriteCause> marked = entry_mark_cause(path))
                return MoveFailure{std::move(marked->clause), std::move(marked->fix)};
        }
    }
    return std::nullopt;
}

std::optional<MoveFailure> FolderPlan::movable(const fs::path& entry, const fs::path& store) {
    const fs::path parent = parent_folder(entry).value_or(entry);
    if (std::optional<MoveFailure> blocked = writable(parent)) return blocked;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return std::nullopt;
    // A mark keeps everyone, root included, from renaming or deleting it.
    if (std::optional<WriteCause> marked = entry_mark_cause(entry))
        return MoveFailure{std::move(marked->clause), std::move(marked->fix)};
    const bool across = !on_one_drive(parent, store);
    if (S_ISDIR(st.st_mode)) return folder_movable(entry, true, across);
    if (S_ISREG(st.st_mode) && across) {
        if (auto opened = open_regular_file(entry, O_RDONLY | O_NOFOLLOW); !opened)
            return read_failure(opened.error(), entry, false);
    }
    return std::nullopt;
}

namespace {

// The bytes of a batch's list that keeps `left`.
std::uint64_t list_bytes(const std::vector<Moved>& left) {
    auto text = write_moved_list(left);
    return text ? text->size() : 0;
}

// What a batch of `items` writes on the drive of the store folder `store`: its list and the
// list's replacement, each in whole blocks; and, where items are copied there from another
// drive, the folders it makes and the room those moves ask for.
struct BatchRoom {
    std::uint64_t lists = 0;
    std::optional<std::uint64_t> copies;  // with the lists, when anything is copied
};

BatchRoom batch_room(const fs::path& store, const std::vector<fs::path>& items,
                     const fs::path& base) {
    // The list as the batch writes it, its stamp folder named as a stamp of now would be, a
    // copy number to spare.
    const fs::path batch = store / (store_stamp() + " (99)");
    const std::uint64_t block = block_size_near(store);
    std::vector<Moved> list;
    MovesRoom moves;
    // The folders the batch makes: the store when it is missing, the stamp folder, and those
    // that hold the items in it.
    std::set<std::vector<std::string>> made;
    for (const fs::path& item : items) {
        const fs::path place = place_in_store(item, base);
        list.push_back(Moved{item, batch / place});
        if (std::optional<CrossingCopy> copy = crossing_copy(item, store / "x", block))
            moves.add(*copy);
        std::vector<std::string> parts = split_path(place);
        while (parts.size() > 1) {
            parts.pop_back();
            made.insert(parts);
        }
    }
    // The list and its replacement stand side by side until the rename.
    const std::uint64_t listed = in_whole_blocks(list_bytes(list), block);
    BatchRoom room{2 * listed, std::nullopt};
    if (!moves.copies()) return room;
    // Each move from another drive is let in only while the drive keeps its room besides what
    // the batch wrote there before it: the folders, the list as it stands then (its replacement
    // is gone by then), and the copies before it.
    const std::uint64_t folders = made.size() + 1 + (is_folder(store) ? 0 : 1);
    room.copies = std::max(listed + folders * folder_room(store) + moves.need(), room.lists);
    return room;
}

}  // namespace

std::optional<std::uint64_t> batch_copy_room(const fs::path& store,
                                             const std::vector<fs::path>& items,
                                             const fs::path& base) {
    return batch_room(store, items, base).copies;
}

std::optional<MoveFailure> FolderPlan::room(const fs::path& store,
                                            const std::vector<fs::path>& items,
                                            const fs::path& base) {
    if (items.empty()) return std::nullopt;
    const BatchRoom room = batch_room(store, items, base);
    if (!room.copies) {
        std::optional<WriteCause> cause = room_cause(store, room.lists);
        if (!cause) return std::nullopt;
        return MoveFailure{std::move(cause->clause), std::move(cause->fix)};
    }
    const std::optional<std::uint64_t> free = free_space_near(store);
    if (!free || *free >= *room.copies || on_read_only_drive(store)) return std::nullopt;
    std::optional<WriteCause> cause = write_cause(IoError::from_errno(ENOSPC), store, room.copies);
    return MoveFailure{room_shortfall_clause(path_text(store), *free, *room.copies),
                       cause ? std::move(cause->fix) : std::string()};
}

AppError nothing_moved_refusal(std::string code, std::string_view lead, const MoveFailure& why) {
    return make_refusal(std::move(code), fill_text(kNothingMoved, {lead, why.why}), why.fix);
}

KeptCopy kept_copy(const Moved& entry) {
    struct stat st {};
    if (::lstat(entry.to.c_str(), &st) == 0) return KeptCopy::there;
    return errno == ENOENT || errno == ENOTDIR ? KeptCopy::missing : KeptCopy::hidden;
}

std::optional<MoveFailure> store_item(const fs::path& item, const fs::path& base,
                                      const fs::path& stamp_folder, std::vector<Moved>& list) {
    const fs::path list_file = stamp_folder / kMovedList;
    const fs::path place = place_in_store(item, base);
    const fs::path target = free_file_name(stamp_folder / place, {});
    list.push_back(Moved{item, target});
    std::optional<IoError> error;
    MoveTrouble trouble;
    // Only what this batch took in stands in it: a link on the way is a stored item.
    if (auto made = make_folders_for_file(stamp_folder, place, LinkInTheWay::refuse); !made) {
        error = made.error();
    } else if (auto saved = save_moved_list(list_file, list); !saved) {
        error = saved.error();
    } else if (auto moved = move_safely(item, target, {}, &trouble); !moved) {
        error = moved.error();
    }
    if (!error) return std::nullopt;
    // What arrived of a folder moved across drives goes back to its place, so that it stands
    // whole in one place; what still stands in the store stays listed.
    if (entry_exists(target)) return_arrived(target, item);
    if (!entry_exists(target)) {
        list.pop_back();
        (void)save_moved_list(list_file, list);
    }
    return move_failure_cause(*error, item, stamp_folder, trouble.entry);
}

Result<std::vector<Moved>> move_into_store(const std::vector<fs::path>& items, const fs::path& base,
                                           const fs::path& stamp_folder, PressAgain press) {
    std::vector<Moved> list;
    std::vector<std::string> failures;
    // What to do: each cause's own fix once, in the order met; a cause of another kind gets the
    // general one.
    std::vector<std::string> fixes;
    for (const fs::path& item : items) {
        std::optional<MoveFailure> failed = store_item(item, base, stamp_folder, list);
        if (!failed) continue;
        failures.push_back(shown_path(base, item) + " (" + failed->why + ")");
        std::string fix = failed->fix.empty() ? fill_text(kPartialFix, {press_again_text(press)})
                                              : std::move(failed->fix);
        if (std::find(fixes.begin(), fixes.end(), fix) == fixes.end())
            fixes.push_back(std::move(fix));
    }
    if (failures.empty()) return list;
    if (list.empty()) (void)remove_and_prune(stamp_folder, kMovedList);
    std::string message(kPartialLead);
    message += std::to_string(list.size()) + " of " + std::to_string(items.size());
    message += " into the app's own folder; couldn't move ";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i > 0) message += ", ";
        message += failures[i];
    }
    message += ".";
    AppError error = make_error("move_out_partial", std::move(message));
    for (const std::string& fix : fixes) {
        if (!error.fix.empty()) error.fix += ' ';
        error.fix += fix;
    }
    return fail(std::move(error));
}

MoveFailure move_failure_cause(const IoError& error, const fs::path& from, const fs::path& store,
                               const fs::path& met) {
    // A move's own room check, or a write that met a full drive, is told as the store's full
    // drive, with the room the move of the entry asks for there. The store's own folder is named:
    // a stamp folder that gets nothing goes again.
    if (is_no_space(error))
        return no_room(error, from, store, parent_folder(store).value_or(store));
    const WriteTrouble trouble = write_trouble(error);
    if (trouble == WriteTrouble::no_permission) {
        // A mark on the entry, or on the entry inside it that the move met, stops everyone, root
        // included: no program that holds it open, nor the folder's rights.
        for (const fs::path& entry : {met, from}) {
            if (entry.empty()) continue;
            if (std::optional<WriteCause> marked = entry_mark_cause(entry))
                return MoveFailure{std::move(marked->clause), std::move(marked->fix)};
        }
    }
    if (trouble == WriteTrouble::read_only || trouble == WriteTrouble::no_permission) {
        // The folder that refuses: where the entry stands, or the store it goes into.
        std::vector<fs::path> folders;
        if (std::optional<fs::path> parent = parent_folder(from); parent && !parent->empty())
            folders.push_back(*parent);
        folders.push_back(store);
        FolderProbes probes;
        for (const fs::path& folder : folders) {
            std::optional<IoError> refused = write_refused(folder, probes);
            if (!refused) continue;
            if (auto cause = write_cause(*refused, folder))
                return MoveFailure{std::move(cause->clause), std::move(cause->fix)};
        }
    }
    return MoveFailure{error.text(), {}};
}

std::optional<std::string> put_back_refusal(const Moved& entry, const fs::path& stamp_folder,
                                            const fs::path& home, const DeepRules& rules) {
    if (!same_components(entry.from, home) && !lies_in_folder(entry.from, home)) return "outside";
    if (!lies_in_folder(entry.to, stamp_folder)) return "not_kept";
    struct stat st {};
    if (::lstat(entry.to.c_str(), &st) != 0) return "not_kept";
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return "not_kept";
    if (classify_file(entry.to, rules)) return "ours";
    if (exists_here(entry.from)) return "taken";
    return std::nullopt;
}

std::optional<std::string> script_put_back_refusal(const Moved& entry, const fs::path& batch,
                                                   const fs::path& plutonium_root) {
    const fs::path storage = plutonium_root / "storage/t6";
    auto at_or_in = [&](const fs::path& folder) {
        return same_components(entry.from, folder) || lies_in_folder(entry.from, folder);
    };
    const bool script_place = (at_or_in(storage / "scripts") || at_or_in(storage / "raw")) &&
                              !is_inside(entry.from, storage / "raw/scriptdata");
    if (!script_place)
        return away_reason(entry.from, {storage / "scripts", storage / "raw"}, kScriptsMark);
    if (!lies_in_folder(entry.to, batch)) return "not_kept";
    return std::nullopt;
}

std::optional<fs::path> first_link_below(const fs::path& path, const fs::path& folder) {
    if (!path_starts_with(path, folder)) return std::nullopt;
    const std::vector<std::string> parts = split_path(path);
    fs::path step = folder;
    for (std::size_t i = split_path(folder).size(); i < parts.size(); ++i) {
        step /= parts[i];
        if (is_link_at(step)) return step;
    }
    return std::nullopt;
}

std::optional<WriteBlock> put_back_write_block(const Moved& entry, const fs::path& root,
                                               FolderProbes& probes,
                                               std::vector<RoomShare>* planned) {
    // Put back makes the missing folders from the nearest one there, and writes in the last.
    const std::optional<fs::path> parent = parent_folder(entry.from);
    std::optional<fs::path> nearest;
    if (parent && !parent->empty()) {
        if (std::optional<fs::path> link = first_link_below(*parent, root))
            return WriteBlock{*link, link_in_the_way()};
        const std::vector<std::string> parts = split_path(*parent);
        for (std::size_t count = parts.size(); count > 0; --count) {
            const fs::path level = join_components(parts, count);
            struct stat st {};
            if (::stat(level.c_str(), &st) != 0) continue;
            if (!S_ISDIR(st.st_mode)) return WriteBlock{level, IoError::from_errno(ENOTDIR)};
            if (auto refused = write_refused(level, probes)) return WriteBlock{level, *refused};
            nearest = level;
            break;
        }
    }
    // The item also leaves its folder in the store, renamed or deleted there: a mark on it keeps
    // everyone from either.
    const std::optional<fs::path> kept = parent_folder(entry.to);
    if (kept && !kept->empty()) {
        if (auto refused = write_refused(*kept, probes)) return WriteBlock{*kept, *refused};
    }
    if (entry_mark_cause(entry.to)) return WriteBlock{entry.to, IoError::from_errno(EPERM)};
    // From another drive it is copied, and only once there is the room the move asks for
    // besides what the moves planned before it take there.
    if (nearest) {
        const std::uint64_t block = block_size_near(*nearest);
        if (std::optional<CrossingCopy> copy = crossing_copy(entry.to, entry.from, block)) {
            // The folders made on the way down to its place take their room first.
            const std::uint64_t made =
                folder_room(*nearest) * (split_path(*parent).size() - split_path(*nearest).size());
            const std::uint64_t before = planned ? room_on(*planned, *nearest) : 0;
            const std::uint64_t need = before + made + copy->bytes + kRoomMargin;
            const std::optional<std::uint64_t> free = free_space(*nearest);
            if (copy->files > 0 && free && *free < need)
                return WriteBlock{
                    *nearest, IoError::from_errno(ENOSPC), false, BlockKind::write, need, true};
            struct stat st {};
            if (::lstat(entry.to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                if (auto opened = open_regular_file(entry.to, O_RDONLY | O_NOFOLLOW); !opened)
                    return WriteBlock{entry.to, opened.error(), false, BlockKind::read_file};
            }
            if (planned) add_room(*planned, *nearest, made + copy->taken);
        }
    }
    return std::nullopt;
}

Expected<void, WriteBlock> move_back(const Moved& entry, const fs::path& root) {
    const fs::path parent = parent_folder(entry.from).value_or(fs::path());
    if (!path_starts_with(entry.from, root) || same_components(entry.from, root) ||
        has_parent_reference(entry.from))
        return fail(WriteBlock{parent, IoError::from_errno(EINVAL)});
    // The folders this makes on the way, from `root` down: a put-back that fails takes them away
    // again, the deepest first, as long as they are still empty.
    std::vector<fs::path> missing;
    const std::vector<std::string> parts = split_path(parent);
    for (std::size_t count = split_path(root).size(); count <= parts.size(); ++count) {
        const fs::path level = join_components(parts, count);
        if (!entry_exists(level)) missing.push_back(level);
    }
    auto made = make_folders_for_file(root, place_in_store(entry.from, root), LinkInTheWay::refuse);
    auto take_made_away = [&] {
        for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
            if (!remove_empty_folder(*level)) break;
        }
    };
    if (!made && made.error().os_code == ELOOP) {
        take_made_away();
        if (std::optional<fs::path> link = first_link_below(parent, root))
            return fail(WriteBlock{*link, link_in_the_way()});
    }
    auto moved = made ? move_safely(entry.to, entry.from) : IoStatus(fail(made.error()));
    if (moved) return {};
    take_made_away();
    FolderProbes probes;
    std::optional<WriteBlock> seen = put_back_write_block(entry, root, probes);
    return fail(WriteBlock{seen ? seen->folder : parent, moved.error()});
}

namespace {

// Why a drive on an entry's way back has no room, with its fix: the moves planned there, a
// write of the app's own, or the move of the entry alone.
MoveFailure room_failure(const Moved& entry, const WriteBlock& block) {
    if (!block.room) return no_room(block.error, entry.to, entry.from, block.folder);
    std::optional<WriteCause> cause = write_cause(block.error, block.folder, block.room);
    const std::optional<std::uint64_t> free = free_space_near(block.folder);
    if (block.moves && free && *free < *block.room)
        cause->clause = room_shortfall_clause(path_text(block.folder), *free, *block.room);
    return MoveFailure{std::move(cause->clause), std::move(cause->fix)};
}

}  // namespace

std::string put_back_block_text(const Moved& entry, const WriteBlock& block,
                                std::string_view shown) {
    if (block.plutonium_gone) return std::string(kWhyGone);
    if (block.kind != BlockKind::write)
        return read_failure(block.error, block.folder, block.kind == BlockKind::read_folder).why;
    if (block.error.os_code == ENOTDIR && block.error.message.empty())
        return fill_text(kWhyFolderIsFile, {shown});
    if (is_no_space(block.error)) return room_failure(entry, block).why;
    const WriteTrouble trouble = write_trouble(block.error);
    if (trouble == WriteTrouble::read_only || trouble == WriteTrouble::no_permission) {
        if (auto cause = write_cause(block.error, block.folder)) return cause->clause;
    }
    std::string text(kCouldntWrite);
    text += shown;
    text += " (" + block.error.text() + ")";
    return text;
}

std::string put_back_failed_line(std::string_view lead, const Moved& entry,
                                 const WriteBlock& block) {
    std::string line(lead);
    line += path_text(entry.from);
    line += kStaysAside;
    line += put_back_block_text(entry, block, path_text(block.folder));
    return line;
}

MoveFailure put_back_block_failure(const Moved& entry, const WriteBlock& block) {
    if (block.plutonium_gone)
        return MoveFailure{fill_text(kPlutoniumGone, {path_text(block.folder)}),
                           std::string(kPlutoniumGoneFix)};
    if (block.kind != BlockKind::write)
        return read_failure(block.error, block.folder, block.kind == BlockKind::read_folder);
    if (block.error.os_code == ENOTDIR && block.error.message.empty())
        return MoveFailure{fill_text(kFolderIsFile, {path_text(block.folder)}),
                           std::string(kFolderIsFileFix)};
    if (is_no_space(block.error)) return room_failure(entry, block);
    const WriteTrouble trouble = write_trouble(block.error);
    if (trouble == WriteTrouble::read_only || trouble == WriteTrouble::no_permission) {
        if (auto cause = write_cause(block.error, block.folder))
            return MoveFailure{std::move(cause->clause), std::move(cause->fix)};
    }
    return MoveFailure{put_back_block_text(entry, block, path_text(block.folder)), {}};
}

PutBackRules plugin_back_rules(const AppPaths& paths) {
    const fs::path plugins = paths.plutonium_root / "plugins";
    return PutBackRules{
        paths.plutonium_root, false,
        [plugins, rules = compiled_deep_rules()](const Moved& entry, const fs::path& batch) {
            return put_back_refusal(entry, batch, plugins, rules);
        },
        "plugins back: "};
}

PutBackRules script_back_rules(const AppPaths& paths) {
    const fs::path root = paths.plutonium_root;
    return PutBackRules{
        root / "storage/t6", true,
        [root](const Moved& entry, const fs::path& batch) -> std::optional<std::string> {
            if (auto reason = script_put_back_refusal(entry, batch, root)) return reason;
            if (entry_exists(entry.from)) return "taken";
            return std::nullopt;
        },
        "scripts back: "};
}

namespace {

// Two regular files with the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    auto fa = sha256_file(a);
    auto fb = sha256_file(b);
    return fa && fb && *fa == *fb;
}

// What Put back does with one listed entry.
enum class BackStep {
    drop,       // the store no longer holds it: off the list
    duplicate,  // its place holds the same bytes: the kept copy goes, and the entry
    stay,       // its place is taken, or another batch's entry goes back there: it stays set aside
    refused,    // Put back never puts it there: it stays set aside
    blocked,    // a folder on its way (or its kept copy) can't be used: it stays set aside
    back,       // it goes back
};

struct BackEntry {
    BackStep step = BackStep::back;
    std::optional<std::string> reason;  // why the rules keep it in the store
    std::optional<WriteBlock> block;    // where it can't write or read, when blocked
};

struct BackBatch {
    fs::path folder;
    std::vector<Moved> list;
    std::vector<BackEntry> entries;
    // A batch whose list (or the store itself, whose batches) can't be read: where and why. It
    // stays as it is, one entry whose files no one can tell.
    std::optional<WriteBlock> unread;
};

// Put back's plan of one store: each batch with what becomes of each entry, and the first entry
// (or batch) that a folder blocks.
struct BackPlan {
    std::vector<BackBatch> batches;
    std::optional<std::pair<Moved, WriteBlock>> first_block;
};

// Who plans: the job itself, which clears what stopped jobs left in the folders it will write in
// and logs a list it can't use; or a look (the setup check and the status card), which changes
// nothing. Both make the same plan.
enum class PlanFor { job, look };

// Whether entries can be made and removed in the folder, or, while it is missing, in the
// nearest folder above it that is there.
std::optional<WriteBlock> folder_write_block(const fs::path& folder, FolderProbes& probes,
                                             PlanFor use) {
    const fs::path there = nearest_there(folder);
    // A write probe or a working copy a stopped job left there goes first.
    if (use == PlanFor::job) (void)clear_working_leftovers(there);
    if (std::optional<IoError> failed = probes.failure(there)) return WriteBlock{there, *failed};
    return std::nullopt;
}

// Where putting the entry back can't write: the Plutonium folder that is gone (Put back makes no
// new one), or what `put_back_write_block` finds.
std::optional<WriteBlock> place_block(const Moved& entry, const AppPaths& paths,
                                      const PutBackRules& rules, FolderProbes& probes,
                                      std::vector<RoomShare>& planned) {
    if (!is_folder(paths.plutonium_root))
        return WriteBlock{paths.plutonium_root, IoError::from_errno(ENOENT), true};
    return put_back_write_block(entry, rules.root, probes, &planned);
}

// The folder on the way down to `path` that this user may not look in: the one above the first
// name on the way that can't be looked at for want of rights.
fs::path unsearchable_above(const fs::path& path) {
    const std::vector<std::string> parts = split_path(path);
    for (std::size_t count = 2; count <= parts.size(); ++count) {
        struct stat st {};
        if (::lstat(join_components(parts, count).c_str(), &st) != 0 && errno == EACCES)
            return join_components(parts, count - 1);
    }
    return parent_folder(path).value_or(path);
}

// Why a folder of the store (the store itself, or a batch) can't be listed or its list read.
WriteBlock unread_block(const fs::path& path, const IoError& error, bool folder) {
    if (read_refused(error)) {
        // A folder that can't even be looked at is named by the one above it that can't be
        // searched.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && errno == EACCES)
            return WriteBlock{unsearchable_above(path), IoError::from_errno(EACCES), false,
                              BlockKind::read_folder};
    }
    return WriteBlock{path, error, false, folder ? BlockKind::read_folder : BlockKind::read_file};
}

BackPlan plan_put_back(const AppPaths& paths, const fs::path& store, const PutBackRules& rules,
                       FolderPlan& plan, PlanFor use) {
    BackPlan out;
    const bool job = use == PlanFor::job;
    auto block_entry = [&](BackEntry& one, const Moved& entry, WriteBlock block) {
        one.step = BackStep::blocked;
        if (!out.first_block) out.first_block.emplace(entry, block);
        one.block = std::move(block);
    };
    auto unread = [&](const fs::path& folder, WriteBlock block) {
        if (!out.first_block) out.first_block.emplace(Moved{folder, folder}, block);
        out.batches.push_back(BackBatch{folder, {}, {}, std::move(block)});
    };
    std::optional<std::vector<std::string>> listed = list_folder_sorted(store);
    if (!listed) {
        struct stat st {};
        if (::lstat(store.c_str(), &st) != 0) {
            // Nothing was set aside yet.
            if (errno == ENOENT || errno == ENOTDIR) return out;
        } else if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // A file where the store was: it keeps nothing.
            return out;
        }
        unread(store, unread_block(store, folder_listing_error(store), true));
        return out;
    }
    std::vector<std::string> names = std::move(*listed);
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return rules.newest_first ? name_number_key(b) < name_number_key(a)
                                  : name_number_key(a) < name_number_key(b);
    });
    // The places an earlier batch's entry goes back to (or would, but for what blocks it): an
    // entry of a later batch stays for them.
    std::set<std::vector<std::string>> claimed;
    // The room the entries that go back take on each drive, in the order they go.
    std::vector<RoomShare> planned;
    for (const std::string& name : names) {
        const fs::path folder = store / name;
        const fs::path list_file = folder / kMovedList;
        MovedListRead read = read_moved_list(folder);
        if (!read.readable) {
            // A list this user may not read is one batch that stays; any other (no list, or no
            // folder) is passed over.
            if (read_refused(read.error)) {
                struct stat st {};
                const bool folder_closed = ::lstat(list_file.c_str(), &st) != 0;
                unread(folder, folder_closed ? unread_block(folder, read.error, true)
                                             : unread_block(list_file, read.error, false));
            }
            continue;
        }
        if (!read.list) {
            // The only record of where these files came from: kept as it is.
            if (job)
                append_app_log(paths, std::string(rules.log_lead) + path_text(list_file) +
                                          " isn't a list of moved files, so it was left as it is");
            continue;
        }
        BackBatch batch{folder, std::move(*read.list), {}, std::nullopt};
        const std::vector<RoomShare> planned_before = planned;
        for (const Moved& entry : batch.list) {
            BackEntry one;
            const KeptCopy kept = kept_copy(entry);
            if (kept == KeptCopy::hidden) {
                // The copy can't be looked at: it stays, and holds its place for when it can.
                block_entry(one, entry,
                            WriteBlock{unsearchable_above(entry.to), IoError::from_errno(EACCES),
                                       false, BlockKind::read_folder});
            } else if (kept == KeptCopy::missing) {
                one.step = BackStep::drop;
            } else if ((one.reason = rules.stays(entry, folder)) && *one.reason != "taken") {
                one.step = BackStep::refused;
            } else if (one.reason) {
                if (same_bytes(entry.to, entry.from)) {
                    one.step = BackStep::duplicate;
                    const fs::path kept_in = parent_folder(entry.to).value_or(folder);
                    std::optional<WriteBlock> block =
                        folder_write_block(kept_in, plan.probes(), use);
                    if (!block && entry_mark_cause(entry.to))
                        block = WriteBlock{entry.to, IoError::from_errno(EPERM)};
                    if (block) block_entry(one, entry, std::move(*block));
                } else {
                    one.step = BackStep::stay;
                }
            } else if (claimed.count(split_path(entry.from)) > 0) {
                one.step = BackStep::stay;
                one.reason = "claimed";
            } else if (auto block = place_block(entry, paths, rules, plan.probes(), planned)) {
                block_entry(one, entry, std::move(*block));
            }
            if ((one.step == BackStep::back || one.step == BackStep::blocked) &&
                !(one.reason && *one.reason == "taken"))
                claimed.insert(split_path(entry.from));
            batch.entries.push_back(std::move(one));
        }
        // Its list is written again, or the emptied batch leaves the store: when that can't be,
        // nothing of the batch changes.
        auto changes = [](const BackEntry& one) {
            return one.step == BackStep::back || one.step == BackStep::drop ||
                   one.step == BackStep::duplicate;
        };
        const bool some = std::any_of(batch.entries.begin(), batch.entries.end(), changes);
        const bool all = std::all_of(batch.entries.begin(), batch.entries.end(), changes);
        std::optional<WriteBlock> block;
        if (some) block = folder_write_block(folder, plan.probes(), use);
        // A mark on the list keeps it from being replaced or deleted.
        if (some && !block && entry_mark_cause(list_file))
            block = WriteBlock{list_file, IoError::from_errno(EPERM)};
        if (some && all && !block) block = folder_write_block(store, plan.probes(), use);
        if (some && !all && !block) {
            // The list of what stays is written beside the old one before it takes its place.
            std::vector<Moved> left;
            for (std::size_t i = 0; i < batch.list.size(); ++i)
                if (!changes(batch.entries[i])) left.push_back(batch.list[i]);
            const std::uint64_t need = in_whole_blocks(list_bytes(left), block_size_near(folder));
            if (room_cause(folder, need))
                block =
                    WriteBlock{folder, IoError::from_errno(ENOSPC), false, BlockKind::write, need};
        }
        if (block) {
            // None of the batch goes back: its moves take no room.
            planned = planned_before;
            for (std::size_t i = 0; i < batch.list.size(); ++i) {
                BackEntry& one = batch.entries[i];
                if (one.step == BackStep::back || one.step == BackStep::duplicate) {
                    block_entry(one, batch.list[i], *block);
                } else if (one.step == BackStep::drop) {
                    // Still listed, though the store holds nothing of it to show.
                    one.step = BackStep::stay;
                    if (!out.first_block) out.first_block.emplace(batch.list[i], *block);
                }
            }
        }
        out.batches.push_back(std::move(batch));
    }
    return out;
}

}  // namespace

Result<PutBackDone> put_back_store(const AppPaths& paths, const fs::path& store,
                                   const PutBackRules& rules, std::string_view refusal_lead) {
    PutBackDone done;
    FolderPlan plan;
    BackPlan planned = plan_put_back(paths, store, rules, plan, PlanFor::job);
    // Where no entry can go back (nor a copy of one that is back already go), the first folder
    // that blocks one refuses the job: nothing changes, not even a list.
    const bool any_back =
        std::any_of(planned.batches.begin(), planned.batches.end(), [](const BackBatch& batch) {
            return std::any_of(batch.entries.begin(), batch.entries.end(), [](const BackEntry& e) {
                return e.step == BackStep::back || e.step == BackStep::duplicate;
            });
        });
    if (!any_back && planned.first_block) {
        const auto& [entry, block] = *planned.first_block;
        return fail(
            nothing_moved_refusal("put_back", refusal_lead, put_back_block_failure(entry, block)));
    }
    for (BackBatch& batch : planned.batches) {
        if (batch.unread) {
            const Moved whole{batch.folder, batch.folder};
            append_app_log(paths, put_back_failed_line(rules.log_lead, whole, *batch.unread));
            done.blocked.push_back(PutBackFailed{whole, *batch.unread});
            continue;
        }
        std::vector<Moved> left;
        bool changed = false;
        for (std::size_t i = 0; i < batch.list.size(); ++i) {
            const Moved& entry = batch.list[i];
            const BackEntry& one = batch.entries[i];
            switch (one.step) {
                case BackStep::stay:
                    left.push_back(entry);
                    break;
                case BackStep::drop:
                    changed = true;
                    break;
                case BackStep::duplicate:
                    // The file stands in its place already: that is where it was put back.
                    if (remove_file(entry.to)) {
                        done.put_back.push_back(entry);
                        changed = true;
                    } else {
                        left.push_back(entry);
                    }
                    break;
                case BackStep::refused:
                    done.refused.push_back(entry);
                    left.push_back(entry);
                    break;
                case BackStep::blocked:
                    append_app_log(paths, put_back_failed_line(rules.log_lead, entry, *one.block));
                    done.blocked.push_back(PutBackFailed{entry, *one.block});
                    left.push_back(entry);
                    break;
                case BackStep::back: {
                    auto moved = move_back(entry, rules.root);
                    if (moved) {
                        done.put_back.push_back(entry);
                        changed = true;
                        break;
                    }
                    append_app_log(paths,
                                   put_back_failed_line(rules.log_lead, entry, moved.error()));
                    done.failed.push_back(PutBackFailed{entry, moved.error()});
                    left.push_back(entry);
                    break;
                }
            }
        }
        if (!changed) continue;
        if (!left.empty()) {
            (void)save_moved_list(batch.folder / kMovedList, left);
        } else {
            (void)remove_and_prune(batch.folder, kMovedList);
        }
    }
    return done;
}

std::vector<AsideEntry> aside_entries(const AppPaths& paths) {
    const fs::path& root = paths.plutonium_root;
    FolderPlan plan;
    std::vector<AsideEntry> out;
    for (std::string_view store : {"set-aside", "plugins-aside"}) {
        const bool plugins = store == "plugins-aside";
        const PutBackRules rules = plugins ? plugin_back_rules(paths) : script_back_rules(paths);
        const BackPlan planned =
            plan_put_back(paths, paths.app_home / store, rules, plan, PlanFor::look);
        for (const BackBatch& batch : planned.batches) {
            if (batch.unread) {
                // A batch no one can look into: one entry, named by its folder.
                AsideEntry shown;
                shown.file = path_text(batch.folder);
                shown.kept = path_text(batch.folder);
                shown.why = put_back_block_text(Moved{batch.folder, batch.folder}, *batch.unread,
                                                path_text(batch.unread->folder));
                out.push_back(std::move(shown));
                continue;
            }
            for (std::size_t i = 0; i < batch.list.size(); ++i) {
                const Moved& entry = batch.list[i];
                const BackEntry& one = batch.entries[i];
                // Shown only while the store holds it.
                if (kept_copy(entry) == KeptCopy::missing) continue;
                AsideEntry shown;
                shown.file = shown_path(root, entry.from);
                shown.kept = component_text(entry.to.native());
                shown.taken = exists_here(entry.from);
                std::optional<std::string> reason = one.reason;
                if (plugins && reason == "outside")
                    reason = away_reason(entry.from, {root / "plugins"}, kPluginsMark);
                if (!reason && shown.taken) reason = "taken";
                if (one.block) {
                    shown.why = put_back_block_text(entry, *one.block,
                                                    shown_folder(root, one.block->folder));
                } else if (one.step == BackStep::duplicate) {
                    shown.why = std::string(kWhyCopyInPlace);
                } else if (reason) {
                    shown.why = why_text(*reason, plugins);
                }
                out.push_back(std::move(shown));
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const AsideEntry& a, const AsideEntry& b) {
        return std::tie(a.file, a.kept) < std::tie(b.file, b.kept);
    });
    return out;
}

}  // namespace vantrel
