#include "mods/remove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <functional>
#include <map>
#include <vector>

#include "core/app_log.h"
#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/game_process.h"
#include "game/launch_line.h"
#include "mods/file_checks.h"
#include "mods/folder_scan.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "mods/release_record.h"
#include "mods/target_release.h"

namespace vantrel {

namespace {

constexpr std::string_view kBusyWhat = "removing {}";
constexpr std::string_view kGameRunningCode = "game_running";
constexpr std::string_view kGameRunning =
    "Black Ops II is running. Close it first, then try again.";
constexpr std::string_view kBadSlotCode = "bad_slot";
constexpr std::string_view kBadSlot =
    "Refusing to remove a folder outside Plutonium's mods folder.";
constexpr std::string_view kRemoveCode = "remove";
constexpr std::string_view kOwnFileContext = "Couldn't remove {}, one of the mod's own files";
constexpr std::string_view kFolderContext =
    "Couldn't remove the mod folder (something is still in it)";
constexpr std::string_view kEmptyFolderContext = "Couldn't remove the mod folder";
constexpr std::string_view kStillInstalled =
    " {} is still installed and nothing of it was removed.";
constexpr std::string_view kFolderUnchanged = " Nothing in {}'s folder was removed.";
constexpr std::string_view kLinkContext = "Couldn't remove the link that was the mod's folder";
constexpr std::string_view kOwnFilesContext = "Couldn't remove {}'s own files";
constexpr std::string_view kPartlyDeleted =
    " It had already deleted {}, so {} is installed only in part: Repair puts back what is "
    "missing, and pressing Remove again finishes removing it.";
constexpr std::string_view kAllDeleted =
    " It had already deleted every one of its own files, so {} is no longer installed and only "
    "its folder is left: pressing Remove again finishes removing it, and Repair would install it "
    "anew.";

constexpr std::string_view kLeftoverHeld = "another job of the app's is still writing {}";
constexpr std::string_view kLeftoverHeldFix =
    "Wait until that job has finished (or close the other copy of the app), then try again.";
constexpr std::string_view kDownloadContext = "Couldn't delete the download of {}";
constexpr std::string_view kDownloadStays = "some of it is still in {}";
constexpr std::string_view kDownloadPartly =
    " It had deleted {} of it; pressing Remove again tries the rest.";
constexpr std::string_view kRecordContext = "Couldn't remove the app's record of {}";
constexpr std::string_view kModsUnreadableContext = "Couldn't look for {}'s folder";
constexpr std::string_view kDownloadGoneBefore =
    " It had already deleted the download of {} ({}) from the app's own folder.";
constexpr std::string_view kRecordStays =
    " The mod's folder is gone, so {} is no longer installed, but the app's record of it is left: "
    "pressing Remove again finishes removing it.";

constexpr std::string_view kDownloadDeleted =
    "Deleted the download of {} ({}) from the app's own folder. Nothing in Plutonium changed; "
    "Install downloads it again.";
constexpr std::string_view kNotInstalled = "{} isn't installed, so there was nothing to remove.";
constexpr std::string_view kRemoved =
    "Removed {}.{}{} Your other mods and your normal Black Ops II are untouched.";
constexpr std::string_view kWasLink =
    " Its folder was a link to {}: the link is gone, and that folder stays.";

constexpr std::string_view kLogDownload =
    "remove {}: deleted the download waiting in the app's folder ({} bytes)";
constexpr std::string_view kLogRemoved = "remove {} {}: {} kept";

// The bytes of the regular files below the downloads folder, counted only when it is a real
// folder (a link in its place is taken away as a link and never looked into), by path.
std::map<std::string, std::uint64_t> download_files(const fs::path& downloads) {
    std::map<std::string, std::uint64_t> sizes;
    struct stat st {};
    if (::lstat(downloads.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return sizes;
    std::vector<fs::path> files;
    walk_files(downloads, files);
    for (const fs::path& file : files) {
        struct stat fst {};
        if (::lstat(file.c_str(), &fst) == 0 && S_ISREG(fst.st_mode))
            sizes[file.native()] = static_cast<std::uint64_t>(fst.st_size);
    }
    return sizes;
}

// Whether the downloads folder is there to delete: a real folder, or a link in its place (taken
// away as a link). Anything else under its name isn't a download and stays.
bool downloads_there(const fs::path& downloads) {
    return is_link_at(downloads) || is_folder(downloads);
}

// Deletes the whole downloads folder; the bytes of the files that are gone afterwards (a delete
// that fails is passed over, and what it left isn't counted).
std::uint64_t drop_downloads(const fs::path& downloads) {
    if (!downloads_there(downloads)) return 0;
    const std::map<std::string, std::uint64_t> files = download_files(downloads);
    (void)delete_tree(downloads);
    std::uint64_t gone = 0;
    for (const auto& [file, bytes] : files) {
        if (!entry_exists(file)) gone += bytes;
    }
    return gone;
}

// Whether the mod's folder, its links followed, is there: true or false, or the error of a look
// that couldn't tell (a folder above it this user can't enter).
Expected<bool, IoError> folder_present(const fs::path& folder) {
    struct stat st {};
    // A file in its place isn't the mod's folder: nothing of the mod is there.
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return fail(IoError::from_errno(errno));
}

bool directly_inside(const fs::path& folder, const fs::path& mods) {
    if (!folder.has_relative_path()) return false;  // a root has no parent
    const fs::path parent = folder.parent_path();
    return parent.native() == mods.native() || same_components(parent, mods);
}

// None, or Some("0.2.0"), as the log names an optional version.
std::string logged_version(const std::optional<std::string>& version) {
    return version ? "Some(\"" + *version + "\")" : std::string("None");
}

// What Remove does with one entry of the mod's folder.
enum class StepKind {
    leftover,    // a working file of the app's: cleared
    own,         // one of the mod's own unchanged files: deleted
    keep,        // the player's: moved into Your files (a folder of the player's whole)
    folder,      // a folder on the way to the mod's files: removed once empty
    unreadable,  // a folder on the way that can't be listed
};

struct Step {
    StepKind kind;
    fs::path path;
    IoError error = {};  // why an unreadable folder can't be listed
};

// Whether the folder (its key below the mod's folder) leads to a file the app knows.
bool on_the_way(const std::string& key, const KeySet& known) {
    const std::string prefix = key + "/";
    for (const std::string& k : known) {
        if (k.starts_with(prefix)) return true;
    }
    return false;
}

// Every step of emptying `folder` (the mod's folder or a folder on the way in it), in the order
// of its entries' names; a folder on the way comes after everything in it.
void plan_folder(const fs::path& mod_folder, const fs::path& folder, const FileMap& known,
                 const KeySet& keys, std::vector<Step>& steps) {
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) {
        steps.push_back(Step{StepKind::unreadable, folder, folder_listing_error(folder)});
        return;
    }
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) &&
            (is_app_working_name(name) || is_working_copy(mod_folder, path, keys))) {
            steps.push_back(Step{StepKind::leftover, path});
        } else if (S_ISDIR(st.st_mode) && on_the_way(key_in_folder(mod_folder, path), keys)) {
            plan_folder(mod_folder, path, known, keys, steps);
            steps.push_back(Step{StepKind::folder, path});
        } else if (S_ISREG(st.st_mode) && is_own_unchanged(known, mod_folder, path, true)) {
            steps.push_back(Step{StepKind::own, path});
        } else {
            steps.push_back(Step{StepKind::keep, path});
        }
    }
}

