#include "app/self_update.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_start.h"
#include "app/update_state.h"
#include "core/files/file_io.h"
#include "core/fingerprint.h"
#include "core/json_write.h"
#include "core/kill_points.h"
#include "core/text_rules.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/minisign_keys.h"
#include "support/processes.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::CommandEnv;
using testing::MinisignKey;
using testing::read_file;
using testing::TestServer;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

constexpr std::string_view kOldBytes = "the app as the player has it, version 0.1.0";
const fs::path kNewCopyProgram = fs::path(VANTREL_BINARY_DIR) / "vantrel-new-copy";

// True for a child of this process that hasn't been reaped yet (running or ended).
bool still_our_child(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The keyed update path, end to end: a loopback feed signed by a test key, the new version
// served from it, and the stand-in new copy doing what the app does when it starts.
class SelfUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        // A kill or an answer file asked of the new copy by an earlier test of this program.
        ::unsetenv("VANTREL_NEW_COPY_KILL");
        ::unsetenv("VANTREL_NEW_COPY_ANSWER");
        paths = app_paths();
        folder = env.root() / "games";
        target = folder / "vantrel";
        new_file = folder / "vantrel-0.2.0.new";
        old_file = folder / "vantrel.old";
        write_file(target, kOldBytes);
        auto digest = sha256_file(kNewCopyProgram);
        ASSERT_TRUE(digest.ok());
        new_sha = *digest;
        new_size = fs::file_size(kNewCopyProgram);
        server.serve_file("/app/new/vantrel", kNewCopyProgram);
        serve_feed("0.2.0");

        timings.look_pause = std::chrono::milliseconds(50);
        timings.swap_limit = std::chrono::seconds(30);
        timings.watch = std::chrono::seconds(2);
    }

    void TearDown() override {
        // A new copy that stays up is the test's own child: end it.
        if (std::optional<State> s = read_update_state(paths); s && s->new_pid > 0) {
            const pid_t pid = static_cast<pid_t>(s->new_pid);
            if (still_our_child(pid)) {
                ::kill(pid, SIGKILL);
                wait_child_end(pid);
            }
        }
    }

    void serve_feed(std::string_view version) {
        Json newest = Json::object();
        newest["version"] = version;
        newest["edition"] = "public";
        newest["date"] = "2026-12-01";
        newest["summary"] = "Faster checks";
        newest["changes"] = Json::array({"one"});
        newest["files"] =
            Json::object({{"linux-x86_64", Json::object({{"url", server.url("/app/new/vantrel")},
                                                         {"size", new_size},
                                                         {"sha256", new_sha}})}});
        const std::string body =
            to_pretty(Json::object({{"schema", "vantrel-app/1"}, {"newest", newest}}));
        server.serve("/app/v1.json", body);
        server.serve("/app/v1.json.sig", key.sign(body));
    }

    // Runs the update with the new copy behaving as `then` says.
    Result<Json> run(std::string_view then, std::string_view claims = "0.2.0 public",
                     const std::optional<std::string>& update_key = std::string("keyed")) {
        const std::string plan = std::string(claims) + " " + std::string(then);
        ::setenv("VANTREL_NEW_COPY_PLAN", plan.c_str(), 1);
        std::optional<std::string> k;
        if (update_key) k = key.public_line();
        return run_update(
            paths, AppFileFacts{target, {CopyKind::player, std::nullopt}},
            server.url("/app/v1.json"), "linux-x86_64", "public", k,
            [this](Progress p) { reports.push_back(std::move(p)); }, timings);
    }

    State on_disk() const { return read_update_state(paths).value(); }

    // The record the run wrote, checked against the plan in every field it fixes.
    void expect_planned_fields(const State& s) const {
        EXPECT_EQ(s.from, "0.1.0");
        EXPECT_EQ(s.to, "0.2.0");
        EXPECT_EQ(s.edition, "public");
        EXPECT_EQ(s.target, target);
        EXPECT_EQ(s.new_path, new_file);
        EXPECT_EQ(s.old, old_file);
        EXPECT_EQ(s.sha256, new_sha);
        EXPECT_EQ(s.old_sha256, sha256_hex(kOldBytes));
        EXPECT_EQ(s.token.size(), 32u);
        EXPECT_EQ(s.by_pid, static_cast<std::uint32_t>(::getpid()));
        EXPECT_GT(s.new_pid, 0u);
    }

    std::string starting_line() const {
        return "self-update: starting " + new_file.string() + " (" + new_sha + ")";
    }
    std::string app_answer(bool closed = false) const {
        return R"({"swapped":true,"from":"0.1.0","to":"0.2.0","app":")" + target.string() +
               (closed ? R"(","closed":true})" : R"("})");
    }

    CommandEnv env;
    AppPaths paths;
    fs::path folder, target, new_file, old_file;
    TestServer server;
    MinisignKey key{env.root()};
    std::string new_sha;
    std::uint64_t new_size = 0;
    UpdateTimings timings;
    std::vector<Progress> reports;
};

