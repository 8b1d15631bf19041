// The app's stores of moved files: "set-aside" (custom scripts), "plugins-aside" (client
// plugins) and "moved-out" (offline-only items). Each holds one stamp folder per batch, its
// items at their paths below the folder they came from, and a moved.json list that names each
// item before it moves, so that nothing in a store is ever unlisted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/files/safe_moves.h"
#include "core/files/writer.h"
#include "core/json_write.h"
#include "core/records.h"
#include "core/result_records.h"
#include "core/room_shares.h"

namespace vantrel {

namespace fs = std::filesystem;

inline constexpr std::string_view kMovedList = "moved.json";

// The pretty JSON text of the list ("[]" when empty); fails on a path that isn't UTF-8.
WriteResult<std::string> write_moved_list(const std::vector<Moved>& list);
// Writes the list over `list_file` through the working name ".moved.json.vantrel-new".
Expected<void, IoError> save_moved_list(const fs::path& list_file, const std::vector<Moved>& list);
// The write-and-rename step of save_moved_list.
Expected<void, IoError> write_through_working_name(const fs::path& target, std::string_view bytes);
// A stamp folder's list as read: whether moved.json could be read at all, and its entries when
// it holds a list of moved entries.
struct MovedListRead {
    bool readable = false;
    IoError error;                           // why it couldn't be read
    std::optional<std::vector<Moved>> list;  // none: the file isn't a list of moved entries
};
MovedListRead read_moved_list(const fs::path& stamp_folder);

// Why a move failed, as the player reads it, and what to do about it.
struct MoveFailure {
    std::string why;  // a clause to stand in brackets after the item
    std::string fix;  // the fix of its cause; empty when its kind has none of its own
};

// The button a fix sentence sends the player back to: the finding's own "Move them out", or,
// after the setup check's Fix tried the move, the view's "Check again" (that finding then
// offers no button).
enum class PressAgain { move_them_out, check_again };
// "then press Move them out again." or "then press Check again."
std::string_view press_again_text(PressAgain press);

// Plan, check, act: what a job that moves entries between the player's folders and a store
// checks before its first change, as this user, on this disk. Each check gives the first folder
// (or file) of the plan that blocks, in a clause that names it with its whole path, and the fix
// of its cause.
class FolderPlan {
  public:
    // The folder and every real folder below it can be listed (a link is an entry, never a way).
    std::optional<MoveFailure> listed(const fs::path& folder);
    // Entries can be made and removed in the folder, or, while it is missing, in the nearest
    // folder above it that is there (a write probe, the one sure way); what is there is a folder.
    std::optional<MoveFailure> writable(const fs::path& folder);
    // The entry can leave its folder for the store folder `store`: that folder can be written; the
    // entry carries no mark (chattr +i or +a) that keeps it from being renamed or deleted; a
    // folder moved whole can be listed at every depth and written itself (its ".." changes), and
    // across drives every folder in it can be written and every file read and deleted; a file
    // moved across drives can be read.
    std::optional<MoveFailure> movable(const fs::path& entry, const fs::path& store);
    // The drive that holds the store folder `store` has the room for a batch of `items` (each
    // kept at its path below `base`): its list and the list's replacement, each in whole blocks;
    // and where items come from another drive, the folders it makes and the room those moves ask
    // for, each let in only while the drive keeps its bytes and kRoomMargin besides what the
    // batch wrote before it. A drive without it is named with that room, as a move names it.
    std::optional<MoveFailure> room(const fs::path& store, const std::vector<fs::path>& items,
                                    const fs::path& base);
    // The probes made so far, each folder once.
    FolderProbes& probes() { return probes_; }

