/*
 * Performs the application's self-update. Under an update lock it recovers any interrupted run and
 * asks the feed whether a newer copy can be installed here. It then checks that the folder and the
 * app's file can be changed, downloads and re-checks the new copy, records the plan, and starts
 * the copy detached with "--finish-update" and a token. It polls the on-disk record matching that
 * token, and the child's end, until the swap is recorded and the copy stays up for the watch time.
 * Every failure after the plan is written goes through fail_update, whose message depends on what
 * the app's file holds afterwards.
 */
#include "app/self_update.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "app/app_feed.h"
#include "app/app_start.h"
#include "app/new_version_download.h"
#include "app/update_check.h"
#include "app/update_state.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/json_write.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "game/start_rules.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// The new copy is started with this argument followed by the plan's token.
constexpr std::string_view kFinishUpdate = "--finish-update";
constexpr std::string_view kNewestStart = "You have the newest app (";
constexpr std::string_view kNewestEnd = ").";
constexpr std::string_view kNewestFix = "Nothing to do.";
constexpr std::string_view kPageFixStart = "Get ";
constexpr std::string_view kPageFixMiddle = " from the releases page: ";
constexpr std::string_view kReadonlyMessage =
    "The app can't write to its own folder, so it can't replace itself there.";
constexpr std::string_view kAppFileStart = "The app's file (";
constexpr std::string_view kNotYoursEnd =
    ") belongs to another user or is protected, so the app can't move it aside to replace itself.";
constexpr std::string_view kCantMoveMiddle = ") can't be moved aside (";
constexpr std::string_view kCantMoveEnd = "), so the app can't replace itself there.";
constexpr std::string_view kOwnFileContext = "Couldn't read the app's own file";
constexpr std::string_view kChangedMessage =
    "The downloaded app changed before it could start, so it was thrown away and never run. "
    "Nothing was changed.";
constexpr std::string_view kChangedFix = "Try again.";
constexpr std::string_view kCouldntStart = "The new version couldn't be started (";
constexpr std::string_view kClosedAsStarted = "The new version closed as it started (";
constexpr std::string_view kClosedAfterStart = "The new version closed right after it started (";
constexpr std::string_view kNotInTime = "The new version didn't open its window in time";
constexpr std::string_view kCloseBracket = ")";

std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out.append(piece);
    return out;
}

