// The mod folder against a release: which entries stand at a release file's place and which
// don't, leaving out the developer scripts, the game's logs and the app's own leftover
// working copies.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/files/walk_files.h"
#include "core/path_keys.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// Path keys of files the app knows (a release's, an install record's).
using KeySet = std::unordered_set<std::string>;

struct ScanMatch {
    fs::path path;
    EntryKind kind = EntryKind::file;
    std::size_t index = 0;  // into the record's files
};

struct FolderScan {
    std::vector<WalkEntry> others;   // not at a release file's place, sorted by path
    std::vector<ScanMatch> matched;  // at a release file's place, in listing order
};

// A name ending in ".log", or in ".log." and digits only.
bool is_log_file(const fs::path& path);
// The app's own working file inside the mod folder: a hidden ".X.vantrel-new" whose X is known,
// written in lower case (for an X too long for that, the shortened name `working_copy_name` gives
// it); and at any depth, a copy's ".X.vantrel-part" whatever X is (a folder put back from its
// copy in Your files writes one beside any file of the player's) and a write probe.
bool is_working_copy(const fs::path& mod_folder, const fs::path& path, const KeySet& known);
// The keys of the record's files that pass the path rule.
KeySet record_keys(const Record& record);
// Never fails; a folder that doesn't exist gives two empty lists. `extra` (may be empty) holds
// the other keys whose working copies are the app's own too.
FolderScan scan_folder(const fs::path& mod_folder, const Record& record, const KeySet& extra = {});

}  // namespace vantrel
