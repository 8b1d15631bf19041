// What Plutonium's setup looks like in the Plutonium folder in use, and how the app starts
// Plutonium's launcher when it can. Every answer is read afresh; nothing here fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_paths.h"
#include "core/json.h"
#include "core/result_records.h"

namespace vantrel {

namespace fs = std::filesystem;

// A program to start with a plain Wine: its absolute path (the Wine that was found, whatever
// folder it is started from), its arguments, and the variables added to the environment it
// inherits.
struct WineCommand {
    fs::path program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
};

// Never fails: what can't be read counts as not set up.
PlutoniumSetup check_plutonium_setup(const AppPaths& paths);
// Plutonium's launcher, or else its bootstrapper, is a regular file under `folder`/bin.
bool has_plutonium_program(const fs::path& folder);
// Notes the Plutonium folder in use in plutonium-seen.json when Plutonium's program is there.
void remember_plutonium_folder(const AppPaths& paths);
// The folder Plutonium was last seen in, when it is in neither that folder nor the one in use.
std::optional<std::string> last_seen_plutonium(const AppPaths& paths);
// A JSON file's object, keys in file order; none when it can't be read, isn't JSON or isn't an
// object.
std::optional<Json> read_json_object(const fs::path& file);
// How the app starts Plutonium's launcher itself; none when the player must start Plutonium
// (no Wine prefix, a Steam, Lutris or Bottles prefix, or no wine on PATH).
std::optional<WineCommand> wine_start_command(const AppPaths& paths);
// "Play" when the app starts Plutonium itself, else "Get ready to play".
std::string play_word(const AppPaths& paths);

}  // namespace vantrel
