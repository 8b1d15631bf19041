#include "mods/install_files.h"

#include <unistd.h>

#include <algorithm>

#include "core/app_log.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "game/game_process.h"
#include "game/game_settings.h"
#include "game/guard_scan.h"
#include "game/plutonium_setup.h"
#include "mods/apply_files.h"
#include "mods/downloader.h"
#include "mods/file_checks.h"
#include "mods/file_plan.h"
#include "mods/install_plan.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "mods/release_record.h"
#include "mods/target_release.h"
#include "mods/your_files.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

constexpr std::string_view kBuiltinId = "kirv";

constexpr std::string_view kPlutoniumMissingCode = "plutonium_missing";
constexpr std::string_view kPlutoniumMissing =
    "Plutonium isn't installed. Get it free from {}, start Black Ops II Zombies in it once, then "
    "come back.";
constexpr std::string_view kGameRunningCode = "game_running";
constexpr std::string_view kGameRunning =
    "Black Ops II is running. Close it first, then try again.";
constexpr std::string_view kGameStarted =
    "Black Ops II was started during the download. Close it, then press the button again (the "
    "download is kept).";
constexpr std::string_view kIncompleteCode = "install_incomplete";
constexpr std::string_view kIncomplete =
    "Some files didn't end up in place. Close Black Ops II and Plutonium, then press the button "
    "again.";

constexpr std::string_view kCheckStage = "check";
constexpr std::string_view kAsking = "Asking the releases page for the newest version";
constexpr std::string_view kApplyStage = "apply";
constexpr std::string_view kPutting = "Putting the files in place";
constexpr std::string_view kDoneStage = "done";

constexpr std::string_view kInstalled = "Installed {} {}.";
constexpr std::string_view kUpdated = "Updated {} from {} to {}.";
constexpr std::string_view kAllRight = "{} {} is installed and every file is right.";
constexpr std::string_view kRepaired = "Repaired {} {} ({} {} fixed).";

// What a placement that stopped had already put in place, after its error.
constexpr std::string_view kPlacedUpdate =
    " {} {} already {}'s; the other files are as {} left them, so {} can't be played until the "
    "update finishes.";
constexpr std::string_view kPlacedInstall =
    " {} {} already in place; {} isn't installed until the rest is.";
constexpr std::string_view kPlacedRepair = " {} {} already put right.";
// The app's own files of the version before that a stopped run had already deleted.
constexpr std::string_view kRemovedBefore = " {} {} already deleted ({} {} has no place for {}).";

constexpr std::string_view kLogPreviousList =
    "install: {}'s file list couldn't be read ({}); files the app can't show are its own are kept";
constexpr std::string_view kLogNoMark = "install: the unfinished mark wasn't written ({})";
constexpr std::string_view kLogNoRecord = "install: the quick check's list wasn't written ({})";
constexpr std::string_view kNoRecord =
    " Its files are in place, but the app's list of them wasn't saved. {} The next check looks at "
    "every file.";
constexpr std::string_view kLogDone =
    "install {} {} from {}: downloaded {} files ({} bytes), copied {}, kept {}, removed {}";

void report(const ProgressFn& progress, std::string_view stage, std::string text,
            std::uint64_t done, std::uint64_t total) {
    if (progress) progress(make_progress(std::string(stage), std::move(text), done, total));
}

// Every release file's path below the mod's folder, in the record's order.
std::vector<std::string> release_paths(const Record& record) {
    std::vector<std::string> paths;
    for (const FileEntry& file : record.files) {
        if (auto rel = check_release_path(record.slot, file.path)) paths.push_back(std::move(*rel));
    }
    return paths;
}

std::string previous_text(const std::optional<std::string>& previous) {
    return previous ? "Some(\"" + *previous + "\")" : "None";
}

std::string result_sentence(const std::string& name, const std::string& version,
                            const std::optional<std::string>& previous, const ApplyCounts& applied,
                            const KeepSession& keeps) {
    if (!previous) return fill_text(kInstalled, {name, version});
    if (*previous != version) return fill_text(kUpdated, {name, *previous, version});
    if (applied.removed_extras == 0 && applied.placed == 0 && keeps.kept.empty())
        return fill_text(kAllRight, {name, version});
    const std::uint64_t fixed =
        applied.removed_extras + count_fixed_moves(keeps.kept) + applied.placed;
    return fill_text(kRepaired,
                     {name, version, std::to_string(fixed), fixed == 1 ? "file" : "files"});
}

