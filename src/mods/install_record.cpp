/*
 * Reads, writes and sizes the install record kept under "installed" in the app's folder, and
 * supplies the path keys, slot text and times the record is built from. A record is built as a
 * Seen and turned into compact JSON by seen_to_json. write_install_record puts it in place through
 * a ".part" working file renamed over the old record, and read_install_record turns the bytes back
 * into a Seen. mark_install_unfinished writes a record flagged unfinished that lists every release
 * file under placing, and record_placed_files writes the complete record with the sizes and times
 * found on disk. install_record_bytes sizes the larger of those two records, so room can be
 * checked before either is written.
 */
#include "mods/install_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "core/json_write.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "core/utf8.h"
#include "core/write_cause.h"

namespace vantrel {

namespace {

constexpr std::string_view kRecordFolder = "installed";
constexpr std::string_view kRecordWorkingSuffix = ".part";
constexpr std::string_view kWriteContext = "Couldn't write in the app's own folder";
constexpr std::string_view kReadBackContext = "Couldn't read a file it had just put in place";
constexpr std::string_view kAppFolderCode = "app_folder";
// A record is a few hundred bytes per file; anything far beyond that is not one of ours.
constexpr std::size_t kRecordCap = 64 * 1024 * 1024;

constexpr std::array<std::string_view, 4> kDevScripts = {
    "zelk_dev_menu.gsc",
    "zelk_tt_devmenu.gsc",
    "zelk_vorvin_coop_bot.gsc",
    "zelk_tt_powerup_drive.gsc",
};

// Puts '/' only between parts: {"a","b"} gives "a/b", and an empty list gives "".
std::string join_texts(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Each file becomes a three-element array [path, size, mtime_ns] rather than an object.
// "unfinished" is written only when true and "placing" only when non-empty, so a complete record
// carries neither key.
Json seen_to_json(const Seen& seen) {
    Json out = Json::object();
    out["version"] = seen.version;
    Json files = Json::array();
    for (const SeenFile& f : seen.files) files.push_back(Json::array({f.path, f.size, f.mtime_ns}));
    out["files"] = std::move(files);
    out["slot"] = seen.slot;
    if (seen.unfinished) out["unfinished"] = true;
    out["owns"] = seen.owns;
    if (!seen.placing.empty()) {
        Json placing = Json::array();
        for (const PlacingFile& f : seen.placing)
            placing.push_back(Json::array({f.path, f.size, f.sha256}));
        out["placing"] = std::move(placing);
    }
    return out;
}

}  // namespace

fs::path install_record_path(const fs::path& app_home, std::string_view mod_id) {
    return install_records_folder(app_home) / (std::string(mod_id) + ".json");
}

fs::path install_records_folder(const fs::path& app_home) {
    return app_home / kRecordFolder;
}

std::optional<Seen> read_install_record(const fs::path& app_home, std::string_view mod_id) {
    std::optional<std::string> bytes =
        read_file_bytes(install_record_path(app_home, mod_id), kRecordCap);
    if (!bytes) return std::nullopt;
    ReadResult<Seen> seen = read_seen_bytes(*bytes);
    if (!seen) return std::nullopt;
    return std::move(*seen);
}

Status write_install_record(const fs::path& app_home, std::string_view mod_id, const Seen& seen) {
    // The app's own folder: a link in the records' place is replaced, never written through.
    const fs::path folder = app_home / kRecordFolder;
    if (auto made = make_real_folders(app_home, kRecordFolder, LinkInTheWay::replace); !made)
        return fail(
            error_from_write(std::string(kAppFolderCode), kWriteContext, made.error(), folder));
    std::string text;
    // An exception from building or serialising the text becomes an "app_folder" error instead of
    // leaving the call, and nothing is written.
    try {
        text = to_compact(seen_to_json(seen));
    } catch (const std::exception& e) {
        return fail(
            error_from_io(std::string(kAppFolderCode), kWriteContext, IoError::own(e.what())));
    }
    Replacing how{.suffix = kRecordWorkingSuffix};
    // The hook gets the working file's path after it is written and just before the rename, so a
    // kill point can stop the job with the old record still in place.
    how.before_rename = [](const fs::path& part) { kill_point(KillPoint::before_record, part); };
    auto written = replace_file(install_record_path(app_home, mod_id), text, how);
    if (!written)
        return fail(
            error_from_write(std::string(kAppFolderCode), kWriteContext, written.error(), folder));
    return {};
}

namespace {

// The record `mark_install_unfinished` writes.
Seen unfinished_seen(const fs::path& app_home, std::string_view mod_id, const fs::path& mod_folder,
                     const Record& record) {
    const std::string slot = slot_text(mod_folder);
    std::optional<Seen> old = read_install_record(app_home, mod_id);
    // The old files and placing list carry over only when the old record is owned and names a
    // non-empty slot equal to this folder's. A record for another folder, an unreadable one or
    // none starts from empty lists.
    const bool carries = old && old->owns && !old->slot.empty() && old->slot == slot;
    Seen seen;
    seen.version = record.version;
    if (carries) seen.files = old->files;
    seen.slot = slot;
    seen.unfinished = true;
    seen.owns = true;
    if (carries) seen.placing = old->placing;
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        // A release path that check_release_path rejects is skipped here, not failed;
        // record_placed_files fails on the same path.
        if (!rel) continue;
        seen.placing.push_back(PlacingFile{path_key(*rel), file.size, file.sha256});
    }
    return seen;
}

// The bytes of the record as it is written; a generous figure when it can't be made.
std::uint64_t written_size(const Seen& seen) {
    try {
        return to_compact(seen_to_json(seen)).size();
    } catch (const std::exception&) {
        // Fallback estimate: 4096 bytes, plus six bytes per character of each entry's text and 64
        // more per entry. For example, a placed file "mod.json" (8 characters) adds 6*8+64 = 112.
        std::uint64_t bytes = 4096;
        for (const SeenFile& f : seen.files) bytes += 6 * f.path.size() + 64;
        for (const PlacingFile& f : seen.placing) bytes += 6 * (f.path.size() + f.sha256.size()) + 64;
        return bytes;
    }
}

}  // namespace

Status mark_install_unfinished(const fs::path& app_home, std::string_view mod_id,
                               const fs::path& mod_folder, const Record& record) {
    return write_install_record(app_home, mod_id,
                                unfinished_seen(app_home, mod_id, mod_folder, record));
}

std::uint64_t install_record_bytes(const fs::path& app_home, std::string_view mod_id,
                                   const fs::path& mod_folder, const Record& record) {
    // The complete record, each file with the widest size and time it may have.
    Seen placed;
    placed.version = record.version;
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        if (!rel) continue;
        // Size and time are set to the largest uint64, 20 digits each, so the figure covers any
        // size and time the complete record can later hold.
        placed.files.push_back(SeenFile{path_key(*rel), std::numeric_limits<std::uint64_t>::max(),
                                        std::numeric_limits<std::uint64_t>::max()});
    }
    placed.slot = slot_text(mod_folder);
    placed.owns = true;
    // The unfinished record may also carry an old record's files and placing list, so either of
    // the two can be the bigger.
    return std::max(written_size(placed),
                    written_size(unfinished_seen(app_home, mod_id, mod_folder, record)));
}