// Any stat failure, not only absence, counts as not present.
bool present(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string page_fix(std::string_view newest) {
    return cat({kPageFixStart, newest, kPageFixMiddle, builtin_mod().releases_page});
}

// Why the app's file can't be given its second name, in the app's words.
std::string cant_move_aside(const IoError& error, const fs::path& target) {
    // EPERM and EACCES get the ownership wording; any other error shows its own text.
    if (error.os_code == EPERM || error.os_code == EACCES) {
        return cat({kAppFileStart, path_text(target), kNotYoursEnd});
    }
    return cat({kAppFileStart, path_text(target), kCantMoveMiddle, error.text(), kCantMoveEnd});
}

// The reason is placed before failure_message's ", so ..." clauses, so its own trailing stops are
// removed.
std::string without_final_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// swapped is always true; closed is set only when the new copy exited normally during its watch.
Json app_update_answer(const State& planned, bool closed) {
    Json out = Json::object();
    out["swapped"] = true;
    out["from"] = text_to_json(planned.from);
    out["to"] = text_to_json(planned.to);
    out["app"] = text_to_json(path_text(planned.target));
    if (closed) out["closed"] = true;
    return out;
}

// The message of a failed hand-over, by what the application file holds now.
std::string failure_message(std::string_view reason, bool put_back, const State& planned) {
    const std::string& from = planned.from;
    const std::string& to = planned.to;
    const std::string old_name = path_text(planned.old.filename());
    // Cases run in this order: old copy put back, target holds the new hash, target still holds
    // the old hash, target gone with the old copy present, otherwise neither.
    if (put_back) {
        return cat({reason, ", so the app put ", from, " back. Try again later, or get ", to,
                    " from the releases page."});
    }
    // The target already holds the new version; the second name is mentioned only while a regular
    // file is still there.
    if (file_has_sha256(planned.target, planned.sha256)) {
        std::string kept;
        if (is_regular_file_at(planned.old)) {
            kept = cat({", with ", from, " kept beside it as ", old_name});
        }
        return cat({reason, ", and the app couldn't put ", from, " back: its file is now ", to,
                    kept, ". Open the app again; if it doesn't open, get ", to,
                    " from the releases page."});
    }
    if (file_has_sha256(planned.target, planned.old_sha256)) {
        return cat({reason, ", so the app kept ", from, " as it was. Try again later, or get ", to,
                    " from the releases page."});
    }
    if (!present(planned.target) && is_regular_file_at(planned.old)) {
        return cat({reason, ", and the app's file isn't in its place: ", from, " is kept as ",
                    old_name, ". Rename it to ", path_text(planned.target.filename()), ", or get ",
                    to, " from the releases page."});
    }
    return cat({reason, ", and the app's file is neither ", from, " nor ", to, " now. Get ", to,
                " from the releases page."});
}

// The record on the disk when it belongs to this update.
std::optional<State> this_update_record(const AppPaths& paths, const std::string& token) {
    std::optional<State> state = read_update_state(paths);
    // A record with another token belongs to another update and reads as none.
    if (state && state->token != token) return std::nullopt;
    return state;
}

// From the start of the new copy to the end of its watch.
Result<Json> watch_new_copy(const AppPaths& paths, State planned, pid_t child,
                            const ProgressFn& progress, const UpdateTimings& timings) {
    const Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> swapped_at;
    // Each round sleeps first, so the record and the child are first checked after one look_pause.
    while (true) {
        std::this_thread::sleep_for(timings.look_pause);
        std::optional<State> record = this_update_record(paths, planned.token);
        // A "refused" record for this token ends the update with the child still running, so
        // fail_update kills it.
        if (record && record->state == "refused") {
            return fail(fail_update(paths, record->message, child, planned));
        }
        // The first round that sees the swap starts the watch clock; later rounds don't move it.
        if (record && swap_is_done(record->state) && !swapped_at) {
            log_update(paths,
                       cat({planned.to, " took the place of ", planned.from, "; watching it for ",
                            std::to_string(timings.watch.count()), " s"}));
            if (progress) {
                progress(make_progress(
                    "apply", cat({planned.to, " is open; making sure it stays up"}), 0, 0));
            }
            swapped_at = Clock::now();
        }
        if (std::optional<ChildEnd> end = child_end_now(child)) {
            const std::string status = child_end_text(*end);
            // The child ended before a swap was seen, so the record is read once more in case the
            // swap landed after the check above. It is failed as closed-while-starting only if the
            // swap still isn't done.
            if (!swapped_at) {
                std::optional<State> now = this_update_record(paths, planned.token);
                if (!now || !swap_is_done(now->state)) {
                    return fail(fail_update(paths, cat({kClosedAsStarted, status, kCloseBracket}),
                                            std::nullopt, planned));
                }
            }
            // Exit code 0 after the swap keeps the update and sets closed. Any other end fails the
            // update, with no child left to kill.
            if (end->exited && end->code == 0) {
                log_update(paths,
                           cat({planned.to, " was closed normally after it took the place of ",
                                planned.from, "; the update stands"}));
                return app_update_answer(planned, true);
            }
            return fail(fail_update(paths, cat({kClosedAfterStart, status, kCloseBracket}),
                                    std::nullopt, planned));
        }
        // swap_limit bounds the time from start to the recorded swap; the child is still running,
        // so fail_update kills it.
        if (!swapped_at && Clock::now() - started > timings.swap_limit) {
            return fail(fail_update(paths, kNotInTime, child, planned));
        }
        // watch counts from the swap, so the whole wait can reach swap_limit plus watch plus one
        // pause.
        if (swapped_at && Clock::now() - *swapped_at >= timings.watch) {
            log_update(paths, cat({planned.to, " stayed up"}));
            return app_update_answer(planned, false);
        }
    }
}

}  // namespace

