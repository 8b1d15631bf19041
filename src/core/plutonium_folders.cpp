/*
 * Finds Plutonium folders in the Wine-style prefixes under a home folder, ranks them, and tells
 * how any place relates to a Plutonium folder. scan_plutonium_folders gathers candidates from
 * fixed roots through plutonium_folders_in_prefix and add_if_plutonium, then drops repeats by
 * resolved components. It then ranks each by its config.json, signed-in first and then youngest.
 * meet_plutonium_folder tries the known folders, then the place and its parents, then a bounded
 * breadth-first search below. lies_in_plutonium_storage and is_game_folder_name recognise the
 * storage tree.
 */
#include "core/plutonium_folders.h"
#include "core/files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/files/walk_files.h"
#include "core/json.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

// Used as the age when the time can't be read or the file is dated ahead, so such folders sort
// after every readable age with the same sign-in.
constexpr std::uint64_t kMaxAge = std::numeric_limits<std::uint64_t>::max();
// Plain substring tests on the raw text rather than a JSON parse. "token": "x", with a space after
// the colon, matches neither pattern.
constexpr std::string_view kFilledToken = "\"token\":\"";
constexpr std::string_view kEmptyToken = "\"token\":\"\"";

// Plutonium's settings file is a few KiB; anything far larger isn't one.
constexpr std::size_t kConfigFileCap = 4 << 20;

// Reads "config.json" only to answer whether a token is filled in; what the file holds
// never leaves this function, and its copy is wiped before the memory is given back.
bool config_signed_in(const fs::path& config) {
    // A missing, unreadable, non-regular or oversized config.json counts as signed out.
    auto read = read_regular_file(config, kConfigFileCap);
    if (!read) return false;
    std::string& text = *read;
    // Signed in requires valid UTF-8, a filled token pattern, and no empty token anywhere. A file
    // holding both a filled and an empty token counts as signed out.
    bool signed_in = is_valid_utf8(text) && text.find(kFilledToken) != std::string::npos &&
                     text.find(kEmptyToken) == std::string::npos;
    // explicit_bzero, unlike a plain memset before the string is freed, is not removed by the
    // optimiser.
    explicit_bzero(text.data(), text.size());
    return signed_in;
}

std::uint64_t config_age(const fs::path& config) {
    struct stat st {};
    if (::stat(config.c_str(), &st) != 0) return kMaxAge;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return kMaxAge;
    // Nanoseconds in 128 bits: tv_sec times 10^9 overflows 64 bits once seconds pass about 9.2 ×
    // 10^9.
    const __int128 billion = 1'000'000'000;
    __int128 now_ns = static_cast<__int128>(now.tv_sec) * billion + now.tv_nsec;
    __int128 then_ns = static_cast<__int128>(st.st_mtim.tv_sec) * billion + st.st_mtim.tv_nsec;
    if (then_ns > now_ns) return kMaxAge;
    // Truncating division gives whole seconds, so an age of 90.7 s becomes 90.
    __int128 secs = (now_ns - then_ns) / billion;
    if (secs >= static_cast<__int128>(kMaxAge)) return kMaxAge;
    return static_cast<std::uint64_t>(secs);
}

void add_if_plutonium(const fs::path& folder, std::vector<fs::path>& list) {
    if (has_plutonium_launcher(folder)) list.push_back(folder);
}

}  // namespace

bool PlutoniumRank::operator<(const PlutoniumRank& other) const {
    // A sign-in difference decides alone: {true, 5000} < {false, 3} is true, and only equal
    // sign-ins fall through to age.
    if (signed_in != other.signed_in) return signed_in;
    return age_seconds < other.age_seconds;
}

fs::path home_folder() {
    const char* home = std::getenv("HOME");
    // Only unset gives "."; a set but empty HOME yields an empty path, so searches then run
    // relative to the working folder.
    if (home == nullptr) return fs::path(".");
    return fs::path(std::string(home));
}

bool has_plutonium_launcher(const fs::path& folder) {
    return is_regular_file_at(folder / "bin" / "plutonium-launcher-win32.exe");
}

