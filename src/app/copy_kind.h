// How the running copy of the application is installed, and the write test beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result_records.h"

namespace vantrel {

namespace fs = std::filesystem;

// A copy's kind and, for every kind but player, the sentence that says why it doesn't
// replace itself.
struct CopyKindFacts {
    CopyKind kind = CopyKind::missing;
    std::optional<std::string> reason;
};

// The running program's file (resolved when it can be) and its kind.
struct AppFileFacts {
    fs::path path;
    CopyKindFacts copy;
};

// The running program's file ("/proc/self/exe", resolved; the empty path when it can't be
// read) and the kind of copy it is. Never fails.
AppFileFacts current_app_file();

// The kind of copy the file at `path` is; the first rule that applies decides: missing (no
// regular file there), managed ("build.json" beside it), source ("CACHEDIR.TAG" in its folder
// or any above it), stale (its name ends ".old"), packaged (APPIMAGE, FLATPAK_ID or SNAP set,
// or under /usr, /opt, /nix or /snap), else player. File-system errors count as absence.
CopyKindFacts detect_copy_kind(const fs::path& path);

// Whether a file can be made in the folder: makes ".vantrel-write-test-{pid}" there (never
// through a link, never over something already there) and removes it again.
bool can_write_beside(const fs::path& folder);

}  // namespace vantrel
