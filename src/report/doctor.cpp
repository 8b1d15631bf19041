#include "report/doctor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "core/app_log.h"
#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/fill_text.h"
#include "core/json.h"
#include "core/path_keys.h"
#include "core/plutonium_folders.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "core/utf8.h"
#include "core/write_cause.h"
#include "game/areas.h"
#include "game/bo2_folder.h"
#include "game/game_process.h"
#include "game/game_settings.h"
#include "game/guard_scan.h"
#include "game/launch_line.h"
#include "game/moved_stores.h"
#include "game/plutonium_links.h"
#include "game/plutonium_setup.h"
#include "game/scripts_aside.h"
#include "mods/file_checks.h"
#include "mods/file_plan.h"
#include "mods/install_files.h"
#include "mods/install_plan.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "mods/release_record.h"
#include "mods/target_release.h"
#include "mods/your_files.h"
#include "play/file_problems.h"
#include "report/findings.h"
#include "report/unzipped_plan.h"

namespace vantrel {

namespace {

constexpr std::string_view kFixingJob = "fixing your setup";
constexpr std::string_view kCheckingJob = "checking your setup";
constexpr std::string_view kCheckStage = "check";
constexpr std::string_view kCheckingPlutonium = "Checking Plutonium";
constexpr std::string_view kAskingSite = "Asking the releases page for the newest version";
constexpr std::string_view kModJson = "mod.json";
constexpr std::string_view kModFastfile = "mod.ff";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kModJsonCap = 1024 * 1024;
constexpr std::string_view kRepairedFixed =
    "Repaired the mod's files by downloading only what was wrong: {}";
constexpr std::string_view kKeepLogLine = "keep: the list wasn't written ({})";
constexpr std::string_view kDeepPartly =
    "Moved {} out of your Plutonium folder into the app's own folder before the move of the "
    "offline-only files stopped.";
constexpr std::string_view kLaunchLogLine =
    "launch: the setup check couldn't put Plutonium's launch setting back ({})";

const ModInfo& mod_of(const AppPaths& paths) {
    return paths.mod_info ? *paths.mod_info : builtin_mod();
}

bool is_builtin(const ModInfo& mod) {
    return mod.id == builtin_mod().id;
}

fs::path t6_folder(const AppPaths& paths) {
    return paths.plutonium_root / "storage" / "t6";
}

// The top folder of a release, the one that holds mods/<folder>.
constexpr std::string_view kUnzippedTop = "files";

bool path_text_less(const fs::path& a, const fs::path& b) {
    return a.native() < b.native();
}

// mod.json read as UTF-8 text without its byte order marks, parsed; none when any step fails.
std::optional<Json> read_mod_json(const fs::path& folder) {
    std::optional<std::string> text = read_text_file(folder / kModJson, kModJsonCap);
    if (!text) return std::nullopt;
    std::string_view body(*text);
    while (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
    ReadResult<Json> value = parse_json_text(body);
    if (!value) return std::nullopt;
    return std::move(value).value();
}

// The install core, run under the guard this check holds (the install command's own body would
// refuse: the guard is taken already).
Result<InstallReport> install_version(const AppPaths& paths, const std::string& version,
                                      const ProgressFn& progress) {
    return install_files(paths, version, {}, progress);
}

std::string join_spaced(std::string first, const std::string& second) {
    return first + " " + second;
}

// "Your files" holds at least one entry (an entry that can't be read counts).
bool folder_holds_anything(const fs::path& folder) {
    return !list_folder_sorted(folder).value_or(std::vector<std::string>{}).empty();
}

// Whether an install, update or repair changed anything in the mod's folder.
bool changed_files(const InstallReport& report) {
    return report.previous != report.version || report.kept_files < report.total_files ||
           report.removed_extras > 0 || !report.kept.empty();
}

bool exists_following_links(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One entry of the mod's folder as it stood, to tell afterwards whether a job changed it.
struct EntryStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::uint64_t mtime = 0;
    bool operator==(const EntryStamp&) const = default;
};
// Every entry below the folder (links as links), by its path inside it.
using FolderStamps = std::map<std::string, EntryStamp>;

FolderStamps stamp_folder(const fs::path& folder) {
    FolderStamps stamps;
    std::vector<WalkEntry> entries;
    walk_entries(folder, entries);
    for (const WalkEntry& entry : entries) {
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) != 0) continue;
        stamps[text_in_folder(folder, entry.path)] =
            EntryStamp{st.st_dev, st.st_ino, st.st_size, mtime_ns(st)};
    }
    return stamps;
}

// One run of the checks: the facts it gathers and what it reports.
class SetupRun {
  public:
    SetupRun(const AppPaths& paths, bool fix, const ProgressFn& progress)
        : paths_(paths),
          mod_(mod_of(paths)),
          fix_(fix),
          progress_(progress ? progress : ProgressFn([](Progress) {})),
          short_name_(mod_short_name(mod_)),
          mods_(mods_folder(paths)),
          mod_folder_(mods_ / mod_.folder) {}

