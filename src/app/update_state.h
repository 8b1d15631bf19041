// The self-update's shared pieces: its state file as every side reads and writes it, the update
// lock, the hand-over token, the names of the files kept beside the application file,
// fingerprints and path tests of those files, and the self-update's log lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/files/file_io.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// "self-update.json" in the application folder, read as UTF-8 text; none when it is missing,
// can't be read, isn't UTF-8 text or doesn't read as a state record.
std::optional<State> read_update_state(const AppPaths& paths);

// The record as "self-update.json" holds it: pretty, keys in field order, no final line feed.
// Fails only on a path that isn't valid UTF-8 (the failure text).
Expected<std::string, std::string> state_file_text(const State& state);

// Makes the application folder, then replaces "self-update.json" through
// "self-update.json.part" (flushed, renamed, folder flushed), holding the record lock
// "self-update.json.lock" meanwhile: the updating window and the new copy both write the record,
// and one waits for the other. Fails "app_home".
Status write_update_state(const AppPaths& paths, const State& state);

// The same, only when the record on disk is this update's (the same token) and still stands at
// `expected`; the look and the write are one step under the record lock, so the record never
// goes back over what another writer put there meanwhile. True when written, false when the
// record on disk was another (nothing written).
Result<bool> replace_update_state(const AppPaths& paths, const State& state,
                                  std::string_view expected);

// Whether a record in this state shows the new version in the application file's place:
// "swapped", written by the new copy after its swap, or "done", written by a later start of the
// new version once it removed the old copy (which may come before the updating window looks).
bool swap_is_done(std::string_view state);

// The update lock "self-update.lock", held as long as the descriptor is open.
inline constexpr int kUpdateLockTries = 20;
inline constexpr std::chrono::milliseconds kUpdateLockPause{50};
// The updating window's lock: makes the application folder, opens the lock file (never through
// a link) and tries the exclusive lock `tries` times, pausing after each failed try. Fails
// "app_home" when the folder or the file can't be had, and refuses "updating" when every try
// failed.
Result<UniqueFd> hold_update_lock(const AppPaths& paths, int tries = kUpdateLockTries,
                                  std::chrono::milliseconds pause = kUpdateLockPause);
// One try without making the folder, for the clean-up at a start; none on any failure.
std::optional<UniqueFd> try_update_lock(const AppPaths& paths);

// A fresh hand-over token: 32 lower-case hexadecimal digits. A marker, not a secret.
std::string make_update_token();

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

// True when both names stand and are names of one file (one device, one inode), the names
// themselves looked at, not what a link points to: removing either loses nothing.
bool same_inode(const fs::path& a, const fs::path& b);

}  // namespace vantrel
