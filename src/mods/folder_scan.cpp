/*
 * Sets a mod folder against one release's files. Release paths that pass the path rule are keyed,
 * the folder is walked, and developer scripts, the game's logs and the app's own working copies
 * are dropped. What remains is split into entries at a release file's place and the others.
 * is_log_file and is_working_copy are the filters used for the drop, and record_keys gives the
 * same release keys as a plain set.
 */
#include "mods/folder_scan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/name_fit.h"
#include "core/path_keys.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "mods/install_record.h"

namespace vantrel {

namespace {

constexpr std::string_view kLogEnd = ".log";
// Rotated logs, a name such as game.log.3.
constexpr std::string_view kLogMiddle = ".log.";

// The end of a shortened working copy's name: "~", 16 hexadecimal digits and the suffix.
bool looks_shortened(std::string_view name, std::string_view suffix) {
    constexpr std::size_t kDigits = 16;
    // Needs at least one character before the "~"; example: with a 4-character suffix and a
    // 25-character name, the 17 characters taken start at 25 - 4 - 16 - 1 = 4, where the "~" must
    // be.
    if (name.size() < 2 + kDigits + suffix.size()) return false;
    const std::string_view end =
        name.substr(name.size() - suffix.size() - kDigits - 1, kDigits + 1);
    return end[0] == '~' && std::all_of(end.begin() + 1, end.end(), [](char c) {
               // Lower-case hexadecimal digits only.
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The release file's index and the release's own spelling of its path, to tell the entry spelled
// as the release from another with the same key.
struct ReleasePlace {
    std::size_t index = 0;
    std::string text;
};

}  // namespace

bool is_log_file(const fs::path& path) {
    std::optional<std::string> name = last_name_text(path);
    if (!name) return false;
    // Lowered first, so GAME.LOG counts.
    const std::string lower = ascii_lower(*name);
    if (lower.ends_with(kLogEnd)) return true;
    // The last ".log." decides: x.log.12 is a log, while x.log. and x.log.1a are not.
    const std::size_t at = lower.rfind(kLogMiddle);
    if (at == std::string::npos) return false;
    const std::string_view rest = std::string_view(lower).substr(at + kLogMiddle.size());
    return !rest.empty() &&
           std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_working_copy(const fs::path& mod_folder, const fs::path& path, const KeySet& known) {
    std::optional<std::string> name = last_name_text(path);
    if (!name) return false;
    const WorkingName kind = working_name_kind(*name);
    // A name of no working kind is the player's.
    if (kind == WorkingName::none) return false;
    std::optional<fs::path> rel = relative_in_folder(mod_folder, path);
    // A path outside the mod folder is never the app's.
    if (!rel) return false;
    // The write probe made before a download, in whichever folder of the mod's it writes first;
    // and a copy's working file, which a folder put back from its copy writes beside any file.
    if (kind == WorkingName::write_test || kind == WorkingName::copy) return true;
    const std::string_view suffix = kNewSuffix;
    // The name without its first character and the suffix: for a name made of ".", X and the
    // suffix, this is X.
    const std::string stands_for = name->substr(1, name->size() - 1 - suffix.size());
    std::vector<std::string> parts = path_components(*rel);
    if (parts.empty()) return false;
    parts.pop_back();
    std::string folder_text;
    // The folders above the file, each followed by "/", so a working copy in maps gives "maps/".
    for (const std::string& part : parts) folder_text += part + '/';
    folder_text = forward_slashes(std::move(folder_text));
    const fs::path stood =
        rel->has_parent_path() ? rel->parent_path() / stands_for : fs::path(stands_for);
    const std::string key = path_key(stood);
    // Only if the stood-for path's key reads exactly like its text, so the name was written as the
    // key writes it, and that key is known.
    if (forward_slashes(folder_text + stands_for) == key && known.count(key) != 0) return true;
    // A name too long for the usual form has a shortened working copy that doesn't spell it:
    // the known names of the same folder are asked which one it would be.
    if (!looks_shortened(*name, suffix)) return false;
    // The name length limit of the folder the copy is in decides how working_copy_name shortens.
    const std::size_t limit = name_limit(*parent_folder(path));
    for (const std::string& candidate : known) {
        // Only known files directly in the same folder are tried; deeper paths and an empty
        // remainder are skipped.
        if (!candidate.starts_with(folder_text)) continue;
        const std::string_view file = std::string_view(candidate).substr(folder_text.size());
        if (file.empty() || file.find('/') != std::string_view::npos) continue;
        if (working_copy_name(file, suffix, 1, limit) == *name) return true;
    }
    return false;
}

KeySet record_keys(const Record& record) {
    KeySet keys;
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        if (rel) keys.insert(path_key(*rel));
    }
    return keys;
}

FolderScan scan_folder(const fs::path& mod_folder, const Record& record, const KeySet& extra) {
    std::unordered_map<std::string, ReleasePlace> release;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        Result<std::string> rel = check_release_path(record.slot, record.files[i].path);
        if (!rel) continue;
        // When two release paths share one key, the later index wins.
        release[path_key(*rel)] = ReleasePlace{i, *rel};
    }
    std::unordered_set<std::string> dev;
    for (const fs::path& p : find_dev_scripts(mod_folder)) dev.insert(p.native());

    std::vector<WalkEntry> entries;
    walk_entries(mod_folder, entries, StartFolder::as_given);
    // Working copies of the extra keys count as the app's as well as those of the release's own
    // files.
    KeySet known = extra;
    for (const auto& [key, place] : release) known.insert(key);
    std::vector<WalkEntry> kept;
    for (WalkEntry& entry : entries) {
        if (dev.count(entry.path.native()) != 0 || is_log_file(entry.path)) continue;
        if (entry.kind == EntryKind::file && is_working_copy(mod_folder, entry.path, known))
            continue;
        kept.push_back(std::move(entry));
    }
    std::unordered_set<std::string> written;
    // Every kept entry's text, to see whether the release's exact spelling is present in the
    // folder.
    for (const WalkEntry& entry : kept) written.insert(written_in_folder(mod_folder, entry.path));

    FolderScan scan;
    for (WalkEntry& entry : kept) {
        const std::string text = written_in_folder(mod_folder, entry.path);
        const std::string key = key_in_folder(mod_folder, entry.path);
        auto place = release.find(key);
        // Of two entries sharing a release file's key, the one spelled as the release matches and
        // the other goes to others; with no exactly spelled twin, a differently spelled entry
        // still matches.
        if (place == release.end() ||
            (text != place->second.text && written.count(place->second.text) != 0)) {
            scan.others.push_back(std::move(entry));
        } else {
            scan.matched.push_back(
                ScanMatch{std::move(entry.path), entry.kind, place->second.index});
        }
    }
    // others is sorted by path_less; matched keeps the walk's order.
    std::stable_sort(
        scan.others.begin(), scan.others.end(),
        [](const WalkEntry& a, const WalkEntry& b) { return path_less(a.path, b.path); });
    return scan;
}

}  // namespace vantrel