    DoctorReport run() {
        // An app folder that leads nowhere is named once, and no Fix goes through it.
        const std::optional<AppError> nowhere = app_folder_link_error(paths_.app_home);
        app_nowhere_ = nowhere.has_value();
        if (nowhere) findings_.push_back(app_folder_nowhere_finding(nowhere->message));
        report_progress(kCheckingPlutonium);
        const PlutoniumSetup setup = check_plutonium_setup(paths_);
        if (!setup.installed) {
            findings_.push_back(plutonium_missing(mod_.name, last_seen_plutonium(paths_)));
            return summarize_findings(std::move(findings_), {}, {}, std::nullopt, std::nullopt);
        }
        findings_.push_back(plutonium_installed());
        link_ = refused_mod_folder_link(paths_);
        if (!app_nowhere_) find_own_links();  // the one finding above names the link
        check_plutonium(setup);
        check_game_and_copy();
        check_site();
        unzipped_ = is_builtin(mod_) ? find_unzipped_downloads(paths_) : std::vector<fs::path>{};
        renamed_ = find_renamed_copies(paths_);
        installed_ = find_installed_version(paths_.app_home, mod_.id, mod_folder_, mod_.name);
        nested_ = is_regular_file_at(mod_folder_ / mod_.folder / kModFastfile) ||
                  is_regular_file_at(mod_folder_ / "files" / "mods" / mod_.folder / kModFastfile);
        can_fix_ = fix_ && !running_ && !dev_ && !app_nowhere_;
        // What a job that stopped left of the install record, and its working files in the
        // mod's folder (a move into Your files, or one undone, that stopped), go before Fix looks
        // at the mod, whether or not Fix has anything else to do there.
        if (can_fix_) {
            clear_install_record_leftovers(paths_.app_home, mod_.id);
            if (!link_) {
                clear_mod_folder_leftovers(
                    mod_folder_,
                    known_keys(installed_files_by_key(paths_.app_home, mod_.id, mod_folder_)));
            }
        }
        check_mod();
        check_weapons();
        move_unzipped_downloads();
        report_renamed_copies();
        check_game_settings();
        check_launch_line();
        check_guard_and_scripts();
        for (const auto& [folder, link] : own_links_)
            findings_.push_back(own_folder_link_finding(folder, link));
        // While the game runs Fix changes nothing, so nothing is offered or counted as Fix's.
        if (running_) {
            for (Finding& finding : findings_) finding = fix_waits_for_game(std::move(finding));
        }

        DoctorReport report = summarize_findings(std::move(findings_), std::move(exact_),
                                                 std::move(fixed_), installed_, latest_);
        std::sort(yours_.begin(), yours_.end());
        yours_.erase(std::unique(yours_.begin(), yours_.end()), yours_.end());
        // The player's files are Fix's to move, and asked about before it, only while a finding
        // offers Fix.
        const bool fix_offered =
            std::any_of(report.findings.begin(), report.findings.end(), [](const Finding& f) {
                return f.state == "problem" && (f.action == "fix" || f.action == "repair");
            });
        if (!fix_offered) yours_.clear();
        if (!yours_.empty()) report.fix_confirm = fix_confirmation(paths_, yours_);
        report.your_files = std::move(yours_);
        return report;
    }

  private:
    void report_progress(std::string_view text) {
        progress_(make_progress(std::string(kCheckStage), std::string(text), 0, 0));
    }

    void check_plutonium(const PlutoniumSetup& setup) {
        PlutoniumHelp help;
        if (!setup.bo2_folder_ok) help.found = find_bo2_folder_for_plutonium();
        help.can_start = wine_start_command(paths_).has_value();
        findings_.push_back(sign_in_finding(setup.signed_in, help));
        findings_.push_back(game_folder_finding(setup, help));
    }

    void check_game_and_copy() {
        running_ = any_from_folder(game_pids(), paths_.plutonium_root);
        if (running_) findings_.push_back(game_running_finding(fix_));
        // A mod folder the app leaves alone is never looked through for a developer script.
        dev_ = !link_ && !find_dev_scripts(mod_folder_).empty();
        if (dev_) findings_.push_back(developer_copy_note(exact_, short_name_, mod_.folder));
    }

    void check_site() {
        report_progress(kAskingSite);
        Result<DownloadLink> link = resolve_download_link(mod_);
        if (link) {
            latest_ = link->version;
        } else {
            findings_.push_back(site_unreachable(exact_, link.error().message));
        }
    }