// The error of a placement that stopped, with the files it had already put in place and the
// state that leaves the mod in.
AppError add_placed_to_error(AppError error, const std::vector<std::string>& placed,
                             const std::string& name, const std::string& version,
                             const std::optional<std::string>& previous) {
    if (placed.empty()) return error;
    const std::string files = join_list(placed);
    const std::string_view verb = placed.size() == 1 ? "is" : "are";
    if (!previous) {
        error.message += fill_text(kPlacedInstall, {files, verb, name});
    } else if (*previous != version) {
        error.message += fill_text(kPlacedUpdate, {files, verb, version, *previous, name});
    } else {
        error.message += fill_text(kPlacedRepair, {files, verb});
    }
    return error;
}

// The error of a run that stopped, with the app's own files of the version before that it had
// already deleted.
AppError add_removed_to_error(AppError error, const std::vector<std::string>& removed,
                              const Record& record) {
    if (removed.empty()) return error;
    const bool one = removed.size() == 1;
    error.message += fill_text(kRemovedBefore, {join_list(removed), one ? "is" : "are", record.name,
                                                record.version, one ? "it" : "them"});
    return error;
}

// The record as it was before a run that changed nothing in the mod's folder marked it: written
// again, or gone again when there was none.
void put_record_back(const fs::path& app_home, std::string_view mod_id, const fs::path& folder,
                     const std::optional<Seen>& before) {
    if (before) {
        (void)write_install_record(app_home, mod_id, *before);
    } else {
        delete_install_record(app_home, mod_id, slot_text(folder));
    }
}

}  // namespace

