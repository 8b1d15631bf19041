// Small releases for tests of the mod folder: a record built from file contents, and those
// contents written out as a staging folder or straight into a mod folder.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"

namespace vantrel::testing {

namespace fs = std::filesystem;

// Each file is (path inside the mod folder, content).
using ReleaseContent = std::vector<std::pair<std::string, std::string>>;

// A record named `name` at `version` for the mod folder `slot`, listing the files as
// "mods/<slot>/<path>" with their sizes and fingerprints.
Record make_record(const std::string& name, const std::string& version, const std::string& slot,
                   const ReleaseContent& files);
// Writes every file below the folder at its path.
void write_release(const fs::path& folder, const ReleaseContent& files);
// How the install record would note the file at `rel` below the mod folder as it is now.
SeenFile seen_of(const fs::path& mod, const std::string& rel);

}  // namespace vantrel::testing