TEST_F(SelfUpdate, TheNewVersionTakesOverAndALaterStartRemovesTheOldCopy) {
    Result<Json> answer = run("stay");
    ASSERT_TRUE(answer.ok()) << answer.error().debug_text();
    EXPECT_EQ(to_compact(*answer), app_answer());

    State s = on_disk();
    EXPECT_EQ(s.state, "swapped");
    EXPECT_EQ(s.message, "");
    expect_planned_fields(s);
    EXPECT_EQ(sha256_file(target).value(), new_sha);
    EXPECT_EQ(read_file(old_file), kOldBytes);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_FALSE(fs::exists(new_file.string() + ".partial"));
    EXPECT_EQ(sorted(env.log_texts()),
              sorted({starting_line(), "self-update: " + target.string() + " is now 0.2.0",
                      "self-update: 0.2.0 took the place of 0.1.0; watching it for 2 s",
                      "self-update: 0.2.0 stayed up"}));

    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().stage, "download");
    EXPECT_EQ(reports.front().text, "Downloading the new version (" + size_text(new_size) + ")");
    EXPECT_EQ(reports.front().total, new_size);
    EXPECT_EQ(reports[reports.size() - 2].stage, "apply");
    EXPECT_EQ(reports[reports.size() - 2].text, "Starting 0.2.0 once to check it opens");
    EXPECT_EQ(reports.back().text, "0.2.0 is open; making sure it stays up");

    // The new copy goes; a later start of the new version by another process.
    const pid_t first = static_cast<pid_t>(s.new_pid);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    wait_child_end(first);
    const fs::path answer_file = env.root() / "answer.json";
    auto env_vars = testing::current_environment();
    env_vars["VANTREL_NEW_COPY_PLAN"] = "0.2.0 public once";
    env_vars["VANTREL_NEW_COPY_ANSWER"] = answer_file.string();
    EXPECT_EQ(testing::run_program({target.string()}, env_vars, env.root()), 0);
    EXPECT_EQ(read_file(answer_file),
              R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})");
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_EQ(sha256_file(target).value(), new_sha);
    EXPECT_EQ(on_disk().state, "done");
}

TEST_F(SelfUpdate, ANewCopyThatRefusesLeavesTheOldVersion) {
    // It claims another version than the feed's: not the file the update checked.
    Result<Json> answer = run("stay", "0.3.0 public");
    ASSERT_FALSE(answer.ok());
    const std::string message =
        "The new version found it wasn't the file the update had checked, so the app kept 0.1.0 "
        "as it was. Try again later, or get 0.2.0 from the releases page.";
    EXPECT_EQ(answer.error().code, "new_didnt_start");
    EXPECT_EQ(answer.error().message, message);
    EXPECT_EQ(answer.error().fix, "");
    EXPECT_FALSE(answer.error().refused);

    State s = on_disk();
    EXPECT_EQ(s.state, "failed");
    EXPECT_EQ(s.message, message);
    expect_planned_fields(s);
    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_EQ(env.log_texts(),
              (std::vector<std::string>{starting_line(), "self-update: " + message}));
    // The refused new copy was ended and reaped.
    EXPECT_FALSE(still_our_child(static_cast<pid_t>(s.new_pid)));
}

TEST_F(SelfUpdate, ANewCopyClosedNormallyDuringTheWatchStands) {
    Result<Json> answer = run("exit0");
    ASSERT_TRUE(answer.ok()) << answer.error().debug_text();
    EXPECT_EQ(to_compact(*answer), app_answer(true));
    State s = on_disk();
    EXPECT_EQ(s.state, "swapped");
    expect_planned_fields(s);
    EXPECT_EQ(sha256_file(target).value(), new_sha);
    EXPECT_EQ(read_file(old_file), kOldBytes);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_EQ(sorted(env.log_texts()),
              sorted({starting_line(), "self-update: " + target.string() + " is now 0.2.0",
                      "self-update: 0.2.0 took the place of 0.1.0; watching it for 2 s",
                      "self-update: 0.2.0 was closed normally after it took the place of 0.1.0; "
                      "the update stands"}));
}