    // The app's own folders that Fix works through and that are links: each is named, and no
    // Fix is offered that would go through it.
    void find_own_links() {
        const fs::path& home = paths_.app_home;
        std::optional<fs::path> your_files = your_files_link(home, mod_.name);
        if (!your_files) your_files = your_files_link(home, kUnzippedBatch);
        if (your_files) own_links_.emplace_back(OwnFolder::your_files, *your_files);
        const std::pair<OwnFolder, fs::path> stores[] = {
            {OwnFolder::downloads, downloads_folder(home)},
            {OwnFolder::set_aside, home / "set-aside"},
            {OwnFolder::plugins_aside, home / "plugins-aside"},
            {OwnFolder::moved_out, home / "moved-out"},
        };
        for (const auto& [folder, path] : stores) {
            if (is_link_at(path)) own_links_.emplace_back(folder, path);
        }
    }

    bool own_link(OwnFolder folder) const {
        return app_nowhere_ ||
               std::any_of(own_links_.begin(), own_links_.end(),
                           [&](const auto& entry) { return entry.first == folder; });
    }

    // Whether installing, updating or repairing to `version` can't work: its download folder
    // (the downloads folder, or the release's own folder in it) is a link, or files of the
    // player's (`keeps`) would go into Your files, which is one.
    bool install_blocked(bool keeps, const std::string& version) {
        return own_link(OwnFolder::downloads) || release_download_link(version) ||
               (keeps && own_link(OwnFolder::your_files));
    }

    // The release's own download folder is a link, which Install, Update and Repair refuse: it
    // is named once, with what to do.
    bool release_download_link(const std::string& version) {
        const fs::path folder = staging_folder(paths_.app_home, version);
        if (!is_link_at(folder)) return false;
        if (!own_link(OwnFolder::release_download))
            own_links_.emplace_back(OwnFolder::release_download, folder);
        return true;
    }

    // What would move into Your files before `version` goes in.
    bool needs_keeps(const Result<Record>& record) const {
        return own_link(OwnFolder::your_files) && record &&
               !yours_in_folder(paths_, mod_folder_, *record, installed_).empty();
    }

    // Installs, repairs or updates to `version` under this check's guard.
    Result<InstallReport> install(const std::string& version) {
        return install_version(paths_, version, progress_);
    }

    // Why installing, updating or repairing to `record` would be refused now: the job's own plan
    // and its check, run as the job runs them before its first change (a folder it writes in
    // that this user can't write in, Your files and its batch, the download folder, the install
    // record, the room on each drive). `checked` is the folder's full check against `record`;
    // none when the job could act.
    std::optional<AppError> install_refusal(const Record& record, const CheckResult& checked) {
        return install_plan_error(paths_, record, plan_install(paths_, record, checked));
    }

    // The same, checking the folder against `record` first; none when it can't be checked (the
    // job then finds that itself).
    std::optional<AppError> install_refusal(const Record& record) {
        Result<CheckResult> checked = check_files(mod_folder_, record, true, progress_);
        if (!checked) return std::nullopt;
        return install_refusal(record, *checked);
    }

    // What a job to `record` that stopped midway had changed in the mod's folder since `before`:
    // release files now in place and right that weren't there as they are now, the player's
    // files (`yours`) moved out, and other entries that are gone (the app's own, removed).
    ChangedBeforeStop changed_since(const FolderStamps& before, const Record& record,
                                    const std::vector<std::string>& yours) {
        const FolderStamps after = stamp_folder(mod_folder_);
        auto changed = [&](const std::string& rel) {
            auto was = before.find(rel);
            auto is = after.find(rel);
            if (was == before.end() || is == after.end())
                return (was == before.end()) != (is == after.end());
            return !(was->second == is->second);
        };
        ChangedBeforeStop out;
        std::set<std::string> release;
        for (const FileEntry& file : record.files) {
            if (auto rel = check_release_path(record.slot, file.path)) release.insert(*rel);
        }
        if (Result<CheckResult> now = check_files(mod_folder_, record, true, {})) {
            for (std::size_t i : now->good) {
                Result<std::string> rel = check_release_path(record.slot, record.files[i].path);
                if (rel && changed(*rel)) out.placed.push_back(*rel);
            }
        }
        const std::set<std::string> theirs(yours.begin(), yours.end());
        for (const std::string& rel : theirs) {
            if (before.count(rel) != 0 && changed(rel)) out.moved.push_back(rel);
        }
        for (const auto& [rel, stamp] : before) {
            if (after.count(rel) == 0 && theirs.count(rel) == 0 && release.count(rel) == 0)
                out.removed.push_back(rel);
        }
        return out;
    }

