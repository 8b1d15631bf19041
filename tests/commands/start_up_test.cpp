// The start-up pieces without a window: command line, gate, crash hook, the context's thread,
// the exit after an update, the progress event and the desktop opener.
#include "commands/start_up.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/window_data.h"
#include "commands/app_exit.h"
#include "commands/dispatch.h"
#include "commands/progress.h"
#include "core/app_paths.h"
#include "core/desktop_open.h"
#include "support/command_env.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// Rebuilds the log as text from the lines testing::app_log_lines returns, one newline after each,
// so a single logged line compares equal to that line plus "\n" and a log with no lines gives "".
std::string log_without_stamps(const fs::path& file) {
    std::string out;
    for (const std::string& line : testing::app_log_lines(file)) out += line + "\n";
    return out;
}

// Only argv[1] is checked, and only the exact spelling "--finish-update" counts: "=abc" joined to
// it, other letter case, or the flag in a later place leaves finish off. The token is argv[2] when
// present, and anything after it is ignored.
TEST(StartArgs, OnlyTheFirstArgumentIsLookedAt) {
    struct Case {
        std::vector<const char*> argv;
        bool finish;
        std::string token;
    };
    const std::vector<Case> cases = {
        {{"vantrel"}, false, ""},
        {{"vantrel", "--finish-update"}, true, ""},
        {{"vantrel", "--finish-update", "abc"}, true, "abc"},
        {{"vantrel", "--finish-update", "abc", "more"}, true, "abc"},
        {{"vantrel", "--finish-update=abc"}, false, ""},
        {{"vantrel", "--Finish-Update", "abc"}, false, ""},
        {{"vantrel", "x", "--finish-update", "abc"}, false, ""},
    };
    for (const Case& c : cases) {
        // The vector's size serves as argc, so argv holds exactly the listed strings.
        StartArgs args = read_start_args(static_cast<int>(c.argv.size()), c.argv.data());
        // Streaming the last argument labels a failing case; for the bare {"vantrel"} case that
        // label is "vantrel".
        EXPECT_EQ(args.finish_update, c.finish) << c.argv.back();
        EXPECT_EQ(args.token, c.token) << c.argv.back();
    }
}

// With no self-update.json in the app folder, the gate refuses, and the log then holds the refusal
// line once and nothing else.
TEST(FinishUpdateGate, MissingStateRefusesWithTheLogLine) {
    TempDir dir;
    AppPaths paths;
    paths.app_home = dir / "app";
    EXPECT_FALSE(finish_update_gate(paths, ""));
    EXPECT_EQ(log_without_stamps(dir / "app/log.txt"), std::string(kRefusedFinishLine) + "\n");
}

TEST(FinishUpdateGate, OnlyAStartingStateWithTheSameTokenGoesOnAndLogsNothing) {
    struct Case {
        std::string state;
        std::string state_token;
        std::string given;
        bool goes_on;
    };
    // The token must match byte for byte: an empty token matches an empty one, but a shorter
    // prefix, a trailing space or upper case refuses. The state must be exactly "starting", so
    // "swapped" and "Starting" refuse too.
    const std::vector<Case> cases = {
        {"starting", "0123abcd", "0123abcd", true},   {"starting", "", "", true},
        {"starting", "0123abcd", "", false},          {"starting", "0123abcd", "0123abc", false},
        {"starting", "0123abcd", "0123abcd ", false}, {"starting", "0123abcd", "0123ABCD", false},
        {"swapped", "0123abcd", "0123abcd", false},   {"Starting", "0123abcd", "0123abcd", false},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps an earlier refusal out of this case's log.
        TempDir dir;
        AppPaths paths;
        paths.app_home = dir / "app";
        // Every case writes the same full state record; only "state" and "token" vary.
        Json state = {{"state", c.state}, {"from", "0.1.0"},        {"to", "0.2.0"},
                      {"target", "/a/v"}, {"new", "/a/v.new"},      {"old", "/a/v.old"},
                      {"sha256", ""},     {"token", c.state_token}, {"by_pid", 7}};
        testing::write_file(dir / "app/self-update.json", state.dump(2));
        EXPECT_EQ(finish_update_gate(paths, c.given), c.goes_on) << c.state << "/" << c.given;
        std::string log = log_without_stamps(dir / "app/log.txt");
        // A gate that lets the update go on writes no log line at all.
        EXPECT_EQ(log, c.goes_on ? "" : std::string(kRefusedFinishLine) + "\n") << c.given;
    }
}