// Why the leftover at `path` would stay: a file this user can't read, or one a job still holds.
std::optional<AppError> leftover_refusal(const fs::path& path, const std::string& context) {
    std::optional<IoError> stays = leftover_in_the_way(path);
    if (!stays) return std::nullopt;
    if (stays->os_code == EBUSY) {
        AppError error =
            make_error(std::string(kRemoveCode),
                       context + " (" + fill_text(kLeftoverHeld, {path_text(path)}) + ").");
        error.fix = std::string(kLeftoverHeldFix);
        return error;
    }
    AppError error =
        make_error(std::string(kRemoveCode), context + " (" + read_clause(*stays, path) + ").");
    error.fix = read_fix(*stays, false);
    return error;
}

// The first step of the plan this user can't do here, as the answer that names it; none when
// every step can be done: each folder something is deleted from or moved out of can be written,
// each entry deleted or kept carries no mark that keeps it from going (a folder kept across
// drives, none of its entries either), each entry kept can be read and moved, and the mods
// folder lets the mod's folder go.
std::optional<AppError> first_step_in_the_way(const fs::path& mod_folder,
                                              const std::vector<Step>& steps,
                                              const KeepSession& keeps, std::string_view mod_name,
                                              FolderProbes& probes) {
    const std::string own_context = fill_text(kOwnFilesContext, {std::string(mod_name)});
    for (const Step& step : steps) {
        const fs::path parent = parent_folder(step.path).value_or(mod_folder);
        switch (step.kind) {
            case StepKind::unreadable: {
                AppError error =
                    make_error(std::string(kRemoveCode),
                               own_context + " (" + read_clause(step.error, step.path) + ").");
                error.fix = read_fix(step.error);
                return error;
            }
            case StepKind::leftover:
                if (std::optional<IoError> failed = probes.failure(parent))
                    return error_from_write(std::string(kRemoveCode), own_context, *failed, parent);
                if (auto refused = leftover_refusal(step.path, own_context)) return refused;
                break;
            case StepKind::own:
            case StepKind::folder:
                if (std::optional<IoError> failed = probes.failure(parent))
                    return error_from_write(std::string(kRemoveCode), own_context, *failed, parent);
                // A marked file or folder can't be deleted, whoever asks.
                if (std::optional<WriteCause> marked = entry_mark_cause(step.path)) {
                    AppError error = make_error(
                        std::string(kRemoveCode),
                        (step.kind == StepKind::own
                             ? fill_text(kOwnFileContext, {text_in_folder(mod_folder, step.path)})
                             : own_context) +
                            " (" + marked->clause + ").");
                    error.fix = std::move(marked->fix);
                    return error;
                }
                break;
            case StepKind::keep:
                if (auto refused = keep_item_refusal(step.path, keeps.folder, probes, true))
                    return refused;
                break;
        }
    }
    // Everything of the player's goes into one batch: its folders, and the room it all needs
    // there together.
    std::vector<fs::path> kept;
    for (const Step& step : steps) {
        if (step.kind == StepKind::keep) kept.push_back(step.path);
    }
    if (auto refused = keep_in_the_way(keeps, kept, probes)) return refused;
    const fs::path mods = parent_folder(mod_folder).value_or(mod_folder);
    if (std::optional<IoError> failed = probes.failure(mods)) {
        return error_from_write(std::string(kRemoveCode),
                                link_text(mod_folder) ? kLinkContext : kEmptyFolderContext, *failed,
                                mods);
    }
    return std::nullopt;
}