// The child gets its own session, quiet is off, and it starts in the given folder when there is
// one.
SpawnOptions detach_child(const std::optional<fs::path>& folder) {
    SpawnOptions options;
    options.quiet = false;
    options.new_session = true;
    if (folder) options.cwd = folder->native();
    return options;
}

Expected<pid_t, IoError> spawn_detached(const DetachedStart& start, int busy_starts,
                                        std::chrono::milliseconds busy_pause) {
    // A program named without a folder would be looked for on PATH.
    std::string program = start.program.native();
    if (program.find('/') == std::string::npos) program = "./" + program;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), start.args.begin(), start.args.end());
    const SpawnOptions options = detach_child(start.folder);

    Expected<pid_t, IoError> started = spawn_program(argv, options);
    // Retries only while the start fails with ETXTBSY, which exec reports while the file is still
    // open for writing. At most busy_starts more tries are made, with busy_pause between them, so
    // busy_starts 3 allows four attempts.
    for (int i = 0; i < busy_starts && !started && started.error().os_code == ETXTBSY; ++i) {
        std::this_thread::sleep_for(busy_pause);
        started = spawn_program(argv, options);
    }
    return started;
}

// The child is killed and reaped before the old copy is put back, so nothing still runs from files
// being moved. The message is built after leftovers are removed, so it describes the files as they
// end up. Writing the "failed" record is best-effort, and its status is ignored.
AppError fail_update(const AppPaths& paths, std::string_view reason, std::optional<pid_t> child,
                     State planned) {
    if (child) {
        ::kill(*child, SIGKILL);
        wait_child_end(*child);
    }
    const bool put_back = put_back_old_copy(paths, planned);
    remove_update_leftovers(planned);
    std::string message = failure_message(reason, put_back, planned);
    log_update(paths, message);
    planned.state = "failed";
    planned.message = message;
    [[maybe_unused]] Status written = write_update_state(paths, planned);
    return make_error("new_didnt_start", std::move(message));
}

