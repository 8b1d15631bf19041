// The Online Play rules and the scan: which of the maker's offline-only files ("deep" items)
// sit in the player's Plutonium folder or the Black Ops II folder, which client plugins there
// aren't the maker's, and the two refusals built on them (Play, and a LAN-only release).
// Everything here only reads; nothing fails but the refusals.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/json_write.h"
#include "core/records.h"
#include "core/result_records.h"

namespace vantrel {

namespace fs = std::filesystem;

struct GuardScan {
    std::vector<DeepItem> ours;            // offline-only items, no unit inside another
    std::vector<fs::path> player_plugins;  // every other file under plugins, sorted by path
    // What stands for the player's plugins in the plugins folder, sorted by path: each file, and
    // each link as one entry (the plugins folder itself when it is one), whatever it leads to;
    // none inside an offline-only item's unit.
    std::vector<fs::path> plugin_entries;
};

GuardScan scan_guard(const AppPaths& paths);
// {"ours": [...], "player_plugins": [...]}; fails on a path that isn't UTF-8.
WriteResult<Json> guard_scan_to_json(const GuardScan& scan);

// "marker", "name", "plugin_marker", "lan_only" or "fingerprint", or none.
std::optional<std::string> classify_file(const fs::path& path, const DeepRules& rules);
// "*" is the only wildcard; both sides compared in ASCII lower case.
bool glob_match(std::string_view pattern, std::string_view name);
bool is_lan_only_json(const Json& document);
// Adds the item unless its unit is, or lies inside, the unit of one found already. Items whose
// units lie inside the new unit are part of it: the new item takes the place of the first. An
// item reached through a link (`via`, the first link on its way down in the Plutonium folder)
// has that link as its unit, unless the link lies inside the unit: what moves is what stands in
// the Plutonium folder, never a file behind a link.
void add_deep_item(const AppPaths& paths, const fs::path& path, std::string_view why,
                   GuardScan& scan, const std::optional<fs::path>& via = std::nullopt);
// The regular files directly in a folder, sorted by path.
std::vector<fs::path> folder_files(const fs::path& folder);
bool is_listed_fingerprint(const std::vector<std::string>& listed, std::string_view fingerprint);
// The path below `base` with "/" between names, or else shown_name.
std::string shown_path(const fs::path& base, const fs::path& path);
// The final name in double quotes, or "a folder".
std::string shown_name(const fs::path& path);

// Refuses ("deep_in_online") while offline-only items are in the Plutonium folder.
Status check_online_play(const AppPaths& paths);
// Refuses ("lan_only_build") a release whose files mark it as made for offline play.
Status check_release_online(const fs::path& staging, const fs::path& mod_folder,
                            const std::vector<std::string>& release_paths);

}  // namespace vantrel
