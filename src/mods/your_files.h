// "Your files": where everything the app takes out of a mod's folder without deleting it goes,
// one batch folder per job, each with the list kept.json of what moved, from where and why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/files/writer.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

inline constexpr std::string_view kYourFilesFolder = "Your files";

// Where the items of a keep come from, as its refusals name that place: the mod's folder, or
// the wrong place an unzipped download sits in.
enum class KeepFrom { mod_folder, wrong_place };

// One batch of moves into "Your files" for one mod; belongs to one job.
struct KeepSession {
    fs::path from;      // the folder the items come from
    fs::path app_home;  // the app's folder, that holds "Your files"
    fs::path folder;    // the mod's folder in "Your files"
    std::vector<Kept> kept;
    std::optional<fs::path> batch;  // made by the first keep
    std::map<std::string, std::string> top_renames;
    KeepFrom from_place = KeepFrom::mod_folder;  // as `keep_in_the_way` names it
};

// Touches nothing on disk.
KeepSession open_keep(const fs::path& app_home, std::string_view mod_name, const fs::path& from);
// Moves one item into the batch, listed in kept.json before and after the move; gives the
// path it now has, or an error with code "keep" or "keep_inside". A batch that this call opened
// goes again when the item couldn't go into it.
Result<fs::path> keep_files(KeepSession& keeps, const fs::path& item, std::string_view why);
// A keep found impossible before anything moved, with code "keep": "Couldn't move {name} out of
// the mod's folder into Your files ({clause}). Nothing of yours was deleted." (out of the wrong
// place, for an unzipped download), the item named by its last name, with the fix.
AppError keep_refusal(const fs::path& item, std::string_view clause, std::string fix,
                      KeepFrom from_place = KeepFrom::mod_folder);
// The same for several items found impossible together, named as a list ("a, b and c").
AppError keep_refusal(const std::vector<fs::path>& items, std::string_view clause, std::string fix,
                      KeepFrom from_place = KeepFrom::mod_folder);
// What keeps `item` from moving into Your files at `into`, found without changing anything: its
// folder can't be written; it carries a mark that keeps it from being renamed or deleted; across
// drives it can't be read. A folder moves whole: no folder in it at any depth can't be listed,
// and across drives (where each entry is copied, then deleted) no entry in it carries a mark,
// every folder in it can be written and every file read. A folder that can't be written only
// because its drive is full counts when `full_drive_refuses`, else the room check speaks of it.
// The refusal as `keep_refusal` gives it for `from_place`; none when nothing is in the way. Each
// folder is probed once through `probes`.
std::optional<AppError> keep_item_refusal(const fs::path& item, const fs::path& into,
                                          FolderProbes& probes, bool full_drive_refuses,
                                          KeepFrom from_place = KeepFrom::mod_folder);
// What would keep `items` (in this order) from going into a new batch, found without changing
// anything: the folders a batch needs (Your files, the mod's folder in it, the batch) can't be
// made or written as this user, a link or a file stands in their place, the batch would lie
// inside the folder the items come from, or the drive that holds it hasn't the room they need
// together (a folder counted whole) with what the batch writes beside them
// (`batch_room_beyond_bytes`). The refusal as `keep_files` would give it (an item's, for the
// session's `from_place`); none when they can all go. Each folder is probed once through `probes`.
std::optional<AppError> keep_in_the_way(const KeepSession& keeps,
                                        const std::vector<fs::path>& items, FolderProbes& probes);
// The room a batch of `items` takes on the drive of Your files beyond the bytes of the files it
// copies there from another drive (and the margin such a copy keeps): its list kept.json beside
// the working copy it is rewritten through, the folders it makes, and the rest of the last block
// of each file and each folder it copies; in whole blocks of that drive, a sound estimate. An
// item inside another one counts with it.
std::uint64_t batch_room_beyond_bytes(const KeepSession& keeps, const std::vector<fs::path>& items);
// Writes the batch's kept.json; nothing while there is no batch or it lists nothing.
Status write_kept(const KeepSession& keeps);
// Cleans what interrupted jobs left in the mod's folder in Your files (`folder`) and in Your
// files: write probes and other working files no job holds; in each batch its .kept.json.part,
// the working copies (a folder's whole) of moves that never arrived, and a batch that kept
// nothing (its list and empty folders only, or nothing at all). A file in a batch under a
// working name that no move of it made is the player's and stays. Never fails; moves nothing
// back.
void recover_keeps(const fs::path& folder);
// Saves the list once more and writes the batch's moves into the app's log.
void log_keep(const AppPaths& paths, const KeepSession& keeps);
// The link that keeps anything from going into the mod's folder in "Your files": "Your files"
// or the mod's folder in it is a link, or the app's folder is a link that leads nowhere. A
// keep refuses such a link with an error that names it and where it leads.
std::optional<fs::path> your_files_link(const fs::path& app_home, std::string_view mod_name);
// The mod's folder in "Your files" when it holds anything.
std::optional<fs::path> your_files_of(const fs::path& app_home, std::string_view mod_name);
// "a", "a and b", "a, b and c", "a, b, c and N more".
std::string join_list(const std::vector<std::string>& texts);
// "2026-03-01 18.05.09 UTC" for seconds since 1970 (an earlier time counts as 0).
std::string batch_stamp(std::int64_t seconds);
// A file's length, a folder's total below it; 0 for anything else or what can't be read.
std::uint64_t item_size(const fs::path& path);

}  // namespace vantrel
