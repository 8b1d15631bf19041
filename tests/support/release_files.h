// Small releases for tests of the mod folder: a record built from file contents, and those
// contents written out as a staging folder or straight into a mod folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/records.h"

namespace vantrel::testing {

namespace fs = std::filesystem;

// Each file is (path inside the mod folder, content).
using ReleaseContent = std::vector<std::pair<std::string, std::string>>;

// A record named `name` at `version` for the mod folder `slot`, listing the files as
// "mods/<slot>/<path>" with their sizes and fingerprints.
Record make_record(const std::string& name, const std::string& version, const std::string& slot,
                   const ReleaseContent& files);
// The text of a release record of kirv at `version` with one three-byte file, as the maker's
// download server serves it; with a changelog when one is given.
std::string one_file_record_text(std::string_view version,
                                 const std::optional<Json>& changelog = std::nullopt);
// Writes every file below the folder at its path.
void write_release(const fs::path& folder, const ReleaseContent& files);
// How the install record would note the file at `rel` below the mod folder as it is now.
SeenFile seen_of(const fs::path& mod, const std::string& rel);

}  // namespace vantrel::testing
