#include "mods/folder_scan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/path_keys.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "mods/install_record.h"

namespace vantrel {

namespace {

constexpr std::string_view kWorkingSuffix = ".vantrel-new";
constexpr std::string_view kLogEnd = ".log";
constexpr std::string_view kLogMiddle = ".log.";

struct ReleasePlace {
    std::size_t index = 0;
    std::string text;
};

}  // namespace

bool is_log_file(const fs::path& path) {
    std::optional<std::string> name = last_name_text(path);
    if (!name) return false;
    const std::string lower = ascii_lower(*name);
    if (lower.ends_with(kLogEnd)) return true;
    const std::size_t at = lower.rfind(kLogMiddle);
    if (at == std::string::npos) return false;
    const std::string_view rest = std::string_view(lower).substr(at + kLogMiddle.size());
    return !rest.empty() &&
           std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_working_copy(const fs::path& mod_folder, const fs::path& path, const KeyTest& known) {
    std::optional<std::string> name = last_name_text(path);
    if (!name || !name->starts_with('.') || !name->ends_with(kWorkingSuffix) ||
        name->size() <= 1 + kWorkingSuffix.size())
        return false;
    const std::string stands_for = name->substr(1, name->size() - 1 - kWorkingSuffix.size());
    std::optional<fs::path> rel = relative_in_folder(mod_folder, path);
    if (!rel) return false;
    std::vector<std::string> parts = path_components(*rel);
    if (parts.empty()) return false;
    parts.back() = stands_for;
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += '/';
        text += part;
    }
    const fs::path stood =
        rel->has_parent_path() ? rel->parent_path() / stands_for : fs::path(stands_for);
    const std::string key = path_key(stood);
    return known && known(key) && forward_slashes(text) == key;
}

bool record_has_key(const Record& record, const std::string& key) {
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        if (rel && path_key(*rel) == key) return true;
    }
    return false;
}

FolderScan scan_folder(const fs::path& mod_folder, const Record& record, const KeyTest& extra) {
    std::unordered_map<std::string, ReleasePlace> release;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        Result<std::string> rel = check_release_path(record.slot, record.files[i].path);
        if (!rel) continue;
        release[path_key(*rel)] = ReleasePlace{i, *rel};
    }
    std::unordered_set<std::string> dev;
    for (const fs::path& p : find_dev_scripts(mod_folder)) dev.insert(p.native());

    std::vector<WalkEntry> entries;
    walk_entries(mod_folder, entries);
    const KeyTest known = [&](const std::string& key) {
        return release.count(key) != 0 || (extra && extra(key));
    };
    std::vector<WalkEntry> kept;
    for (WalkEntry& entry : entries) {
        if (dev.count(entry.path.native()) != 0 || is_log_file(entry.path)) continue;
        if (entry.kind == EntryKind::file && is_working_copy(mod_folder, entry.path, known))
            continue;
        kept.push_back(std::move(entry));
    }
    std::unordered_set<std::string> written;
    for (const WalkEntry& entry : kept) written.insert(written_in_folder(mod_folder, entry.path));

    FolderScan scan;
    for (WalkEntry& entry : kept) {
        const std::string text = written_in_folder(mod_folder, entry.path);
        const std::string key = key_in_folder(mod_folder, entry.path);
        auto place = release.find(key);
        if (place == release.end() ||
            (text != place->second.text && written.count(place->second.text) != 0)) {
            scan.others.push_back(std::move(entry));
        } else {
            scan.matched.push_back(
                ScanMatch{std::move(entry.path), entry.kind, place->second.index});
        }
    }
    std::stable_sort(
        scan.others.begin(), scan.others.end(),
        [](const WalkEntry& a, const WalkEntry& b) { return path_less(a.path, b.path); });
    return scan;
}

}  // namespace vantrel
