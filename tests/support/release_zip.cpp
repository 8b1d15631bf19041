/*
 * Builds release zips for tests by laying the files out in a build folder and running the zip tool
 * there, then optionally patching a comment onto the archive. ZipShape chooses zip64, folder
 * entries, stored files and Windows-style names.
 */
#include "support/release_zip.h"

#include <stdexcept>

#include "core/files/spawn.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

std::string release_path(const std::string& rel) {
    return std::string("mods/") + kReleaseSlot + "/" + rel;
}

std::string make_release_zip(const fs::path& work, const std::string& version,
                             const std::vector<ReleaseFile>& files, const ZipShape& shape) {
    const fs::path build = work / ("build" + letters_name(6));
    const std::string top = "kirv-" + version;
    std::vector<std::string> stored_names;
    for (const auto& file : files) {
        bool backslash = false;
        for (const auto& rel : shape.backslash_rels) backslash = backslash || rel == file.rel;
        if (backslash) {
            std::string name = top + "/files/mods/" + kReleaseSlot + "/" + file.rel;
            // With version 1.0 and rel maps/x.gsc, this gives the single file name
            // kirv-1.0\files\mods\qm_transit_vorvin\maps\x.gsc at the build folder's top.
            for (char& c : name)
                if (c == '/') c = '\\';
            write_file(build / name, file.content);
        } else {
            write_file(build / top / "files" / "mods" / kReleaseSlot / file.rel, file.content);
        }
    }
    // Stored entries: the zip tool stores files whose names end in a suffix given to -n.
    std::string suffixes;
    for (const auto& file : files) {
        if (!file.stored) continue;
        if (!suffixes.empty()) suffixes += ":";
        // Only the extension is passed, so stored files ending .ff and .gsc give ".ff:.gsc", and
        // any other file with those endings is stored too.
        suffixes += fs::path(file.rel).extension().string();
    }
    std::vector<std::string> argv = {"zip", "-q", "-r", "-X"};
    if (shape.zip64) argv.push_back("-fz");
    if (!shape.folder_entries) argv.push_back("-D");
    if (!suffixes.empty()) {
        argv.push_back("-n");
        argv.push_back(suffixes);
    }
    argv.push_back("release.zip");
    // Every top-level entry is named, which covers the kirv-<version> folder and any
    // backslash-named files; release.zip is kept out of its own list.
    for (const auto& entry : fs::directory_iterator(build)) {
        if (entry.path().filename() != "release.zip")
            argv.push_back(entry.path().filename().string());
    }
    SpawnOptions options;
    options.cwd = build.string();
    auto pid = spawn_program(argv, options);
    if (!pid || wait_child(*pid) != 0) throw std::runtime_error("zip failed");

    std::string bytes = read_file(build / "release.zip");
    if (shape.comment_size > 0) {
        // The end record is the last 22 bytes of a zip without a comment.
        const std::size_t end = bytes.size() - 22;
        // The comment length sits little-endian at offsets 20 and 21 of that record: 300 gives
        // 0x2c then 0x01, and 300 'c' bytes follow.
        bytes[end + 20] = static_cast<char>(shape.comment_size & 0xff);
        bytes[end + 21] = static_cast<char>((shape.comment_size >> 8) & 0xff);
        bytes.append(shape.comment_size, 'c');
    }
    return bytes;
}

}  // namespace vantrel::testing