TEST(CrashHook, ACrashOnTheMainThreadEndsWith101AndLogsTheCrashText) {
    TempDir dir;
    // KIRV_APP_HOME is set before EXPECT_EXIT so the death-test child logs into dir, and the
    // parent can read that log after the child has exited.
    setenv("KIRV_APP_HOME", (dir / "app").c_str(), 1);
    EXPECT_EXIT(run_guarded([]() -> int { throw std::runtime_error("the disk fell off"); }),
                ::testing::ExitedWithCode(101),
                "Something went wrong and the app has to close: .*\nthe disk fell off\n\nThe "
                "app's log is in .*/app/log.txt.");
    std::string log = log_without_stamps(dir / "app/log.txt");
    // rfind with position 0 only matches at the start, so this checks that the log begins with the
    // fatal line.
    EXPECT_EQ(log.rfind("fatal: Something went wrong and the app has to close: ", 0), 0u) << log;
    EXPECT_NE(log.find("\nthe disk fell off\n\nThe app's log is in " +
                       (dir / "app/log.txt").string() + ".\n"),
              std::string::npos)
        << log;
}

TEST(CrashHook, AnExceptionEscapingAThreadEndsWith101) {
    TempDir dir;
    setenv("KIRV_APP_HOME", (dir / "app").c_str(), 1);
    // install_crash_hook is called inside the death-test statement, so the hook lives only in the
    // child. There an exception leaving a std::thread must still end the process with 101 and its
    // text on stderr.
    EXPECT_EXIT(
        {
            install_crash_hook();
            std::thread([] { throw std::logic_error("worker lost its way"); }).join();
        },
        ::testing::ExitedWithCode(101), "\nworker lost its way\n");
}

TEST(ContextThread, RunsWithAnEightMebibyteStackAndReportsACrash) {
    TempDir dir;
    setenv("KIRV_APP_HOME", (dir / "app").c_str(), 1);
    std::size_t stack = 0;
    // pthread_getattr_np, a glibc extension, reads the running thread's real stack size from
    // inside the task.
    EXPECT_EQ(run_on_own_thread([&stack] {
                  pthread_attr_t attr;
                  pthread_getattr_np(pthread_self(), &attr);
                  pthread_attr_getstacksize(&attr, &stack);
                  pthread_attr_destroy(&attr);
              }),
              ThreadOutcome::done);
    // The stack may be larger than asked for, hence at least rather than equal.
    EXPECT_GE(stack, kContextStackSize);
    // A throw in the task comes back as ThreadOutcome::crashed instead of ending the process, and
    // its message is logged on a line of its own.
    EXPECT_EQ(run_on_own_thread([] { throw std::runtime_error("no context"); }),
              ThreadOutcome::crashed);
    EXPECT_NE(testing::read_file(dir / "app/log.txt").find("\nno context\n"), std::string::npos);
}

TEST(ExitAfterUpdate, AsksForStatusZeroAfterItsPause) {
    std::promise<int> asked;
    // The hook stands in for the real exit and hands the status to the test through a promise.
    set_app_exit_hook([&asked](int status) { asked.set_value(status); });
    // exit_after_update pauses before asking to exit, so it runs on a detached thread while the
    // test waits up to 30 seconds for the status.
    std::thread(exit_after_update).detach();
    std::future<int> status = asked.get_future();
    ASSERT_EQ(status.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);
    set_app_exit_hook(nullptr);
}

TEST(Progress, PayloadKeysInOrderAndDoingOnlyWithAValue) {
    // With doing unset, the "doing" key is left out entirely. Keys come in the order stage, text,
    // done, total, and the quotes in text are escaped.
    Progress p{"download", "Getting \"files\"", 5, 0, std::nullopt};
    EXPECT_EQ(progress_to_json(p).dump(),
              R"({"stage":"download","text":"Getting \"files\"","done":5,"total":0})");
    p.doing = "";
    // An empty doing is still written, and the largest 64-bit total prints in full with no
    // rounding.
    p.total = 18446744073709551615ull;
    EXPECT_EQ(
        progress_to_json(p).dump(),
        R"({"stage":"download","text":"Getting \"files\"","done":5,"total":18446744073709551615,"doing":""})");

    std::vector<std::pair<std::string, std::string>> seen;
    // The sink records each event name with its payload. After set_event_sink(nullptr),
    // emit_progress has nowhere to send and the event is lost.
    set_event_sink([&seen](std::string_view event, const Json& payload) {
        seen.emplace_back(std::string(event), payload.dump());
    });
    emit_progress(make_progress("check", "Checking", 1, 2));
    set_event_sink(nullptr);
    emit_progress(make_progress("check", "Nobody listens", 2, 2));  // dropped without a word
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "kirv-progress");
    EXPECT_EQ(seen[0].second, R"({"stage":"check","text":"Checking","done":1,"total":2})");
}