// The folders the download's delete changes (every folder in it at any depth, and the app's
// folder that holds it) can be listed and written as this user; the refusal names the first
// that can't.
std::optional<AppError> folder_deletable(const fs::path& folder, const std::string& context,
                                         FolderProbes& probes) {
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) {
        const IoError error = folder_listing_error(folder);
        AppError refused = make_error(std::string(kRemoveCode),
                                      context + " (" + read_clause(error, folder) + ").");
        refused.fix = read_fix(error);
        return refused;
    }
    if (std::optional<IoError> failed = probes.failure(folder))
        return error_from_write(std::string(kRemoveCode), context, *failed, folder);
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        // A marked entry can't be deleted, whoever asks.
        if (std::optional<WriteCause> marked = entry_mark_cause(path))
            return error_with_clause(std::string(kRemoveCode), context, marked->clause,
                                     std::move(marked->fix));
        if (S_ISDIR(st.st_mode)) {
            if (auto refused = folder_deletable(path, context, probes)) return refused;
        }
    }
    return std::nullopt;
}

// What keeps the app's own files of the mod from going with it: the downloads of every version,
// and the install record. None when both can go (or aren't there).
std::optional<AppError> app_files_in_the_way(const AppPaths& paths, FolderProbes& probes) {
    const ModInfo& mod = *paths.mod_info;
    const fs::path downloads = downloads_folder(paths.app_home);
    struct stat st {};
    if (downloads_there(downloads) && ::lstat(downloads.c_str(), &st) == 0) {
        const std::string context = fill_text(kDownloadContext, {mod.name});
        if (S_ISDIR(st.st_mode)) {
            if (auto refused = folder_deletable(downloads, context, probes)) return refused;
        }
        const fs::path above = parent_folder(downloads).value_or(paths.app_home);
        if (std::optional<IoError> failed = probes.failure(above))
            return error_from_write(std::string(kRemoveCode), context, *failed, above);
    }
    const fs::path record = install_record_path(paths.app_home, mod.id);
    const fs::path above = parent_folder(record).value_or(paths.app_home);
    const std::string record_context = fill_text(kRecordContext, {mod.name});
    // A records' folder this user can't look into may hold the record: it can't be left behind
    // unseen.
    if (::lstat(above.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !list_folder_sorted(above)) {
        const IoError error = folder_listing_error(above);
        AppError refused = make_error(std::string(kRemoveCode),
                                      record_context + " (" + read_clause(error, above) + ").");
        refused.fix = read_fix(error);
        return refused;
    }
    // Something else in its place, or a mark on it, keeps it from going.
    if (std::optional<WriteCause> cause = file_place_cause(record))
        return error_with_clause(std::string(kRemoveCode), record_context, cause->clause,
                                 std::move(cause->fix));
    if (entry_exists(record)) {
        if (std::optional<IoError> failed = probes.failure(above))
            return error_from_write(std::string(kRemoveCode), record_context, *failed, above);
        if (std::optional<WriteCause> marked = entry_mark_cause(record))
            return error_with_clause(std::string(kRemoveCode), record_context, marked->clause,
                                     std::move(marked->fix));
    }
    return std::nullopt;
}

// Deletes the install record of the folder `slot` names: none when it is gone (or belongs to
// another folder), else why it is still there.
std::optional<AppError> record_left(const AppPaths& paths, const std::string& slot) {
    const ModInfo& mod = *paths.mod_info;
    auto deleted = try_delete_install_record(paths.app_home, mod.id, slot);
    if (deleted) return std::nullopt;
    return error_from_delete(std::string(kRemoveCode), fill_text(kRecordContext, {mod.name}),
                             deleted.error(), install_record_path(paths.app_home, mod.id));
}

// What stopped jobs left in the app's folders and the mods folder: cleared once the plan is
// known to be possible (a leftover a job still holds stays). The records' folder too: a probe
// of it, and a record's working file.
void clear_stopped_jobs(const AppPaths& paths, const KeepSession& keeps) {
    (void)clear_working_leftovers(paths.app_home);
    clear_install_record_leftovers(paths.app_home, paths.mod_info->id);
    recover_keeps(keeps.folder);
}

// What a Remove that stopped after its first delete had changed, and the state it left.
std::string deleted_note(const std::vector<std::string>& deleted, std::size_t own,
                         const std::string& who) {
    if (deleted.size() == own) return fill_text(kAllDeleted, {who});
    return fill_text(kPartlyDeleted, {list_file_names(deleted), who});
}

}  // namespace