Result<InstallReport> install_files(const AppPaths& paths,
                                    const std::optional<std::string>& version,
                                    const std::vector<fs::path>& extra_sources,
                                    const ProgressFn& progress) {
    const ModInfo& mod = *paths.mod_info;
    if (!has_plutonium_program(paths.plutonium_root)) {
        return fail(make_error(std::string(kPlutoniumMissingCode),
                               fill_text(kPlutoniumMissing, {config::plutonium_site_host})));
    }
    if (auto error = mod_folder_link_error(paths)) return fail(std::move(*error));
    if (auto error = developer_copy_error(paths)) return fail(std::move(*error));
    if (is_game_running(paths.plutonium_root))
        return fail(make_error(std::string(kGameRunningCode), std::string(kGameRunning)));

    report(progress, kCheckStage, std::string(kAsking), 0, 0);
    auto fetched = fetch_target_release(mod, version);
    if (!fetched) return fail(std::move(fetched).error());
    const Record record = std::move(fetched).value();
    if (auto error = downloads_link_error(paths.app_home, record.version))
        return fail(std::move(*error));

    const fs::path folder = mod_folder(paths);

    auto checked = check_files(folder, record, true, progress);
    if (!checked) return fail(std::move(checked).error());
    const CheckResult check = std::move(checked).value();
    // The files go only into the folder checked here, whatever its path names later.
    const FolderMark checked_folder = mark_folder(folder);

    reuse_old_downloads(paths, record);

    // The whole plan, checked before any request and any change: every folder the job writes
    // in can be written (the download folder and the install record's included), every move
    // into Your files can be made (a folder whole), and each drive has room for its share, the
    // moves' together with their list, and the record.
    const InstallPlan plan = plan_install(paths, record, check);
    const std::optional<std::string>& previous = plan.previous;
    const std::vector<std::size_t>& to_fetch = plan.to_fetch;
    const FileMap& known = plan.known;
    if (plan.previous_list_error)
        append_app_log(paths, fill_text(kLogPreviousList, {*previous, *plan.previous_list_error}));
    KeepSession keeps = plan.keeps;
    std::optional<AppError> refused = install_plan_error(paths, record, plan);
    clear_plan_leftovers(paths, record, plan);
    if (refused) return fail(std::move(*refused));

    std::vector<fs::path> sources = copy_sources(paths);
    sources.insert(sources.end(), extra_sources.begin(), extra_sources.end());
    const fs::path staging = staging_folder(paths.app_home, record.version);
    auto downloaded = download_files(staging, record, to_fetch, sources, progress);
    if (!downloaded) return fail(std::move(downloaded).error());
    const FetchCounts fetch = *downloaded;

    if (auto online = check_release_online(staging, folder, release_paths(record)); !online)
        return fail(std::move(online).error());
    if (is_game_running(paths.plutonium_root))
        return fail(make_error(std::string(kGameRunningCode), std::string(kGameStarted)));

    report(progress, kApplyStage, std::string(kPutting), 0, 0);
    recover_keeps(keeps.folder);
    // The record is marked unfinished just before the first change to the mod's folder; a run
    // that fails before it has changed anything there puts the record back as it was.
    const std::optional<Seen> record_before = read_install_record(paths.app_home, mod.id);
    bool marked = false;
    ApplyTrace trace;
    trace.before_first_change = [&] {
        if (auto mark = mark_install_unfinished(paths.app_home, mod.id, folder, record); !mark) {
            append_app_log(paths, fill_text(kLogNoMark, {mark.error().message}));
        } else {
            marked = true;
        }
    };
    // A drive that fills while the files go into place is named with the room the next press
    // asks for there.
    const RoomToName room_to_name = [&](const std::vector<std::size_t>& left, const fs::path& at) {
        return room_asked_on(paths.app_home, record, left, mods_folder(paths), at, folder);
    };
    auto applied = apply_files(paths.plutonium_root, folder, staging, record, to_fetch,
                               check.others, known, keeps, room_to_name, checked_folder, &trace);
    log_keep(paths, keeps);
    if (!applied) {
        if (marked && trace.placed.empty() && trace.removed.empty() && keeps.kept.empty())
            put_record_back(paths.app_home, mod.id, folder, record_before);
        AppError error = add_moves_to_error(std::move(applied).error(), keeps);
        error = add_removed_to_error(std::move(error), trace.removed, record);
        return fail(add_placed_to_error(std::move(error), trace.placed, mod.name, record.version,
                                        previous));
    }

    delete_tree(staging);

    auto after = check_files(folder, record, false, {});
    if (!after) return fail(std::move(after).error());
    if (!after->missing.empty() || !after->different.empty())
        return fail(make_error(std::string(kIncompleteCode), std::string(kIncomplete)));
    // Without its list the next check can't trust an older one: the stale list goes, so that
    // the check looks at every file.
    std::optional<std::string> unrecorded;
    if (auto recorded = record_placed_files(paths.app_home, mod.id, folder, record); !recorded) {
        append_app_log(paths, fill_text(kLogNoRecord, {recorded.error().message}));
        delete_install_record(paths.app_home, mod.id, slot_text(folder));
        unrecorded = fill_text(kNoRecord, {recorded.error().message});
    }
    remember_plutonium_folder(paths);

    InstallReport result;
    if (mod.id == kBuiltinId) {
        result.settings = run_game_settings_fix(paths).changed;
    }
    result.version = record.version;
    result.previous = previous;
    result.total_files = record.files.size();
    result.kept_files = check.good.size();
    result.removed_extras = applied->removed_extras;
    for (const Kept& entry : keeps.kept) result.kept.push_back(entry.from);
    if (keeps.batch) result.kept_in = component_text(keeps.batch->native());
    result.fetch = fetch;
    result.message = result_sentence(mod.name, record.version, previous, *applied, keeps) +
                     moved_note(paths, keeps) + unrecorded.value_or(std::string());

    append_app_log(paths, fill_text(kLogDone, {mod.id, record.version, previous_text(previous),
                                               std::to_string(fetch.downloaded_files),
                                               std::to_string(fetch.downloaded_bytes),
                                               std::to_string(fetch.copied_files),
                                               std::to_string(check.good.size()),
                                               std::to_string(applied->removed_extras)}));
    report(progress, kDoneStage, result.message, 1, 1);
    return result;
}

}  // namespace vantrel
