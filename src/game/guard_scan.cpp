/*
 * Finds the maker's offline-only files in the Plutonium folder and the Black Ops II folder, and
 * the player's own plugins beside them. `scan_guard` reads four kinds of place: the plugins and
 * storage\t6 trees down to 32 levels, the names directly in the Plutonium folder, and the files
 * directly in bin, games, the Plutonium folder and the game folder. `classify_file` gives each
 * file a reason and `add_deep_item` merges it into units, so that one unit never lies inside
 * another. `check_online_play` builds its refusal from those units. `check_release_online` checks
 * a release's file list against the same marker and LAN-only rules.
 */
#include "game/guard_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "core/files/file_io.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/result_json.h"
#include "core/text_rules.h"
#include "game/bo2_folder.h"
#include "game/moved_stores.h"

namespace vantrel {

namespace {

constexpr std::string_view kPluginMark = "VANTREL-DEEP-PLUGIN/1";
// One less than the 21 bytes of the mark, so the 20 bytes carried from the previous window hold
// any part of a mark that began there.
constexpr std::size_t kMarkOverlap = 20;
constexpr std::size_t kNewBytesPerRead = 1024 * 1024;
// Files of this size or larger are never hashed.
constexpr std::uint64_t kFingerprintLimit = 67'108'864;
constexpr std::size_t kBuildFileCap = 16 * 1024 * 1024;
constexpr int kDeepestLevel = 32;
// Compared ignoring ASCII case, so "MOD.JSON" counts too.
constexpr std::string_view kBuildNames[] = {"mod.json", "um-build.json", "vantrel-release.json"};
constexpr std::string_view kFingerprintExtensions[] = {"json", "dll", "asi", "exe", "bin"};
// Matched only against the names directly in the Plutonium folder, whether they name files or
// folders.
constexpr std::string_view kRootPatterns[] = {"vantrel-deep*", "vantrel_deep*"};
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The message reads lead, the first unit's shown path, " and N more" when there are others, then
// the tail.
constexpr std::string_view kOnlineLead =
    "Online Play is off while offline-only files are in your normal Plutonium folder: ";
constexpr std::string_view kOnlineTail = ". Online, they could get your Plutonium account banned.";
constexpr std::string_view kOnlineFix =
    "Open Your setup and press Move them out: they go into the app's own folder, out of "
    "Plutonium's.";
// The message reads lead, release path, middle, reason, then tail.
constexpr std::string_view kLanLead = "This release is a LAN-only build (";
constexpr std::string_view kLanMiddle = " says so): ";
constexpr std::string_view kLanReason = "it is made for offline play, which this app doesn't do";
constexpr std::string_view kLanTail =
    ", so it never goes into your normal Plutonium folder. Nothing was changed there.";
constexpr std::string_view kLanFix =
    "This app plays mods online only: a build made for offline play stays out of your "
    "Plutonium folder.";

// The names in a folder; nothing when it can't be listed.
std::vector<std::string> listed_names(const fs::path& folder) {
    return list_folder_sorted(folder).value_or(std::vector<std::string>{});
}

// A file under one of the app's working names: never the player's, so the scan neither counts
// nor lists it (a job that changes the folder clears it first).
bool is_working_file(const fs::path& path) {
    // A link or folder under a working name is scanned like any other entry.
    return is_app_working_path(path) && !is_link_at(path) && !is_folder(path);
}

// The last component when it names something: none for the root, "." and "..".
std::optional<std::string> final_name(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    if (parts.empty()) return std::nullopt;
    const std::string& last = parts.back();
    if (last == "/" || last == "." || last == "..") return std::nullopt;
    return last;
}

// After the last ".", lower-cased; none without a "." or when the only one comes first.
std::optional<std::string> extension_of(std::string_view name) {
    // "a.b.DLL" gives "dll"; ".asi" gives none because its only dot comes first.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return ascii_lower(name.substr(dot + 1));
}

bool is_build_name(std::string_view name) {
    return std::any_of(std::begin(kBuildNames), std::end(kBuildNames),
                       [&](std::string_view b) { return equal_ignoring_ascii_case(name, b); });
}

bool is_marker_name(std::string_view name, const DeepRules& rules) {
    return std::any_of(rules.marker_files.begin(), rules.marker_files.end(),
                       [&](const std::string& m) { return equal_ignoring_ascii_case(name, m); });
}

// Searches the file in windows of at most 1 MiB of new bytes, keeping the last 20 bytes of each
// window in front of the next so that a mark across two reads is found.
bool holds_plugin_mark(const fs::path& path) {
    // A file that is not regular, or can't be opened, counts as holding no mark.
    if (!is_regular_file_at(path)) return false;
    auto fd = open_regular_file(path, O_RDONLY);
    if (!fd) return false;
    // Each read fills the buffer from `filled` to its end, so a window holds at most 1 MiB of new
    // bytes after the carried ones.
    std::vector<char> buffer(kNewBytesPerRead + kMarkOverlap);
    std::size_t filled = 0;
    while (true) {
        ssize_t n = ::read(fd->get(), buffer.data() + filled, buffer.size() - filled);
        // A read interrupted by a signal is retried; an error or the end of the file ends the
        // search with no mark found.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        filled += static_cast<std::size_t>(n);
        std::string_view window(buffer.data(), filled);
        if (window.find(kPluginMark) != std::string_view::npos) return true;
        // The carried bytes never exceed what was read: after a first read of 5 bytes, all 5 move
        // to the front.
        std::size_t keep = std::min(kMarkOverlap, filled);
        std::memmove(buffer.data(), buffer.data() + filled - keep, keep);
        filled = keep;
    }
}

// A build file's JSON document after any byte-order marks; none when it can't be read.
std::optional<Json> read_build_document(const fs::path& path) {
    // The file is read with a 16 MiB cap, and text that isn't UTF-8 gives no document.
    auto bytes = read_regular_file(path, kBuildFileCap);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    std::string_view text = *bytes;
    while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    auto document = parse_json_text(text);
    if (!document) return std::nullopt;
    return std::move(*document);
}

bool is_true(const Json& object, std::string_view key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    // Only a JSON boolean true counts; the string "true" or the number 1 does not.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string below_text(const fs::path& base, const fs::path& path) {
    std::vector<std::string> parts = path_components(path);
    // As many leading components are dropped as `base` has, and the rest are joined with "/".
    std::size_t skip = split_path(base).size();
    std::string out;
    for (std::size_t i = skip; i < parts.size(); ++i) {
        if (i > skip) out += '/';
        out += parts[i];
    }
    return out;
}

}  // namespace

// The pattern is cut at each "*". The first piece must begin the name and the last piece must end
// it. Each middle piece is found, in order, at its leftmost place after the one before it.
// Example: "vantrel-deep*" gives the pieces "vantrel-deep" and "", so "Vantrel-Deep-2" matches.
bool glob_match(std::string_view pattern, std::string_view name) {
    const std::string p = ascii_lower(pattern);
    const std::string n = ascii_lower(name);
    std::vector<std::string_view> pieces;
    std::string_view rest_pattern = p;
    while (true) {
        std::size_t star = rest_pattern.find('*');
        pieces.push_back(rest_pattern.substr(0, star));
        if (star == std::string_view::npos) break;
        rest_pattern.remove_prefix(star + 1);
    }
    // With no "*" the whole lower-cased name must equal the pattern.
    if (pieces.size() == 1) return n == p;
    std::string_view rest = n;
    if (!rest.starts_with(pieces.front())) return false;
    rest.remove_prefix(pieces.front().size());
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        std::size_t at = rest.find(pieces[i]);
        if (at == std::string_view::npos) return false;
        rest.remove_prefix(at + pieces[i].size());
    }
    return rest.ends_with(pieces.back());
}

