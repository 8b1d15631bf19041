/*
 * Installs a mod release. install_mod holds the busy guard for the whole run and installs at once
 * when Plutonium's program is found or its root was given. Otherwise install_before_plutonium
 * downloads and checks the release into the app's staging folder and can then wait for Plutonium.
 * While it waits, WaitMarks keeps an install-waiting file and a waiting busy label, and an
 * install-stop file in the app home ends the wait. When Plutonium appears with a settled launcher,
 * the files go into its mod folder unless that folder already holds something; each other ending
 * reports the release as waiting in the app's folder.
 */
#include "mods/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/app_log.h"
#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/bo2_folder.h"
#include "game/plutonium_links.h"
#include "game/plutonium_setup.h"
#include "mods/downloader.h"
#include "mods/install_files.h"
#include "mods/install_plan.h"
#include "mods/install_record.h"
#include "mods/target_release.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// Marks in the app home: install-waiting exists while an install waits, and install-stop appearing
// ends the wait.
constexpr std::string_view kInstallWaiting = "install-waiting";
constexpr std::string_view kInstallStop = "install-stop";
// The launcher whose size and time must hold still before Plutonium counts as there.
constexpr std::string_view kLauncher = "bin/plutonium-launcher-win32.exe";

// The install's own busy label, filled with the mod's name.
constexpr std::string_view kPutting = "putting {}'s files in place";
constexpr std::string_view kWaitingWhat = "waiting for Plutonium";
constexpr std::string_view kStopLabel = "Stop waiting";
constexpr std::string_view kWaitingDoing = "Waiting for Plutonium";

constexpr std::string_view kCheckStage = "check";
constexpr std::string_view kAsking = "Asking the releases page for the newest version";
constexpr std::string_view kWaitStage = "wait";
constexpr std::string_view kApplyStage = "apply";
constexpr std::string_view kDoneStage = "done";
constexpr std::string_view kPlutoniumThere = "Plutonium is there. Putting {} in place";

constexpr std::string_view kAppFolderCode = "app_folder";
constexpr std::string_view kAppFolderContext = "Couldn't make the app's own folder";

// Filled with name, version and the release's total size.
constexpr std::string_view kNoWait =
    "Downloaded and checked {} {} ({}) in the app's own folder. Plutonium isn't on this PC yet, "
    "so it goes into Plutonium's mods folder once Plutonium is there: press Install again then "
    "(it takes a few seconds).";
// Filled with the Plutonium site host, the mod's short name, and the Black Ops II hint or nothing.
constexpr std::string_view kWaitMessage =
    "Downloaded and checked. Now get Plutonium from {} and sign in: {} goes into Plutonium by "
    "itself once it's there.{}";
constexpr std::string_view kBo2Hint =
    " When Plutonium asks for your Black Ops II folder, it is {}.";
constexpr std::string_view kStopped =
    "Stopped waiting. {} {} stays downloaded and checked in the app's own folder: press Install "
    "once Plutonium is installed (it takes a few seconds then).";
constexpr std::string_view kTimedOut =
    "Plutonium still isn't on this PC, so {} {} waits, downloaded and checked, in the app's own "
    "folder. Press Install once Plutonium is installed: it takes a few seconds then.";
// Filled with short name, folder name, name and version.
constexpr std::string_view kLeftAsItIs =
    "Plutonium is there now, and {} is already in its mods folder (mods\\{}), so the app left "
    "that folder as it is. {} {} stays downloaded in the app's own folder; the Library shows that "
    "copy and what you can do with it.";

constexpr std::string_view kLogDownloaded =
    "install {} {} before Plutonium: downloaded {} files ({} bytes), resumed {}, into the app's "
    "folder";
constexpr std::string_view kLogStopped = "install {}: stopped waiting for Plutonium";
constexpr std::string_view kLogLeft =
    "install {}: Plutonium is there now ({}), and its mod folder holds files already: left as it "
    "is";
