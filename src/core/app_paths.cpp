/*
 * Settles where the application keeps its own files and where Plutonium lives, describes the one
 * built-in mod, and derives the mod's folders and settings file from an AppPaths. build_paths
 * decides the application folder first and then the Plutonium folder, in this order of precedence:
 * the KIRV_PLUTONIUM_ROOT value, a saved choice, the first folder a scan finds, then a Wine
 * default. root_not_given is set to false only when the environment gives the folder. Choosing the
 * default application folder also moves what the old-named folder left behind into the new one.
 * The derived paths read mod_info and fall back to the built-in mod when it is null.
 */
#include "core/app_paths.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/files/writer.h"
#include "core/json.h"
#include "core/path_keys.h"
#include "core/plutonium_choice.h"
#include "core/plutonium_folders.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

constexpr std::string_view kAppFolderName = "ai.vantrel.app";
constexpr std::string_view kOldAppFolderName = "ai.vantrel.kirv";
constexpr std::string_view kLaunchNoteName = "launch-args.json";

std::string https(const char* host, std::string_view path) {
    return "https://" + std::string(host) + std::string(path);
}

// Its pages all live on the site host, while files_prefix points into the download host's /t6/
// folder.
ModInfo make_builtin_mod() {
    ModInfo m;
    m.id = "kirv";
    m.name = "Grelmoor";
    m.summary = "The Grelmoor mod for Plutonium T6 Zombies (TranZit).";
    m.game = "t6zm";
    m.folder = "qm_transit_vorvin";
    m.releases_page = https(config::site_host, "/kirv/releases");
    m.download_page = https(config::site_host, "/kirv/download");
    m.site = https(config::site_host, "/kirv");
    m.zip_prefix = "kirv-";
    m.files_prefix = https(config::download_host, "/t6/kirv-");
    m.maps = {"tranzit"};
    m.start_hint =
        "at its Match Setup: press START MATCH when you're ready (round 1 also starts by itself "
        "when the timer runs out)";
    return m;
}

// An environment value byte for byte; unset and empty both count as absent.
std::optional<fs::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(std::string(value));
}

// USER only when it is valid Unicode; otherwise the empty text.
std::string user_name() {
    const char* value = std::getenv("USER");
    if (value == nullptr) return {};
    std::string text(value);
    return is_valid_utf8(text) ? text : std::string();
}

// The saved choice counts only when it is absolute, is an existing folder and doesn't overlap the
// application folder. Otherwise build_paths goes on to scanning.
std::optional<fs::path> chosen_root(const fs::path& app_home) {
    std::optional<fs::path> choice = read_plutonium_choice(app_home);
    if (!choice || choice->empty() || choice->native()[0] != '/') return std::nullopt;
    if (!is_folder(*choice) || paths_overlap(*choice, app_home)) return std::nullopt;
    return choice;
}

}  // namespace

// Built on first use; the static means every caller shares one object, so pointers to it stay
// valid for the program's life.
const ModInfo& builtin_mod() {
    static const ModInfo mod = make_builtin_mod();
    return mod;
}

const std::vector<const ModInfo*>& builtin_mods() {
    static const std::vector<const ModInfo*> mods{&builtin_mod()};
    return mods;
}

AppPaths app_paths() {
    return build_paths(std::nullopt);
}

// A given folder wins, then KIRV_APP_HOME. Only the default path runs the move out of the
// old-named folder, and it runs on every such call.
fs::path app_home_folder(const std::optional<fs::path>& given_app_home) {
    if (given_app_home) return *given_app_home;
    if (std::optional<fs::path> env_home = env_path("KIRV_APP_HOME")) return *env_home;
    const fs::path data = data_home();
    move_old_app_folder(data / kOldAppFolderName, default_app_folder());
    return default_app_folder();
}

