/*
 * Keeps one job at a time on an application folder: an atomic flag stops a second job in this
 * process, and an exclusive non-blocking flock on busy.lock stops other copies sharing the folder.
 * begin_busy takes both and records the job in a mutex-guarded slot and in busy.json,
 * write_busy_file relabels it, and end_busy, run by BusyGuard's destructor, undoes the steps.
 * busy_holder and busy_lock_held_elsewhere only look, checking this process's slot before the lock
 * file.
 */
#include "core/busy_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/json_write.h"
#include "core/path_keys.h"
#include "core/record_read.h"

namespace vantrel {

namespace {

constexpr std::string_view kBusyCode = "busy";
constexpr std::string_view kLockName = "busy.lock";
constexpr std::string_view kJobName = "busy.json";
// busy.json is a short object; anything longer isn't ours.
constexpr std::size_t kJobFileCap = 64 * 1024;

// Messages wrap the job's what and stop label; e.g. another copy with what "installing the mod"
// and stop "Cancel" gives "Another copy of the app is installing the mod, so this one can't start
// this now." and a fix asking to press Cancel in that window.
constexpr std::string_view kOtherJobStart = "Another copy of the app is ";
constexpr std::string_view kOtherJobEnd = ", so this one can't start this now.";
constexpr std::string_view kOtherNoJob =
    "Another copy of the app is working on your mods, so this one can't start this now.";
constexpr std::string_view kOtherFixStopStart = "Wait for it to finish (or press ";
constexpr std::string_view kOtherFixStopEnd =
    " in that window), or close that copy of the app, then try again.";
constexpr std::string_view kOtherFix =
    "Wait for it to finish, or close that copy of the app, then try again.";
constexpr std::string_view kOwnJobStart = "The app is busy ";
constexpr std::string_view kOwnJobEnd = ", so it can't start this now.";
constexpr std::string_view kOwnNoJob =
    "The app is busy with another press, so it can't start this now.";
constexpr std::string_view kOwnFixStopStart = "Wait for it to finish, or press ";
constexpr std::string_view kOwnFixStopEnd = " there, then try again.";
constexpr std::string_view kOwnFix = "Wait for it to finish, then try again.";

// The folder is kept with the job so that checks for another application folder don't see it.
struct SlotJob {
    fs::path app_home;
    Job job;
};

std::atomic<bool> busy_flag{false};
std::mutex slot_mutex;
std::optional<SlotJob> slot;  // guarded by slot_mutex

std::string cat3(std::string_view a, std::string_view b, std::string_view c) {
    std::string out(a);
    out.append(b);
    out.append(c);
    return out;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    return a.native() == b.native() || same_components(a, b);
}

// busy.json as another copy left it: opened without blocking, a regular file, size-capped.
std::optional<Job> read_job_file(const fs::path& path) {
    // A missing, over-cap or unparsable busy.json gives none, which the refusal shows as a job
    // that isn't known.
    std::optional<std::string> bytes = read_file_bytes(path, kJobFileCap);
    if (!bytes) return std::nullopt;
    auto job = read_job_bytes(*bytes);
    if (!job) return std::nullopt;
    return std::move(job).value();
}

std::string job_text(const Job& job) {
    Json out = Json::object();
    out["what"] = text_to_json(job.what);
    if (job.stop) out["stop"] = text_to_json(*job.stop);
    out["pid"] = job.pid;
    return to_compact(out);
}

}  // namespace

BusyGuard::~BusyGuard() {
    end_busy(*this);
}

// The moved-from guard is left not held, so its destructor's end_busy returns at once without
// removing busy.json or unlocking.
BusyGuard::BusyGuard(BusyGuard&& other) noexcept
    : held_(other.held_),
      busy_file_(std::move(other.busy_file_)),
      lock_file_(std::move(other.lock_file_)) {
    other.held_ = false;
    other.busy_file_.reset();
    other.lock_file_.reset();
}

BusyGuard& BusyGuard::operator=(BusyGuard&& other) noexcept {
    if (this != &other) {
        end_busy(*this);
        held_ = other.held_;
        busy_file_ = std::move(other.busy_file_);
        lock_file_ = std::move(other.lock_file_);
        other.held_ = false;
        other.busy_file_.reset();
        other.lock_file_.reset();
    }
    return *this;
}

AppError busy_error(const std::optional<Job>& job, bool other_copy) {
    if (other_copy) {
        if (!job)
            return make_refusal(std::string(kBusyCode), std::string(kOtherNoJob),
                                std::string(kOtherFix));
        std::string message = cat3(kOtherJobStart, job->what, kOtherJobEnd);
        std::string fix = job->stop ? cat3(kOtherFixStopStart, *job->stop, kOtherFixStopEnd)
                                    : std::string(kOtherFix);
        return make_refusal(std::string(kBusyCode), std::move(message), std::move(fix));
    }
    if (!job) {
        return make_refusal(std::string(kBusyCode), std::string(kOwnNoJob), std::string(kOwnFix));
    }
    std::string message = cat3(kOwnJobStart, job->what, kOwnJobEnd);
    std::string fix =
        job->stop ? cat3(kOwnFixStopStart, *job->stop, kOwnFixStopEnd) : std::string(kOwnFix);
    return make_refusal(std::string(kBusyCode), std::move(message), std::move(fix));
}

Result<BusyGuard> begin_busy(const AppPaths& paths, std::string_view what,
                             const std::optional<std::string>& stop) {
    // exchange returns the old value: true means a job in this process already holds the guard, so
    // the refusal names that job and the lock file is left alone.
    if (busy_flag.exchange(true)) {
        std::optional<Job> running;
        {
            std::lock_guard hold(slot_mutex);
            if (slot) running = slot->job;
        }
        return fail(busy_error(running, false));
    }

    (void)make_folders(paths.app_home);

    BusyGuard guard;
    guard.held_ = true;
    // Close-on-exec: a program started while the guard is held (Plutonium's launcher during
    // Play) must not keep the lock after this copy ends. Non-blocking: a pipe planted in its
    // place can't hold the job up.
    const fs::path lock_path = paths.app_home / kLockName;
    // When busy.lock can't be opened the guard is still taken, held only by the in-process flag.
    auto opened = open_for_writing(lock_path, OpenToWrite::lock);
    if (opened) {
        UniqueFd lock = std::move(*opened);
        int rc;
        // Retried only when a signal interrupts it; with LOCK_NB a copy already holding the lock
        // makes it fail at once instead of waiting.
        do {
            rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            guard.held_ = false;
            busy_flag.exchange(false);
            std::optional<Job> other = read_job_file(paths.app_home / kJobName);
            return fail(busy_error(other, true));
        }
        guard.lock_file_ = std::move(lock);
    }
    guard.busy_file_ = paths.app_home / kJobName;
    {
        std::lock_guard hold(slot_mutex);
        // An empty job is put in the slot first because write_busy_file does nothing without a
        // slot for this folder.
        slot = SlotJob{paths.app_home, Job{}};
    }
    write_busy_file(paths, what, stop);
    return guard;
}

void write_busy_file(const AppPaths& paths, std::string_view what,
                     const std::optional<std::string>& stop) {
    std::lock_guard hold(slot_mutex);
    // Checked under the mutex, so once end_busy has reset the slot a late relabel writes nothing.
    if (!busy_flag.load() || !slot || !same_folder(slot->app_home, paths.app_home)) return;
    Job job{std::string(what), stop, static_cast<std::uint32_t>(::getpid())};
    try {
        (void)write_file_in_place(paths.app_home / kJobName, job_text(job));
    } catch (...) {
        // A failure to write busy.json is ignored.
    }
    slot = SlotJob{paths.app_home, std::move(job)};
}

void end_busy(BusyGuard& guard) {
    if (!guard.held_) return;
    // busy.json is removed while the lock is still held; after unlocking, another copy could take
    // the lock and write its own busy.json, which this removal would then delete.
    if (guard.busy_file_) {
        (void)remove_file(*guard.busy_file_);
        guard.busy_file_.reset();
    }
    {
        std::lock_guard hold(slot_mutex);
        slot.reset();
    }
    if (guard.lock_file_) {
        (void)::flock(guard.lock_file_->get(), LOCK_UN);
        guard.lock_file_.reset();
    }
    guard.held_ = false;
    // Cleared last, so a new begin_busy in this process can't start before the slot and lock are
    // released.
    busy_flag.exchange(false);
}

// This process's slot answers first; another copy's job comes from busy.json and may be none.
std::optional<BusyHolder> busy_holder(const fs::path& app_home) {
    if (busy_flag.load()) {
        std::lock_guard hold(slot_mutex);
        if (slot && same_folder(slot->app_home, app_home)) return BusyHolder{slot->job};
    }
    if (!busy_lock_held_elsewhere(app_home)) return std::nullopt;
    return BusyHolder{read_job_file(app_home / kJobName)};
}

bool busy_held_here(const fs::path& app_home) {
    if (!busy_flag.load()) return false;
    std::lock_guard hold(slot_mutex);
    return slot && same_folder(slot->app_home, app_home);
}

bool busy_lock_held_elsewhere(const fs::path& app_home) {
    // Needed first because flock locks on separate open descriptions conflict even within one
    // process, so this process's own exclusive lock would refuse the probe below and look like
    // another copy.
    if (busy_held_here(app_home)) return false;
    const fs::path lock_path = app_home / kLockName;
    auto opened = open_regular_file(lock_path, O_RDONLY);
    if (!opened) return false;
    const UniqueFd fd = std::move(opened).value();
    // A shared lock is refused only while someone holds the exclusive one; two looks at once
    // don't refuse each other.
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // Only EWOULDBLOCK means someone holds it; other failures answer false, and a granted shared
    // lock is released at once.
    if (rc != 0) return errno == EWOULDBLOCK;
    (void)::flock(fd.get(), LOCK_UN);
    return false;
}

}  // namespace vantrel
