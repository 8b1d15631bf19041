/*
 * Tests the busy guard, which lets one job at a time run for each application folder. begin_busy
 * claims the folder inside this process, locks busy.lock and writes busy.json with the job's
 * label, an optional stop button text and the pid. Later callers are refused with busy_error text
 * built from whatever busy.json they can read. Cross-process cases rerun this same test binary,
 * filtered down to BusyHolder, which takes the guard, creates a "holding" file and then waits for
 * a "release" file. The parent syncs on those files, then kills or releases the holder. Other
 * tests cover relabelling with write_busy_file, release by destruction or end_busy, a lock path
 * that can't be opened, and spawned programs not keeping the lock.
 */
#include "core/busy_guard.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::TempDir;

// Set in a copy of this program started by a test: that copy holds the guard until told.
constexpr const char* kHolderHome = "BUSY_TEST_HOLDER_HOME";

// Only app_home and mod_info are filled in; these are the fields the guard calls here are given.
AppPaths paths_in(const fs::path& home) {
    AppPaths paths;
    paths.app_home = home;
    paths.mod_info = &builtin_mod();
    return paths;
}

// Polls every 20 ms and returns false once limit has passed. The holder ignores that result, so it
// gives up its guard after 60 s even if no release file ever comes.
bool wait_for_file(const fs::path& path, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Another copy of the app: this test program again, running only the holder below.
std::unique_ptr<Child> start_holder(const TempDir& dir, const fs::path& home) {
    // The child runs with this environment plus kHolderHome and re-executes this binary through
    // /proc/self/exe, filtered to the holder test alone. The function returns only after "holding"
    // appears, so callers find the guard already taken. On a timeout, the expectation reports the
    // child's stderr.
    auto env = testing::current_environment();
    env[kHolderHome] = home.string();
    auto child = std::make_unique<Child>(
        std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(),
                                 "--gtest_filter=BusyHolder.HoldsTheGuardUntilReleased"},
        env, dir / "holder");
    EXPECT_TRUE(wait_for_file(home / "holding", 30s)) << child->stderr_text();
    return child;
}

TEST(BusyHolder, HoldsTheGuardUntilReleased) {
    // Without the variable, a normal test run skips this test, so it runs only as a holder.
    const char* home_text = std::getenv(kHolderHome);
    if (home_text == nullptr) GTEST_SKIP() << "run by the cross-process tests only";
    const fs::path home(home_text);
    // The guard lives until the test returns, so the lock is kept from the moment "holding" is
    // written until "release" appears or the wait runs out.
    auto guard = begin_busy(paths_in(home), "waiting for Plutonium", "Stop waiting");
    ASSERT_TRUE(guard.ok()) << guard.error().message;
    testing::write_file(home / "holding", "");
    wait_for_file(home / "release", 60s);
}

// Six cases cross three job states (a label with stop text, a label without it, no readable job)
// with whether the refusal comes from another copy or from this process. The stop text is named in
// the second text only when present. With no job, another copy reads "working on your mods", while
// this process reads "another press".
TEST(BusyError, SixTexts) {
    struct Case {
        std::optional<Job> job;
        bool other;
        std::string message;
        std::string fix;
    };
    const Job with_stop{"waiting for Plutonium", "Stop waiting", 7};
    const Job without_stop{"removing Grelmoor", std::nullopt, 7};
    const Case cases[] = {
        {with_stop, true,
         "Another copy of the app is waiting for Plutonium, so this one can't start this now.",
         "Wait for it to finish (or press Stop waiting in that window), or close that copy of the "
         "app, then try again."},
        {without_stop, true,
         "Another copy of the app is removing Grelmoor, so this one can't start this now.",
         "Wait for it to finish, or close that copy of the app, then try again."},
        {std::nullopt, true,
         "Another copy of the app is working on your mods, so this one can't start this now.",
         "Wait for it to finish, or close that copy of the app, then try again."},
        {with_stop, false, "The app is busy waiting for Plutonium, so it can't start this now.",
         "Wait for it to finish, or press Stop waiting there, then try again."},
        {without_stop, false, "The app is busy removing Grelmoor, so it can't start this now.",
         "Wait for it to finish, then try again."},
        {std::nullopt, false, "The app is busy with another press, so it can't start this now.",
         "Wait for it to finish, then try again."},
    };
    for (const auto& c : cases) {
        AppError e = busy_error(c.job, c.other);
        EXPECT_EQ(e.code, "busy");
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.fix, c.fix);
        EXPECT_TRUE(e.refused);
        EXPECT_TRUE(e.details.is_null());
    }
}

