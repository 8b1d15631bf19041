/*
 * Reads Plutonium's state from its folder and decides whether the app can start the launcher
 * itself. check_plutonium_setup looks at the launcher, storage/t6 and config.json, whose JSON
 * comes through read_json_object. remember_plutonium_folder and last_seen_plutonium write and read
 * plutonium-seen.json in the app's home, so a Plutonium folder that no longer holds its program
 * can be pointed out. wine_start_command needs a plain Wine prefix and a wine on PATH, and
 * play_word picks its button text from that answer.
 */
#include "game/plutonium_setup.h"

#include <cstdlib>
#include <system_error>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/json_write.h"
#include "core/plutonium_folders.h"
#include "core/text_rules.h"
#include "core/windows_paths.h"

namespace vantrel {

namespace {

constexpr std::string_view kLauncher = "bin/plutonium-launcher-win32.exe";
constexpr std::string_view kBootstrapper = "bin/plutonium-bootstrapper-win32.exe";
constexpr std::string_view kConfig = "config.json";
constexpr std::string_view kSeenFile = "plutonium-seen.json";
constexpr std::string_view kGameFile = "zone/all/zm_transit.ff";
// Byte cap handed to read_regular_file for every JSON read here.
constexpr std::uint64_t kJsonCap = 16 * 1024 * 1024;
// Prefixes whose own program starts Plutonium: Steam's Proton, Bottles and Lutris.
constexpr std::string_view kForeignPrefixMarks[] = {"/compatdata/", "/bottles/", "/Games/"};
constexpr std::string_view kPlay = "Play";
constexpr std::string_view kGetReady = "Get ready to play";

// The key's value when it is a string that isn't blank.
const std::string* filled_text(const Json& object, std::string_view key) {
    // The returned pointer points into `object`, so it is good only while that JSON lives; a value
    // of only white space counts as missing.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    const std::string& text = it->get_ref<const std::string&>();
    return trim_white_space(text).empty() ? nullptr : &text;
}

// The first "wine" on PATH, as an absolute path: a relative or empty entry is taken from our
// working folder now, so the program started later from Plutonium's folder is the one found.
std::optional<fs::path> wine_on_path() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        std::size_t colon = rest.find(':');
        std::error_code ec;
        // Example: PATH "/usr/bin:" tries /usr/bin/wine, then the empty last entry gives plain
        // wine made absolute from the working folder; the loop ends after the entry that has no
        // colon after it.
        fs::path wine = fs::absolute(fs::path(std::string(rest.substr(0, colon))) / "wine", ec);
        if (!ec && is_regular_file_at(wine)) return wine;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::optional<Json> read_json_object(const fs::path& file) {
    auto bytes = read_regular_file(file, kJsonCap);
    if (!bytes) return std::nullopt;
    auto value = parse_json_bytes(*bytes);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
}

bool has_plutonium_program(const fs::path& folder) {
    return has_plutonium_launcher(folder) || is_regular_file_at(folder / kBootstrapper);
}

PlutoniumSetup check_plutonium_setup(const AppPaths& paths) {
    const fs::path& root = paths.plutonium_root;
    PlutoniumSetup setup;
    setup.installed = is_regular_file_at(root / kLauncher);
    // These two are set before config.json is read, so they hold even when it is missing or
    // unreadable.
    setup.played_once = is_folder(root / "storage/t6");
    std::optional<Json> config = read_json_object(root / kConfig);
    if (!config) return setup;
    setup.config_found = true;
    setup.signed_in = filled_text(*config, "token") != nullptr;
    if (const std::string* t6_path = filled_text(*config, "t6Path")) {
        setup.bo2_folder_set = true;
        // t6Path is a Windows path, turned into a path under this Plutonium folder's prefix before
        // the game file is looked for in it.
        setup.bo2_folder_ok =
            is_regular_file_at(linux_path_from_windows(root, *t6_path) / kGameFile);
    }
    return setup;
}

void remember_plutonium_folder(const AppPaths& paths) {
    if (!has_plutonium_program(paths.plutonium_root)) return;
    auto path = path_to_json(paths.plutonium_root);
    if (!path) return;  // a folder name that isn't UTF-8 can't be noted
    // Each step that can't be done ends quietly, and the write's own result is ignored, so the
    // note is best effort.
    if (!make_folders(paths.app_home)) return;
    Json seen = Json::object();
    seen["path"] = std::move(*path);
    (void)write_file_in_place(paths.app_home / kSeenFile, to_compact(seen));
}

std::optional<std::string> last_seen_plutonium(const AppPaths& paths) {
    if (has_plutonium_program(paths.plutonium_root)) return std::nullopt;
    std::optional<Json> seen = read_json_object(paths.app_home / kSeenFile);
    if (!seen) return std::nullopt;
    auto it = seen->find("path");
    if (it == seen->end() || !it->is_string()) return std::nullopt;
    std::string folder = it->get<std::string>();
    // Only a saved folder that also lacks the program is returned; if the program is found in
    // either folder there is nothing to point out.
    if (has_plutonium_program(folder)) return std::nullopt;
    return folder;
}

std::optional<WineCommand> wine_start_command(const AppPaths& paths) {
    std::optional<fs::path> prefix = prefix_above_drive_c(paths.plutonium_root);
    if (!prefix) return std::nullopt;
    for (std::string_view mark : kForeignPrefixMarks) {
        // A plain substring test on the prefix path: any prefix whose path holds one of these
        // marks is left to its own program to start.
        if (prefix->native().find(mark) != std::string::npos) return std::nullopt;
    }
    std::optional<fs::path> wine = wine_on_path();
    if (!wine) return std::nullopt;
    WineCommand command;
    command.program = std::move(*wine);
    command.args.push_back((paths.plutonium_root / kLauncher).native());
    command.env.emplace_back("WINEPREFIX", prefix->native());
    return command;
}

std::string play_word(const AppPaths& paths) {
    return std::string(wine_start_command(paths) ? kPlay : kGetReady);
}

}  // namespace vantrel
