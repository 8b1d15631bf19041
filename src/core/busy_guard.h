// The busy guard: one job at a time changes the mods, Plutonium's settings or the app's state
// files, within this process (a process-wide flag) and across every copy of the app that shares
// the application folder (an exclusive flock on busy.lock, with busy.json naming the job).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/files/file_io.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// The held guard. Dropping it releases the guard (end_busy), on every way out of the job.
class BusyGuard {
  public:
    BusyGuard() = default;
    ~BusyGuard();
    BusyGuard(BusyGuard&& other) noexcept;
    BusyGuard& operator=(BusyGuard&& other) noexcept;
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    friend Result<BusyGuard> begin_busy(const AppPaths&, std::string_view,
                                        const std::optional<std::string>&);
    friend void end_busy(BusyGuard& guard);

    bool held_ = false;                  // this guard set the busy flag and must clear it
    std::optional<fs::path> busy_file_;  // busy.json, deleted on release
    std::optional<UniqueFd> lock_file_;  // busy.lock with its flock; none when it couldn't open
};

// Takes the guard for a job described by `what` (and the label of the button that stops its
// wait, when it has one). The only error is the "busy" refusal.
Result<BusyGuard> begin_busy(const AppPaths& paths, std::string_view what,
                             const std::optional<std::string>& stop);

// Relabels the running job (the slot and busy.json), only when this process holds the guard for
// the same application folder. Never fails.
void write_busy_file(const AppPaths& paths, std::string_view what,
                     const std::optional<std::string>& stop);

// Releases the guard; what dropping it does. Never fails; a second call does nothing.
void end_busy(BusyGuard& guard);

// The "busy" refusal for the job that holds the guard (none when it isn't known), in this
// process or in another copy of the app.
AppError busy_error(const std::optional<Job>& job, bool other_copy);

// Who holds the guard of an application folder right now, in this process or another copy:
// the job it runs, when that is known (busy.json may be unreadable for a moment).
struct BusyHolder {
    std::optional<Job> job;
};
// None when nobody holds it. Takes no guard and changes nothing.
std::optional<BusyHolder> busy_holder(const fs::path& app_home);

// Whether this process holds the guard for that application folder right now.
bool busy_held_here(const fs::path& app_home);

// Whether another copy of the app holds the busy lock of that application folder right now.
// Takes no guard and changes nothing; false when this process holds it, or when busy.lock is
// missing or can't be opened.
bool busy_lock_held_elsewhere(const fs::path& app_home);

}  // namespace vantrel