    // Puts what a stopped job had already changed into Fix's list.
    void add_changed_before_stop(InstallJob job, const std::string& version,
                                 const FolderStamps& before, const Result<Record>& record,
                                 const std::vector<std::string>& yours) {
        if (!record) return;
        std::string text =
            changed_before_stop_text(job, version, changed_since(before, *record, yours));
        if (!text.empty()) fixed_.push_back(std::move(text));
    }

    void add_settings_texts(const InstallReport& report) {
        for (const std::string& text : report.settings) fixed_.push_back(text);
    }

    void add_yours(const std::vector<std::string>& files) {
        yours_.insert(yours_.end(), files.begin(), files.end());
    }

    void check_mod() {
        if (link_) {
            report_mod_folder_link();
        } else if (!installed_) {
            check_not_installed();
        } else if (!latest_ || compare_versions(*installed_, *latest_) >= 0) {
            check_current();
        } else {
            check_out_of_date();
        }
    }

    // Install, Update and Repair all refuse a mod folder that is such a link, so nothing is
    // offered: one finding says where it leads and what the player can do. When the link leads
    // into an unzipped download, that download's own finding says it.
    void report_mod_folder_link() {
        if (std::any_of(unzipped_.begin(), unzipped_.end(),
                        [&](const fs::path& entry) { return holds_mod_place(entry); }))
            return;
        findings_.push_back(mod_folder_link_finding(short_name_, mod_.folder, *link_));
    }

    // Whether the folder holds where the mod's folder really is, through every link on its way.
    bool holds_mod_place(const fs::path& folder) const {
        return is_inside(canonical_or_given(mod_folder_), folder);
    }

    void check_not_installed() {
        NotInstalledWhy why = NotInstalledWhy::missing;
        if (nested_) {
            why = NotInstalledWhy::nested;
        } else if (!unzipped_.empty()) {
            why = NotInstalledWhy::unzipped;
        } else if (exists_following_links(mod_folder_ / kModFastfile)) {
            why = NotInstalledWhy::old_copy;
        }
        const std::string reason = not_installed_reason(why, short_name_, mod_.name);
        if (can_fix_ && latest_) {
            Result<Record> record = fetch_record(mod_, *latest_);
            if (install_blocked(needs_keeps(record), *latest_)) {
                findings_.push_back(not_installed(mod_.name, reason));
                return;
            }
            const std::vector<std::string> yours =
                record ? yours_in_folder(paths_, mod_folder_, *record, std::nullopt)
                       : std::vector<std::string>{};
            const FolderStamps before = stamp_folder(mod_folder_);
            Result<InstallReport> done = install(*latest_);
            if (done) {
                fixed_.push_back(join_spaced(reason, done->message));
                add_settings_texts(*done);
                findings_.push_back(installed_by_fix(mod_.name, done->version, reason));
                installed_ = done->version;
            } else {
                add_changed_before_stop(InstallJob::install, *latest_, before, record, yours);
                if (record) add_yours(yours_in_folder(paths_, mod_folder_, *record, std::nullopt));
                findings_.push_back(install_failed(mod_.name, reason, said_with_fix(done.error())));
            }
            return;
        }
        if (!running_ && !dev_ && !fix_ && is_folder(mod_folder_) && latest_) {
            if (Result<Record> record = fetch_record(mod_, *latest_)) {
                std::vector<std::string> yours =
                    yours_in_folder(paths_, mod_folder_, *record, std::nullopt);
                if (install_blocked(!yours.empty(), *latest_)) {
                    findings_.push_back(not_installed(mod_.name, reason));
                    return;
                }
                if (std::optional<AppError> refused = install_refusal(*record)) {
                    findings_.push_back(fix_cant_act(not_installed(mod_.name, reason), *refused));
                    return;
                }
                add_yours(yours);
                findings_.push_back(install_by_fix_offered(mod_.name, reason, record->version,
                                                           yours_sentence(paths_, yours)));
                return;
            }
        }
        findings_.push_back(not_installed(mod_.name, reason));
    }