AppPaths build_paths(const std::optional<fs::path>& given_app_home) {
    AppPaths paths;
    paths.mod_info = &builtin_mod();
    try {
        std::optional<fs::path> env_root = env_path("KIRV_PLUTONIUM_ROOT");

        // Decided even when KIRV_PLUTONIUM_ROOT is set, so the old-folder move runs in that case
        // too.
        paths.app_home = app_home_folder(given_app_home);

        if (env_root) {
            paths.plutonium_root = *env_root;
            paths.root_not_given = false;
            return paths;
        }
        paths.root_not_given = true;
        if (std::optional<fs::path> chosen = chosen_root(paths.app_home)) {
            paths.plutonium_root = *chosen;
            return paths;
        }
        const fs::path home = home_folder();
        std::vector<fs::path> found = scan_plutonium_folders(home);
        if (!found.empty()) {
            paths.plutonium_root = found.front();
            return paths;
        }
        // The last resort is the usual Wine prefix, with USER as the Windows user name. This
        // folder isn't checked for existence.
        paths.plutonium_root =
            home / ".wine/drive_c/users" / user_name() / "AppData/Local/Plutonium";
    } catch (...) {
        // Deciding a folder never fails; whatever was settled stands.
    }
    return paths;
}

AppPaths paths_for_mod(const AppPaths& paths, const ModInfo& mod) {
    AppPaths out = paths;
    out.mod_info = &mod;
    return out;
}

// A null mod_info means the built-in mod.
static const ModInfo& mod_of(const AppPaths& paths) {
    return paths.mod_info != nullptr ? *paths.mod_info : builtin_mod();
}

fs::path mods_folder(const AppPaths& paths) {
    return paths.plutonium_root / "storage" / "t6" / "mods";
}

fs::path mod_folder(const AppPaths& paths) {
    return mods_folder(paths) / mod_of(paths).folder;
}

fs::path players_folder(const AppPaths& paths) {
    return paths.plutonium_root / "storage" / "t6" / "players";
}

// With the built-in mod this is <root>/storage/t6/players/mods/qm_transit_vorvin/plutonium_zm.cfg.
fs::path mod_settings_path(const AppPaths& paths) {
    return players_folder(paths) / "mods" / mod_of(paths).folder / "plutonium_zm.cfg";
}

// Only an application folder named ai.vantrel.app has a counterpart. That counterpart is the
// launch note in an ai.vantrel.kirv folder built from the components before the last, given only
// when it is a regular file.
std::optional<fs::path> old_launch_note_path(const AppPaths& paths) {
    std::vector<std::string> parts = split_path(paths.app_home);
    if (parts.empty() || parts.back() != kAppFolderName) return std::nullopt;
    fs::path note = join_components(parts, parts.size() - 1) / kOldAppFolderName / kLaunchNoteName;
    if (!is_regular_file_at(note)) return std::nullopt;
    return note;
}

// A relative XDG_DATA_HOME is ignored. env_path has already refused an empty value, so the first
// character exists.
fs::path data_home() {
    if (std::optional<fs::path> xdg = env_path("XDG_DATA_HOME")) {
        if (xdg->native()[0] == '/') return *xdg;
    }
    return home_folder() / ".local/share";
}

fs::path default_app_folder() {
    return data_home() / kAppFolderName;
}

// Moves only what the new folder lacks. The three files are renamed without replacing anything,
// and the two subfolders are moved entry by entry, skipping any name the new folder already has.
// An old subfolder goes only once emptied, so clashing entries stay where they were.
void move_old_app_folder(const fs::path& old_folder, const fs::path& new_folder) {
    try {
        if (!is_folder(old_folder)) return;

        for (std::string_view name : {"launch-args.json", "log.txt", "log.old.txt"}) {
            const fs::path from = old_folder / name;
            const fs::path to = new_folder / name;
            // A missing file, a file that isn't regular, or a name already taken in the new folder
            // is left alone.
            if (!is_regular_file_at(from) || entry_exists(to)) continue;
            if (!make_folders(new_folder)) continue;
            (void)rename_no_replace(from, to);
        }

        for (std::string_view name : {"set-aside", "downloads"}) {
            const fs::path from = old_folder / name;
            const fs::path to = new_folder / name;
            // A link in either place leads to a folder of the player's: nothing is taken out of
            // it or put into it.
            if (is_link_at(from) || is_link_at(to)) continue;
            std::optional<std::vector<std::string>> entries = list_folder_sorted(from);
            if (!entries) continue;
            if (!make_folders(to) || !is_folder(to)) continue;
            for (const std::string& entry : *entries) {
                if (entry_exists(to / entry)) continue;
                (void)rename_no_replace(from / entry, to / entry);
            }
            (void)remove_empty_folder(from);  // only an emptied folder goes
        }
    } catch (...) {
        // The move is best effort; what stays behind is found again next time.
    }
}

}  // namespace vantrel
