// The install record: what the app put into a mod's folder ("installed/<mod id>.json" in the
// app's own folder), and the small rules the mod folder's modules share: path keys, the slot
// text that names a folder, modification times and the developer scripts.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/result.h"
#include "core/write_cause.h"

namespace vantrel {

namespace fs = std::filesystem;

fs::path install_record_path(const fs::path& app_home, std::string_view mod_id);
// The folder that holds the records: "installed" in the app's folder.
fs::path install_records_folder(const fs::path& app_home);
// None when the record is absent, unreadable or broken. Never fails, never logs.
std::optional<Seen> read_install_record(const fs::path& app_home, std::string_view mod_id);
// Written compactly to "<mod id>.json.part" and renamed over the record.
Status write_install_record(const fs::path& app_home, std::string_view mod_id, const Seen& seen);
// The record marked unfinished before a placement: the old placed files and placing list carry
// over when the old record is the app's own for this folder, and every release file is added
// to `placing` with its fingerprint.
Status mark_install_unfinished(const fs::path& app_home, std::string_view mod_id,
                               const fs::path& mod_folder, const Record& record);
// The bytes of the largest record a placement of the release in the folder writes: the
// unfinished mark or the complete record, whichever is bigger.
std::uint64_t install_record_bytes(const fs::path& app_home, std::string_view mod_id,
                                   const fs::path& mod_folder, const Record& record);
// Clears what a job that stopped left in the records' folder: its write probes, and the
// record's working file "<mod id>.json.part", each only when no job holds it.
void clear_install_record_leftovers(const fs::path& app_home, std::string_view mod_id);
// The complete record: every release file with the size and time it has on disk now.
Status record_placed_files(const fs::path& app_home, std::string_view mod_id,
                           const fs::path& mod_folder, const Record& record);
// Deletes the record unless it belongs to another folder; ignores every failure.
void delete_install_record(const fs::path& app_home, std::string_view mod_id,
                           std::string_view slot);
// The same, with the error of a delete that failed: the record is still there.
Expected<void, IoError> try_delete_install_record(const fs::path& app_home, std::string_view mod_id,
                                                  std::string_view slot);
// What keeps the record from being written or deleted where it goes, found without changing
// anything: a file where the records' folder (or a folder above it) goes, a folder where the
// record goes, or a mark on the record that keeps it from being replaced or deleted
// (`entry_mark_cause`). None when nothing does.
std::optional<WriteCause> record_place_cause(const fs::path& app_home, std::string_view mod_id);

// The canonical form of the folder as text (invalid UTF-8 replaced).
std::string slot_text(const fs::path& folder);
// A relative path's components, ASCII letters in lower case, joined with "/".
std::string path_key(const fs::path& relative);
// Nanoseconds since 1970; 0 for a time before it.
std::uint64_t mtime_ns(const struct stat& status);

// The key of a path inside the mod folder ("" when it doesn't lie inside), and the same
// relative path as text with every "\" turned into "/".
std::string key_in_folder(const fs::path& mod_folder, const fs::path& path);
std::string text_in_folder(const fs::path& mod_folder, const fs::path& path);
// The relative path as written, '/' between its components: a "\" in a name stays, so that a
// name is never taken for a path of the release.
std::string written_in_folder(const fs::path& mod_folder, const fs::path& path);
// The path relative to the folder, component by component; none when it isn't inside.
std::optional<fs::path> relative_in_folder(const fs::path& mod_folder, const fs::path& path);

// The text with every "\" turned into "/".
std::string forward_slashes(std::string text);
// The last component as text (invalid UTF-8 replaced); none for a root, "." or "..".
std::optional<std::string> last_name_text(const fs::path& path);

// One of the four developer scripts by its last component, ignoring ASCII case.
bool is_dev_script(const fs::path& path);
std::vector<fs::path> find_dev_scripts(const fs::path& folder);

}  // namespace vantrel