    void check_current() {
        const std::string& version = *installed_;
        Result<Record> record = fetch_record(mod_, version);
        if (!record) {
            const AppError& e = record.error();
            if (dev_) {
                findings_.push_back(
                    developer_copy_finding(exact_, mod_folder_, mod_.folder,
                                           dev_not_compared_text(version, latest_, e.code)));
                return;
            }
            const std::optional<FilesCheck> seen =
                read_mod_files(paths_.app_home, mod_.id, mod_folder_, version);
            Finding finding =
                seen && files_need_repair(*seen)
                    ? files_wrong_not_compared(describe_file_problems(mod_.name, *seen))
                    : files_not_compared(short_name_, version);
            findings_.push_back(add_exact(exact_, std::move(finding), e.message));
            return;
        }
        Result<CheckResult> checked = check_files(mod_folder_, *record, true, progress_);
        if (!checked) {
            findings_.push_back(files_check_failed(
                checked.error().message, !dev_ && !can_fix_ && !install_blocked(false, version)));
            return;
        }
        const std::size_t wrong =
            checked->missing.size() + checked->different.size() + checked->others.size();
        // Read as status and Play read it: an unfinished record whose files are all the
        // release's own is finished; one that isn't is for Repair to finish, even when every
        // file of this release is right.
        const std::optional<FilesCheck> reading =
            read_mod_files(paths_.app_home, mod_.id, mod_folder_, version);
        const bool unfinished = !dev_ && reading && reading->unfinished;
        if (wrong == 0 && !unfinished) {
            findings_.push_back(
                files_all_right(short_name_, version, record->files.size(), latest_.has_value()));
            return;
        }
        if (dev_) {
            findings_.push_back(developer_copy_finding(exact_, mod_folder_, mod_.folder,
                                                       dev_differs_text(version, wrong)));
            return;
        }
        FilesCheck problems;
        problems.by = "bytes";
        for (std::size_t i : checked->missing) {
            if (auto rel = check_release_path(record->slot, record->files[i].path))
                problems.missing.push_back(forward_slashes(*rel));
        }
        for (std::size_t i : checked->different) {
            if (auto rel = check_release_path(record->slot, record->files[i].path))
                problems.changed.push_back(forward_slashes(*rel));
        }
        // An unfinished placement is told as status and Play tell it.
        std::string text = unfinished ? describe_file_problems(mod_.name, *reading)
                           : problems.missing.empty() && problems.changed.empty()
                               ? std::string()
                               : describe_file_problems(mod_.name, problems);
        std::vector<std::string> extras;
        for (const fs::path& other : checked->others)
            extras.push_back(text_in_folder(mod_folder_, other));
        text = extra_files_text(std::move(text), extras, short_name_, version);
        const std::vector<std::string> yours =
            yours_in_folder(paths_, mod_folder_, *record, installed_);
        if (install_blocked(!yours.empty() || !checked->others.empty(), version)) {
            findings_.push_back(without_action(files_wrong(text)));
            return;
        }
        // What Fix does with the player's files is told only where Fix acts on them.
        const std::string offered = text + yours_sentence(paths_, yours);

        if (can_fix_) {
            const FolderStamps before = stamp_folder(mod_folder_);
            Result<InstallReport> done = install(version);
            if (done && !changed_files(*done) && !unfinished) {
                // The repair found every file right: nothing was changed, so nothing is fixed.
                add_settings_texts(*done);
                findings_.push_back(files_all_right(short_name_, version, record->files.size(),
                                                    latest_.has_value()));
            } else if (done) {
                fixed_.push_back(fill_text(kRepairedFixed, {offered}));
                add_settings_texts(*done);
                findings_.push_back(files_repaired(offered, done->message));
            } else {
                add_changed_before_stop(InstallJob::repair, version, before, record, yours);
                add_yours(yours_in_folder(paths_, mod_folder_, *record, installed_));
                findings_.push_back(repair_failed(text, said_with_fix(done.error())));
            }
            return;
        }
        if (std::optional<AppError> refused = install_refusal(*record, *checked)) {
            findings_.push_back(fix_cant_act(files_wrong(text), *refused));
            return;
        }
        add_yours(yours);
        findings_.push_back(files_wrong(offered));
    }

    void check_out_of_date() {
        const std::string version = *installed_;
        const std::string latest = *latest_;
        if (dev_) {
            findings_.push_back(developer_copy_finding(exact_, mod_folder_, mod_.folder,
                                                       dev_out_of_date_text(version, latest)));
            return;
        }
        std::string detail = you_have_text(version, latest);
        const std::optional<FilesCheck> seen =
            read_mod_files(paths_.app_home, mod_.id, mod_folder_, version);
        if (seen && files_need_repair(*seen))
            detail = update_puts_right_text(describe_file_problems(mod_.name, *seen), detail);
        if (lacks_weapons_fix(version)) detail += weapons_note();

        const bool keeps =
            own_link(OwnFolder::your_files) && needs_keeps(fetch_record(mod_, latest));
        if (install_blocked(keeps, latest)) {
            findings_.push_back(out_of_date(short_name_, version, detail));
            return;
        }
        if (can_fix_) {
            Result<Record> record = fetch_record(mod_, latest);
            const std::vector<std::string> yours =
                record ? yours_in_folder(paths_, mod_folder_, *record, installed_)
                       : std::vector<std::string>{};
            const FolderStamps before = stamp_folder(mod_folder_);
            Result<InstallReport> done = install(latest);
            if (done) {
                fixed_.push_back(done->message);
                add_settings_texts(*done);
                findings_.push_back(updated_by_fix(latest, detail));
                installed_ = done->version;
            } else {
                add_changed_before_stop(InstallJob::update, latest, before, record, yours);
                if (record) add_yours(yours_in_folder(paths_, mod_folder_, *record, installed_));
                findings_.push_back(
                    update_failed(short_name_, version, detail, said_with_fix(done.error())));
            }
            return;
        }
        if (!running_ && !fix_) {
            if (Result<Record> record = fetch_record(mod_, latest)) {
                const std::vector<std::string> yours =
                    yours_in_folder(paths_, mod_folder_, *record, installed_);
                if (std::optional<AppError> refused = install_refusal(*record)) {
                    findings_.push_back(
                        fix_cant_act(out_of_date(short_name_, version, detail), *refused));
                    return;
                }
                add_yours(yours);
                findings_.push_back(update_by_fix_offered(short_name_, version, detail, latest,
                                                          yours_sentence(paths_, yours)));
                return;
            }
        }
        findings_.push_back(out_of_date(short_name_, version, detail));
    }