// The XDG rule: only an absolute XDG_DATA_HOME counts; an empty or relative one is ignored and
// the folder lies under HOME, as does the app's own folder when nothing else names it.
TEST(WindowData, FollowsAnAbsoluteXdgDataHomeElseHome) {
    // KIRV_APP_HOME is unset so app_home_folder falls back to the same folder as the window data.
    setenv("HOME", "/home/player", 1);
    unsetenv("KIRV_APP_HOME");
    const struct {
        const char* xdg;  // nullptr: unset
        const char* folder;
    } cases[] = {
        {nullptr, "/home/player/.local/share/ai.vantrel.app"},
        {"", "/home/player/.local/share/ai.vantrel.app"},
        {"rel/data", "/home/player/.local/share/ai.vantrel.app"},
        {"./data", "/home/player/.local/share/ai.vantrel.app"},
        {"~/data", "/home/player/.local/share/ai.vantrel.app"},
        {"/srv/data", "/srv/data/ai.vantrel.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        if (c.xdg) {
            setenv("XDG_DATA_HOME", c.xdg, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        EXPECT_EQ(window_data_folder().native(), c.folder);
        EXPECT_EQ(app_home_folder().native(), c.folder);
    }
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    // With HOME gone as well, the folder falls back to a relative path under ".".
    EXPECT_EQ(window_data_folder().native(), "./.local/share/ai.vantrel.app");
}

// PATH is replaced by one bin folder, so the fake xdg-open is the only opener found.
class DesktopOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir / "bin");
        setenv("PATH", (dir / "bin").c_str(), 1);
    }
    // The fake writes each argument it got on its own line into args.txt, prints "noise" to stdout
    // and exits with the given status.
    void fake_opener(int status) {
        testing::write_program(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                                         (dir / "args.txt").string() +
                                                         "\"\necho noise\nexit " +
                                                         std::to_string(status) + "\n");
    }
    TempDir dir;
};

TEST_F(DesktopOpen, PassesTheTargetAsItsOneArgument) {
    fake_opener(0);
    // A space and a semicolon in the target must reach the opener as one unchanged argument. The
    // test polls for args.txt because the script may finish after the call returns.
    ASSERT_TRUE(open_with_desktop("https://plutonium.pw/ x;y"));
    testing::eventually([&] { return fs::exists(dir / "args.txt"); });
    EXPECT_EQ(testing::read_file(dir / "args.txt"), "https://plutonium.pw/ x;y\n");
}

TEST_F(DesktopOpen, AFailedStartIsTheAnswerAndALaterFailureIsLogged) {
    ::setenv("KIRV_APP_HOME", (dir / "app").c_str(), 1);
    fake_opener(4);
    // Exit status 4 still counts as a successful start; the failure only shows up later, as a log
    // line.
    ASSERT_TRUE(open_with_desktop("/tmp"));
    testing::eventually([&] { return !testing::app_log_lines(dir / "app/log.txt").empty(); });
    EXPECT_EQ(testing::app_log_lines(dir / "app/log.txt"),
              std::vector<std::string>{
                  "desktop opener: couldn't open /tmp (xdg-open ended with exit status: 4)"});

    fs::remove(dir / "bin/xdg-open");
    // With the program removed, starting it fails, and the error carries the system's message.
    Status missing = open_with_desktop("/tmp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "Couldn't start the desktop opener (No such file or directory (os error 2)).");

    fake_opener(0);
    fs::remove(dir / "args.txt");
    // A target beginning with "--" is refused before the opener runs; args.txt was deleted first,
    // so its absence proves that.
    Status option = open_with_desktop("--help");
    ASSERT_FALSE(option);
    EXPECT_EQ(option.error().message, "There is nothing the desktop opener could open there.");
    EXPECT_FALSE(fs::exists(dir / "args.txt"));
}

}  // namespace
}  // namespace vantrel
