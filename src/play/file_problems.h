// How a mod's installed files stand, and the sentence that tells the player what is wrong with
// them, shared by Play, the status card and the setup check so that all three read the mod the
// same way.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result_records.h"

namespace vantrel {

// The quick check of the mod's files against the install record, as Play, status and the setup
// check read it: a record marked unfinished whose files are all in place, each the release's own
// by its size and fingerprint (a job stopped after its last file, before the record was
// rewritten), reads as finished: a check with nothing wrong, by "bytes", of the record's version;
// one whose job put nothing in place, every file it noted before still as it noted it, reads as
// the install before it: a check with nothing wrong, by "seen", of `version`.
// None without a record for this folder and version. Never fails and changes nothing.
std::optional<FilesCheck> read_mod_files(const std::filesystem::path& app_home,
                                         std::string_view mod_id,
                                         const std::filesystem::path& mod_folder,
                                         std::string_view version);
// Whether the check finds something to put right: an unfinished placement, or files missing or
// changed.
bool files_need_repair(const FilesCheck& check);

// What is wrong with the mod's files after a check; never fails.
std::string describe_file_problems(std::string_view mod_name, const FilesCheck& check);
// The files a stopped job had already put in place, as a clause: "{files} {is|are} already
// {version}'s"; empty when it put none in place.
std::string placed_files_clause(const FilesCheck& check);
// The clause about files that are there but not right, for the way the check judged them ("bytes",
// "seen", else by size); without a final full stop.
std::string describe_wrong_files(std::string_view by, const std::vector<std::string>& files,
                                 std::size_t count);

}  // namespace vantrel