// A document is LAN-only when lan_only is true at its top, under "build" or under "lock", or when
// lock.lan_limits is a non-empty array. {"lock":{"lan_limits":[]}} is not LAN-only.
bool is_lan_only_json(const Json& document) {
    if (!document.is_object()) return false;
    if (is_true(document, "lan_only")) return true;
    auto build = document.find("build");
    if (build != document.end() && is_true(*build, "lan_only")) return true;
    auto lock = document.find("lock");
    if (lock == document.end() || !lock->is_object()) return false;
    if (is_true(*lock, "lan_only")) return true;
    auto limits = lock->find("lan_limits");
    return limits != lock->end() && limits->is_array() && !limits->empty();
}

bool is_listed_fingerprint(const std::vector<std::string>& listed, std::string_view fingerprint) {
    return std::any_of(listed.begin(), listed.end(), [&](const std::string& text) {
        return equal_ignoring_ascii_case(text, fingerprint);
    });
}

// The first check that matches gives the reason. Name checks come first, then reading for the
// plugin mark and the build flag, and hashing comes last. Hashing happens only when the rules list
// fingerprints, for a listed extension under the size limit.
std::optional<std::string> classify_file(const fs::path& path, const DeepRules& rules) {
    std::optional<std::string> raw_name = final_name(path);
    if (!raw_name) return std::nullopt;
    const std::string name = component_text(*raw_name);
    if (is_marker_name(name, rules)) return "marker";
    for (const std::string& pattern : rules.name_patterns) {
        if (glob_match(pattern, name)) return "name";
    }
    std::optional<std::string> extension = extension_of(name);
    if (extension && (*extension == "dll" || *extension == "asi") && holds_plugin_mark(path))
        return "plugin_marker";
    if (is_build_name(name)) {
        if (auto document = read_build_document(path); document && is_lan_only_json(*document))
            return "lan_only";
    }
    if (rules.sha256.empty()) return std::nullopt;
    struct stat st {};
    // `stat` follows a link, so the size is the size of what the link leads to; a failed stat
    // gives no reason.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) >= kFingerprintLimit) return std::nullopt;
    if (!extension ||
        std::find(std::begin(kFingerprintExtensions), std::end(kFingerprintExtensions),
                  *extension) == std::end(kFingerprintExtensions))
        return std::nullopt;
    auto fingerprint = sha256_file(path);
    if (fingerprint && is_listed_fingerprint(rules.sha256, *fingerprint)) return "fingerprint";
    return std::nullopt;
}