void clear_install_record_leftovers(const fs::path& app_home, std::string_view mod_id) {
    const fs::path folder = install_records_folder(app_home);
    // Only in the app's own real folder: a link in its place leads somewhere else.
    if (is_link_at(folder) || !is_folder(folder)) return;
    (void)clear_working_leftovers(folder);
    (void)clear_own_working_file(
        folder / (std::string(mod_id) + ".json" + std::string(kRecordWorkingSuffix)));
}

Status record_placed_files(const fs::path& app_home, std::string_view mod_id,
                           const fs::path& mod_folder, const Record& record) {
    // The record has no unfinished flag and no placing list, so writing it replaces the mark left
    // by mark_install_unfinished. Any rejected path or failed stat fails the call before anything
    // is written.
    Seen seen;
    seen.version = record.version;
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        if (!rel) return fail(std::move(rel).error());
        struct stat st {};
        // ::stat follows links, so a link records the size and time of its target.
        if (::stat((mod_folder / *rel).c_str(), &st) != 0)
            return fail(error_from_io(std::string(kAppFolderCode), kReadBackContext,
                                      IoError::from_errno(errno)));
        seen.files.push_back(
            SeenFile{path_key(*rel), static_cast<std::uint64_t>(st.st_size), mtime_ns(st)});
    }
    seen.slot = slot_text(mod_folder);
    seen.owns = true;
    return write_install_record(app_home, mod_id, seen);
}

