/*
 * Lists a folder's contents recursively without ever following a link. list_entries reads one
 * folder with the type the listing reports, and asks fstatat (not following links) only when that
 * type is unknown. It closes the folder before returning, so the recursion keeps no directory open
 * while it descends. walk_files keeps regular files in listing order; walk_entries first sorts
 * each folder's names with entry_name_less and reports files, links and other kinds. Both descend
 * into a sub-folder where it is met, so its contents come before that folder's later entries.
 */
#include "core/walk_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/path_keys.h"

namespace vantrel {

namespace {

// Deleter for the unique_ptr, so closedir runs on every way out of list_entries, an exception from
// push_back included.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// `unknown` never leaves list_entries: it is resolved through fstatat there, or the entry is
// dropped.
enum class Kind { folder, file, link, other, unknown };

struct Listed {
    std::string name;
    Kind kind = Kind::unknown;
};

// Devices, pipes, sockets and any other reported type all become `other`.
Kind kind_of_type(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return Kind::folder;
        case DT_REG:
            return Kind::file;
        case DT_LNK:
            return Kind::link;
        case DT_UNKNOWN:
            return Kind::unknown;
        default:
            return Kind::other;
    }
}

// The folder's entries with the type the listing reports; the folder is closed again before
// the caller descends, so a deep tree never holds one descriptor per level.
std::vector<Listed> list_entries(const fs::path& folder) {
    std::vector<Listed> out;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    // A folder that can't be opened gives an empty list, so both walks skip it without an error.
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        // Without this the recursion would descend into the folder itself and its parent for ever.
        if (name == "." || name == "..") continue;
        Kind kind = kind_of_type(entry->d_type);
        // Some file systems report DT_UNKNOWN. AT_SYMLINK_NOFOLLOW makes a link count as a link
        // and not as its target, and dirfd saves building the full path.
        if (kind == Kind::unknown) {
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // an entry that can't be looked at is skipped
            if (S_ISDIR(st.st_mode)) {
                kind = Kind::folder;
            } else if (S_ISREG(st.st_mode)) {
                kind = Kind::file;
            } else if (S_ISLNK(st.st_mode)) {
                kind = Kind::link;
            } else {
                kind = Kind::other;
            }
        }
        out.push_back(Listed{std::string(name), kind});
    }
    return out;
}

}  // namespace

void walk_files(const fs::path& folder, std::vector<fs::path>& out) {
    for (const Listed& entry : list_entries(folder)) {
        if (entry.kind == Kind::file) {
            out.push_back(folder / entry.name);
        } else if (entry.kind == Kind::folder) {
            walk_files(folder / entry.name, out);
        }
    }
}

void walk_entries(const fs::path& folder, std::vector<WalkEntry>& out) {
    std::vector<Listed> entries = list_entries(folder);
    // Sorting makes each folder's order independent of how the system happens to list it.
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return entry_name_less(a.name, b.name); });
    for (const Listed& entry : entries) {
        fs::path path = folder / entry.name;
        switch (entry.kind) {
            case Kind::folder:
                walk_entries(path, out);
                break;
            case Kind::file:
                out.push_back(WalkEntry{std::move(path), EntryKind::file});
                break;
            case Kind::link:
                out.push_back(WalkEntry{std::move(path), EntryKind::link});
                break;
            // Only `other` reaches here, because list_entries returns no `unknown` entries.
            default:
                out.push_back(WalkEntry{std::move(path), EntryKind::other});
                break;
        }
    }
}

}  // namespace vantrel