std::optional<std::string> link_target(const fs::path& path) {
    std::optional<fs::path> target = link_text(path);
    if (!target) return std::nullopt;
    return component_text(target->native());
}

Status remove_mod_files(const fs::path& mod_folder, const FileMap& known, KeepSession& keeps,
                        std::string_view mod_name, const std::optional<std::string>& version,
                        bool installed,
                        const std::function<std::optional<AppError>(FolderProbes&)>& also_check,
                        const std::function<void()>& checked) {
    const bool is_link = link_target(mod_folder).has_value();
    const std::string still_installed =
        fill_text(installed ? kStillInstalled : kFolderUnchanged, {std::string(mod_name)});
    // The whole plan first, then a check of every step; only then the first change.
    std::vector<Step> steps;
    plan_folder(mod_folder, mod_folder, known, known_keys(known), steps);
    // What stopped jobs left in the mods folder goes with the mod.
    const fs::path mods = parent_folder(mod_folder).value_or(mod_folder);
    for (const std::string& name : list_folder_sorted(mods).value_or(std::vector<std::string>{})) {
        if (is_app_working_name(name) && is_regular_file_at(mods / name))
            steps.push_back(Step{StepKind::leftover, mods / name});
    }
    FolderProbes probes;
    std::optional<AppError> refused =
        first_step_in_the_way(mod_folder, steps, keeps, mod_name, probes);
    if (!refused && also_check) refused = also_check(probes);
    if (refused) {
        refused->message += still_installed;
        return fail(std::move(*refused));
    }
    if (checked) checked();

    // Everything of the player's goes into Your files before anything of the mod's own is
    // deleted: a keep that fails leaves the mod as it was.
    for (const Step& step : steps) {
        if (step.kind != StepKind::keep) continue;
        // The app's working files in a folder of the player's are the app's: they never go
        // into Your files.
        if (is_folder(step.path) && !is_link_at(step.path))
            (void)clear_working_leftovers_below(step.path);
        if (auto kept = keep_files(keeps, step.path, kWhyRemoved); !kept) {
            AppError error = std::move(kept).error();
            error.message += still_installed;
            return fail(std::move(error));
        }
    }
    for (const Step& step : steps) {
        // A leftover of the app's own that no job holds; one that stays is harmless here.
        if (step.kind == StepKind::leftover) (void)clear_working_leftover(step.path);
    }
    const std::string who =
        version ? std::string(mod_name) + " " + *version : std::string(mod_name);
    std::vector<std::string> deleted;
    std::size_t own = 0;
    for (const Step& step : steps) own += step.kind == StepKind::own;
    // From the first delete on, a failure says what is gone and what state the mod is in.
    auto stopped = [&](AppError error) {
        if (deleted.empty()) {
            error.message += still_installed;
        } else {
            while (error.message.ends_with('.')) error.message.pop_back();
            error.message += '.';
            error.message += deleted_note(deleted, own, who);
        }
        return error;
    };
    for (const Step& step : steps) {
        if (step.kind != StepKind::own) continue;
        if (auto removed = remove_file(step.path); !removed) {
            return fail(stopped(error_from_delete(
                std::string(kRemoveCode),
                fill_text(kOwnFileContext, {text_in_folder(mod_folder, step.path)}),
                removed.error(), step.path)));
        }
        deleted.push_back(text_in_folder(mod_folder, step.path));
    }
    // What a probe or a copy left on the way (a remove refused once) goes before its folder.
    (void)clear_working_leftovers_below(mod_folder);
    prune_empty_folders(mod_folder, mod_folder);
    if (is_link) {
        if (auto removed = remove_file(mod_folder); !removed)
            return fail(stopped(
                error_from_write(std::string(kRemoveCode), kLinkContext, removed.error(), mods)));
    } else if (auto removed = remove_empty_folder(mod_folder); !removed) {
        // "Something is still in it" only when something is; else the cause alone says why.
        const bool holds_anything =
            !list_folder_sorted(mod_folder).value_or(std::vector<std::string>{}).empty();
        return fail(stopped(error_from_write(std::string(kRemoveCode),
                                             holds_anything ? kFolderContext : kEmptyFolderContext,
                                             removed.error(), mods)));
    }
    return {};
}