TEST_F(SelfUpdate, ANewCopyThatFailsAfterTheSwapGetsTheOldVersionPutBack) {
    for (auto [then, status] : {std::pair<std::string, std::string>{"exit1", "exit status: 1"},
                                {"signal", "signal: 15 (SIGTERM)"}}) {
        fs::remove(paths.app_home / "log.txt");
        write_file(target, kOldBytes);
        Result<Json> answer = run(then);
        ASSERT_FALSE(answer.ok()) << then;
        const std::string message = "The new version closed right after it started (" + status +
                                    "), so the app put 0.1.0 back. Try again later, or get 0.2.0 "
                                    "from the releases page.";
        EXPECT_EQ(answer.error().code, "new_didnt_start");
        EXPECT_EQ(answer.error().message, message);
        State s = on_disk();
        EXPECT_EQ(s.state, "failed");
        EXPECT_EQ(s.message, message);
        expect_planned_fields(s);
        EXPECT_EQ(read_file(target), kOldBytes) << then;
        EXPECT_FALSE(fs::exists(new_file)) << then;
        EXPECT_FALSE(fs::exists(old_file)) << then;
        EXPECT_EQ(sorted(env.log_texts()),
                  sorted({starting_line(), "self-update: " + target.string() + " is now 0.2.0",
                          "self-update: 0.2.0 took the place of 0.1.0; watching it for 2 s",
                          "self-update: 0.1.0 put back over 0.2.0", "self-update: " + message}))
            << then;
    }
}

TEST_F(SelfUpdate, ANewCopyKilledBeforeItSwappedClosedAsItStarted) {
    const std::string reason = "The new version closed as it started (signal: 9 (SIGKILL))";
    struct Case {
        std::string kill;
        std::string message;
        std::vector<std::string> log;
    };
    const std::string kept = reason +
                             ", so the app kept 0.1.0 as it was. Try again later, or get 0.2.0 "
                             "from the releases page.";
    const std::vector<Case> cases = {
        {"swapping", kept, {}},
        {"halfway", kept, {}},
        {"placed",
         reason + ", so the app put 0.1.0 back. Try again later, or get 0.2.0 from the releases "
                  "page.",
         {"self-update: 0.1.0 put back over 0.2.0"}},
    };
    for (const Case& c : cases) {
        fs::remove(paths.app_home / "log.txt");
        ::setenv("VANTREL_NEW_COPY_KILL", c.kill.c_str(), 1);
        Result<Json> answer = run("stay");
        ASSERT_FALSE(answer.ok()) << c.kill;
        EXPECT_EQ(answer.error().code, "new_didnt_start");
        EXPECT_EQ(answer.error().message, c.message);
        State s = on_disk();
        EXPECT_EQ(s.state, "failed");
        EXPECT_EQ(s.message, c.message);
        expect_planned_fields(s);
        EXPECT_EQ(read_file(target), kOldBytes) << c.kill;
        EXPECT_FALSE(fs::exists(new_file)) << c.kill;
        EXPECT_FALSE(fs::exists(old_file)) << c.kill;
        std::vector<std::string> log = {starting_line(), "self-update: " + c.message};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(sorted(env.log_texts()), sorted(log)) << c.kill;
    }
}

TEST_F(SelfUpdate, ANewCopyThatNeverSwapsIsEndedAfterTheTimeLimit) {
    timings.swap_limit = std::chrono::seconds(2);
    Result<Json> answer = run("never");
    ASSERT_FALSE(answer.ok());
    const std::string message =
        "The new version didn't open its window in time, so the app kept 0.1.0 as it was. Try "
        "again later, or get 0.2.0 from the releases page.";
    EXPECT_EQ(answer.error().code, "new_didnt_start");
    EXPECT_EQ(answer.error().message, message);
    State s = on_disk();
    EXPECT_EQ(s.state, "failed");
    EXPECT_EQ(s.message, message);
    expect_planned_fields(s);
    EXPECT_FALSE(still_our_child(static_cast<pid_t>(s.new_pid)));
    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_EQ(env.log_texts(),
              (std::vector<std::string>{starting_line(), "self-update: " + message}));
}