Result<Json> run_update(const AppPaths& paths, const AppFileFacts& app_file,
                        std::string_view feed_url, std::string_view system_name,
                        std::string_view edition, const std::optional<std::string>& update_key,
                        const ProgressFn& progress, const UpdateTimings& timings) {
    // The lock lives in this descriptor until the function returns, which covers the download and
    // the whole watch.
    Result<UniqueFd> lock = hold_update_lock(paths, timings.lock_tries, timings.lock_pause);
    if (!lock) return fail(std::move(lock).error());

    // Recovery runs before the feed check, and its result is ignored.
    [[maybe_unused]] std::optional<std::string> recovered = recover_interrupted_update(paths);

    UpdateCheck check = check_for_update(paths, app_file.path, app_file.copy, feed_url, system_name,
                                         edition, update_key);
    // The newest version seen is remembered even when the check then reports a problem.
    remember_newest_seen(paths, check);
    if (check.problem) return fail(std::move(*check.problem));
    if (!check.newer || !check.newest) {
        return fail(make_refusal("newest", cat({kNewestStart, kAppVersion, kNewestEnd}),
                                 std::string(kNewestFix)));
    }
    const std::string& version = check.newest->version;
    // Only a check whose how is "here" and that names a file goes on. Otherwise the refusal
    // carries the check's why (empty when there is none) and a releases-page fix.
    if (check.how != std::optional<std::string>("here") || !check.file) {
        return fail(make_refusal("not_here", check.why.value_or(""), page_fix(version)));
    }
    const AppFile& file = *check.file;

    const fs::path& target = app_file.path;
    const fs::path folder = target.parent_path();
    // An empty parent means the app's path had no folder part, so "." is tested.
    if (!can_write_beside(folder.empty() ? fs::path(".") : folder)) {
        return fail(make_refusal("readonly", std::string(kReadonlyMessage), page_fix(version)));
    }
    // The new copy first gives the app's file a second name; a file this user may not do that
    // to is found now, before anything is downloaded.
    if (auto probed = probe_second_name(target); !probed) {
        log_update(paths,
                   cat({path_text(target), " can't be moved aside: ", probed.error().text()}));
        return fail(
            make_refusal("readonly", cant_move_aside(probed.error(), target), page_fix(version)));
    }
    // The old hash is taken before anything changes, so failure_message can later tell whether the
    // target still holds the old copy.
    auto old_sha256 = file_sha256(target);
    if (!old_sha256) return fail(error_from_io("read", kOwnFileContext, old_sha256.error()));

    State planned;
    planned.state = "starting";
    planned.from = std::string(kAppVersion);
    planned.to = version;
    planned.edition = std::string(edition);
    planned.target = target;
    planned.new_path = folder / new_copy_name(target, version);
    planned.old = old_copy_name(target);
    planned.sha256 = file.sha256;
    planned.old_sha256 = *old_sha256;
    // The token ties the record on disk to this run. The new copy receives it as an argument, and
    // the watch reads only records that carry it.
    planned.token = make_update_token();
    planned.by_pid = static_cast<std::uint32_t>(::getpid());
    planned.new_pid = 0;

    if (progress) {
        progress(make_progress("download",
                               cat({"Downloading the new version (", size_text(file.size), ")"}), 0,
                               file.size));
    }
    Status downloaded =
        download_new_version(paths, file, check.file_host, planned.new_path, progress);
    if (!downloaded) return fail(std::move(downloaded).error());

    // The finished download is hashed again from disk before the plan is recorded; a file changed
    // since then is removed and refused.
    if (!file_has_sha256(planned.new_path, planned.sha256)) {
        (void)remove_file(planned.new_path);
        return fail(make_refusal("fingerprint_mismatch", std::string(kChangedMessage),
                                 std::string(kChangedFix)));
    }
    kill_point(KillPoint::update_downloaded, planned.new_path);
    // If the plan can't be written, the downloaded copy is removed and nothing else has changed.
    if (Status written = write_update_state(paths, planned); !written) {
        (void)remove_file(planned.new_path);
        return fail(std::move(written).error());
    }
    kill_point(KillPoint::update_planned, planned.new_path);

    if (progress) {
        progress(
            make_progress("apply", cat({"Starting ", version, " once to check it opens"}), 0, 0));
    }
    log_update(paths, cat({"starting ", path_text(planned.new_path), " (", planned.sha256, ")"}));

    const std::vector<std::string> args{std::string(kFinishUpdate), planned.token};
    UpdateStart gate{planned.new_path, target, version, planned.sha256, args};
    // No child exists yet, so fail_update is given none. The gate's message loses its trailing
    // stops to fit the failure sentence.
    if (Status allowed = check_update_start(gate); !allowed) {
        return fail(fail_update(paths, without_final_stops(allowed.error().message), std::nullopt,
                                planned));
    }

    // An empty folder leaves the child's working folder unset.
    DetachedStart start{planned.new_path, args,
                        folder.empty() ? std::nullopt : std::optional<fs::path>(folder)};
    Expected<pid_t, IoError> child = spawn_detached(start, timings.busy_starts, timings.busy_pause);
    if (!child) {
        return fail(fail_update(paths, cat({kCouldntStart, child.error().text(), kCloseBracket}),
                                std::nullopt, planned));
    }

    // The pid goes into the plan before the conditional replace, so a record still "starting"
    // stores it.
    planned.new_pid = static_cast<std::uint32_t>(*child);
    kill_point(KillPoint::update_started, planned.new_path);
    // The new copy may have moved the record on by now; only a "starting" record takes the id.
    [[maybe_unused]] Result<bool> noted = replace_update_state(paths, planned, "starting");
    // planned is moved into the watch, which passes it on to fail_update on every failure.
    return watch_new_copy(paths, std::move(planned), *child, progress, timings);
}

// The key is passed only when kUpdateKey holds one; timings are left to run_update's default.
Result<Json> update_app(const AppPaths& paths, const ProgressFn& progress) {
    std::optional<std::string> key;
    if (kUpdateKey) key = std::string(*kUpdateKey);
    return run_update(paths, current_app_file(), app_feed_url(), kSystemName, kAppEdition, key,
                      progress);
}

}  // namespace vantrel
