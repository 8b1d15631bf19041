#include "report/status.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "game/bo2_folder.h"
#include "game/game_process.h"
#include "game/moved_stores.h"
#include "game/plutonium_setup.h"
#include "mods/file_checks.h"
#include "mods/file_plan.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "mods/release_record.h"
#include "mods/target_release.h"
#include "mods/your_files.h"
#include "play/file_problems.h"
#include "report/card.h"

namespace vantrel {

namespace {

constexpr std::string_view kOs = "linux";
constexpr std::string_view kOldCopyFile = "mod.ff";
constexpr std::string_view kDownloadsFolder = "downloads";

// stat() follows links: a link counts by what it points at.
std::optional<struct stat> stat_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool is_folder(const fs::path& path) {
    std::optional<struct stat> st = stat_of(path);
    return st && S_ISDIR(st->st_mode);
}

// Every file of the release already waits, complete by its size, in downloads/<version>.
bool waits_downloaded(const fs::path& app_home, const Record& record) {
    if (record.files.empty()) return false;
    const fs::path staging = app_home / kDownloadsFolder / record.version;
    for (const FileEntry& file : record.files) {
        Result<std::string> rel = check_release_path(record.slot, file.path);
        if (!rel) return false;
        std::optional<struct stat> st = stat_of(staging / *rel);
        if (!st || !S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) != file.size)
            return false;
    }
    return true;
}

// One entry of the mod folder's stamp: its path, kind, size, modification time and inode.
void add_to_stamp(std::string& stamp, const fs::path& path, const struct stat& st) {
    stamp.append(path.native()).push_back('\0');
    for (const auto number :
         {static_cast<std::uint64_t>(st.st_mode & S_IFMT), static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_mtim.tv_sec),
          static_cast<std::uint64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_ino)}) {
        stamp.append(std::to_string(number)).push_back(' ');
    }
    stamp.push_back('\n');
}

// The stamp of what the mod's folder holds, as a look that reads no file sees it: the folder
// itself and every entry below it (a link as a link, never followed; the app's working files
// left out), each with its path, kind, size, modification time and inode, as one fingerprint.
// A file written anew changes it where its size and the time the quick check compares read the
// same as before. The folders' own times are left out: a look that probes a folder for write
// access changes them. A mod folder that is a link the app uses is walked as its own folder;
// one it leaves alone is the one entry. None when the folder isn't there.
std::optional<std::string> folder_stamp(const fs::path& folder, StartFolder start) {
    struct stat top {};
    if (::lstat(folder.c_str(), &top) != 0) return std::nullopt;
    top.st_size = 0;
    top.st_mtim = {};
    std::string stamp;
    add_to_stamp(stamp, folder, top);
    std::vector<WalkEntry> entries;
    walk_entries(folder, entries, start);
    for (const WalkEntry& entry : entries) {
        if (is_app_working_path(entry.path)) continue;
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) != 0) continue;
        add_to_stamp(stamp, entry.path, st);
    }
    return sha256_hex(stamp);
}

bool lists_any_file(const FileMap& map) {
    return !map.owned.empty() || !map.sums.empty() || !map.legacy.empty();
}

std::vector<std::string> plan_paths(const FilePlan& plan) {
    std::vector<std::string> paths;
    paths.reserve(plan.moves.size());
    for (const PlannedMove& move : plan.moves) paths.push_back(move.path);
    return paths;
}

// The lists of what Install, Update, Repair, Check every file and Remove would move into
// "Your files".
void fill_your_files(ModStatus& status, const AppPaths& paths, const fs::path& folder,
                     const std::optional<Record>& newest, bool online) {
    const ModInfo& mod = *paths.mod_info;
    status.your_files_whole = true;
    status.your_files_remove_whole = true;
    if (status.developer_copy || status.mod_folder_link || !is_folder(folder)) return;

    FileMap known = installed_files_by_key(paths.app_home, mod.id, folder);
    const bool record_lists_files = lists_any_file(known);
    if (status.installed) {
        std::optional<Record> of_installed;
        if (newest && newest->version == *status.installed) {
            of_installed = newest;
        } else if (online) {
            Result<Record> fetched = fetch_record(mod, *status.installed);
            if (fetched) of_installed = std::move(fetched).value();
        }
        if (of_installed) known = release_files_by_key(std::move(known), *of_installed);
    }

    if (newest) {
        const FilePlan plan = plan_files(folder, *newest, known, false);
        status.your_files = plan_paths(plan);
        status.your_files_whole = plan.sure;
        for (const PlannedMove& move : plan.moves) {
            if (move.why == kWhyNewPlace || move.why == kWhyChanged)
                status.your_files_changed.push_back(move.path);
        }
    } else {
        status.your_files = plan_from_install_record(paths.app_home, mod.id, folder, {});
        status.your_files_whole = record_lists_files;
    }

    if (lists_any_file(known)) {
        const FilePlan plan = plan_from_file_map(folder, known, false);
        status.your_files_remove = plan_paths(plan);
        status.your_files_remove_whole = plan.sure;
    }
}

}  // namespace

