// Lists of a folder's contents. A link is an entry, never a way: the walks report a link (the
// folder they start from included, unless the caller vetted it and walks it as given) and never
// list through one, so a link loop can't make a walk run for ever and nothing outside the folder
// is ever listed through one. Each folder below the start is opened with O_NOFOLLOW from the
// one above it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace vantrel {

namespace fs = std::filesystem;

// What the walk does with the folder it starts from when that is a link.
enum class StartFolder {
    // The link is reported as an entry of its own (a link kind) and nothing behind it is listed.
    link_is_entry,
    // The caller has checked where the link leads and walks it as given (the mod's own folder).
    as_given,
};

// Appends the path of every regular file below the folder, in the order the system lists each
// folder, descending into a sub-folder as soon as it is met. Links, devices, pipes and sockets
// are skipped (a starting link too, unless walked as given); an unreadable folder or entry is
// skipped without error.
void walk_files(const fs::path& folder, std::vector<fs::path>& out,
                StartFolder start = StartFolder::link_is_entry);

// What a listed entry is, judged without following links.
enum class EntryKind { file, link, other };

struct WalkEntry {
    fs::path path;
    EntryKind kind = EntryKind::file;
};

// Appends every entry below the folder, each folder's entries in byte order of their names
// (a name that begins another comes first), descending into sub-folders at once. Folders are
// never entries themselves; a link is listed as a link and never followed. A starting folder
// that is a link is itself the one entry, unless walked as given.
void walk_entries(const fs::path& folder, std::vector<WalkEntry>& out,
                  StartFolder start = StartFolder::link_is_entry);

// A file the game would read below a folder, where links are followed as the game follows
// them, with the first link on its way down (the starting folder included): the entry that
// stands for it in the folder walked.
struct ReachedFile {
    fs::path path;
    std::optional<fs::path> via;
};

// Every entry that isn't a folder below `folder`, links followed at most `deepest` levels down
// and each real folder read once (so a loop ends), in byte order of the names within a folder.
// A link that leads nowhere is reached as itself. Only reads: nothing is written or moved
// through what this finds; a move takes `via` instead.
std::vector<ReachedFile> files_reached(const fs::path& folder, int deepest);

// The names of a folder's entries (without "." and ".."), in `entry_name_less` order, the folder
// opened as given (a folder the caller names: the app's, a Plutonium folder, a prefix searched).
// Nothing when the folder can't be opened; a failure while listing ends the list there.
std::optional<std::vector<std::string>> list_folder_sorted(const fs::path& folder);
// Why `list_folder_sorted` gave nothing for the folder: the error of opening it, else "its
// entries can't be listed".
IoError folder_listing_error(const fs::path& folder);

}  // namespace vantrel