void add_deep_item(const AppPaths& paths, const fs::path& path, std::string_view why,
                   GuardScan& scan, const std::optional<fs::path>& via) {
    fs::path unit = path;
    // A marker or LAN-only build anywhere inside a mod under the mods folder widens the unit to
    // that mod's whole folder. For example, mods\x\sub\mod.json becomes mods\x when that is a
    // folder.
    if (why == "marker" || why == "lan_only") {
        const fs::path mods = mods_folder(paths);
        std::vector<std::string> inside = split_path(path);
        std::size_t depth = split_path(mods).size();
        // The size check makes sure there is a name below the mods folder to take.
        if (path_starts_with(path, mods) && inside.size() > depth) {
            fs::path mod = mods / inside[depth];
            if (is_folder(mod)) unit = mod;
        }
    }
    // A file reached through a link moves as the link when the unit lies inside it.
    if (via && path_starts_with(unit, *via)) unit = *via;
    // The same unit, or one inside a unit found already, is part of that one (a path starts
    // with itself). Units inside this one become part of it: it takes the place of the first.
    for (const DeepItem& item : scan.ours) {
        if (path_starts_with(unit, item.unit)) return;
    }
    // The new item keeps the place of the first unit it swallows and records the new file and
    // reason; any other swallowed units are removed.
    auto within = [&](const DeepItem& item) { return path_starts_with(item.unit, unit); };
    auto first = std::find_if(scan.ours.begin(), scan.ours.end(), within);
    if (first == scan.ours.end()) {
        scan.ours.push_back(DeepItem{path, std::string(why), unit});
        return;
    }
    *first = DeepItem{path, std::string(why), unit};
    scan.ours.erase(std::remove_if(std::next(first), scan.ours.end(), within), scan.ours.end());
}

std::vector<fs::path> folder_files(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const std::string& name : listed_names(folder)) {
        fs::path path = folder / name;
        if (is_regular_file_at(path)) out.push_back(std::move(path));
    }
    std::sort(out.begin(), out.end(), path_less);
    return out;
}

std::string shown_name(const fs::path& path) {
    std::optional<std::string> name = final_name(path);
    // The root, "." and ".." have no name to quote.
    if (!name) return "a folder";
    std::string shown = "\"";
    shown += component_text(*name);
    shown += '"';
    return shown;
}

std::string shown_path(const fs::path& base, const fs::path& path) {
    // Only a path strictly below `base` is shown relative to it; `base` itself and paths outside
    // it fall back to the quoted name.
    if (path_starts_with(path, base) && split_path(path).size() > split_path(base).size())
        return below_text(base, path);
    return shown_name(path);
}