TEST_F(SelfUpdate, RefusalsBeforeTheDownloadLeaveEverythingAsItWas) {
    // No update key: the releases page.
    Result<Json> answer = run("stay", "0.2.0 public", std::nullopt);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, "not_here");
    EXPECT_EQ(answer.error().message,
              "This copy has no update key built in, so it can't check that an update really comes "
              "from Vantrel: get the new version from the releases page.");
    EXPECT_EQ(answer.error().fix,
              "Get 0.2.0 from the releases page: " + builtin_mod().releases_page);
    EXPECT_TRUE(answer.error().refused);

    // Nothing newer.
    serve_feed("0.1.0");
    answer = run("stay");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, "newest");
    EXPECT_EQ(answer.error().message, "You have the newest app (0.1.0).");
    EXPECT_EQ(answer.error().fix, "Nothing to do.");
    serve_feed("0.2.0");

    // Another updater holds the lock.
    {
        Result<UniqueFd> held = hold_update_lock(paths, 1);
        ASSERT_TRUE(held.ok());
        timings.lock_tries = 2;
        answer = run("stay");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, "updating");
    }

    // The plan can't be written: no new file is left behind.
    fs::create_directories(paths.app_home / "self-update.json.part/held");
    answer = run("stay");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, "app_home");
    EXPECT_FALSE(fs::exists(new_file));

    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_FALSE(fs::exists(paths.app_home / "self-update.json"));
}

// The app's own folder on a drive mounted read-only, then on one that is full: each answer is a
// sentence that says what didn't happen and names that drive with its fix; the app's file stays
// as it was and no new version is left beside it.
TEST_F(SelfUpdate, AnAppFolderThatCantBeWrittenIsNamedInAWholeSentence) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    const std::string home = paths.app_home.string();
    {
        testing::SmallDrive drive(paths.app_home, 1'048'576, true);
        if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
        Result<Json> answer = run("stay");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, "app_home");
        EXPECT_EQ(answer.error().message,
                  "Couldn't take the app's update lock (the drive that holds " + home +
                      " is read-only).");
        EXPECT_EQ(answer.error().fix,
                  "Make that drive writable again (it is mounted read-only), then try again.");
    }
    {
        testing::SmallDrive drive(paths.app_home, 1'048'576);
        ASSERT_TRUE(drive.mounted()) << drive.failure();
        write_file(paths.app_home / "self-update.lock", "");
        write_file(paths.app_home / "kept.txt", std::string(100'000, 'x'));
        ASSERT_TRUE(drive.fill());
        Result<Json> answer = run("stay");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, "app_home");
        EXPECT_EQ(answer.error().message,
                  "Couldn't save the app's update note (the drive that holds " + home +
                      " is full (0 bytes free)).");
        EXPECT_EQ(answer.error().fix, "Free some space on that drive, then try again.");
    }
    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_FALSE(fs::exists(new_file.string() + ".partial"));
}

TEST_F(SelfUpdate, AFailedHandOverSaysWhatTheAppFileIsNow) {
    State planned;
    planned.state = "starting";
    planned.from = "0.1.0";
    planned.to = "0.2.0";
    planned.edition = "public";
    planned.target = target;
    planned.new_path = new_file;
    planned.old = old_file;
    planned.sha256 = sha256_hex("new bytes");
    planned.old_sha256 = sha256_hex(kOldBytes);
    planned.token = std::string(32, 'a');
    planned.by_pid = static_cast<std::uint32_t>(::getpid());

    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string message;
    };
    const std::string reason = "The new version closed right after it started (exit status: 2)";
    const std::vector<Case> cases = {
        {"new in place, record gone",
         [&] {
             write_file(target, "new bytes");
             write_file(old_file, kOldBytes);
         },
         reason + ", and the app couldn't put 0.1.0 back: its file is now 0.2.0, with 0.1.0 kept "
                  "beside it as vantrel.old. Open the app again; if it doesn't open, get 0.2.0 "
                  "from the releases page."},
        {"new in place, nothing beside", [&] { write_file(target, "new bytes"); },
         reason + ", and the app couldn't put 0.1.0 back: its file is now 0.2.0. Open the app "
                  "again; if it doesn't open, get 0.2.0 from the releases page."},
        {"target missing, old changed",
         [&] {
             fs::remove(target);
             write_file(old_file, "changed since");
         },
         reason + ", and the app's file isn't in its place: 0.1.0 is kept as vantrel.old. Rename "
                  "it to vantrel, or get 0.2.0 from the releases page."},
        {"target is something else", [&] { write_file(target, "something else"); },
         reason + ", and the app's file is neither 0.1.0 nor 0.2.0 now. Get 0.2.0 from the "
                  "releases page."},
    };
    for (const Case& c : cases) {
        fs::remove(old_file);
        fs::remove(paths.app_home / "self-update.json");
        c.arrange();
        AppError error = fail_update(paths, reason, std::nullopt, planned);
        EXPECT_EQ(error.code, "new_didnt_start") << c.what;
        EXPECT_EQ(error.message, c.message) << c.what;
        State s = on_disk();
        EXPECT_EQ(s.state, "failed") << c.what;
        EXPECT_EQ(s.message, c.message) << c.what;
    }
}