Result<RemoveReport> remove_mod(const AppPaths& paths) {
    const ModInfo& mod = *paths.mod_info;
    auto guard = begin_busy(paths, fill_text(kBusyWhat, {mod.name}), std::nullopt);
    if (!guard) return fail(std::move(guard).error());
    if (auto linked = mod_folder_link_error(paths)) return fail(std::move(*linked));
    if (auto developer = developer_copy_error(paths)) return fail(std::move(*developer));
    if (is_game_running(paths.plutonium_root))
        return fail(make_error(std::string(kGameRunningCode), std::string(kGameRunning)));

    const fs::path mods = mods_folder(paths);
    const fs::path folder = mods / mod.folder;
    RemoveReport report;
    report.version = find_installed_version(paths.app_home, mod.id, folder, mod.name);

    const fs::path downloads = downloads_folder(paths.app_home);
    KeepSession keeps = open_keep(paths.app_home, mod.name, folder);
    const Expected<bool, IoError> present = folder_present(folder);
    if (!present) {
        AppError error = make_error(std::string(kRemoveCode),
                                    fill_text(kModsUnreadableContext, {mod.name}) + " (" +
                                        read_clause(present.error(), mods) + ").");
        error.fix = read_fix(present.error());
        return fail(std::move(error));
    }
    if (!*present) {
        // Every step checked before the first change here too.
        FolderProbes probes;
        std::optional<AppError> refused = app_files_in_the_way(paths, probes);
        for (const std::string& name :
             list_folder_sorted(mods).value_or(std::vector<std::string>{})) {
            if (refused) break;
            if (!is_app_working_name(name) || !is_regular_file_at(mods / name)) continue;
            if (std::optional<IoError> failed = probes.failure(mods)) {
                refused =
                    error_from_write(std::string(kRemoveCode), kEmptyFolderContext, *failed, mods);
            } else {
                refused = leftover_refusal(mods / name, std::string(kEmptyFolderContext));
            }
        }
        if (refused) return fail(std::move(*refused));
        (void)put_launch_line_back(paths);
        (void)clear_working_leftovers(mods);
        clear_stopped_jobs(paths, keeps);
        report.deleted_download_bytes = drop_downloads(downloads);
        if (downloads_there(downloads)) {
            // Only what is gone is called deleted.
            std::string message = fill_text(kDownloadContext, {mod.name}) + " (" +
                                  fill_text(kDownloadStays, {path_text(downloads)}) + ").";
            if (report.deleted_download_bytes > 0)
                message += fill_text(kDownloadPartly, {size_text(report.deleted_download_bytes)});
            return fail(make_error(std::string(kRemoveCode), std::move(message)));
        }
        // A record that stays (a mark put on it meanwhile) is said, with the download that went.
        if (std::optional<AppError> left = record_left(paths, slot_text(folder))) {
            if (report.deleted_download_bytes > 0) {
                left->message += fill_text(kDownloadGoneBefore,
                                           {mod.name, size_text(report.deleted_download_bytes)});
            }
            return fail(std::move(*left));
        }
        if (report.deleted_download_bytes > 0) {
            append_app_log(
                paths,
                fill_text(kLogDownload, {mod.id, std::to_string(report.deleted_download_bytes)}));
            report.message =
                fill_text(kDownloadDeleted, {mod.name, size_text(report.deleted_download_bytes)});
        } else {
            report.message = fill_text(kNotInstalled, {mod.name});
        }
        return report;
    }

    if (!directly_inside(folder, mods))
        return fail(make_error(std::string(kBadSlotCode), std::string(kBadSlot)));

    FileMap known = installed_files_by_key(paths.app_home, mod.id, folder);
    if (report.version) {
        if (auto record = fetch_record(mod, *report.version))
            known = release_files_by_key(std::move(known), *record);
    }

    const std::optional<std::string> target = link_target(folder);
    const std::string slot = slot_text(folder);

    // The launch line goes back, and what stopped jobs left goes, once every step is known to
    // be possible.
    // Without a version installed there nor a record of one, nothing is said to be installed.
    const bool installed =
        report.version.has_value() || read_install_record(paths.app_home, mod.id).has_value();
    Status removed = remove_mod_files(
        folder, known, keeps, mod.name, report.version, installed,
        [&paths](FolderProbes& probes) { return app_files_in_the_way(paths, probes); },
        [&paths, &keeps] {
            (void)put_launch_line_back(paths);
            clear_stopped_jobs(paths, keeps);
        });
    log_keep(paths, keeps);
    if (!removed) return fail(add_moves_to_error(std::move(removed).error(), keeps));

    // A record that stays (a mark put on it meanwhile) is said with what went: the mod's folder
    // is gone, and the record is left, with the download, as a Remove that stops leaves them.
    if (std::optional<AppError> left = record_left(paths, slot)) {
        left->message += fill_text(kRecordStays, {mod.name});
        return fail(add_moves_to_error(std::move(*left), keeps));
    }
    // The downloads go once the mod is gone: a Remove that stops keeps them for a Repair.
    report.deleted_download_bytes = drop_downloads(downloads);
    append_app_log(paths, fill_text(kLogRemoved, {mod.id, logged_version(report.version),
                                                  std::to_string(keeps.kept.size())}));

    report.removed = true;
    report.message = fill_text(kRemoved, {mod.name, moved_note(paths, keeps),
                                          target ? fill_text(kWasLink, {*target}) : std::string()});
    for (const Kept& k : keeps.kept) report.kept.push_back(k.from);
    if (keeps.batch) report.kept_in = component_text(keeps.batch->native());
    return report;
}

}  // namespace vantrel