// busy.json is compact JSON with the fields in the order what, stop, pid, and stop is left out
// when it is nullopt. A refused second call reports the first job's label and leaves the file byte
// for byte unchanged.
TEST(BusyGuard, SecondJobInThisProcessIsRefusedAndTheFirstIsLeftAlone) {
    TempDir dir;
    const AppPaths paths = paths_in(dir / "apphome");
    auto first = begin_busy(paths, "getting the game ready to play", "Stop waiting");
    ASSERT_TRUE(first.ok());
    const std::string written = testing::read_file(paths.app_home / "busy.json");
    EXPECT_EQ(written,
              "{\"what\":\"getting the game ready to play\",\"stop\":\"Stop waiting\","
              "\"pid\":" +
                  std::to_string(::getpid()) + "}");

    auto second = begin_busy(paths, "removing Grelmoor", std::nullopt);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message,
              "The app is busy getting the game ready to play, so it can't start this now.");
    EXPECT_EQ(second.error().fix,
              "Wait for it to finish, or press Stop waiting there, then try again.");
    EXPECT_EQ(testing::read_file(paths.app_home / "busy.json"), written);

    // Relabelled, then back to the job's own label without a stop button.
    write_busy_file(paths, "waiting for Plutonium", "Stop waiting");
    EXPECT_EQ(testing::read_file(paths.app_home / "busy.json"),
              "{\"what\":\"waiting for Plutonium\",\"stop\":\"Stop waiting\",\"pid\":" +
                  std::to_string(::getpid()) + "}");
    write_busy_file(paths, "putting Grelmoor's files in place", std::nullopt);
    EXPECT_EQ(testing::read_file(paths.app_home / "busy.json"),
              "{\"what\":\"putting Grelmoor's files in place\",\"pid\":" +
                  std::to_string(::getpid()) + "}");
    // Another application folder is not this job's.
    write_busy_file(paths_in(dir / "other"), "checking your setup", std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "other" / "busy.json"));
    // The same folder written another way is.
    write_busy_file(paths_in(dir.path() / "." / "apphome/"), "fixing your setup", std::nullopt);
    EXPECT_EQ(testing::read_file(paths.app_home / "busy.json"),
              "{\"what\":\"fixing your setup\",\"pid\":" + std::to_string(::getpid()) + "}");
}

// Moving the guard out keeps it held, because a new claim is still refused. Leaving the scope
// removes busy.json at once but leaves busy.lock in place for later claims.
TEST(BusyGuard, DroppingTheGuardFreesItAtOnce) {
    TempDir dir;
    const AppPaths paths = paths_in(dir / "apphome");
    {
        auto guard = begin_busy(paths, "checking your setup", std::nullopt);
        ASSERT_TRUE(guard.ok());
        BusyGuard moved = std::move(guard).value();  // moving hands the guard over, not back
        auto refused = begin_busy(paths, "x", std::nullopt);
        EXPECT_FALSE(refused.ok());
    }
    EXPECT_FALSE(fs::exists(paths.app_home / "busy.json"));
    EXPECT_TRUE(fs::exists(paths.app_home / "busy.lock"));
    // Nothing written without a guard.
    write_busy_file(paths, "x", std::nullopt);
    EXPECT_FALSE(fs::exists(paths.app_home / "busy.json"));

    auto again = begin_busy(paths, "working on your mods", std::nullopt);
    ASSERT_TRUE(again.ok());
    // end_busy frees the guard before the guard object is dropped, and a second end_busy changes
    // nothing, so the folder can be claimed again right away.
    end_busy(*again);
    EXPECT_FALSE(fs::exists(paths.app_home / "busy.json"));
    end_busy(*again);  // a second release does nothing
    EXPECT_TRUE(begin_busy(paths, "working on your mods", std::nullopt).ok());
}

// A directory named busy.lock can't be locked, yet begin_busy still succeeds, and a second call in
// this process is refused with the first job's label: the in-process claim works without the file
// lock.
TEST(BusyGuard, AFolderWithoutALockFileStillGuardsThisProcess) {
    TempDir dir;
    const AppPaths paths = paths_in(dir / "apphome");
    fs::create_directories(paths.app_home / "busy.lock");  // can't be opened for writing
    auto guard = begin_busy(paths, "checking your setup", std::nullopt);
    ASSERT_TRUE(guard.ok());
    auto second = begin_busy(paths, "x", std::nullopt);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message,
              "The app is busy checking your setup, so it can't start this now.");
}

