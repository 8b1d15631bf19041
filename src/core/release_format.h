// The rules a release record (release.json) must pass before anything in it is used,
// and the JSON of its notes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "core/json.h"
#include "core/records.h"

namespace vantrel {

inline constexpr std::string_view kReleaseSchema = "vantrel-release/1";

// A mod folder name a release may name: 1 to 64 ASCII letters, digits, '-' or '_'.
bool is_folder_name(std::string_view folder);

// A mod folder name and a file's "path" give the file's path inside the mod folder,
// or the error "record_bad_path".
Result<std::string> check_release_path(std::string_view folder, std::string_view path);

// True when the address is HTTPS on the maker's domain (or a sub-domain) or on a
// sub-domain of the object-storage domain.
bool is_file_host(std::string_view address);

// Why a record failed its rules: a short reason, or the path rule's own error.
using RecordFault = std::variant<std::string, AppError>;

// The first rule the record breaks for the version asked for and the mod's folder; none when
// it passes them all.
std::optional<RecordFault> record_rule_failure(const Record& record, std::string_view version,
                                               std::string_view folder);

// Success, the path rule's error unchanged, or "record_invalid" naming the version and reason.
Status check_record(const Record& record, std::string_view version, std::string_view folder);

// "record_invalid": the record for that version breaks the rule the reason names.
AppError record_invalid_error(std::string_view version, std::string_view reason);

// The notes as JSON: null when absent, else the five keys in order.
Json changelog_to_json(const std::optional<Changelog>& changelog);

}  // namespace vantrel
