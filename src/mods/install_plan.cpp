#include "mods/install_plan.h"

#include <algorithm>
#include <cerrno>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/release_format.h"
#include "core/write_cause.h"
#include "mods/downloader.h"
#include "mods/folder_scan.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "mods/release_record.h"
#include "mods/target_release.h"

namespace vantrel {

namespace {

constexpr std::string_view kRecordCode = "app_folder";
constexpr std::string_view kRecordContext = "Couldn't save the app's record of {}";
constexpr std::string_view kNothingDownloaded = " Nothing was downloaded.";

// The indices of the files to fetch: those missing or not right, in their order in the record.
std::vector<std::size_t> files_to_fetch(const CheckResult& check) {
    std::vector<std::size_t> indices = check.missing;
    indices.insert(indices.end(), check.different.begin(), check.different.end());
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

// A real folder stands at the path (not a link to one).
bool is_real_folder(const fs::path& path) {
    return !is_link_at(path) && is_folder(path);
}

// The way from the Plutonium folder down to the mod's folder (as far as it is there) opens as
// the job opens it before it puts a file in place: a folder on the way this user can't open
// stops the job there.
std::optional<AppError> mod_folder_way_error(const AppPaths& paths, const fs::path& mod_folder) {
    const std::vector<std::string> parts = split_path(mod_folder);
    const std::size_t top = split_path(paths.plutonium_root).size();
    std::size_t n = parts.size();
    while (n > top && !is_folder(join_components(parts, n))) --n;
    fs::path rel;
    for (std::size_t i = top; i < n; ++i) rel /= parts[i];
    auto opened = open_folders_leading_out(paths.plutonium_root, rel);
    if (opened || opened.error().link) return std::nullopt;
    return error_from_write(std::string(kModFolderWayCode), kModFolderWayContext, opened.error().error,
                            mod_folder);
}

// The app's own files the job deletes or renames: in the mod's folder, those it deletes (the
// version before's that the release drops) or replaces (those it puts the release's file over:
// every entry at a listed file's place that doesn't move into Your files); in the release's
// download folder, the files already there that it renames into place.
std::vector<fs::path> entries_moved(const Record& record, const InstallPlan& plan) {
    std::vector<fs::path> gone = plan.steps.deletes;
    for (std::size_t index : plan.to_fetch) {
        if (index >= record.files.size()) continue;
        Result<std::string> rel = check_release_path(record.slot, record.files[index].path);
        if (!rel) continue;
        const fs::path target = plan.mod_folder / *rel;
        if (!entry_exists(target)) continue;
        const bool kept =
            std::any_of(plan.steps.keeps.begin(), plan.steps.keeps.end(),
                        [&](const fs::path& k) { return same_components(k, target); });
        if (!kept) gone.push_back(target);
    }
    for (std::size_t index : plan.to_fetch) {
        if (index >= record.files.size()) continue;
        Result<std::string> rel = check_release_path(record.slot, record.files[index].path);
        if (rel && is_real_folder(plan.staging) && entry_exists(plan.staging / *rel))
            gone.push_back(plan.staging / *rel);
    }
    return gone;
}

}  // namespace

InstallPlan plan_install(const AppPaths& paths, const Record& record, const CheckResult& check) {
    const ModInfo& mod = *paths.mod_info;
    InstallPlan plan;
    plan.mod_folder = mod_folder(paths);
    plan.previous = find_installed_version(paths.app_home, mod.id, plan.mod_folder, mod.name);
    plan.to_fetch = files_to_fetch(check);
    plan.in_the_way = check.others;
    plan.known = installed_files_by_key(paths.app_home, mod.id, plan.mod_folder);
    if (plan.previous && *plan.previous != record.version) {
        auto before = fetch_record(mod, *plan.previous);
        if (before) {
            plan.known = release_files_by_key(std::move(plan.known), *before);
        } else {
            plan.previous_list_error = before.error().message;
        }
    }
    plan.steps =
        plan_apply(plan.mod_folder, record, plan.to_fetch, plan.in_the_way, plan.known);
    plan.keeps = open_keep(paths.app_home, mod.name, plan.mod_folder);
    plan.staging = staging_folder(paths.app_home, record.version);
    plan.record_bytes = install_record_bytes(paths.app_home, mod.id, plan.mod_folder, record);
    return plan;
}

std::optional<AppError> download_folder_error(const AppPaths& paths, const Record& record,
                                              const std::vector<std::size_t>& indices) {
    const fs::path staging = staging_folder(paths.app_home, record.version);
    const fs::path downloads = downloads_folder(paths.app_home);
    // The folders the download goes into: the release's folder and those in it.
    std::vector<fs::path> wanted = {staging};
    for (std::size_t index : indices) {
        if (index >= record.files.size()) continue;
        Result<std::string> rel = check_release_path(record.slot, record.files[index].path);
        if (rel) wanted.push_back(parent_folder(staging / *rel).value_or(staging));
    }
    // A file where one of them (or the downloads folder) goes keeps it from being made.
    for (const fs::path& folder : wanted) {
        if (std::optional<WriteCause> cause = folder_place_cause(folder))
            return error_with_clause(std::string(kDownloadFolderCode), kDownloadFolderContext,
                                     cause->clause, std::move(cause->fix));
    }
    // The download clears the release's folder out of the downloads folder once it is in place.
    std::vector<fs::path> folders;
    if (is_real_folder(downloads)) folders.push_back(downloads);
    for (const fs::path& folder : wanted) folders.push_back(nearest_folder(folder));
    FolderProbes probes;
    for (const fs::path& folder : folders) {
        std::optional<IoError> failed = probes.failure(folder);
        if (!failed) continue;
        const WriteTrouble trouble = write_trouble(*failed);
        if (trouble != WriteTrouble::read_only && trouble != WriteTrouble::no_permission) continue;
        // A drive mounted read-only is named by what the job would make there.
        return error_from_write(std::string(kDownloadFolderCode), kDownloadFolderContext, *failed,
                                trouble == WriteTrouble::read_only ? staging : folder);
    }
    return std::nullopt;
}

std::optional<AppError> record_folder_error(const AppPaths& paths) {
    const fs::path folder = install_records_folder(paths.app_home);
    // A file in the place of its folder, a folder in its own place, or a mark on it.
    if (std::optional<WriteCause> cause = record_place_cause(paths.app_home, paths.mod_info->id)) {
        AppError error = make_error(std::string(kRecordCode),
                                    fill_text(kRecordContext, {paths.mod_info->name}) + " (" +
                                        cause->clause + ")." + std::string(kNothingDownloaded));
        error.fix = std::move(cause->fix);
        return error;
    }
    std::optional<IoError> failed;
    fs::path named = folder;
    if (is_real_folder(folder)) {
        FolderProbes probes;
        failed = probes.failure(folder);
    } else {
        // Still to be made, or a link in its place that the record's writer replaces: made in
        // the nearest folder that is there.
        named = nearest_folder(is_link_at(folder) ? paths.app_home : folder);
        FolderProbes probes;
        failed = probes.failure(named);
    }
    if (!failed || write_trouble(*failed) == WriteTrouble::no_space) return std::nullopt;
    AppError error = error_from_write(std::string(kRecordCode),
                                      fill_text(kRecordContext, {paths.mod_info->name}), *failed,
                                      write_trouble(*failed) == WriteTrouble::read_only ? folder
                                                                                        : named);
    error.message += kNothingDownloaded;
    return error;
}

std::optional<AppError> install_plan_error(const AppPaths& paths, const Record& record,
                                           const InstallPlan& plan) {
    const ModInfo& mod = *paths.mod_info;
    PlannedKeeps keeps{plan.steps.keeps, plan.keeps.folder};
    if (!keeps.items.empty()) keeps.beside = batch_room_beyond_bytes(plan.keeps, keeps.items);
    if (auto refused = folders_write_error(mod.name, plan.mod_folder, record, plan.to_fetch,
                                           plan.in_the_way, &keeps))
        return refused;
    if (auto refused = marked_entries_error(mod.name, entries_moved(record, plan))) return refused;
    if (auto refused = mod_folder_way_error(paths, plan.mod_folder)) return refused;
    if (auto refused = download_folder_error(paths, record, plan.to_fetch)) return refused;
    if (auto refused = record_folder_error(paths)) return refused;
    return room_error(paths.app_home, mod.name, record, plan.to_fetch, mods_folder(paths),
                      plan.mod_folder, &keeps, plan.record_bytes);
}

void clear_mod_folder_leftovers(const fs::path& mod_folder, const KeySet& ours) {
    std::vector<WalkEntry> entries;
    walk_entries(mod_folder, entries, StartFolder::as_given);
    for (const WalkEntry& entry : entries) {
        if (entry.kind != EntryKind::file || !is_working_copy(mod_folder, entry.path, ours))
            continue;
        (void)clear_working_leftover(entry.path);
    }
}

void clear_plan_leftovers(const AppPaths& paths, const Record& record, const InstallPlan& plan) {
    KeySet ours = record_keys(record);
    ours.merge(known_keys(plan.known));
    clear_mod_folder_leftovers(plan.mod_folder, ours);
    const fs::path your_files = parent_folder(plan.keeps.folder).value_or(plan.keeps.folder);
    const fs::path downloads = downloads_folder(paths.app_home);
    std::vector<fs::path> folders = {mods_folder(paths), paths.app_home, your_files,
                                     plan.keeps.folder};
    // The download folder is the app's own only as a real folder: what a stopped job left
    // anywhere in the release's folder goes too.
    if (is_real_folder(downloads)) {
        folders.push_back(downloads);
        if (is_real_folder(plan.staging)) (void)clear_working_leftovers_below(plan.staging);
    }
    for (const fs::path& folder : folders) {
        for (const std::string& name :
             list_folder_sorted(folder).value_or(std::vector<std::string>{})) {
            if (working_name_kind(name) != WorkingName::write_test) continue;
            (void)clear_working_leftover(folder / name);
        }
    }
    clear_install_record_leftovers(paths.app_home, paths.mod_info->id);
}

}  // namespace vantrel
