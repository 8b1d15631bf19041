/*
 * Finds the Black Ops II game folder on Linux, either by searching Steam libraries or by reading
 * Plutonium's config, and turns paths into Wine form. find_bo2_folders takes roots from
 * search_roots, adds each library named in a root's steamapps/libraryfolders.vdf through
 * library_folders, deduplicates candidate folders with already_listed, and keeps those
 * is_bo2_folder accepts. find_bo2_folder_for_plutonium gives the first hit as a Z: path.
 * bo2_folder_from_config goes the other way: it maps the config's Windows t6Path back to a Linux
 * path, relative to the Wine prefix that wine_prefix_of finds above the Plutonium folder.
 */
#include "game/bo2_folder.h"

#include <cstdlib>

#include "core/files/file_io.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/windows_paths.h"
#include "game/plutonium_setup.h"

namespace vantrel {

namespace {

// A folder counts as the game's only when this file is a regular file inside it.
constexpr std::string_view kGameFile = "zone/all/zm_transit.ff";
constexpr std::string_view kGameFolderName = "Call of Duty Black Ops II";
constexpr std::string_view kLibraryList = "steamapps/libraryfolders.vdf";
constexpr std::string_view kSteamRoots[] = {
    ".steam/steam",
    ".local/share/Steam",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam",
};
// At most 16 MiB of a library list is read.
constexpr std::uint64_t kLibraryListCap = 16 * 1024 * 1024;

// A non-empty VANTREL_BO2_SEARCH replaces the Steam roots entirely; without it and without HOME,
// no roots are searched.
std::vector<fs::path> search_roots() {
    std::vector<fs::path> roots;
    const char* search = std::getenv("VANTREL_BO2_SEARCH");
    if (search && *search) {
        std::string_view rest(search);
        while (true) {
            std::size_t colon = rest.find(':');
            // Pieces are split at each colon, so "a::b" also yields an empty path between them.
            roots.emplace_back(std::string(rest.substr(0, colon)));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return roots;
    }
    if (const char* home = std::getenv("HOME")) {
        for (std::string_view root : kSteamRoots) roots.push_back(fs::path(home) / root);
    }
    return roots;
}

// Copies `text` with each `from` replaced by `to`, scanning left to right without rescanning what
// was inserted.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

bool already_listed(const std::vector<fs::path>& list, const fs::path& path) {
    for (const fs::path& p : list) {
        if (p.native() == path.native() || same_components(p, path)) return true;
    }
    return false;
}

}  // namespace

std::vector<fs::path> library_folders(std::string_view vdf_text) {
    std::vector<fs::path> out;
    // Each line keeps its first two non-blank pieces around quotes; a line adds a library only
    // when the first piece is path.
    while (!vdf_text.empty()) {
        std::size_t end = vdf_text.find('\n');
        std::string_view line = vdf_text.substr(0, end);
        vdf_text.remove_prefix(end == std::string_view::npos ? vdf_text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::vector<std::string_view> filled;  // the pieces between quotes that aren't blank
        std::size_t start = 0;
        // For `\t"path"\t\t"D:\\\\Lib"`, the blank tabs are skipped, filled becomes {path,
        // D:\\\\Lib}, and the doubled backslashes collapse to D:\\Lib.
        while (filled.size() < 2) {
            std::size_t quote = line.find('"', start);
            std::string_view piece = line.substr(start, quote - start);
            if (!trim_white_space(piece).empty()) filled.push_back(piece);
            if (quote == std::string_view::npos) break;
            start = quote + 1;
        }
        if (filled.size() == 2 && trim_white_space(filled[0]) == "path")
            out.emplace_back(replace_all(filled[1], "\\\\", "\\"));
    }
    return out;
}

bool is_bo2_folder(const fs::path& folder) {
    return is_regular_file_at(folder / kGameFile);
}

std::string to_wine_path(const fs::path& path) {
    // Every '/' becomes '\', so /home/a/g becomes Z:\home\a\g.
    std::string out = "Z:";
    for (char c : component_text(path.native())) out += c == '/' ? '\\' : c;
    return out;
}

std::vector<fs::path> find_bo2_folders() {
    std::vector<fs::path> libraries;
    for (const fs::path& root : search_roots()) {
        // Each root is itself searched as a library, even when it has no library list or that list
        // isn't valid UTF-8.
        libraries.push_back(root);
        auto text = read_regular_file(root / kLibraryList, kLibraryListCap);
        if (text && is_valid_utf8(*text)) {
            for (fs::path& library : library_folders(*text))
                libraries.push_back(std::move(library));
        }
    }
    std::vector<fs::path> candidates;
    for (const fs::path& library : libraries) {
        for (fs::path candidate :
             {library / "steamapps/common" / kGameFolderName, library / kGameFolderName}) {
            if (!already_listed(candidates, candidate)) candidates.push_back(std::move(candidate));
        }
    }
    std::vector<fs::path> found;
    for (fs::path& candidate : candidates) {
        if (is_bo2_folder(candidate)) found.push_back(std::move(candidate));
    }
    return found;
}

std::optional<std::string> find_bo2_folder_for_plutonium() {
    std::vector<fs::path> found = find_bo2_folders();
    if (found.empty()) return std::nullopt;
    // Roots and their libraries keep search order, so the first root's hit wins.
    return to_wine_path(found.front());
}

std::optional<fs::path> wine_prefix_of(const fs::path& path) {
    if (auto prefix = prefix_above_drive_c(path)) return prefix;
    // Only the root and the empty path have no parent.
    if (path.empty() || (path.has_root_path() && path.relative_path().empty())) return std::nullopt;
    const fs::path parent = path.parent_path();
    // Checked in this order; the first with a drive_c folder is the prefix.
    for (fs::path candidate :
         {parent / "compatdata/pfx", parent / "pfx", path / "compatdata/pfx"}) {
        if (is_folder(candidate / "drive_c")) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> bo2_folder_from_config(const AppPaths& paths) {
    std::optional<Json> config = read_json_object(paths.plutonium_root / "config.json");
    if (!config) return std::nullopt;
    auto it = config->find("t6Path");
    if (it == config->end() || !it->is_string()) return std::nullopt;
    const std::string& t6_path = it->get_ref<const std::string&>();
    if (trim_white_space(t6_path).empty()) return std::nullopt;
    std::optional<fs::path> prefix = wine_prefix_of(paths.plutonium_root);
    // Inside a prefix, the Windows path resolves from a place on its drive C.
    fs::path reference = prefix ? *prefix / "drive_c/x" : paths.plutonium_root;
    fs::path mapped = linux_path_from_windows(reference, t6_path);
    std::error_code ec;
    fs::path canonical = fs::canonical(mapped, ec);
    // A path that can't be resolved, such as a missing folder, is returned as mapped.
    return ec ? mapped : canonical;
}

}  // namespace vantrel
