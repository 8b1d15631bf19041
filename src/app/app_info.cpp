/*
 * Builds the AppInfo object by reading the player's stored Plutonium choice and the list of found
 * Plutonium folders once each, then deriving every field from those two results and from `paths`.
 * decide_how picks the label for how the Plutonium folder in use was decided, and choice_unusable
 * flags a stored choice that can't be used.
 */
#include "app/app_info.h"

#include <string_view>
#include <vector>

#include "app/update_check.h"
#include "app/update_state.h"
#include "app/window_data.h"
#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/path_keys.h"
#include "core/plutonium_choice.h"
#include "core/plutonium_folders.h"

namespace vantrel {

namespace {

constexpr std::string_view kOs = "linux";

// Whether a stored choice can't be used: not a full path, not a folder, or overlapping the
// application folder.
bool choice_unusable(const fs::path& chosen, const fs::path& app_home) {
    // A relative choice such as "games/pluto" counts as unusable at once, before the folder is
    // checked.
    return !chosen.native().starts_with('/') || !is_folder(chosen) ||
           paths_overlap(chosen, app_home);
}

std::string_view decide_how(const AppPaths& paths, const std::optional<fs::path>& chosen,
                            const std::vector<fs::path>& found) {
    // The order sets precedence: a root given outright is "given" even when it equals the stored
    // choice or a found folder, and a choice that matches wins over a found folder.
    if (!paths.root_not_given) return "given";
    if (chosen && same_path(*chosen, paths.plutonium_root)) return "chosen";
    for (const fs::path& folder : found) {
        if (same_path(folder, paths.plutonium_root)) return "found";
    }
    // "guess" covers every root that wasn't given and matches neither the choice nor any found
    // folder, including when both are empty.
    return "guess";
}

}  // namespace

Json build_app_info(const AppPaths& paths) {
    const std::optional<fs::path> chosen = read_plutonium_choice(paths.app_home);
    const std::vector<fs::path> found = find_plutonium_folders();

    Json plutonium = Json::object();
    plutonium["using"] = path_text(paths.plutonium_root);
    plutonium["looks_right"] = has_plutonium_launcher(paths.plutonium_root);
    plutonium["how"] = decide_how(paths, chosen, found);
    // With no stored choice this field is JSON null rather than an empty string.
    plutonium["chosen"] = chosen ? Json(path_text(*chosen)) : Json(nullptr);
    // False whenever there is no stored choice, so only an actual choice can be reported as
    // missing.
    plutonium["chosen_missing"] = chosen && choice_unusable(*chosen, paths.app_home);
    Json found_list = Json::array();
    for (const fs::path& folder : found) found_list.push_back(path_text(folder));
    plutonium["found"] = std::move(found_list);

    Json out = Json::object();
    out["version"] = kAppVersion;
    out["os"] = kOs;
    out["plutonium"] = std::move(plutonium);
    out["app_home"] = path_text(paths.app_home);
    out["log"] = path_text(app_log_file(paths.app_home));
    out["window_data"] = path_text(window_data_folder());
    return out;
}

}  // namespace vantrel
