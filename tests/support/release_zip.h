// Release zips for tests: the mod's files laid out as the maker packs them and zipped by the
// real `zip` tool (support/release_files.h makes the record that lists them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::testing {

namespace fs = std::filesystem;

struct ReleaseFile {
    std::string rel;  // the path inside the mod folder ("mod.ff", "maps/x.gsc")
    std::string content;
    bool stored = false;  // packed without compression
};

struct ZipShape {
    bool zip64 = false;            // zip -fz: zip64 records throughout
    std::size_t comment_size = 0;  // a zip comment of that many bytes
    bool folder_entries = true;    // entries for the folders, as zip -r writes them
    // These files are written as single names holding backslashes at the zip's top level
    // ("kirv-V\files\mods\<folder>\<rel>"), as a zip made on Windows names them.
    std::vector<std::string> backslash_rels;
};

// The mod folder the built-in mod's releases use.
inline constexpr const char* kReleaseSlot = "qm_transit_vorvin";

// "mods/<slot>/<rel>", the record path of a release file.
std::string release_path(const std::string& rel);

// Lays the files out under <work>/build/kirv-<version>/files/mods/<slot>/ and zips them with
// the `zip` tool; the zip's bytes.
std::string make_release_zip(const fs::path& work, const std::string& version,
                             const std::vector<ReleaseFile>& files, const ZipShape& shape = {});

}  // namespace vantrel::testing
