/*
 * Checks a mod's folder against a release in three ways of rising cost. check_seen compares the
 * folder with the app's install record by size and modification time; when that record says a
 * placement didn't finish, it instead finds, by fingerprint, which files that placement had
 * already put in place. check_sizes compares sizes against the release record. check_files looks
 * at each release file without following links; in a full check it fingerprints the files of the
 * right size on several workers, and it also lists the folder's other entries. on_same_drive tells
 * whether two paths lie on one device.
 */
#include "mods/file_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/files/walk_files.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "core/workers.h"
#include "mods/folder_scan.h"
#include "mods/install_record.h"

namespace vantrel {

namespace {

constexpr std::string_view kStage = "check";
constexpr std::string_view kCheckFailedCode = "check_failed";
constexpr std::string_view kCheckFailed =
    "The check stopped before it had read every file. Press the button again.";

using Clock = std::chrono::steady_clock;

std::uint64_t millis_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Refuses a record path with an empty part, "." or "..": "a//b", "/a", "a/" and "" are all bad,
// while "a/b.ff" is not. Install-record paths are checked only this way, not by
// check_release_path.
bool bad_record_path(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        std::string_view part = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

// missing means nothing usable is at the path; different means an entry that isn't a regular file
// or has another size; size_right means a regular file of the record's size.
enum class Found { missing, different, size_right };

// Looks at a release file without following links, the folders on its way included.
Found look_at(const fs::path& mod_folder, const std::string& rel, std::uint64_t size) {
    std::vector<std::string> parts = split_path(rel);
    fs::path prefix = mod_folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        prefix /= parts[i];
        struct stat st {};
        // A folder on the way that doesn't exist ends the walk, and the final lstat then finds
        // nothing; a folder on the way that is a file or a link makes the file missing, even when
        // something lies past it.
        if (::lstat(prefix.c_str(), &st) != 0) break;
        if (!S_ISDIR(st.st_mode)) return Found::missing;
    }
    struct stat st {};
    if (::lstat((mod_folder / rel).c_str(), &st) != 0) return Found::missing;
    // A link or a folder at the file's own path counts as different, not missing.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size)
        return Found::different;
    return Found::size_right;
}

// The release files that an unfinished placement had already put in place, from disk, in the
// record's order: a regular file (reached through real folders) with a placing entry's size and
// fingerprint that isn't the file the record saw there before (an update leaves the files that
// didn't change as they were). For a path listed more than once only the last entry counts: the
// placement's own come after those an earlier stopped one carried over. Only files that differ
// from what the record saw are read.
std::vector<std::string> placed_files(const fs::path& mod_folder, const Seen& seen) {
    // The record's files by path, so that files unchanged since the record saw them are skipped
    // without being read.
    std::unordered_map<std::string, const SeenFile*> before;
    for (const SeenFile& file : seen.files) before[file.path] = &file;
    std::vector<const PlacingFile*> last;
    std::unordered_set<std::string> met;
    // Walking placing from the end keeps the last entry of each path, and the reverse restores
    // record order: entries a, b, a' are walked as a', b and reversed to b, a'.
    for (auto it = seen.placing.rbegin(); it != seen.placing.rend(); ++it) {
        if (met.insert(it->path).second) last.push_back(&*it);
    }
    std::reverse(last.begin(), last.end());
    std::vector<std::string> placed;
    for (const PlacingFile* file : last) {
        if (bad_record_path(file->path) ||
            look_at(mod_folder, file->path, file->size) != Found::size_right)
            continue;
        const fs::path path = mod_folder / file->path;
        struct stat st {};
        // lstat is taken again here for the size and modification time to compare with what the
        // record saw.
        if (::lstat(path.c_str(), &st) != 0) continue;
        auto was = before.find(file->path);
        // The same size and modification time as the record saw marks the file the earlier install
        // left, not a newly placed one, so no fingerprint is read.
        if (was != before.end() && was->second->size == static_cast<std::uint64_t>(st.st_size) &&
            was->second->mtime_ns == mtime_ns(st))
            continue;
        auto sum = sha256_file(path);
        // A fingerprint that can't be read leaves the file out.
        if (sum && *sum == file->sha256) placed.push_back(file->path);
    }
    return placed;
}

}  // namespace

std::optional<FilesCheck> check_seen(const fs::path& app_home, std::string_view mod_id,
                                     const fs::path& mod_folder, std::string_view version) {
    const Clock::time_point start = Clock::now();
    std::optional<Seen> seen = read_install_record(app_home, mod_id);
    // Returns none when there is no install record, when the record has no slot, or when its slot
    // isn't slot_text of this mod folder.
    if (!seen || seen->slot.empty() || seen->slot != slot_text(mod_folder)) return std::nullopt;
    FilesCheck check;
    check.version = seen->version;
    check.by = "seen";
    // An unfinished record is answered before the version check, with only the files placed so
    // far; total and millis keep their defaults.
    if (seen->unfinished) {
        check.unfinished = true;
        check.placed = placed_files(mod_folder, *seen);
        return check;
    }
    // A record of another version, or one with no files, gives no answer.
    if (seen->version != version || seen->files.empty()) return std::nullopt;
    for (const SeenFile& file : seen->files) {
        if (bad_record_path(file.path)) {
            check.changed.push_back(file.path);
            continue;
        }
        struct stat st {};
        // stat follows links, unlike look_at, so a link whose target matches in size and time
        // passes.
        if (::stat((mod_folder / file.path).c_str(), &st) != 0) {
            check.missing.push_back(file.path);
        } else if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != file.size ||
                   mtime_ns(st) != file.mtime_ns) {
            check.changed.push_back(file.path);
        }
    }
    check.total = seen->files.size();
    check.millis = millis_since(start);
    return check;
}

