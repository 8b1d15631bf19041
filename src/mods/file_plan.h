// What the app owns in a mod's folder, whether a file is its own and unchanged (the only kind
// it ever deletes), and the plans of what would move into "Your files".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// The reasons shown for a move into "Your files".
inline constexpr std::string_view kWhyNotPart = "not part of {} {}";  // name, version
inline constexpr std::string_view kWhyChanged = "changed since the app put it there";
inline constexpr std::string_view kWhyNewPlace =
    "at a place the new version puts a file of its own";
inline constexpr std::string_view kWhyRemoved = "in the mod's folder when it was removed";
inline constexpr std::string_view kWhyInTheWay = "in the way of the mod's own files";

struct SizeTime {
    std::uint64_t size = 0;
    std::uint64_t time = 0;
};

struct SizeSum {
    std::uint64_t size = 0;
    std::string sha256;
};

// What the install record (and any release records added) says about a folder's files, by key.
struct FileMap {
    std::unordered_map<std::string, SizeTime> owned;
    std::unordered_map<std::string, std::vector<SizeSum>> sums;
    std::unordered_map<std::string, SizeTime> legacy;
};

struct PlannedMove {
    std::string path;  // relative to the mod folder, "/" separated
    std::string why;
};

struct FilePlan {
    std::vector<PlannedMove> moves;  // sorted by path
    bool sure = true;                // false when a file was taken as right by its size alone
};

// "not part of <name> <version>".
std::string why_not_part(const Record& record);

FileMap installed_files_by_key(const fs::path& app_home, std::string_view mod_id,
                               const fs::path& mod_folder);
FileMap release_files_by_key(FileMap map, const Record& record);
std::unordered_set<std::string> known_keys(const FileMap& map);
// A regular file the app put there and nobody changed since: by recorded size and time, or
// by a recorded fingerprint of the same size. False whenever it can't be sure.
bool is_own_unchanged(const FileMap& map, const fs::path& mod_folder, const fs::path& path,
                      bool count_legacy);

FilePlan plan_files(const fs::path& mod_folder, const Record& record, const FileMap& map,
                    bool full);
FilePlan plan_from_file_map(const fs::path& mod_folder, const FileMap& map, bool full);
std::optional<std::vector<std::string>> plan_from_install_record(
    const fs::path& app_home, std::string_view mod_id, const fs::path& mod_folder,
    const std::vector<Record>& records);

// Whether file i of the record is the mod.json at the top of the mod folder.
bool is_mod_json(const Record& record, std::size_t index);

}  // namespace vantrel