// The updating window held up right after it started the new copy, until the new copy has
// swapped (a busy machine): its note of the new copy's id must not put "starting" back.
const AppPaths* g_held_paths = nullptr;
void hold_until_swapped(KillPoint point, const fs::path&) {
    if (point != KillPoint::update_started) return;
    testing::eventually([] {
        std::optional<State> s = read_update_state(*g_held_paths);
        return s && s->state == "swapped";
    });
}

TEST_F(SelfUpdate, AnUpdaterHeldUpAfterTheStartStillSeesTheSwap) {
    g_held_paths = &paths;
    set_kill_point_hook(hold_until_swapped);
    Result<Json> answer = run("stay");
    set_kill_point_hook(nullptr);
    ASSERT_TRUE(answer.ok()) << answer.error().debug_text();
    EXPECT_EQ(to_compact(*answer), app_answer());

    State s = on_disk();
    EXPECT_EQ(s.state, "swapped");
    expect_planned_fields(s);
    // The new copy runs on, never killed.
    const pid_t pid = static_cast<pid_t>(s.new_pid);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, 0) << "the new copy has ended";
    EXPECT_EQ(sha256_file(target).value(), new_sha);

    // The next start of the new version by another process leaves no old copy.
    EXPECT_EQ(to_compact(finish_update(paths, target, std::nullopt, "0.2.0", "public", 1)),
              R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})");
    EXPECT_FALSE(entry_exists(old_file));
    EXPECT_EQ(on_disk().state, "done");
}

// What the updating window does at its own kill points, set by a test.
std::function<void(KillPoint)> g_updater_at;
void updater_at(KillPoint point, const fs::path&) {
    if (g_updater_at) g_updater_at(point);
}

// The updating window held up after it started the new copy until the new copy has swapped,
// while the player opens the app again: that second window finishes the update ("done") before
// the updating window looks. The update stands and the new copy is never killed.
TEST_F(SelfUpdate, ASecondWindowThatFinishesTheUpdateMeanwhileLetsItStand) {
    const fs::path second_answer = env.root() / "second.json";
    g_updater_at = [&](KillPoint point) {
        if (point != KillPoint::update_started) return;
        EXPECT_TRUE(testing::eventually([&] {
            std::optional<State> s = read_update_state(paths);
            return s && s->state == "swapped";
        }));
        auto vars = testing::current_environment();
        vars["VANTREL_NEW_COPY_PLAN"] = "0.2.0 public once";
        vars["VANTREL_NEW_COPY_ANSWER"] = second_answer.string();
        EXPECT_EQ(testing::run_program({target.string()}, vars, env.root()), 0);
    };
    set_kill_point_hook(updater_at);
    Result<Json> answer = run("stay");
    set_kill_point_hook(nullptr);
    g_updater_at = nullptr;

    EXPECT_EQ(read_file(second_answer),
              R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})");
    ASSERT_TRUE(answer.ok()) << answer.error().debug_text();
    EXPECT_EQ(to_compact(*answer), app_answer());
    State s = on_disk();
    EXPECT_EQ(s.state, "done");
    EXPECT_EQ(s.message, "");
    expect_planned_fields(s);
    const pid_t pid = static_cast<pid_t>(s.new_pid);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, 0) << "the new copy has ended";
    EXPECT_EQ(sha256_file(target).value(), new_sha);
    EXPECT_FALSE(entry_exists(old_file));
    EXPECT_FALSE(entry_exists(new_file));
    EXPECT_EQ(sorted(env.log_texts()),
              sorted({starting_line(), "self-update: " + target.string() + " is now 0.2.0",
                      "self-update: 0.2.0 took the place of 0.1.0; watching it for 2 s",
                      "self-update: 0.2.0 stayed up"}));
}

