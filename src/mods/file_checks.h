// Whether the files in a mod's folder are still the release's own, at three costs: the quick
// check against the install record, the size check against the release, and the full check
// that reads every fingerprint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/result_records.h"

namespace vantrel {

namespace fs = std::filesystem;

struct CheckResult {
    std::vector<std::size_t> good;       // indices into the record's files, ascending
    std::vector<std::size_t> missing;    // nothing there, or a non-folder on the way
    std::vector<std::size_t> different;  // not a regular file, other size or fingerprint
    std::vector<fs::path> others;        // entries that aren't at a release file's place
};

// Sizes and times against the install record; none without a record for this folder and
// version (an unfinished record answers for any version, with the files of its version already
// in place, which it reads to be sure).
std::optional<FilesCheck> check_seen(const fs::path& app_home, std::string_view mod_id,
                                     const fs::path& mod_folder, std::string_view version);
// Sizes against the release; never fails.
FilesCheck check_sizes(const fs::path& mod_folder, const Record& record);
// Sorts every release file by looking at it without following links; a full check also reads
// the fingerprint of every file whose size is right, on 1 to 4 threads.
Result<CheckResult> check_files(const fs::path& mod_folder, const Record& record, bool full,
                                const ProgressFn& progress);
Progress check_progress(std::uint64_t bytes_read, std::uint64_t files_read,
                        std::uint64_t bytes_total, std::uint64_t files_total);
// Half the processors (1 to 4), never more than the files to read.
std::size_t check_worker_count(unsigned processors, std::size_t files);

// Whether the nearest existing paths of the two lie on the same device.
bool on_same_drive(const fs::path& a, const fs::path& b);

}  // namespace vantrel