std::vector<fs::path> subfolders_sorted(const fs::path& folder) {
    std::vector<fs::path> out;
    // A folder that can't be listed yields no subfolders, so a missing root simply adds nothing.
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) return out;
    for (const std::string& name : *names) {
        fs::path entry = folder / name;
        if (is_folder(entry)) out.push_back(std::move(entry));
    }
    return out;
}

void plutonium_folders_in_prefix(const fs::path& prefix, std::vector<fs::path>& list) {
    // Each user folder found under drive_c/users is checked for its own Plutonium folder, in name
    // order.
    for (const fs::path& user : subfolders_sorted(prefix / "drive_c" / "users")) {
        add_if_plutonium(user / "AppData" / "Local" / "Plutonium", list);
    }
}

PlutoniumRank plutonium_folder_rank(const fs::path& folder) {
    const fs::path config = folder / "config.json";
    return PlutoniumRank{config_signed_in(config), config_age(config)};
}

std::vector<fs::path> scan_plutonium_folders(const fs::path& home) {
    std::vector<fs::path> found;
    try {
        const char* wineprefix = std::getenv("WINEPREFIX");
        // An unset or empty WINEPREFIX is skipped. A set one is searched first, so its folders win
        // the later duplicate check.
        if (wineprefix != nullptr && *wineprefix != '\0') {
            plutonium_folders_in_prefix(fs::path(std::string(wineprefix)), found);
        }
        plutonium_folders_in_prefix(home / ".wine", found);

        // Each ~/Games/<game> is checked in several ways: as a prefix itself, as a Plutonium
        // folder, through its "data" and "Plutonium" subfolders, through compatdata/<id>/pfx, and
        // through compatdata/pfx.
        for (const fs::path& game : subfolders_sorted(home / "Games")) {
            plutonium_folders_in_prefix(game, found);
            add_if_plutonium(game, found);
            add_if_plutonium(game / "data", found);
            add_if_plutonium(game / "Plutonium", found);
            for (const fs::path& compat : subfolders_sorted(game / "compatdata")) {
                plutonium_folders_in_prefix(compat / "pfx", found);
            }
            plutonium_folders_in_prefix(game / "compatdata" / "pfx", found);
        }

        // Three Steam roots, each searched for <appid>/pfx prefixes. When they resolve to the same
        // place, only the first form found survives the duplicate drop.
        for (const char* root :
             {".local/share/Steam/steamapps/compatdata", ".steam/steam/steamapps/compatdata",
              ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/"
              "compatdata"}) {
            for (const fs::path& app : subfolders_sorted(home / root)) {
                plutonium_folders_in_prefix(app / "pfx", found);
            }
        }

        for (const char* root : {".local/share/bottles/bottles",
                                 ".var/app/com.usebottles.bottles/data/bottles/bottles"}) {
            for (const fs::path& bottle : subfolders_sorted(home / root)) {
                // Each bottle folder is itself a prefix, with drive_c directly inside.
                plutonium_folders_in_prefix(bottle, found);
            }
        }

        std::set<std::vector<std::string>> seen;
        std::vector<std::pair<PlutoniumRank, fs::path>> ranked;
        for (fs::path& folder : found) {
            // The key is the resolved path's components. A later path resolving to an already seen
            // place is skipped, so the first form found is kept and returned.
            if (!seen.insert(split_path(canonical_or_given(folder))).second) continue;
            PlutoniumRank rank = plutonium_folder_rank(folder);
            ranked.emplace_back(rank, std::move(folder));
        }
        // The stable sort keeps discovery order among folders of equal rank, such as two
        // signed-out folders with unreadable ages.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        std::vector<fs::path> out;
        out.reserve(ranked.size());
        for (auto& entry : ranked) out.push_back(std::move(entry.second));
        return out;
    } catch (...) {
        // Any exception discards everything found so far; the caller gets an empty list, never a
        // partial one.
        return {};
    }
}

