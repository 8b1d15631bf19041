// The start rules: which programs the app may start. Plutonium's launcher only, from where
// Plutonium keeps it and carrying Plutonium's own mark, never the game's own programs and never
// through Steam; and, for the self-update, only the app's own checked new version beside it.
// Pure checks over paths, texts and file contents: nothing here starts anything, keeps state or
// takes a lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace vantrel {

namespace fs = std::filesystem;

// One start of Plutonium's launcher, as it would be made.
struct PlutoniumStart {
    fs::path program;                         // the program to be started
    fs::path launcher_folder;                 // the Plutonium folder's "bin"
    std::vector<std::string> play_addresses;  // none, or "plutonium://play/t6zm" for Play
    std::vector<std::string> args;            // the program actually run (Wine), then its arguments
    std::vector<std::pair<std::string, std::string>> env;  // variables the start sets
    std::optional<fs::path> bo2_folder;  // the game folder Plutonium's settings name
};

// One start of the app's new version by the self-update.
struct UpdateStart {
    fs::path program;      // the file to be started
    fs::path running_app;  // the running app's own file
    std::string version;   // the version the new copy claims to be
    std::string sha256;    // the fingerprint the update checked for the downloaded file
    std::vector<std::string> args;
};

// Ok, or the "not_plutonium" refusal with the reason of the first rule the start breaks.
Status check_plutonium_start(const PlutoniumStart& start);
// Ok, or the "not_own_update" refusal with the reason of the first rule the start breaks.
Status check_update_start(const UpdateStart& start);
// "{stem}-{version}.new{ext}" from the running app's file name ("vantrel" without one).
std::string new_copy_name(const fs::path& running_app, std::string_view version);
// Why this argument or value would start Black Ops II through Steam; none when it wouldn't.
std::optional<std::string> steam_start_reason(std::string_view value);
// The file can be read and holds Plutonium's site host name somewhere in its bytes.
bool has_plutonium_mark(const fs::path& file);
// Both 64 characters long and equal with ASCII letters compared without case.
bool same_fingerprint(std::string_view expected, std::string_view computed);
// The last part of the path in full Unicode lower case (invalid UTF-8 replaced); empty when the
// path has no plain last part (empty, the root, or ending in "." or "..").
std::string lower_file_name(const fs::path& path);

}  // namespace vantrel