FilesCheck check_sizes(const fs::path& mod_folder, const Record& record) {
    const Clock::time_point start = Clock::now();
    FilesCheck check;
    check.version = record.version;
    check.by = "sizes";
    check.total = record.files.size();
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        // Paths that check_release_path refuses are left out of both lists but are still counted
        // in total.
        if (!rel) continue;
        struct stat st {};
        if (::stat((mod_folder / *rel).c_str(), &st) != 0) {
            // Listed by the path_key of the checked path, not by record index.
            check.missing.push_back(path_key(*rel));
        } else if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != file.size) {
            check.changed.push_back(path_key(*rel));
        }
    }
    check.millis = millis_since(start);
    return check;
}

Progress check_progress(std::uint64_t bytes_read, std::uint64_t files_read,
                        std::uint64_t bytes_total, std::uint64_t files_total) {
    std::string text = "Checking the files you have: " + std::to_string(files_read) + " of " +
                       std::to_string(files_total) + " files, " + size_text(bytes_read) + " of " +
                       size_text(bytes_total);
    return make_progress(std::string(kStage), std::move(text), bytes_read, bytes_total);
}

std::size_t check_worker_count(unsigned processors, std::size_t files) {
    // Half the processors, at least 1 and at most 4, and never more than the number of files: 16
    // processors give 4, 1 processor gives 1, and 6 processors with 2 files give 2.
    std::size_t workers = std::clamp<std::size_t>(processors / 2, 1, 4);
    return std::min(workers, files);
}

Result<CheckResult> check_files(const fs::path& mod_folder, const Record& record, bool full,
                                const ProgressFn& progress) {
    CheckResult result;
    struct ToRead {
        std::size_t index;
        fs::path path;
    };
    std::vector<ToRead> to_read;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        const FileEntry& file = record.files[i];
        Result<std::string> rel = check_release_path(record.slot, file.path);
        // A bad release path fails the whole check before any file is read.
        if (!rel) return fail(std::move(rel).error());
        switch (look_at(mod_folder, *rel, file.size)) {
            case Found::missing:
                result.missing.push_back(i);
                break;
            case Found::different:
                result.different.push_back(i);
                break;
            case Found::size_right:
                // A quick check trusts the size; a full one reads the file.
                if (full) {
                    to_read.push_back(ToRead{i, mod_folder / *rel});
                } else {
                    result.good.push_back(i);
                }
                break;
        }
    }

    if (!to_read.empty()) {
        std::uint64_t bytes_total = 0;
        for (const ToRead& r : to_read) bytes_total += record.files[r.index].size;
        const std::uint64_t files_total = to_read.size();
        std::atomic<std::uint64_t> bytes_read{0};
        std::atomic<std::uint64_t> files_read{0};
        std::mutex lock;
        // Filled in the order the workers finish, under lock; the lists are sorted below.
        std::vector<std::pair<std::size_t, bool>> results;
        auto report = [&] {
            if (progress)
                progress(
                    check_progress(bytes_read.load(), files_read.load(), bytes_total, files_total));
        };
        // Reported once before the workers start and once after they end, besides the reports
        // run_workers makes.
        report();
        std::vector<std::size_t> queue(to_read.size());
        for (std::size_t k = 0; k < queue.size(); ++k) queue[k] = k;
        const std::size_t workers = check_worker_count(allowed_processor_count(), to_read.size());
        const std::size_t crashed = run_workers(
            workers, std::move(queue),
            [&](std::size_t k) {
                const ToRead& item = to_read[k];
                // bytes_read grows with each count that sha256_file passes back, so a report made
                // during a large file shows partial progress.
                auto sum = sha256_file(item.path, [&](std::size_t n) { bytes_read += n; });
                // A fingerprint that can't be read counts as different.
                const bool right = sum && *sum == record.files[item.index].sha256;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    results.emplace_back(item.index, right);
                }
                ++files_read;
            },
            report);
        report();
        // A crashed worker, or an item with no result, fails the check with check_failed, so no
        // file is left out of every list.
        if (crashed != 0 || results.size() < to_read.size())
            return fail(make_error(std::string(kCheckFailedCode), std::string(kCheckFailed)));
        for (const auto& [index, right] : results)
            (right ? result.good : result.different).push_back(index);
    }
    std::sort(result.good.begin(), result.good.end());
    std::sort(result.different.begin(), result.different.end());
    // others is the list scan_folder gives for this record, moved over by path.
    for (WalkEntry& entry : scan_folder(mod_folder, record).others)
        result.others.push_back(std::move(entry.path));
    return result;
}

bool on_same_drive(const fs::path& a, const fs::path& b) {
    // Finds the longest leading part of the path that exists, using stat with links followed; for
    // a folder not made yet, its nearest existing parent stands in.
    auto nearest = [](const fs::path& path) -> std::optional<fs::path> {
        std::vector<std::string> parts = split_path(path);
        for (std::size_t n = parts.size(); n > 0; --n) {
            fs::path level = join_components(parts, n);
            struct stat st {};
            if (::stat(level.c_str(), &st) == 0) return level;
        }
        return std::nullopt;
    };
    std::optional<fs::path> x = nearest(a);
    std::optional<fs::path> y = nearest(b);
    // If either path has no existing part, the answer is false.
    if (!x || !y) return false;
    struct stat sa {
    }, sb{};
    return ::stat(x->c_str(), &sa) == 0 && ::stat(y->c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace vantrel
