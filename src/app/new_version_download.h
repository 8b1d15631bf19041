// The new version's download: streamed from the app's file host into a working file beside the
// application file, hashed while it is written, held to the size the feed gives, checked
// against the feed's fingerprint, made executable and only then renamed to its own name.
#pragma once

#include <filesystem>

#include "core/address_rules.h"
#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// The working name of the download: the new version's path with ".partial" appended.
fs::path partial_download_name(const fs::path& new_version);

// Fetches `file` into `new_version`. The working file is made afresh (never through a link,
// never over something that reappeared) and removed again on every failure; nothing else is
// touched. Fails "wrong_host" (no request sent), "offline", "not_found", "write", "too_big",
// "download_cut" or "fingerprint_mismatch".
Status download_new_version(const AppPaths& paths, const AppFile& file, const FileOrigin& host,
                            const fs::path& new_version, const ProgressFn& progress);

}  // namespace vantrel
