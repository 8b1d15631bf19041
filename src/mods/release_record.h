// The two network questions every release operation starts from: which version the mod's
// download link names (and where its zip is), and what that version's release record holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"

namespace vantrel {

// The newest release the mod's download link names.
struct DownloadLink {
    std::string version;
    std::string url;  // the absolute address of the zip
};

// Asks the mod's download page without following its redirect and reads the version from the
// zip the redirect names: "offline" when nothing answered, "site_changed" for any other answer.
Result<DownloadLink> resolve_download_link(const ModInfo& mod);

// The version in a zip address whose file name is the mod's zip prefix, a version and ".zip"
// (the query and fragment dropped); none for any other address.
std::optional<std::string> version_from_zip_name(const ModInfo& mod, std::string_view link);

// The release record of that version, read and checked: "bad_version" before any request,
// "no_such_version" for a 404, "offline", "record_invalid" or "record_bad_path".
Result<Record> fetch_record(const ModInfo& mod, std::string_view version);

// "offline" with its fix and the HTTP client's text as the "cause" detail.
AppError offline_error(std::string_view cause);

}  // namespace vantrel
