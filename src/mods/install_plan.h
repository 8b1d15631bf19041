// What an install, update or repair will write, found before its first change, and the one
// check of it: the job runs it before it downloads anything, and the setup check runs the same
// before it counts the job as Fix's, so the two can't differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"
#include "mods/apply_files.h"
#include "mods/file_checks.h"
#include "mods/file_plan.h"
#include "mods/folder_scan.h"
#include "mods/your_files.h"

namespace vantrel {

namespace fs = std::filesystem;

// Everything the job writes, from its download to its last step.
struct InstallPlan {
    fs::path mod_folder;
    // The version installed before anything changes, as the job's answer names it.
    std::optional<std::string> previous;
    // The release files to download and put in place, in the record's order.
    std::vector<std::size_t> to_fetch;
    // The entries of the mod's folder that aren't the release's files.
    std::vector<fs::path> in_the_way;
    // What the app put there itself: the install record's files, and the release's before.
    FileMap known;
    // Why the version before's file list couldn't be read, when it couldn't.
    std::optional<std::string> previous_list_error;
    // The app's own files it deletes, and the entries it moves into Your files.
    ApplyPlan steps;
    // The batch those moves go into; nothing of it is on disk yet.
    KeepSession keeps;
    // The release's download folder.
    fs::path staging;
    // The largest install record the job writes, its last step.
    std::uint64_t record_bytes = 0;
};

// The plan for bringing the mod's folder to `record`, from `check`, the folder's full check
// against it. Changes nothing.
InstallPlan plan_install(const AppPaths& paths, const Record& record, const CheckResult& check);

// The first step of the plan this user can't take here, as the answer that names it; none when
// every one can be taken. Found by making a file in each folder the job writes in, the way the
// job writes there: the mod's folder and the folders in it that get a file or lose one, the way
// down to it from the Plutonium folder, Your files with the batch and each entry that moves
// there (`folders_write_error`), a file standing where one of those folders goes included; then
// by the marks of the app's own files it deletes, replaces or renames into place
// (`marked_entries_error`: in the mod's folder, and the download already in the release's
// download folder); the download folder (`download_folder_error`), the install record and its
// folder (`record_folder_error`), and then the room on each drive (`room_error`: a drive mounted
// in the mod's folder for the files it gets, the batch's list and the record included).
std::optional<AppError> install_plan_error(const AppPaths& paths, const Record& record,
                                           const InstallPlan& plan);

// "staging", "Couldn't make the download folder (…)." when a file stands where the release's
// download folder, a folder in it that the listed files go into, or the downloads folder goes;
// or when one of them (each the nearest that is there), or the downloads folder that holds it,
// can't be written by this user here. A drive mounted
// read-only is named by the download folder to be made; a full drive is left to the room check.
std::optional<AppError> download_folder_error(const AppPaths& paths, const Record& record,
                                              const std::vector<std::size_t>& indices);
// "app_folder", "Couldn't save the app's record of {name} (…). Nothing was downloaded." when the
// install record can't be written where it goes: something stands in its place or its folder's,
// or a mark keeps it from being replaced (`record_place_cause`), or the records' folder
// "installed" in the app's folder can't be written, or the nearest folder that is there when it
// is still to be made (or a link in its place that the record's writer replaces).
std::optional<AppError> record_folder_error(const AppPaths& paths);

// Clears the working files a job that stopped left in the mod's folder, at any depth: those its
// scan leaves out (`is_working_copy` with the keys of the files the app knows, `ours`): the write
// probes, a copy's ".X.vantrel-part" whatever X is (a move into Your files, or one undone, that
// stopped), and a ".X.vantrel-new" of a known X. Regular files only, each only when no job holds
// it; a folder under such a name is never deleted here.
void clear_mod_folder_leftovers(const fs::path& mod_folder, const KeySet& ours);

// Clears what a job that stopped left where this plan looks, the job then refused or not: in the
// mod's folder, the working files its scan leaves out (`is_working_copy` with the release's
// files and those the app knows: the write probes, a copy's ".X.vantrel-part" whatever X is,
// and a ".X.vantrel-new" of a known X), regular files only; the write probes in the folders on
// its way, the app's own folder, Your files, the download folder and the records' folder; and
// the record's own working file. Each only when no job holds it.
void clear_plan_leftovers(const AppPaths& paths, const Record& record, const InstallPlan& plan);

}  // namespace vantrel