ModStatus build_status(const AppPaths& paths, bool online) {
    const ModInfo& mod = *paths.mod_info;
    ModStatus status;
    const fs::path folder = mods_folder(paths) / mod.folder;
    // A mod folder that is a link the app leaves alone: Install, Update, Repair and Remove all
    // refuse it, so none is offered, and nothing is looked for through it.
    if (std::optional<ModFolderLink> link = refused_mod_folder_link(paths)) {
        status.mod_folder_link = std::move(link->message);
        if (link->above) status.mod_folder_link_on_way = {link->name, link->holder};
    }
    const bool linked = status.mod_folder_link.has_value();

    status.installed = find_installed_version(paths.app_home, mod.id, folder, mod.name);
    status.unknown_copy = !status.installed && stat_of(folder / kOldCopyFile).has_value();

    std::optional<Record> newest;
    if (online) {
        Result<DownloadLink> link = resolve_download_link(mod);
        if (!link) {
            status.offline = link.error().message;
        } else {
            status.latest = link->version;
            Result<Record> record = fetch_record(mod, link->version);
            if (record) {
                newest = std::move(record).value();
                std::uint64_t size = 0;
                for (const FileEntry& file : newest->files) size += file.size;
                status.latest_size = size;
                status.latest_summary = newest->changelog.summary;
                status.latest_changelog = newest->changelog;
            }
            status.update_available = !linked && status.installed &&
                                      compare_versions(*status.installed, *status.latest) < 0;
        }
    }

    status.plutonium = check_plutonium_setup(paths);
    status.developer_copy = !linked && !find_dev_scripts(folder).empty();

    if (!status.installed && newest && waits_downloaded(paths.app_home, *newest))
        status.downloaded = newest->version;

    if (!status.developer_copy && !linked) {
        std::optional<FilesCheck> check =
            read_mod_files(paths.app_home, mod.id, folder, status.installed.value_or(""));
        if (check) {
            if (status.installed || check->unfinished) status.files_check = std::move(check);
        } else if (status.installed && newest && newest->version == *status.installed) {
            status.files_check = check_sizes(folder, *newest);
        }
        const std::optional<FilesCheck>& kept = status.files_check;
        if (kept && files_need_repair(*kept))
            status.files_wrong = describe_file_problems(mod.name, *kept);
    }
    status.mod_folder_stamp =
        folder_stamp(folder, linked ? StartFolder::link_is_entry : StartFolder::as_given);

    status.plutonium_was = last_seen_plutonium(paths);
    fill_your_files(status, paths, folder, newest, online);

    status.your_files_folder = path_text(paths.app_home / kYourFilesFolder / mod.name);
    status.your_files_kept = your_files_of(paths.app_home, mod.name).has_value();

    if (!status.plutonium.bo2_folder_ok) status.bo2_found = find_bo2_folder_for_plutonium();
    status.game_running = any_from_folder(game_pids(), paths.plutonium_root);
    status.app_starts_plutonium = wine_start_command(paths).has_value();
    status.install_waits_for_plutonium = paths.root_not_given;
    status.set_aside = aside_entries(paths).size();

    status.mod_folder = path_text(folder);
    status.releases_url = mod.releases_page;
    status.mod_id = mod.id;
    status.mod_name = mod.name;
    status.os = std::string(kOs);
    status.lan_mode = false;

    Card card = build_card(status);
    status.actions = std::move(card.actions);
    status.state_line = std::move(card.state_line);
    status.note = std::move(card.note);
    return status;
}

}  // namespace vantrel