constexpr std::string_view kLogPutting =
    "install {}: Plutonium is there now ({}); putting {} in place";

// How a wait ended: install-stop seen, limit passed, or Plutonium found.
enum class WaitEnd { stopped, timed_out, plutonium };

// An empty progress callback is skipped.
void report(const ProgressFn& progress, Progress step) {
    if (progress) progress(std::move(step));
}

// Follows links; any failure of stat, not only absence, counts as not there.
bool exists_now(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string putting_what(const ModInfo& mod) {
    return fill_text(kPutting, {mod.name});
}

// While it lives the install waits: install-waiting is there and the busy label says so.
// However the wait ends, the marks go and the label returns to the install's own. The label
// comes before the mark and goes after it, so a mark whose guard holder has another label was
// left by an install that is gone.
class WaitMarks {
  public:
    // A leftover install-stop goes first, so an earlier stop can't end this wait the moment it
    // starts; the results of the file steps are ignored.
    explicit WaitMarks(const AppPaths& paths) : paths_(paths) {
        (void)remove_file(paths_.app_home / kInstallStop);
        write_busy_file(paths_, kWaitingWhat, std::string(kStopLabel));
        (void)write_file_in_place(paths_.app_home / kInstallWaiting, "");
    }
    // The marks go before the label is put back, the reverse of the constructor's order.
    ~WaitMarks() {
        (void)remove_file(paths_.app_home / kInstallWaiting);
        (void)remove_file(paths_.app_home / kInstallStop);
        write_busy_file(paths_, putting_what(*paths_.mod_info), std::nullopt);
    }
    WaitMarks(const WaitMarks&) = delete;
    WaitMarks& operator=(const WaitMarks&) = delete;

  private:
    // Held by reference, so the paths must outlive the marks.
    const AppPaths& paths_;
};

// Waits in passes until install-stop appears, the limit passes, or Plutonium is there with a
// launcher that no longer changes; `found` then holds the paths that see it.
WaitEnd wait_for_plutonium(const AppPaths& paths, std::chrono::seconds limit,
                           const PlutoniumWaitTicks& ticks, const std::string& message,
                           const ProgressFn& progress, AppPaths& found) {
    const fs::path stop = paths.app_home / kInstallStop;
    const Clock::time_point start = Clock::now();
    for (;;) {
        // The limit is looked at only when a pass starts, so a wait can overrun it by up to a pass
        // and a settle; a 600 s limit with 5 s passes gives about 120 passes.
        if (Clock::now() - start >= limit) return WaitEnd::timed_out;
        report(progress, with_doing(make_progress(std::string(kWaitStage), message, 0, 0),
                                    std::string(kWaitingDoing)));
        // A pass never lasts longer than the whole limit.
        const auto pass = std::min<Clock::duration>(ticks.pass, limit);
        const Clock::time_point pass_start = Clock::now();
        for (;;) {
            // install-stop is looked for on every look tick, so a stop takes effect within one
            // tick, not one pass.
            if (exists_now(stop)) return WaitEnd::stopped;
            if (Clock::now() - pass_start >= pass) break;
            std::this_thread::sleep_for(ticks.look);
        }
        // Paths are built anew each pass, as Plutonium's root may only be found once it is
        // installed.
        AppPaths fresh = fresh_paths(paths);
        // No program yet: straight on to the next pass.
        if (!has_plutonium_program(fresh.plutonium_root)) continue;
        const std::optional<LauncherStamp> first = launcher_stamp(fresh.plutonium_root);
        // Two stamps a settle apart must both exist and be equal; a launcher still changing or
        // missing keeps the wait going.
        std::this_thread::sleep_for(ticks.settle);
        const std::optional<LauncherStamp> second = launcher_stamp(fresh.plutonium_root);
        if (first && second && *first == *second) {
            found = std::move(fresh);
            return WaitEnd::plutonium;
        }
    }
}

// Sum of the release's file sizes, shown in the no-wait message.
std::uint64_t total_size(const Record& record) {
    std::uint64_t total = 0;
    for (const FileEntry& file : record.files) total += file.size;
    return total;
}

Result<InstallReport> install_before_plutonium(
    const AppPaths& paths, const std::optional<std::string>& version,
    const std::vector<fs::path>& extra, std::chrono::seconds wait_limit,
    const OpenSiteFn& open_site, const ProgressFn& progress, const PlutoniumWaitTicks& ticks) {
    const ModInfo& mod = *paths.mod_info;
    // The site opens first, before the release is even asked for.
    if (open_site) open_site();
    report(progress, make_progress(std::string(kCheckStage), std::string(kAsking), 0, 0));
    auto fetched = fetch_target_release(mod, version);
    // A failure here, or in any step before the download, returns at once with nothing downloaded.
    if (!fetched) return fail(std::move(fetched).error());
    const Record record = std::move(fetched).value();
    if (auto error = downloads_link_error(paths.app_home, record.version))
        return fail(std::move(*error));

    // A link that leads nowhere in the app folder's place is named.
    if (auto made = make_real_folders(paths.app_home, {}, LinkInTheWay::refuse); !made)
        return fail(error_from_write(std::string(kAppFolderCode), kAppFolderContext, made.error(),
                                     paths.app_home));

    reuse_old_downloads(paths, record);

    // Every file of the release is fetched: the list holds each index from 0 to n-1.
    std::vector<std::size_t> all(record.files.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    // The download goes where it can be written, and the record the install ends with too,
    // before the first byte is asked for.
    if (auto error = download_folder_error(paths, record, all)) return fail(std::move(*error));
    if (auto error = record_folder_error(paths)) return fail(std::move(*error));
    // Room for the whole release is checked before the first byte.
    if (auto error = room_error(paths.app_home, mod.name, record, all, std::nullopt))
        return fail(std::move(*error));
    // Into the staging folder for this version, with the extra files passed along.
    auto downloaded = download_files(staging_folder(paths.app_home, record.version), record, all,
                                     extra, progress);
    if (!downloaded) return fail(std::move(downloaded).error());
    const FetchCounts counts = *downloaded;
    append_app_log(paths, fill_text(kLogDownloaded, {mod.id, record.version,
                                                     std::to_string(counts.downloaded_files),
                                                     std::to_string(counts.downloaded_bytes),
                                                     std::to_string(counts.resumed_files)}));

    // A zero or negative limit means no wait; the report says the release waits, downloaded, in
    // the app's folder.
    if (wait_limit.count() <= 0) {
        return finish_before_plutonium(
            progress, record, counts, true,
            fill_text(kNoWait, {mod.name, record.version, size_text(total_size(record))}));
    }

    const std::optional<std::string> bo2 = find_bo2_folder_for_plutonium();
    const std::string message =
        fill_text(kWaitMessage, {config::plutonium_site_host, mod_short_name(mod),
                                 bo2 ? fill_text(kBo2Hint, {*bo2}) : std::string()});
    // found is filled only when the wait ends with Plutonium.
    AppPaths found;
    WaitEnd end;
    {
        // The marks live only for the wait, so install-waiting is gone and the install's own label
        // is back before any later step.
        WaitMarks marks(paths);
        end = wait_for_plutonium(paths, wait_limit, ticks, message, progress, found);
    }

    // Only a stop is logged; a timeout returns without a log line.
    switch (end) {
        case WaitEnd::stopped:
            append_app_log(paths, fill_text(kLogStopped, {mod.id}));
            return finish_before_plutonium(progress, record, counts, true,
                                           fill_text(kStopped, {mod.name, record.version}));
        case WaitEnd::timed_out:
            return finish_before_plutonium(progress, record, counts, true,
                                           fill_text(kTimedOut, {mod.name, record.version}));
        case WaitEnd::plutonium:
            break;
    }
    // The root as text for the log lines.
    const std::string root = component_text(found.plutonium_root.native());
    // A mod folder that links back into the mods folder holds other mods' files, not this one.
    if (auto error = mod_folder_link_error(found)) return fail(std::move(*error));
    // A mod folder that already holds anything is left untouched, and the report says the install
    // no longer waits.
    if (folder_has_files(mod_folder(found))) {
        append_app_log(paths, fill_text(kLogLeft, {mod.id, root}));
        return finish_before_plutonium(
            progress, record, counts, false,
            fill_text(kLeftAsItIs, {mod_short_name(mod), mod.folder, mod.name, record.version}));
    }
    append_app_log(paths, fill_text(kLogPutting, {mod.id, root, record.version}));
    report(progress, make_progress(std::string(kApplyStage),
                                   fill_text(kPlutoniumThere, {mod_short_name(mod)}), 0, 0));
    // Installs with the fresh paths and the version just downloaded, not the caller's optional
    // one.
    return install_files(found, record.version, extra, progress);
}

}  // namespace

Result<InstallReport> install_mod(const AppPaths& paths, const std::optional<std::string>& version,
                                  const std::vector<std::string>& files,
                                  std::chrono::seconds wait_limit, const OpenSiteFn& open_site,
                                  const ProgressFn& progress, const PlutoniumWaitTicks& ticks) {
    // The guard lives until install_mod returns, so the whole download and wait run under it.
    auto guard = begin_busy(paths, putting_what(*paths.mod_info), std::nullopt);
    if (!guard) return fail(std::move(guard).error());
    // Nothing is made through an app folder that is a link leading nowhere.
    if (auto error = app_folder_link_error(paths.app_home)) return fail(std::move(*error));
    const std::vector<fs::path> extra(files.begin(), files.end());
    // A given root counts even with no Plutonium program in it; only with neither does the install
    // go ahead of Plutonium.
    if (has_plutonium_program(paths.plutonium_root) || !paths.root_not_given)
        return install_files(paths, version, extra, progress);
    return install_before_plutonium(paths, version, extra, wait_limit, open_site, progress, ticks);
}

// True for the label WaitMarks writes while waiting.
bool is_install_wait_label(std::string_view what) {
    return what == kWaitingWhat;
}

// Built again from the app home, with the mod attached again when the given paths had one.
AppPaths fresh_paths(const AppPaths& paths) {
    const AppPaths built = build_paths(paths.app_home);
    return paths.mod_info != nullptr ? paths_for_mod(built, *paths.mod_info) : built;
}

std::optional<LauncherStamp> launcher_stamp(const fs::path& plutonium_root) {
    struct stat st {};
    if (::stat((plutonium_root / kLauncher).c_str(), &st) != 0) return std::nullopt;
    LauncherStamp stamp;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    // Nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005.
    stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return stamp;
}

// Anything but empty folders below the mod's folder (its place already checked).
bool folder_has_files(const fs::path& folder) {
    std::vector<WalkEntry> entries;
    walk_entries(folder, entries, StartFolder::as_given);
    // Any entry at all that the walk lists makes it true.
    return !entries.empty();
}

Progress with_doing(Progress progress, std::string doing) {
    progress.doing = std::move(doing);
    return progress;
}

InstallReport finish_before_plutonium(const ProgressFn& progress, const Record& record,
                                      const FetchCounts& counts, bool waiting,
                                      std::string message) {
    // The done stage at step 1 of 1, with the same message the report carries.
    report(progress, make_progress(std::string(kDoneStage), message, 1, 1));
    InstallReport result;
    result.waiting_for_plutonium = waiting;
    result.version = record.version;
    // Counts every release file, however many the download reused.
    result.total_files = record.files.size();
    result.fetch = counts;
    result.message = std::move(message);
    return result;
}

}  // namespace vantrel