    void check_weapons() {
        if (is_builtin(mod_) && installed_ && !link_)
            findings_.push_back(weapons_finding(*installed_, dev_));
    }

    void move_unzipped_downloads() {
        const fs::path t6 = t6_folder(paths_);
        KeepSession keeps = open_keep(paths_.app_home, kUnzippedBatch, t6);
        keeps.from_place = KeepFrom::wrong_place;
        const bool blocked = own_link(OwnFolder::your_files);
        const bool move = can_fix_ && installed_.has_value() && !blocked;
        // A download that holds the mod folder's real place is what the game loads the mod
        // from, and moving it would leave the mod's folder leading nowhere.
        std::vector<fs::path> movable;
        for (const fs::path& entry : unzipped_) {
            if (!holds_mod_place(entry)) movable.push_back(entry);
        }
        // Where Fix would move them, the check and Fix alike ask first what keeps each from
        // moving; Fix then moves none that can't go, and the check offers none.
        const bool offered = !move && !blocked && !dev_ && !running_ && fix_moves_unzipped();
        std::vector<std::optional<AppError>> refused(movable.size());
        if ((move || offered) && !movable.empty()) refused = unzipped_move_refusals(keeps, movable);
        const bool any_goes = std::any_of(refused.begin(), refused.end(),
                                          [](const auto& refusal) { return !refusal; });
        if (move && any_goes) recover_keeps(keeps.folder);
        std::size_t at = 0;
        for (const fs::path& entry : unzipped_) {
            const std::string rel = relative_display_path(entry, t6);
            if (holds_mod_place(entry)) {
                findings_.push_back(unzipped_holds_mod_folder(short_name_, mod_.folder, rel));
                continue;
            }
            const std::optional<AppError>& cant = refused[at++];
            const std::string text = unzipped_text(rel, paths_.app_home);
            if (cant) {
                findings_.push_back(fix_cant_act(unzipped_found(text, dev_), *cant));
                continue;
            }
            if (!move) {
                Finding found = unzipped_found(text, dev_);
                if (blocked) {
                    found = without_action(std::move(found));
                } else if (!dev_ && !fix_moves_unzipped()) {
                    found = unzipped_waits_for_install(std::move(found), short_name_);
                }
                findings_.push_back(std::move(found));
                continue;
            }
            const FolderStamps before = stamp_folder(entry);
            Result<fs::path> went = keep_files(keeps, entry, kUnzippedWhy);
            if (went) {
                fixed_.push_back(unzipped_moved_fixed(rel, path_text(*went), mod_.folder));
                findings_.push_back(unzipped_moved(text));
                continue;
            }
            // A move that stopped is told by what left the download's place.
            const fs::path batch = keeps.batch.value_or(keeps.folder);
            if (!entry_exists(entry)) {
                fixed_.push_back(
                    unzipped_moved_fixed(rel, path_text(batch / entry.filename()), mod_.folder));
            } else {
                const FolderStamps after = stamp_folder(entry);
                std::vector<std::string> gone;
                for (const auto& [path, stamp] : before) {
                    if (after.count(path) == 0) gone.push_back(path);
                }
                if (!gone.empty())
                    fixed_.push_back(unzipped_partly_moved_fixed(rel, path_text(batch), gone));
            }
            findings_.push_back(unzipped_move_failed(text, went.error().message));
        }
        if (Status written = write_kept(keeps); !written)
            append_app_log(paths_, fill_text(kKeepLogLine, {written.error().message}));
    }

    // Whether a Fix would move the unzipped downloads: it moves them only once the mod is
    // installed, so without an install it must be able to install the newest version first.
    bool fix_moves_unzipped() {
        if (installed_) return true;
        return !fix_ && latest_ && !install_blocked(false, *latest_);
    }