// The app's folder fills as the new copy starts: the new copy can't mark that it is swapping, so
// it leaves the old version in its place, the updating window's answer says the old version is
// kept, and later starts say that nothing was changed about an app that is still 0.1.0.
TEST_F(SelfUpdate, ANewCopyThatCantMarkTheSwapLeavesTheOldVersionInPlace) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    testing::SmallDrive drive(paths.app_home, 1'048'576);
    ASSERT_TRUE(drive.mounted()) << drive.failure();
    const fs::path new_copy_answer = env.root() / "new-copy.json";
    ::setenv("VANTREL_NEW_COPY_ANSWER", new_copy_answer.c_str(), 1);
    g_updater_at = [&](KillPoint point) {
        // "starting" is written: the drive fills before the new copy starts.
        if (point == KillPoint::update_planned) {
            EXPECT_TRUE(drive.fill());
        }
        // The updating window looks only once the new copy has answered.
        if (point == KillPoint::update_started) {
            EXPECT_TRUE(testing::eventually([&] {
                return fs::exists(new_copy_answer) && read_file(new_copy_answer).ends_with("}");
            }));
        }
    };
    // The new copy has answered before the first look and never swaps after it: that look ends
    // the wait.
    timings.swap_limit = std::chrono::milliseconds(0);
    set_kill_point_hook(updater_at);
    Result<Json> answer = run("stay");
    set_kill_point_hook(nullptr);
    g_updater_at = nullptr;

    EXPECT_EQ(read_file(new_copy_answer),
              R"({"refused":"The new version couldn't save the app's update note before taking )"
              R"(the old one's place"})");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, "new_didnt_start");
    EXPECT_EQ(answer.error().message,
              "The new version didn't open its window in time, so the app kept 0.1.0 as it was. "
              "Try again later, or get 0.2.0 from the releases page.");
    EXPECT_EQ(sha256_file(target).value(), sha256_hex(kOldBytes)) << "the app's file isn't 0.1.0";
    EXPECT_FALSE(entry_exists(old_file));
    EXPECT_FALSE(entry_exists(new_file));
    State s = on_disk();
    EXPECT_EQ(s.state, "starting") << "the full drive took no later record";

    // Once the updating window is closed, with room on the drive again, the next start says
    // what is true: nothing was changed, and nothing of the update is left beside the app.
    ASSERT_TRUE(drive.resize(1'048'576));
    auto ended = spawn_program({"true"});
    ASSERT_TRUE(ended.ok());
    wait_child(*ended);
    s.by_pid = static_cast<std::uint32_t>(*ended);
    ASSERT_TRUE(write_update_state(paths, s).ok());
    EXPECT_EQ(to_compact(finish_update(paths, target, std::nullopt, "0.1.0", "public", 1)),
              R"({"repaired":"The last update was stopped before it finished (the app was )"
              R"(closed), so nothing was changed"})");
    EXPECT_EQ(finish_update(paths, target, std::nullopt, "0.1.0", "public", 1), Json::object());
    EXPECT_EQ(sha256_file(target).value(), sha256_hex(kOldBytes)) << "the app's file isn't 0.1.0";
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(folder))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"vantrel"});
}

// The updating window killed at each of its writes before the new copy starts: the next start
// leaves the app's file as it was and none of the update's working files beside it.
KillPoint g_updater_kill = KillPoint::after_keep;
int g_updater_hits = 0;
void kill_updater(KillPoint point, const fs::path&) {
    if (point == g_updater_kill && --g_updater_hits == 0) ::raise(SIGKILL);
}