GuardScan scan_guard(const AppPaths& paths) {
    const fs::path& root = paths.plutonium_root;
    const DeepRules rules = compiled_deep_rules();
    GuardScan scan;
    const fs::path plugins = root / "plugins";
    // A file under plugins that has no reason is the player's.
    for (const ReachedFile& file : files_reached(plugins, kDeepestLevel)) {
        if (is_working_file(file.path)) continue;
        if (auto why = classify_file(file.path, rules)) {
            add_deep_item(paths, file.path, *why, scan, file.via);
        } else {
            scan.player_plugins.push_back(file.path);
        }
    }
    // Under storage\t6 only offline-only files matter; the others are passed over.
    for (const ReachedFile& file : files_reached(root / "storage/t6", kDeepestLevel)) {
        if (is_working_file(file.path)) continue;
        if (auto why = classify_file(file.path, rules))
            add_deep_item(paths, file.path, *why, scan, file.via);
    }
    for (const std::string& name : listed_names(root)) {
        if (is_working_file(root / name)) continue;
        const std::string text = component_text(name);
        for (std::string_view pattern : kRootPatterns) {
            if (glob_match(pattern, text)) {
                add_deep_item(paths, root / name, "name", scan);
                break;
            }
        }
    }
    std::vector<fs::path> flat;
    // These folders are not walked: only the files directly in each are checked.
    for (const fs::path& folder : {root / "bin", root / "games", root}) {
        for (fs::path& file : folder_files(folder)) flat.push_back(std::move(file));
    }
    if (auto game = bo2_folder_from_config(paths)) {
        for (fs::path& file : folder_files(*game)) flat.push_back(std::move(file));
    }
    for (const fs::path& file : flat) {
        if (is_working_file(file)) continue;
        // A LAN-only build file in these folders is not counted, and the first link below the
        // Plutonium folder becomes `via`.
        if (auto why = classify_file(file, rules); why && *why != "lan_only")
            add_deep_item(paths, file, *why, scan, first_link_below(file, root));
    }
    std::sort(scan.player_plugins.begin(), scan.player_plugins.end(), path_less);
    // The entries that move for the player's plugins: every file and link in the plugins folder
    // (the game loads through each link) outside the offline-only items.
    std::vector<WalkEntry> entries;
    walk_entries(plugins, entries);
    for (WalkEntry& entry : entries) {
        // Entries of another kind are skipped, and a working file is skipped unless it is a link.
        if (entry.kind == EntryKind::other) continue;
        if (entry.kind == EntryKind::file && is_app_working_path(entry.path)) continue;
        // Entries inside any offline-only unit move with that unit, not as plugins.
        const bool deep = std::any_of(
            scan.ours.begin(), scan.ours.end(),
            [&](const DeepItem& item) { return path_starts_with(entry.path, item.unit); });
        if (!deep) scan.plugin_entries.push_back(std::move(entry.path));
    }
    std::sort(scan.plugin_entries.begin(), scan.plugin_entries.end(), path_less);
    return scan;
}

WriteResult<Json> guard_scan_to_json(const GuardScan& scan) {
    Json out = Json::object();
    // A path that can't be written as JSON fails the whole document.
    if (auto put = put_deep_items(out, "ours", scan.ours); !put) return fail(put.error());
    if (auto put = put_path_list(out, "player_plugins", scan.player_plugins); !put)
        return fail(put.error());
    return out;
}

Status check_online_play(const AppPaths& paths) {
    GuardScan scan = scan_guard(paths);
    // With no offline-only items, Play is allowed.
    if (scan.ours.empty()) return {};
    std::string message(kOnlineLead);
    // Only the first unit is named. With three units, the message ends its list with " and 2
    // more".
    message += shown_path(paths.plutonium_root, scan.ours.front().unit);
    if (scan.ours.size() > 1) message += " and " + std::to_string(scan.ours.size() - 1) + " more";
    message += kOnlineTail;
    return fail(make_refusal("deep_in_online", std::move(message), std::string(kOnlineFix)));
}

Status check_release_online(const fs::path& staging, const fs::path& mod_folder,
                            const std::vector<std::string>& release_paths) {
    const DeepRules rules = compiled_deep_rules();
    // The release paths are checked in order, and the first one refused decides the message.
    for (const std::string& release_path : release_paths) {
        std::optional<std::string> name = final_name(release_path);
        if (!name) continue;
        bool refused = false;
        if (is_marker_name(*name, rules)) {
            refused = true;
        } else if (is_build_name(*name)) {
            fs::path file = staging / release_path;
            // The build file is read from staging when it is there, else from the installed mod
            // folder.
            if (!is_regular_file_at(file)) file = mod_folder / release_path;
            auto document = read_build_document(file);
            // A build file that can't be read or parsed does not refuse the release.
            refused = document && is_lan_only_json(*document);
        }
        if (refused) {
            std::string message(kLanLead);
            message += release_path;
            message += kLanMiddle;
            message += kLanReason;
            message += kLanTail;
            return fail(make_refusal("lan_only_build", std::move(message), std::string(kLanFix)));
        }
    }
    return {};
}

}  // namespace vantrel
