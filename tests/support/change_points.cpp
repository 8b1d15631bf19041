/*
 * Installs one process-wide file change hook that serves two test helpers. ChangePoints counts
 * changes and fails or stops the Nth one. FirstChangeIn runs an action on its own thread just
 * before the first change below a folder. Their settings live in two function-local statics, State
 * and Watch, each guarded by its own mutex, so only one of each helper can be alive at a time. The
 * hook gives the watch its turn before it consults the counting state, and it is removed only when
 * neither helper is active. The free functions wrap ChangePoints into count-then-fail loops and
 * format what happened for failure messages.
 */
#include "support/change_points.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/files/change_points.h"
#include "core/files/working_names.h"
#include "core/path_keys.h"

namespace vantrel::testing {

namespace {

// Shared by the hook and ChangePoints, and read or written only under `lock`. `seen` counts
// changes other than the app log, `reached` records that change number `n` was met, and `stopped`
// makes every later change fail with EIO.
struct State {
    std::mutex lock;
    bool active = false;
    int n = 0;
    AtChange how = AtChange::stop;
    int seen = 0;
    bool reached = false;
    bool stopped = false;
    std::vector<std::string> changes;
};

// The static is built on first use, so the hook and the constructors share one instance whatever
// the static initialization order.
State& state() {
    static State s;
    return s;
}

// What a FirstChangeIn waits for, and its thread's turn.
struct Watch {
    std::mutex lock;
    std::condition_variable turn;
    bool active = false;
    std::filesystem::path folder;
    std::function<void()> action;
    bool due = false;   // the change has come: the action is to run
    bool ran = false;   // the action has run
    bool quit = false;  // the object goes
    std::thread runner;
};

Watch& watch() {
    static Watch w;
    return w;
}

// Runs the watch's action on its own thread when `path` is the first change it waits for.
void run_first_change(const std::filesystem::path& path) {
    Watch& w = watch();
    std::unique_lock<std::mutex> held(w.lock);
    // A change is ignored when no watch is active, when the action is already due, when the path
    // lies outside the folder, or when the entry is a write probe; so only the first qualifying
    // change triggers the action.
    if (!w.active || w.due || !path_starts_with(path, w.folder) ||
        working_name_kind(path.filename().string()) == WorkingName::write_test)
        return;
    w.due = true;
    w.turn.notify_all();
    // The changing thread blocks here with the lock released, so the runner can take it; the
    // change goes ahead only after the action has finished.
    w.turn.wait(held, [&w] { return w.ran; });
}

// The hook stays while a ChangePoints or a FirstChangeIn lives.
void hook_off_unless_needed() {
    // Each flag is read under its own lock, one after the other, so the two locks are never held
    // together.
    const bool watching = [] {
        std::lock_guard<std::mutex> held(watch().lock);
        return watch().active;
    }();
    const bool counting = [] {
        std::lock_guard<std::mutex> held(state().lock);
        return state().active;
    }();
    if (!watching && !counting) set_file_change_hook(nullptr);
}

bool is_app_log(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name == "log.txt" || name == "log.old.txt";
}

// Returns 0 to let the change through, or an errno value to fail it. With n = 3 and how = enospc,
// the first two counted changes return 0 and the third sets reached and returns ENOSPC. The fourth
// and later changes return 0 again, because seen no longer equals n.
int hook(FileChange change, const std::filesystem::path& path) {
    run_first_change(path);
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    if (!s.active) return 0;
    // This check comes before the log filter, so after a stop even the app log's writes fail, and
    // they are not counted.
    if (s.stopped) return EIO;
    if (is_app_log(path)) return 0;
    ++s.seen;
    s.changes.push_back(std::string(file_change_word(change)) + " " + path.string());
    // n == 0 means count only, since seen starts at 1 and never equals it.
    if (s.n == 0 || s.seen != s.n) return 0;
    s.reached = true;
    switch (s.how) {
        case AtChange::eacces:
            return EACCES;
        case AtChange::enospc:
            return ENOSPC;
        case AtChange::stop:
            s.stopped = true;
            return EIO;
    }
    // Reached only for a value outside the three enumerators.
    return 0;
}

}  // namespace

std::string at_change_word(AtChange how) {
    switch (how) {
        case AtChange::eacces:
            return "EACCES";
        case AtChange::enospc:
            return "ENOSPC";
        case AtChange::stop:
            return "stop";
    }
    return "?";
}

// Throws logic_error while another ChangePoints is alive and leaves that one untouched. Otherwise
// it resets every field under the lock before installing the hook, so any hook call sees a fresh
// state.
ChangePoints::ChangePoints(int n, AtChange how) {
    State& s = state();
    {
        std::lock_guard<std::mutex> held(s.lock);
        if (s.active) throw std::logic_error("one ChangePoints at a time");
        s.active = true;
        s.n = n;
        s.how = how;
        s.seen = 0;
        s.reached = false;
        s.stopped = false;
        s.changes.clear();
    }
    set_file_change_hook(&hook);
}

// Clears active first, so the hook lets changes through uncounted. The hook is then removed only
// if no FirstChangeIn still needs it.
ChangePoints::~ChangePoints() {
    {
        State& s = state();
        std::lock_guard<std::mutex> held(s.lock);
        s.active = false;
    }
    hook_off_unless_needed();
}

int ChangePoints::count() const {
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    return s.seen;
}

bool ChangePoints::reached() const {
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    return s.reached;
}

std::vector<std::string> ChangePoints::changes() const {
    State& s = state();
    std::lock_guard<std::mutex> held(s.lock);
    return s.changes;
}

FirstChangeIn::FirstChangeIn(std::filesystem::path folder, std::function<void()> action) {
    Watch& w = watch();
    {
        std::lock_guard<std::mutex> held(w.lock);
        if (w.active) throw std::logic_error("one FirstChangeIn at a time");
        w.active = true;
        w.folder = std::move(folder);
        w.action = std::move(action);
        w.due = false;
        w.ran = false;
        w.quit = false;
    }
    // The runner waits for `due` or `quit`. On quit without due it ends without running the
    // action. Otherwise it runs the action with the lock released, so the hook and ran() can still
    // take it, then sets `ran` and wakes the waiting change. It captures the static Watch, which
    // outlives the thread.
    w.runner = std::thread([&w] {
        std::unique_lock<std::mutex> held(w.lock);
        w.turn.wait(held, [&w] { return w.due || w.quit; });
        if (w.quit && !w.due) return;
        held.unlock();
        w.action();
        held.lock();
        w.ran = true;
        w.turn.notify_all();
    });
    set_file_change_hook(&hook);
}

// Sets quit and clears active under the lock so no new change triggers the action, then joins the
// runner; an action already due runs to its end first. The action is dropped only after the join,
// when no thread can still call it.
FirstChangeIn::~FirstChangeIn() {
    Watch& w = watch();
    {
        std::lock_guard<std::mutex> held(w.lock);
        w.quit = true;
        w.active = false;
        w.turn.notify_all();
    }
    w.runner.join();
    {
        std::lock_guard<std::mutex> held(w.lock);
        w.action = nullptr;
    }
    hook_off_unless_needed();
}

bool FirstChangeIn::ran() const {
    Watch& w = watch();
    std::lock_guard<std::mutex> held(w.lock);
    return w.ran;
}

// The ChangePoints is destroyed on return, so the hook is off afterwards unless a FirstChangeIn
// still lives.
int count_changes(const std::function<void()>& job) {
    ChangePoints counting;
    job();
    return counting.count();
}

// Cases are ordered by way, then by n. count = 2 gives (1,eacces), (2,eacces), (1,enospc),
// (2,enospc), (1,stop), (2,stop); a count of 0 or less gives none.
std::vector<ChangeCase> every_change(int count) {
    std::vector<ChangeCase> cases;
    for (AtChange how : {AtChange::eacces, AtChange::enospc, AtChange::stop}) {
        for (int n = 1; n <= count; ++n) cases.push_back({n, how});
    }
    return cases;
}

std::vector<std::string> run_at_change(const ChangeCase& at, const std::function<void()>& job) {
    ChangePoints points(at.n, at.how);
    job();
    return points.changes();
}

// Needs a test to be running, since current_test_info() is dereferenced; it counts the failed
// parts of that test's result.
int failures_so_far() {
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).failed()) ++failed;
    }
    return failed;
}

std::string change_case_text(const ChangeCase& at, int count,
                             const std::vector<std::string>& seen) {
    std::string text = at_change_word(at.how) + " at change " + std::to_string(at.n) + " of " +
                       std::to_string(count);
    // The change's own text is added only when n names an entry of seen. n = 3 with two entries
    // gives just "stop at change 3 of 7".
    if (at.n >= 1 && static_cast<std::size_t>(at.n) <= seen.size())
        text += " (" + seen[static_cast<std::size_t>(at.n) - 1] + ")";
    return text;
}

}  // namespace vantrel::testing