TEST(BusyGuard, AnotherCopyIsRefusedWithItsJobUntilItIsKilled) {
    TempDir dir;
    const AppPaths paths = paths_in(dir / "apphome");
    fs::create_directories(paths.app_home);
    auto holder = start_holder(dir, paths.app_home);

    // The holder's label and stop text reach this process only through its busy.json.
    EXPECT_TRUE(busy_lock_held_elsewhere(paths.app_home));
    auto refused = begin_busy(paths, "removing Grelmoor", std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "busy");
    EXPECT_EQ(
        refused.error().message,
        "Another copy of the app is waiting for Plutonium, so this one can't start this now.");
    EXPECT_EQ(refused.error().fix,
              "Wait for it to finish (or press Stop waiting in that window), or close that copy of "
              "the app, then try again.");

    // The other copy's busy.json without "stop", then not JSON at all.
    const std::string kept = testing::read_file(paths.app_home / "busy.json");
    // busy.json without stop drops the stop mention from the second text; text that isn't JSON
    // falls back to the generic label. Neither refusal rewrites the file.
    testing::write_file(paths.app_home / "busy.json", "{\"what\":\"checking your setup\"}");
    refused = begin_busy(paths, "x", std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().fix,
              "Wait for it to finish, or close that copy of the app, then try again.");
    testing::write_file(paths.app_home / "busy.json", "not json");
    refused = begin_busy(paths, "x", std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "Another copy of the app is working on your mods, so this one can't start this now.");
    // A refusal leaves this process free for the next job and the other copy's file alone.
    EXPECT_EQ(testing::read_file(paths.app_home / "busy.json"), "not json");
    // The holder's original file is put back so the steps that follow start from its real content.
    testing::write_file(paths.app_home / "busy.json", kept);

    ::kill(holder->pid(), SIGKILL);
    ASSERT_TRUE(holder->wait_for(10s).has_value());
    EXPECT_TRUE(fs::exists(paths.app_home / "busy.json"));  // stale, blocks nothing
    EXPECT_FALSE(busy_lock_held_elsewhere(paths.app_home));
    auto taken = begin_busy(paths, "removing Grelmoor", std::nullopt);
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(testing::read_file(paths.app_home / "busy.json"),
              "{\"what\":\"removing Grelmoor\",\"pid\":" + std::to_string(::getpid()) + "}");
    EXPECT_FALSE(busy_lock_held_elsewhere(paths.app_home));  // held by this process
}

// A holder that ends normally removes its busy.json when it drops the guard, and the folder can
// then be claimed.
TEST(BusyGuard, AnotherCopyThatEndsFreesTheGuard) {
    TempDir dir;
    const AppPaths paths = paths_in(dir / "apphome");
    fs::create_directories(paths.app_home);
    auto holder = start_holder(dir, paths.app_home);
    EXPECT_FALSE(begin_busy(paths, "x", std::nullopt).ok());
    testing::write_file(paths.app_home / "release", "");
    ASSERT_EQ(holder->wait_for(30s), 0) << holder->stdout_text();
    EXPECT_FALSE(fs::exists(paths.app_home / "busy.json"));
    EXPECT_TRUE(begin_busy(paths, "x", std::nullopt).ok());
}

// A program spawned while the guard is held must not carry busy.lock among its open descriptors.
// Otherwise the lock would outlive the guard for as long as "sleep 30" runs. The check reads
// /proc/<pid>/fd after the guard is gone.
TEST(BusyGuard, AProgramStartedWhileHeldDoesNotKeepTheLock) {
    TempDir dir;
    const AppPaths paths = paths_in(dir / "apphome");
    std::unique_ptr<Child> sleeper;
    {
        auto guard = begin_busy(paths, "getting the game ready to play", "Stop waiting");
        ASSERT_TRUE(guard.ok());
        // Started the plain posix_spawn way, which closes nothing of its own accord.
        sleeper = std::make_unique<Child>(std::vector<std::string>{"sleep", "30"},
                                          testing::current_environment(), dir / "sleeper");
        ASSERT_GT(sleeper->pid(), 0);
    }
    const fs::path fds = fs::path("/proc") / std::to_string(sleeper->pid()) / "fd";
    for (const auto& entry : fs::directory_iterator(fds)) {
        // read_symlink with an error code gives an empty path if the descriptor closes during the
        // scan, so a vanished entry doesn't throw.
        std::error_code ec;
        EXPECT_NE(fs::read_symlink(entry.path(), ec).filename(), "busy.lock");
    }
    EXPECT_FALSE(busy_lock_held_elsewhere(paths.app_home));
    EXPECT_TRUE(begin_busy(paths, "x", std::nullopt).ok());
}

// Querying a folder that doesn't exist returns false and doesn't create it.
TEST(BusyGuard, NoLockFileMeansNobodyHoldsIt) {
    TempDir dir;
    EXPECT_FALSE(busy_lock_held_elsewhere(dir / "nothing"));
    EXPECT_FALSE(fs::exists(dir / "nothing"));
}

}  // namespace
}  // namespace vantrel
