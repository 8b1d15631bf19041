// The self-update's shared pieces: its state file as the start-up and the checks read it, the
// names of the files kept beside the application file, fingerprints and path tests of those
// files, and the self-update's log lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// "self-update.json" in the application folder, read as UTF-8 text; none when it is missing,
// can't be read, isn't UTF-8 text or doesn't read as a state record.
std::optional<State> read_update_state(const AppPaths& paths);

// Appends "self-update: {text}" to the application log.
void log_update(const AppPaths& paths, std::string_view text);

// The application file's name cut for the names of its copies: when the name holds a dot that
// isn't its first character, the part before the last dot and "." with the rest; otherwise
// the whole name and nothing. A path without a file name gives "vantrel" and nothing.
struct AppFileName {
    std::string stem;
    std::string ext;
};
AppFileName app_file_name_parts(const fs::path& app_file);

// Where the old version is kept beside the application file: "{stem}.old{ext}".
fs::path old_copy_name(const fs::path& app_file);

// The file's SHA-256 as 64 lower-case hexadecimal digits, or the error of opening or reading it.
Expected<std::string, IoError> file_sha256(const fs::path& path);
// False for an empty expectation or a file that can't be hashed; otherwise whether the
// fingerprint equals the expected text byte for byte (upper-case digits never match).
bool file_has_sha256(const fs::path& path, std::string_view expected);

// True for the same text, or for two paths that name the same file (same_path).
bool same_file(const fs::path& a, const fs::path& b);

// The path as text, every sequence that isn't valid UTF-8 replaced by U+FFFD.
std::string display_path(const fs::path& path);

}  // namespace vantrel
