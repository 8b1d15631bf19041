// The sentence that tells the player what is wrong with a mod's installed files, shared by Play,
// the status card and the setup check.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result_records.h"

namespace vantrel {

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
