// What Install, Update, Repair and Remove share: the release an install works on, the refusal of
// a developer copy, the room a download still needs, taking right files out of older downloads,
// the folders where a right copy of a release file may already lie, and the sentences that tell
// the player what went into "Your files".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"
#include "mods/your_files.h"

namespace vantrel {

namespace fs = std::filesystem;

// What a download needs free beyond the files themselves.
inline constexpr std::uint64_t kSpaceMargin = 300'000'000;

// "Grelmoor" for the built-in mod, the mod's name for any other.
std::string mod_short_name(const ModInfo& mod);

// The application folder's downloads folder, and a release's staging folder in it.
fs::path downloads_folder(const fs::path& app_home);
fs::path staging_folder(const fs::path& app_home, const std::string& version);

// The record of the given version; without one, the version the download link names, whose
// record must name the link's zip address byte for byte ("page_mismatch").
Result<Record> fetch_target_release(const ModInfo& mod, const std::optional<std::string>& version);

// "developer_copy" when the mod's folder holds a developer script.
std::optional<AppError> developer_copy_error(const AppPaths& paths);

// Why the mod's folder, a symbolic link, is left alone: the place it leads to as the player is
// shown it, why the app leaves that place alone, and what stays when the player deletes the link;
// and the whole refusal. `above` when the link is not the mod's folder but one on the way to it
// from the Plutonium folder (storage, t6 or mods), which leads nowhere or back into the Plutonium
// folder: the refusal names that link, and leads nowhere has no place, why or mend.
struct ModFolderLink {
    std::string place;
    std::string why;
    std::string mend;
    std::string message;
    bool above = false;
    // For a link on the way to the mod's folder (above): its name and the folder that holds it,
    // as `PlutoniumLink` has them.
    std::string name{};
    std::string holder{};
};
// The mod's folder is a symbolic link (through any chain of links) that leads nowhere or to
// something that isn't a folder, or whose real place is, holds or lies in a folder that the app
// or Plutonium owns: the mods folder (another mod's files), the app's own folder (its downloads,
// Your files, its stores), a Plutonium folder's storage folder (this one's or another prefix's,
// with the game's own folders in it), any Plutonium folder (its programs and settings, whether
// or not the search found it, and the prefix folders that hold one), or the home folder and the
// folders that hold it. Installing, repairing or removing there would move or delete what isn't
// the mod's. A link to a folder anywhere else is the player's to make. Before the mod's folder,
// every link on the way to it from the Plutonium folder is judged as `refused_plutonium_link`
// judges it.
std::optional<ModFolderLink> refused_mod_folder_link(const AppPaths& paths);
// "mod_folder_link", with the whole refusal, in the cases above.
std::optional<AppError> mod_folder_link_error(const AppPaths& paths);
// "mod_folder_link", with the refusal that names the first link on the way from the Plutonium
// folder `root` down to `root / rel` (the last name included) that `refused_plutonium_link`
// refuses; none when there is none.
std::optional<AppError> way_link_error(const fs::path& root, const fs::path& rel);

// "downloads_link" when the downloads folder, or the release's staging folder in it, is a
// symbolic link: downloading into it and clearing it would reach a folder of the player's.
std::optional<AppError> downloads_link_error(const fs::path& app_home, const std::string& version);

// The listed files' sizes, less what already lies in the release's staging folder when the
// downloads and `target` share a drive, plus kSpaceMargin.
std::uint64_t space_needed(const fs::path& app_home, const Record& record,
                           const std::vector<std::size_t>& indices, const fs::path& target);
// The room the download of the listed files needs on the drive of `staging` as it stands now:
// their sizes less what already lies there, plus kSpaceMargin.
std::uint64_t download_room_needed(const fs::path& staging, const Record& record,
                                   const std::vector<std::size_t>& indices);

// Before anything is downloaded, for the listed files (nothing when there are none):
// "mods_folder" when `written_in` (the mod's folder, or the nearest folder above it that is
// there) can't be written, being on a read-only drive or not this user's to change, found by
// making a file there, with that cause's words and fix; then "disk_full" when a drive the job
// writes to has less room free than its share, naming that drive and the room it needs. The
// downloads' drive needs the listed files not yet staged and kSpaceMargin; the drive of `target`
// (the mods folder; none before Plutonium is there), when it is another one, `space_needed` for
// it. On one drive the shares add up, and placing is a rename that needs nothing more. A drive
// whose room can't be measured isn't checked, nor files that add up to 0 bytes. With
// `written_in`, the mod's folder, each file counts on the drive of the folder it lands in (the
// nearest that is there), so a drive mounted in the mod's folder is asked for its own files and
// the margin.
//
// With `keeps`, the moves into Your files the job plans are counted too, together: the drive
// of Your files needs `keeps_room_needed` and what the batch writes beside them (`beside`),
// added to the share of a drive it shares, even when no file is to be downloaded. With
// `record_bytes`, the install record the job writes last: that many bytes in whole blocks on
// the drive of the app's records.
struct PlannedKeeps {
    std::vector<fs::path> items;  // what moves, in the job's order (a folder moves whole)
    fs::path into;                // the mod's folder in Your files (KeepSession::folder)
    std::uint64_t beside = 0;     // the batch's list and folders (`batch_room_beyond_bytes`)
};
std::optional<AppError> room_error(const fs::path& app_home, const std::string& mod_name,
                                   const Record& record, const std::vector<std::size_t>& indices,
                                   const std::optional<fs::path>& target,
                                   const std::optional<fs::path>& written_in = std::nullopt,
                                   const PlannedKeeps* keeps = nullptr,
                                   std::uint64_t record_bytes = 0);
// The room the moves into the folder `into` ask for together on its drive, by the rule each
// move keeps (`room_needed`): none when every one stays on its drive; else the bytes of every
// file they hold and kRoomMargin once. A folder counts whole, and an item inside another one
// that moves counts with it.
std::optional<std::uint64_t> keeps_room_needed(const std::vector<fs::path>& items,
                                               const fs::path& into);
// Before the first file is replaced (and before the download): "mods_folder", worded as
// `room_error` words it, for the first folder the job writes in that this user can't write in,
// found by making a file there: each folder that gets one of the listed files of the release
// (the nearest folder above it that is there when it is still to be made), and each folder that
// one of `others` moves out of or is deleted from. A full drive is left to `room_error`.
// With `keeps`, every planned move into Your files too, before the first one: "keep" when Your
// files (or the mod's folder in it, or a link in their place) can't take the batch folder the
// job makes there, or, for an entry that moves, when the folder it moves out of can't be
// written or, for a folder, when it doesn't move whole: one of its folders at any depth can't
// be listed, the folder itself can't be written, or (across drives, where each entry is copied
// and deleted) one of its folders can't be written or one of its files read. An entry that moves
// (a folder whole, and across drives every entry in it at any depth) that carries a mark keeping
// it from being renamed or deleted (`entry_mark_cause`) is named with its mark and that fix.
std::optional<AppError> folders_write_error(const std::string& mod_name, const fs::path& mod_folder,
                                            const Record& record,
                                            const std::vector<std::size_t>& indices,
                                            const std::vector<fs::path>& others,
                                            const PlannedKeeps* keeps = nullptr);
// "mods_folder", worded as `folders_write_error` words a folder, for the first of `entries` (the
// app's own files in the mod's folder the job deletes or replaces, and those of its download it
// renames into place) that carries a mark keeping it from being deleted, replaced or renamed,
// naming it with its mark and the fix (`entry_mark_cause`); none when none does.
std::optional<AppError> marked_entries_error(const std::string& mod_name,
                                             const std::vector<fs::path>& entries);
// The room `room_error` asks for, for the listed files as they stand now, on the drive that holds
// `folder`; none when the job writes nothing there. A job that ran out of room there says this,
// so that its answer names what the next press will ask for. With `mod_folder`, each file counts
// on the drive of the folder it lands in there, as `room_error` counts it with `written_in`.
std::optional<std::uint64_t> room_asked_on(
    const fs::path& app_home, const Record& record, const std::vector<std::size_t>& indices,
    const std::optional<fs::path>& target, const fs::path& folder,
    const std::optional<fs::path>& mod_folder = std::nullopt);

// Moves the release's right files out of every older download folder (a real folder named as a
// release's version) into the release's staging folder, then deletes those folders; anything
// else, and a downloads folder that is a link, is left alone. Never fails.
void reuse_old_downloads(const AppPaths& paths, const Record& record);

// The existing folders where a player's own unzipping of a release tends to leave a copy.
std::vector<fs::path> copy_sources(const AppPaths& paths);

// " ... moved out of ...'s folder into Your files (...), ...", or empty when nothing moved.
std::string moved_note(const AppPaths& paths, const KeepSession& keeps);
// The error with what was moved before it stopped added to its message.
AppError add_moves_to_error(AppError error, const KeepSession& keeps);
// The moves that fixed something: every one but "changed since the app put it there".
std::uint64_t count_fixed_moves(const std::vector<Kept>& kept);

}  // namespace vantrel