void delete_install_record(const fs::path& app_home, std::string_view mod_id,
                           std::string_view slot) {
    (void)try_delete_install_record(app_home, mod_id, slot);
}

Expected<void, IoError> try_delete_install_record(const fs::path& app_home, std::string_view mod_id,
                                                  std::string_view slot) {
    std::optional<Seen> seen = read_install_record(app_home, mod_id);
    // Only a readable record naming another slot is kept; an unreadable record is deleted whatever
    // its slot.
    if (seen && seen->slot != slot) return {};
    auto removed = remove_file(install_record_path(app_home, mod_id));
    // A record already absent (ENOENT) or a path through a non-folder (ENOTDIR) counts as deleted.
    if (!removed && removed.error().os_code != ENOENT && removed.error().os_code != ENOTDIR)
        return removed;
    return {};
}

std::optional<WriteCause> record_place_cause(const fs::path& app_home, std::string_view mod_id) {
    const fs::path record = install_record_path(app_home, mod_id);
    if (std::optional<WriteCause> cause = folder_place_cause(install_records_folder(app_home)))
        return cause;
    if (std::optional<WriteCause> cause = file_place_cause(record)) return cause;
    // A rename over a link replaces the link itself, so the marks of what it leads to don't stop
    // the write.
    if (is_link_at(record)) return std::nullopt;
    return entry_mark_cause(record);
}

std::string slot_text(const fs::path& folder) {
    return component_text(canonical_even_if_missing(folder).native());
}

std::string path_key(const fs::path& relative) {
    return join_texts(path_components_lower(relative));
}

std::uint64_t mtime_ns(const struct stat& status) {
    // Times before 1970 give 0. For example, tv_sec 2 with tv_nsec 500 gives 2000000500.
    if (status.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
}

std::optional<fs::path> relative_in_folder(const fs::path& mod_folder, const fs::path& path) {
    std::vector<std::string> folder = split_path(mod_folder);
    std::vector<std::string> parts = split_path(path);
    // Keeps the components past the folder's count: a folder of two components and a path of four
    // under it leave the last two. A path equal to the folder leaves none.
    if (!path_starts_with(path, mod_folder)) return std::nullopt;
    std::vector<std::string> rest(parts.begin() + static_cast<std::ptrdiff_t>(folder.size()),
                                  parts.end());
    return join_components(rest, rest.size());
}

std::string key_in_folder(const fs::path& mod_folder, const fs::path& path) {
    std::optional<fs::path> rel = relative_in_folder(mod_folder, path);
    // Gives an empty string for a path outside the folder, so callers compare against "" instead
    // of testing for none.
    return rel ? path_key(*rel) : std::string();
}

std::string text_in_folder(const fs::path& mod_folder, const fs::path& path) {
    return forward_slashes(written_in_folder(mod_folder, path));
}

std::string written_in_folder(const fs::path& mod_folder, const fs::path& path) {
    std::optional<fs::path> rel = relative_in_folder(mod_folder, path);
    return rel ? join_texts(path_components(*rel)) : std::string();
}

std::string forward_slashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

std::optional<std::string> last_name_text(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    if (parts.empty()) return std::nullopt;
    const std::string& last = parts.back();
    if (last == "/" || last == "." || last == "..") return std::nullopt;
    return component_text(last);
}

bool is_dev_script(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    // Bytes that aren't valid UTF-8 are refused before last_name_text would replace them, so only
    // a name whose own bytes are valid is compared.
    if (parts.empty() || !is_valid_utf8(parts.back())) return false;
    std::optional<std::string> last = last_name_text(path);
    if (!last) return false;
    for (std::string_view name : kDevScripts) {
        if (equal_ignoring_ascii_case(*last, name)) return true;
    }
    return false;
}

std::vector<fs::path> find_dev_scripts(const fs::path& folder) {
    std::vector<fs::path> files;
    walk_files(folder, files, StartFolder::as_given);
    std::vector<fs::path> out;
    for (fs::path& file : files) {
        // Keeps the walk's order and drops every file whose last name is none of kDevScripts.
        if (is_dev_script(file)) out.push_back(std::move(file));
    }
    return out;
}

}  // namespace vantrel