    void report_renamed_copies() {
        for (const fs::path& entry : renamed_) {
            findings_.push_back(renamed_copy(exact_, short_name_,
                                             relative_display_path(entry, mods_), mod_.folder));
        }
    }

    void check_game_settings() {
        if (!is_builtin(mod_) || !installed_) return;
        const std::vector<std::string> profiles = profiles_needing_fix(paths_);
        if (profiles.empty()) {
            // What a settings fix that stopped left of its write probes goes with Fix.
            if (can_fix_) clear_settings_leftovers(paths_);
            findings_.push_back(flicker_ok());
        } else if (can_fix_) {
            // What was saved is fixed even when the fix stopped after it.
            SettingsFixRun run = run_game_settings_fix(paths_);
            fixed_.insert(fixed_.end(), run.changed.begin(), run.changed.end());
            if (run.failure) {
                std::string said;
                for (const std::string& text : run.changed) said += text + " ";
                said += run.failure->message;
                if (!run.failure->fix.empty()) said += " " + run.failure->fix;
                findings_.push_back(flicker_fix_failed(said));
            } else if (run.changed.empty()) {
                findings_.push_back(flicker_ok());  // nothing needed writing after all
            } else {
                findings_.push_back(flicker_fixed(run.changed));
            }
        } else if (dev_) {
            findings_.push_back(flicker_by_hand(exact_, profiles));
        } else if (Status can = check_game_settings_fix(paths_); !can && !running_) {
            // Fix would stop before changing anything: it isn't offered, and the error says why.
            findings_.push_back(flicker_fix_failed(said_with_fix(can.error())));
        } else {
            findings_.push_back(flicker_problem());
        }
    }

    // Only a line that stands in Plutonium's settings is reported, and put back by Fix; a note
    // without its line is dropped quietly.
    void check_launch_line() {
        if (!launch_line_still_set(paths_)) return;
        if (!can_fix_) {
            Finding left = launch_line_left(dev_);
            // Fix would stop before changing anything: it isn't offered, and the error says why.
            if (!dev_ && !running_) {
                if (Status can = check_launch_line_put_back(paths_); !can)
                    left = fix_cant_act(std::move(left), can.error());
            }
            findings_.push_back(std::move(left));
            return;
        }
        Result<bool> put_back = put_left_launch_line_back(paths_);
        if (put_back) {
            if (!*put_back) return;  // gone from the settings meanwhile: nothing was changed
            fixed_.emplace_back(launch_line_fixed());
            findings_.push_back(launch_line_put_back());
        } else {
            append_app_log(paths_, fill_text(kLaunchLogLine, {put_back.error().message}));
            findings_.push_back(launch_line_not_put_back(exact_, put_back.error().message));
        }
    }

    void check_guard_and_scripts() {
        const bool moves = can_fix_ && !own_link(OwnFolder::moved_out);
        // The offline-only files as they stand, so that a move that stops is told by what left.
        std::vector<std::pair<fs::path, FolderStamps>> units;
        if (moves) {
            for (const DeepItem& item : scan_guard(paths_).ours)
                units.emplace_back(item.unit, stamp_folder(item.unit));
        }
        // Where Fix would move them out, the check asks the move's own plan first.
        GuardFindings guard =
            guard_findings(paths_, moves, !fix_ && !running_ && !own_link(OwnFolder::moved_out));
        if (moves && guard.fixed.empty()) {
            std::vector<std::string> gone;
            for (const auto& [unit, before] : units) {
                const FolderStamps after = stamp_folder(unit);
                for (const auto& [rel, stamp] : before) {
                    if (after.count(rel) == 0)
                        gone.push_back(relative_display_path(unit / rel, paths_.plutonium_root));
                }
            }
            if (!gone.empty()) fixed_.push_back(fill_text(kDeepPartly, {join_list(gone)}));
        }
        // What moves into a store that is a link isn't offered; nor is a move out that its own
        // plan check refuses now, which says why.
        for (Finding& finding : guard.findings) {
            if ((finding.action == "deep_out" && own_link(OwnFolder::moved_out)) ||
                (finding.action == "plugins_aside" && own_link(OwnFolder::plugins_aside))) {
                finding = without_action(std::move(finding));
            } else if (finding.action == "deep_out" && guard.move_out_refused) {
                finding = fix_cant_act(std::move(finding), *guard.move_out_refused);
            }
        }
        findings_.insert(findings_.end(), guard.findings.begin(), guard.findings.end());
        fixed_.insert(fixed_.end(), guard.fixed.begin(), guard.fixed.end());
        const std::vector<fs::path> scripts = find_custom_scripts(paths_);
        if (!scripts.empty()) {
            Finding found = other_scripts(exact_, t6_folder(paths_), scripts);
            findings_.push_back(own_link(OwnFolder::set_aside) ? without_action(std::move(found))
                                                               : std::move(found));
        }
    }

