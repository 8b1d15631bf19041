// Recursive lists of a folder's contents. Links are never followed, so a link loop can't make
// a walk run for ever, and nothing outside the folder is ever listed through one.
#pragma once

#include <filesystem>
#include <vector>

namespace vantrel {

namespace fs = std::filesystem;

// Appends the path of every regular file below the folder, in the order the system lists each
// folder, descending into a sub-folder as soon as it is met. Links, devices, pipes and sockets
// are skipped; an unreadable folder or entry is skipped without error.
void walk_files(const fs::path& folder, std::vector<fs::path>& out);

// What a listed entry is, judged without following links.
enum class EntryKind { file, link, other };

struct WalkEntry {
    fs::path path;
    EntryKind kind = EntryKind::file;
};

// Appends every entry below the folder, each folder's entries in byte order of their names
// (a name that begins another comes first), descending into sub-folders at once. Folders are
// never entries themselves; a link is listed as a link and never followed.
void walk_entries(const fs::path& folder, std::vector<WalkEntry>& out);

}  // namespace vantrel
