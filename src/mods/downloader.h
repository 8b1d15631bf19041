// The downloader: every release file an install still needs, into the release's staging folder
// (downloads/<version> in the application folder), each proven against the release record.
// A file already right there is kept, a right copy in another folder is copied, everything else
// is downloaded by up to four workers (from its own address or out of the release zip), written
// to "<name>.part" (shortened when that name is too long) while it is fingerprinted, checked
// and renamed into place.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/result_records.h"
#include "core/workers.h"

namespace vantrel {

namespace fs = std::filesystem;

// The answer when the download folder can't be made or written: "{context} ({cause})." with this
// code.
inline constexpr std::string_view kDownloadFolderCode = "staging";
inline constexpr std::string_view kDownloadFolderContext = "Couldn't make the download folder";

struct DownloadOptions {
    // The waits after the first, second and third failed attempt of a file.
    std::array<std::chrono::milliseconds, 3> waits{std::chrono::seconds(2), std::chrono::seconds(4),
                                                   std::chrono::seconds(6)};
    WorkerTimings timings{};
};

// Gets the files of `record` at `indices` (ascending) into `staging`. Fails with "staging",
// "record_bad_path" or "download_failed"; complete files survive a failure for the next run.
// A file that can't be written because its drive is full or can't be written isn't tried again,
// and the answer names that drive and the room the rest of the download needs there, as the
// next press's room check counts it (`download_room_needed`).
Result<FetchCounts> download_files(const fs::path& staging, const Record& record,
                                   const std::vector<std::size_t>& indices,
                                   const std::vector<fs::path>& other_folders,
                                   const ProgressFn& progress, const DownloadOptions& options = {});

// A regular file (links followed) of exactly that size whose fingerprint is `sha256`.
bool has_right_copy(const fs::path& path, std::uint64_t size, std::string_view sha256);

// `start` plus the record size of every listed file that lies in the folder at its path as a
// regular file (links followed) of exactly that size. Sizes only, no fingerprints.
std::uint64_t present_bytes(const std::vector<std::size_t>& indices, std::uint64_t start,
                            const Record& record, const fs::path& folder);

// Where a download stands, for its progress report.
struct DownloadTally {
    std::uint64_t done_bytes = 0;
    std::uint64_t done_files = 0;
    std::uint64_t queued_files = 0;
    std::uint64_t total = 0;
    double elapsed_seconds = 0;
};

// "Downloading {file} of {files} files: {done} of {total}{time left}" at the stage "download".
Progress download_progress(const DownloadTally& tally);

}  // namespace vantrel
