// The two folders every command works on, and the built-in mod's facts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

namespace fs = std::filesystem;

// The built-in mod's compiled-in facts.
struct ModInfo {
    std::string id;
    std::string name;
    std::string summary;
    std::string game;
    std::string folder;
    std::string releases_page;
    std::string download_page;
    std::string site;
    std::string zip_prefix;
    std::string files_prefix;
    std::vector<std::string> maps;
    std::string start_hint;
};

// The built-in mod (the one entry of the compiled-in list).
const ModInfo& builtin_mod();
// The compiled-in list of mods: exactly the built-in one.
const std::vector<const ModInfo*>& builtin_mods();

struct AppPaths {
    fs::path plutonium_root;
    fs::path app_home;
    const ModInfo* mod_info = nullptr;
    bool root_not_given = false;  // decided by the app rather than KIRV_PLUTONIUM_ROOT
};

AppPaths app_paths();
// Only the application folder, settled as `build_paths` settles it (the older folder's move
// included), for callers that need nothing else: the log, the crash path, the window's notes.
fs::path app_home_folder(const std::optional<fs::path>& given_app_home = std::nullopt);
AppPaths build_paths(const std::optional<fs::path>& given_app_home);
AppPaths paths_for_mod(const AppPaths& paths, const ModInfo& mod);

fs::path mods_folder(const AppPaths& paths);
fs::path mod_folder(const AppPaths& paths);
fs::path players_folder(const AppPaths& paths);
fs::path mod_settings_path(const AppPaths& paths);
std::optional<fs::path> old_launch_note_path(const AppPaths& paths);

// XDG_DATA_HOME when it is an absolute path (unset, empty and relative values are ignored, as
// the XDG rule says), else the home folder joined with ".local/share".
fs::path data_home();
// The app's folder where it lies when nothing else names it: data_home() / "ai.vantrel.app".
fs::path default_app_folder();
void move_old_app_folder(const fs::path& old_folder, const fs::path& new_folder);

}  // namespace vantrel
