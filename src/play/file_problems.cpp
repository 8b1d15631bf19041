#include "play/file_problems.h"

#include <sys/stat.h>

#include <unordered_set>

#include "core/fill_text.h"
#include "mods/file_checks.h"
#include "mods/install_record.h"
#include "mods/your_files.h"

namespace vantrel {

namespace {

constexpr std::string_view kUnfinished = "Putting {}'s files in place didn't finish.";
constexpr std::string_view kAlreadyPlaced = "{} {} already {}'s";

// Whether every file an unfinished record lists for placing is in place, through real folders, with
// its size and fingerprint. For a path listed more than once only the last entry counts: the
// placement's own come after those an earlier stopped one carried over.
bool all_placed(const fs::path& mod_folder, const Seen& seen) {
    const std::optional<std::string> slot = last_name_text(mod_folder);
    if (!slot || seen.placing.empty()) return false;
    Record placing;
    placing.version = seen.version;
    placing.slot = *slot;
    std::unordered_set<std::string> met;
    for (auto it = seen.placing.rbegin(); it != seen.placing.rend(); ++it) {
        if (!met.insert(it->path).second) continue;
        placing.files.push_back(
            FileEntry{"mods/" + *slot + "/" + it->path, it->size, it->sha256, std::nullopt});
    }
    Result<CheckResult> checked = check_files(mod_folder, placing, true, {});
    return checked && checked->missing.empty() && checked->different.empty();
}

// Whether every file the record lists as placed before is there with the size and time it noted:
// a job marked the record unfinished but changed none of them.
bool files_as_recorded(const fs::path& mod_folder, const Seen& seen) {
    if (seen.files.empty()) return false;
    for (const SeenFile& file : seen.files) {
        struct stat st {};
        if (file.path.empty() || ::lstat((mod_folder / file.path).c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != file.size ||
            mtime_ns(st) != file.mtime_ns)
            return false;
    }
    return true;
}

}  // namespace

std::optional<FilesCheck> read_mod_files(const fs::path& app_home, std::string_view mod_id,
                                         const fs::path& mod_folder, std::string_view version) {
    std::optional<FilesCheck> check = check_seen(app_home, mod_id, mod_folder, version);
    if (!check || !check->unfinished) return check;
    std::optional<Seen> seen = read_install_record(app_home, mod_id);
    if (!seen || !seen->unfinished || seen->version != check->version) return check;
    // Marked before a placement that then put nothing in place: the files are still those of
    // the version installed before, as the record noted them.
    if (check->placed.empty() && !version.empty() && files_as_recorded(mod_folder, *seen)) {
        FilesCheck before;
        before.version = std::string(version);
        before.by = "seen";
        before.total = seen->files.size();
        before.millis = check->millis;
        return before;
    }
    if (!all_placed(mod_folder, *seen)) return check;
    FilesCheck finished;
    finished.version = seen->version;
    finished.by = "bytes";
    std::unordered_set<std::string> paths;
    for (const PlacingFile& file : seen->placing) paths.insert(file.path);
    finished.total = paths.size();
    finished.millis = check->millis;
    return finished;
}

bool files_need_repair(const FilesCheck& check) {
    return check.unfinished || !check.missing.empty() || !check.changed.empty();
}

std::string placed_files_clause(const FilesCheck& check) {
    if (check.placed.empty()) return {};
    return fill_text(kAlreadyPlaced, {join_list(check.placed),
                                      check.placed.size() == 1 ? "is" : "are", check.version});
}

std::string describe_wrong_files(std::string_view by, const std::vector<std::string>& files,
                                 std::size_t count) {
    const bool one = count == 1;
    std::string text = join_list(files);
    if (by == "bytes") return text + (one ? " is" : " are") + " not the release's own copy";
    if (by == "seen")
        return text + " changed since the app put " + (one ? "it" : "them") + " there";
    return text + (one ? " is" : " are") + " not the size the release has";
}

std::string describe_file_problems(std::string_view mod_name, const FilesCheck& check) {
    const std::string name(mod_name);
    if (check.unfinished) {
        std::string text = fill_text(kUnfinished, {name});
        if (!check.placed.empty()) {
            text += ' ';
            text += placed_files_clause(check);
            text += '.';
        }
        return text;
    }
    const bool missing = !check.missing.empty();
    const bool changed = !check.changed.empty();
    std::string missing_text;
    if (missing) {
        missing_text = join_list(check.missing) + (check.missing.size() == 1 ? " is" : " are") +
                       " missing from " + name + "'s folder";
    }
    if (missing && changed) {
        return missing_text + ", and " +
               describe_wrong_files(check.by, check.changed, check.changed.size()) + ".";
    }
    if (missing) return missing_text + ".";
    if (changed) return describe_wrong_files(check.by, check.changed, check.changed.size()) + ".";
    return name + "'s files need a check.";
}

}  // namespace vantrel