  private:
    std::optional<MoveFailure> folder_movable(const fs::path& folder, bool whole, bool across);
    FolderProbes probes_;
};

// The room a batch of `items` (each kept at its path below `base`) asks for on the drive of the
// store folder `store` where any of them is copied there from another drive, as
// `FolderPlan::room` counts it; none when nothing is.
std::optional<std::uint64_t> batch_copy_room(const fs::path& store,
                                             const std::vector<fs::path>& items,
                                             const fs::path& base);

// A job refused by its plan check, before its first change: "{lead} ({why}). Nothing was
// moved." with the fix of that cause.
AppError nothing_moved_refusal(std::string code, std::string_view lead, const MoveFailure& why);

// What the store holds of a listed entry: its kept copy, nothing (the set-aside stopped before
// the entry arrived, a later set-aside took the file, or it is back already), or what can't be
// told because a folder on the way can't be looked in.
enum class KeptCopy { there, missing, hidden };
KeptCopy kept_copy(const Moved& entry);

// Moves one item into the stamp folder, at its path below `base` (or by its bare name when it
// lies elsewhere), listing it in `list` (saved as the stamp folder's moved.json) before it moves:
// a failure or a kill between moves never leaves a moved item unlisted. After a failure the item
// is off the list again, and the answer says why, as `move_failure_cause` words it.
std::optional<MoveFailure> store_item(const fs::path& item, const fs::path& base,
                                      const fs::path& stamp_folder, std::vector<Moved>& list);
// Moves each item into the stamp folder, at its path below `base` (or by its bare name when it
// lies elsewhere), listing it before it moves. The entries that went in, or "move_out_partial"
// naming each item that stayed and why, with the fixes of those causes (the stamp folder goes
// when nothing went in).
Result<std::vector<Moved>> move_into_store(const std::vector<fs::path>& items, const fs::path& base,
                                           const fs::path& stamp_folder,
                                           PressAgain press = PressAgain::move_them_out);
// Why an entry couldn't move from `from` into the store folder `store`, as a player reads it: the
// write's true cause (the store's drive is full, with the room the move asks for there; the mark
// on the entry, or on `met`, the entry inside it that the move met, that keeps it from being
// renamed or deleted; or the folder that can't be written, where the entry stands or the store,
// and why) with its fix, or the system's own text.
MoveFailure move_failure_cause(const IoError& error, const fs::path& from, const fs::path& store,
                               const fs::path& met = {});

// "outside", "not_kept", "ours" or "taken" when the entry can't go back into `home` (the folder
// itself, when it was a link set aside, or a place in it); none when it can.
std::optional<std::string> put_back_refusal(const Moved& entry, const fs::path& stamp_folder,
                                            const fs::path& home, const DeepRules& rules);
// Why a set-aside script can't go back into the script folders of `plutonium_root` (a script
// folder itself, when it was a link set aside, or a place in one): "linked"
// (a link on the way leads its folder out of them), "elsewhere" (it came from another Plutonium
// folder), "gone" (the folder it came from is gone) or "not_kept" (the store doesn't keep it in
// its own batch); none when it may go back.
std::optional<std::string> script_put_back_refusal(const Moved& entry, const fs::path& batch,
                                                   const fs::path& plutonium_root);
// The first link met on the way down from `folder` to `path` (`path` itself included); none when
// there is none or `path` doesn't lie below `folder`.
std::optional<fs::path> first_link_below(const fs::path& path, const fs::path& folder);

// What keeps an entry from going back, as far as a look before trying tells.
enum class BlockKind {
    write,        // `folder` (or what stands where a folder should be: a link in the way, or a
                  // file; or a marked entry the move renames or deletes) can't be written
    read_folder,  // the folder `folder` of the store can't be read
    read_file,    // the file `folder` of the store (a kept copy, a batch's list) can't be read
};
// Where putting an entry back can't write or read: the folder (or entry) and the reason.
struct WriteBlock {
    fs::path folder;
    IoError error;
    // The Plutonium folder itself is gone (`folder`): Put back never makes a new one.
    bool plutonium_gone = false;
    BlockKind kind = BlockKind::write;
    // For a full drive: the room a write of the app's own needs there (a batch's list written
    // anew), or, with `moves`, the room the moves planned there ask for with this entry's; none
    // for the room the move of the entry alone asks for.
    std::optional<std::uint64_t> room = std::nullopt;
    bool moves = false;
};
// The folders between `root` (the script folders' storage/t6, or the Plutonium folder for
// plugins) and the entry's first place must be real folders or missing, and the drive there must
// have the room the move asks for (ENOSPC at the nearest of those folders that is there), on top
// of what the moves planned before it take there (`planned`, which then counts this one's too).
// The kept copy must carry no mark that keeps it from being renamed or deleted, and, copied across
// drives, must be readable. Each folder is probed once through `probes`.
std::optional<WriteBlock> put_back_write_block(const Moved& entry, const fs::path& root,
                                               FolderProbes& probes,
                                               std::vector<RoomShare>* planned = nullptr);
// Moves a stored entry back to its first place below `root`, making the folders it needs there
// as real folders (a link in the way is refused, and nothing is written through it); a failure
// names the folder that couldn't be written, or the link in the way, and the reason.
Expected<void, WriteBlock> move_back(const Moved& entry, const fs::path& root);
// Why putting an entry back can't write, as a clause: the cause in its own words with the
// folder's whole path (the drive there is full, with the room the move asks for; it is
// read-only; this user isn't allowed to write in it), the folder it came from that is a file now
// or the Plutonium folder that is gone, each with what to do, or "couldn't write in {folder}
// ({reason})"; a folder of the Plutonium folder as `shown` names it.
std::string put_back_block_text(const Moved& entry, const WriteBlock& block,
                                std::string_view shown);
// The log line of a put-back that failed, after `lead`: the entry's first place, " stays set
// aside: " and why, with the folder's whole path.
std::string put_back_failed_line(std::string_view lead, const Moved& entry,
                                 const WriteBlock& block);
// Why putting an entry back can't write, as a clause with the folder's whole path, and the fix
// of its cause.
MoveFailure put_back_block_failure(const Moved& entry, const WriteBlock& block);

// How Put back reads one store: the folder below which entries go back, the order of its
// batches, and why an entry stays.
struct PutBackRules {
    fs::path root;
    bool newest_first = false;
    // Why the entry listed in `batch` stays in the store ("taken" when its place is taken; any
    // other reason, as `put_back_refusal` and `script_put_back_refusal` give them, when Put back
    // never puts it there); none when it goes back.
    std::function<std::optional<std::string>(const Moved& entry, const fs::path& batch)> stays;
    std::string_view log_lead;  // "plugins back: "
};
// The rules of the plugins' store (into the plugins folder, oldest batch first) and of the
// scripts' store (into the script folders, newest batch first).
PutBackRules plugin_back_rules(const AppPaths& paths);
PutBackRules script_back_rules(const AppPaths& paths);
struct PutBackFailed {
    Moved entry;
    WriteBlock block;
};
// What Put back did, from the disk: the entries it put back, the entries that stay because Put
// back never puts them there, the entries that stay because a folder on their way can't be used
// or read (found before the first move; a batch no one can read stands as one entry, its folder
// as both places), and the moves that failed midway (each still set aside).
struct PutBackDone {
    std::vector<Moved> put_back;
    std::vector<Moved> refused;
    std::vector<PutBackFailed> blocked;
    std::vector<PutBackFailed> failed;
};
// Puts back the entries of the store's batches, entry by entry. Plan, check, act: for each entry,
// every folder it will write in (the place it goes back into, or the nearest folder there; the
// store folder it leaves; its batch, whose list changes; the store, when the batch empties), the
// marks on what it renames or deletes (its kept copy, the batch's list) and the room there are
// checked before the first move. An entry whose folders can't be used, or whose kept copy this
// user can't read, stays set aside and listed, and is logged; so does a batch whose list this
// user can't read, and the store when its batches can't be listed; the others go back. When
// none can go back, the first that blocks refuses the job ("{refusal_lead} ({why}). Nothing was
// moved.", with the fix of its cause); then nothing changes. A listed entry the store no longer
// holds is taken off its list, never put back nor refused; a kept copy whose place holds the
// same bytes (a move stopped before its source went) goes, and so does its entry, counted as put
// back.
Result<PutBackDone> put_back_store(const AppPaths& paths, const fs::path& store,
                                   const PutBackRules& rules, std::string_view refusal_lead);

// The kept entries of the set-aside and plugins-aside stores, sorted by file, then kept, each
// with why Put back leaves it (or, for a copy whose file stands in its place already, that Put
// back clears it), from the same plan Put back makes. A batch, or a store, this user can't read
// is one entry named by its folder.
std::vector<AsideEntry> aside_entries(const AppPaths& paths);

// The stamp of a new batch: the whole seconds since 1970 (0 before then).
std::string store_stamp();

}  // namespace vantrel