bool is_game_folder_name(std::string_view name) {
    const std::string lower = lowercase_component(name);
    return lower == "main" || lower == "mods" || lower == "players" || lower == "raw" ||
           lower == "scripts";
}

bool lies_in_plutonium_storage(const fs::path& place, const std::vector<fs::path>& known) {
    for (const fs::path& root : known) {
        // Known roots come first: a place inside <root>/storage, or equal to it, counts without
        // looking at the disk.
        if (is_inside(place, root / "storage")) return true;
    }
    const std::vector<std::string> parts = split_path(place);
    // Each "storage" component of the place's own path is tried. In /x/storage/t6/mods, the next
    // component is "t6", so the result is true. Otherwise the path up to "storage" must hold t6,
    // or the folder above "storage" must hold the launcher.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (lowercase_component(parts[i]) != "storage") continue;
        if (i + 1 < parts.size() && lowercase_component(parts[i + 1]) == "t6") return true;
        if (is_folder(join_components(parts, i + 1) / "t6") ||
            has_plutonium_launcher(join_components(parts, i)))
            return true;
    }
    return false;
}

bool is_plutonium_folder(const fs::path& folder) {
    return has_plutonium_launcher(folder) || is_folder(folder / "storage" / "t6");
}

PlutoniumFolderMeet meet_plutonium_folder(const fs::path& place, const std::vector<fs::path>& known,
                                          const PlutoniumSearch& search) {
    // The first known root that overlaps decides. Containment both ways means the same folder,
    // hence is_one, and the root is returned resolved.
    for (const fs::path& root : known) {
        const bool in = is_inside(place, root);
        const bool holds = is_inside(root, place);
        if (!in && !holds) continue;
        const PlutoniumMeet how =
            in && holds ? PlutoniumMeet::is_one
                        : (in ? PlutoniumMeet::lies_in_one : PlutoniumMeet::holds_one);
        return {how, canonical_or_given(root)};
    }
    // The place itself, then each folder it lies in.
    const std::vector<std::string> parts = split_path(place);
    // n counts leading components, so n == parts.size() is the place itself. The nearest folder
    // upward wins before any farther parent.
    for (std::size_t n = parts.size(); n > 0; --n) {
        fs::path folder = join_components(parts, n);
        if (!is_plutonium_folder(folder)) continue;
        return {n == parts.size() ? PlutoniumMeet::is_one : PlutoniumMeet::lies_in_one,
                std::move(folder)};
    }
    // The folders below it, level by level: a link is never followed, so the search stays
    // inside the place and can't loop.
    std::deque<std::pair<fs::path, std::size_t>> to_list = {{place, 0}};
    // looked counts every entry listed in any folder, files included. Passing search.entries
    // reports too_many_to_tell even when a match might lie further on.
    std::size_t looked = 0;
    while (!to_list.empty()) {
        auto [folder, level] = std::move(to_list.front());
        to_list.pop_front();
        const std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
        // A folder that can't be listed is skipped silently; the search goes on with the rest of
        // the queue.
        if (!names) continue;
        for (const std::string& name : *names) {
            if (++looked > search.entries) return {PlutoniumMeet::too_many_to_tell, {}};
            fs::path entry = folder / name;
            std::error_code ec;  // judged as it stands: a link is no folder here
            // symlink_status doesn't follow links, and an error leaves a non-directory type, so
            // the entry is skipped.
            if (fs::symlink_status(entry, ec).type() != fs::file_type::directory) continue;
            // Breadth first, in name order within each folder, so the shallowest match wins and
            // ties go to the first name.
            if (is_plutonium_folder(entry)) return {PlutoniumMeet::holds_one, std::move(entry)};
            // The place is level 0. With levels = 8, a folder eight below the place is still
            // tested but never listed.
            if (level + 1 < search.levels) to_list.emplace_back(std::move(entry), level + 1);
        }
    }
    // Reached when nothing matched and the entry budget held: how is none and folder is empty.
    return {};
}

std::vector<fs::path> find_plutonium_folders() {
    return scan_plutonium_folders(home_folder());
}

}  // namespace vantrel