    const AppPaths& paths_;
    const ModInfo& mod_;
    const bool fix_;
    const ProgressFn progress_;
    const std::string short_name_;
    const fs::path mods_;
    const fs::path mod_folder_;

    bool running_ = false;
    bool app_nowhere_ = false;  // the app's folder is a link that leads nowhere
    bool dev_ = false;
    bool nested_ = false;
    bool can_fix_ = false;
    std::optional<ModFolderLink> link_;  // the mod's folder is a link the app leaves alone
    std::vector<std::pair<OwnFolder, fs::path>> own_links_;
    std::optional<std::string> latest_;
    std::optional<std::string> installed_;
    std::vector<fs::path> unzipped_;
    std::vector<fs::path> renamed_;

    std::vector<Finding> findings_;
    ExactMap exact_;
    std::vector<std::string> fixed_;
    std::vector<std::string> yours_;
};

}  // namespace

std::vector<std::string> yours_in_folder(const AppPaths& paths, const fs::path& mod_folder,
                                         const Record& record,
                                         const std::optional<std::string>& installed) {
    const ModInfo& mod = mod_of(paths);
    FileMap known = installed_files_by_key(paths.app_home, mod.id, mod_folder);
    if (installed) {
        if (*installed == record.version) {
            known = release_files_by_key(std::move(known), record);
        } else if (Result<Record> own = fetch_record(mod, *installed)) {
            known = release_files_by_key(std::move(known), *own);
        }
    }
    std::vector<std::string> paths_out;
    for (PlannedMove& move : plan_files(mod_folder, record, known, true).moves)
        paths_out.push_back(std::move(move.path));
    return paths_out;
}

std::vector<fs::path> find_unzipped_downloads(const AppPaths& paths) {
    const ModInfo& mod = mod_of(paths);
    const fs::path mods = mods_folder(paths);
    const fs::path t6 = t6_folder(paths);
    std::vector<fs::path> found;
    // The mods folder first, then storage/t6, the folder that holds the game's own folders.
    for (const auto& [folder, holds_game_folders] : {std::pair{mods, false}, std::pair{t6, true}}) {
        const std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
        if (!names) continue;
        for (const std::string& name : *names) {
            if (name == mod.folder) continue;
            const fs::path entry = folder / name;
            if (!is_folder(entry / kUnzippedTop / "mods" / mod.folder)) continue;
            // The game's own folders are never an unzipped download, whatever they hold.
            if (!holds_game_folders || !is_game_folder_name(name)) {
                found.push_back(entry);
                continue;
            }
            // A release unzipped straight into one of the game's folders: its "files" folder is
            // the download, and the player's files beside it stay (unless that folder is the
            // mod's own).
            const fs::path download = entry / kUnzippedTop;
            if (!same_components(download, mods / mod.folder)) found.push_back(download);
        }
    }
    std::sort(found.begin(), found.end(), path_text_less);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<fs::path> find_renamed_copies(const AppPaths& paths) {
    const ModInfo& mod = mod_of(paths);
    const fs::path mods = mods_folder(paths);
    std::vector<fs::path> found;
    const std::optional<std::vector<std::string>> names = list_folder_sorted(mods);
    if (!names) return found;
    for (const std::string& name : *names) {
        if (name == mod.folder) continue;
        const std::optional<Json> doc = read_mod_json(mods / name);
        if (!doc || !doc->is_object()) continue;
        auto declared = doc->find("name");
        if (declared != doc->end() && declared->is_string() &&
            declared->get<std::string>() == mod.name)
            found.push_back(mods / name);
    }
    std::sort(found.begin(), found.end(), path_text_less);
    return found;
}

DoctorReport run_checks(const AppPaths& paths, bool fix, const ProgressFn& progress) {
    return SetupRun(paths, fix, progress).run();
}

DoctorReport check_setup(const AppPaths& paths, bool fix, const ProgressFn& progress) {
    DoctorReport report;
    {
        Result<BusyGuard> guard = begin_busy(paths, fix ? kFixingJob : kCheckingJob, std::nullopt);
        if (guard) {
            report = run_checks(paths, fix, progress);
        } else {
            report.summary = busy_summary(guard.error().message);
            report.busy = std::move(guard).error();
        }
    }  // the guard is released here, before the set-aside stores are read
    report.mod_id = mod_of(paths).id;
    report.aside = aside_entries(paths);
    report.set_aside = report.aside.size();
    const fs::path your_files = paths.app_home / kYourFilesFolder;
    report.your_files_folder = path_text(your_files);
    report.your_files_kept = folder_holds_anything(your_files);
    return report;
}

}  // namespace vantrel
