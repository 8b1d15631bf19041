// Trying a job at each change it makes to the disk: every change core's file modules make passes
// one hook (core/files/change_points.h), so a test can fail the Nth change, or stop the job there
// as a kill stops it, for every N, and check what must hold after each run.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::testing {

enum class AtChange {
    eacces,  // the Nth change fails with EACCES (that one only)
    enospc,  // the Nth change fails with ENOSPC (that one only)
    stop,    // the Nth change and every one after it fail with EIO: the disk is left exactly as
             // a job killed at that change leaves it
};

// The word for a test's messages: "EACCES", "ENOSPC", "stop".
std::string at_change_word(AtChange how);

// While it lives, the changes made anywhere in this process are counted (the app's own log
// excepted: a failed log line changes nothing the player sees) and the Nth one (1-based) is
// failed or stopped as `how` says; n = 0 only counts. One at a time.
class ChangePoints {
  public:
    explicit ChangePoints(int n = 0, AtChange how = AtChange::stop);
    ~ChangePoints();
    ChangePoints(const ChangePoints&) = delete;
    ChangePoints& operator=(const ChangePoints&) = delete;

    // The changes seen so far.
    int count() const;
    // Whether the Nth change was met.
    bool reached() const;
    // "kind path" of each change seen, for failure messages.
    std::vector<std::string> changes() const;
};

// While it lives, `action` runs once, just before the first change made below `folder` (the
// folder itself included) that isn't a write probe (".vantrel-write-test-…"): for a job that
// probes the folders of its plan before its first change, a moment after its plan was checked
// (its first move into Your files, say), where a test can put something in its way that the plan
// couldn't see. The action runs on a thread of this object's own, made with it, so it has the
// rights the test had then even when the job runs on a thread that gave them up
// (`WithoutFileRights`); the change waits for it. A ChangePoints alive at the same time counts and
// fails the changes as ever. One at a time.
class FirstChangeIn {
  public:
    FirstChangeIn(std::filesystem::path folder, std::function<void()> action);
    ~FirstChangeIn();
    FirstChangeIn(const FirstChangeIn&) = delete;
    FirstChangeIn& operator=(const FirstChangeIn&) = delete;

    // Whether the action has run.
    bool ran() const;
};

// Runs `job` once under a counting ChangePoints: how many changes it made.
int count_changes(const std::function<void()>& job);

// Every (N, how) from 1 to `count`, for each of the three ways: the cases a test tries.
struct ChangeCase {
    int n = 0;
    AtChange how = AtChange::stop;
};
std::vector<ChangeCase> every_change(int count);

// Runs `job` with the change `at` failed or stopped as it says: the changes the job met, for
// failure messages.
std::vector<std::string> run_at_change(const ChangeCase& at, const std::function<void()>& job);

// The failed checks of the running test so far: a run at one change point can be counted as
// held when it added none.
int failures_so_far();

// "stop at change 3 of 7 (rename /x/y)": where a run was failed, for failure messages.
std::string change_case_text(const ChangeCase& at, int count, const std::vector<std::string>& seen);

}  // namespace vantrel::testing