TEST_F(SelfUpdate, AnUpdaterKilledAtEachWriteLeavesNothingAfterTheNextStart) {
    struct Case {
        std::string what;
        KillPoint point;
        int hit;
        std::string answer;
    };
    const std::string stopped =
        R"({"repaired":"The last update was stopped before it finished (the app was closed), so )"
        R"(nothing was changed"})";
    const Case cases[] = {
        {"the write test's file made", KillPoint::write_test_made, 1, "{}"},
        {"the app's file given its test name", KillPoint::write_test_made, 2, "{}"},
        {"the download's first piece written", KillPoint::download_piece, 1, "{}"},
        {"the new version at its name", KillPoint::update_downloaded, 1, "{}"},
        {"\"starting\" written", KillPoint::update_planned, 1, stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(paths.app_home / "self-update.json");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_updater_kill = c.point;
            g_updater_hits = c.hit;
            set_kill_point_hook(kill_updater);
            [[maybe_unused]] Result<Json> answer = run("stay");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "never got there";

        EXPECT_EQ(to_compact(finish_update(paths, target, std::nullopt, "0.1.0", "public", 1)),
                  c.answer);
        EXPECT_EQ(read_file(target), kOldBytes);
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(folder))
            beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"vantrel"});
    }
}

// The app's file handed to another user in a folder the player may write: the new copy could
// never give it its second name, so the update refuses before it asks for the new version.
TEST_F(SelfUpdate, AnAppFileOfAnotherUsersIsRefusedBeforeTheDownload) {
    ASSERT_TRUE(testing::give_to_nobody(target, 0755));
    Result<Json> answer = [&] {
        testing::WithoutFileRights plain_user;
        if (!plain_user.held()) return Result<Json>(Json::object());
        return run("stay");
    }();
    ASSERT_FALSE(answer.ok()) << "the test's rights couldn't be given up";
    EXPECT_EQ(answer.error().code, "readonly");
    EXPECT_EQ(answer.error().message,
              "The app's file (" + target.string() +
                  ") belongs to another user or is protected, so the app can't move it aside to "
                  "replace itself.");
    EXPECT_EQ(answer.error().fix,
              "Get 0.2.0 from the releases page: " + builtin_mod().releases_page);
    EXPECT_TRUE(answer.error().refused);
    for (const testing::TestRequest& request : server.requests())
        EXPECT_NE(request.target, "/app/new/vantrel");
    EXPECT_EQ(read_file(target), kOldBytes);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(folder))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"vantrel"});
    EXPECT_FALSE(entry_exists(paths.app_home / "self-update.json"));
}

// The app's folder as a link to a drive that isn't mounted: named with where it leads and what
// to do, and nothing is made through it.
TEST_F(SelfUpdate, AnAppFolderLinkThatLeadsNowhereIsNamed) {
    // The drive's mount point is there, empty.
    const fs::path mount_point = env.root() / "drive";
    const fs::path unplugged = mount_point / "appdata";
    fs::create_directories(mount_point);
    fs::remove_all(paths.app_home);
    fs::create_symlink(unplugged, paths.app_home);
    Result<Json> answer = run("stay");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, "app_home");
    EXPECT_EQ(answer.error().message, "Couldn't make the app's folder (" + paths.app_home.string() +
                                          " is a link to " + unplugged.string() +
                                          ", which isn't there).");
    EXPECT_EQ(answer.error().fix,
              "Connect the drive that link leads to, or point the link at the app's folder, then "
              "try again.");
    EXPECT_TRUE(fs::is_empty(mount_point));
    EXPECT_TRUE(fs::is_symlink(paths.app_home));
    EXPECT_EQ(read_file(target), kOldBytes);
}

TEST(SpawnDetached, TheNewCopyGetsASessionOfItsOwnAndWaitsOutABusyFile) {
    testing::TempDir tmp;
    const fs::path program = tmp / "games/vantrel-0.2.0.new";
    testing::write_program(program, "#!/bin/sh\ncut -d' ' -f6 /proc/$$/stat > \"$1\"\n");
    const fs::path out = tmp / "sid";

    // While the file is open for writing the system refuses to run it.
    UniqueFd writer(::open(program.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.valid());
    DetachedStart start{program, {out.string()}, program.parent_path()};
    auto busy = spawn_detached(start, 2, std::chrono::milliseconds(10));
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().os_code, ETXTBSY);

    // Let go of it while the starts go on.
    std::thread release([&writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        writer.close_now();
    });
    auto started = spawn_detached(start);
    release.join();
    ASSERT_TRUE(started.ok()) << started.error().text();
    EXPECT_EQ(wait_child(*started), 0);
    // A session of its own: its session id is its own process id.
    EXPECT_EQ(read_file(out), std::to_string(*started) + "\n");
}

}  // namespace
}  // namespace vantrel
