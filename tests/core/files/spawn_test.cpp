#include "core/files/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

TEST(Spawn, RunsWithArgumentsEnvironmentAndNoInheritedDescriptors) {
    TempDir dir;
    auto out = dir / "out.txt";
    // A descriptor of ours without O_CLOEXEC must still not reach the child.
    int fd = ::open((dir / "held").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 3);
    std::string script = "echo \"$1|$VANTREL_TEST_X\" > '" + out.string() +
                         "'; ls /proc/self/fd | sort -n | tail -1 >> '" + out.string() + "'";
    SpawnOptions opts;
    opts.set_env = {{"VANTREL_TEST_X", "a b;c"}};
    auto pid = spawn_program({"sh", "-c", script, "sh", "$(rm -rf /) `x`"}, opts);
    ASSERT_TRUE(pid.ok());
    EXPECT_EQ(wait_child(*pid), 0);
    ::close(fd);
    // The argument arrives as one untouched text, never through a shell of ours.
    std::string text = testing::read_file(out);
    EXPECT_EQ(text.substr(0, text.find('\n')), "$(rm -rf /) `x`|a b;c");
    // Only 0, 1, 2 and the descriptor ls itself opens for /proc/self/fd.
    EXPECT_EQ(text.substr(text.find('\n') + 1), "3\n");
}

// Sets variables of its own: CTest runs every test in a process of its own.
TEST(Spawn, NamesTakenOutOfTheEnvironmentDontReachTheChild) {
    TempDir dir;
    auto out = dir / "out.txt";
    ::setenv("VANTREL_TEST_GONE", "x", 1);
    ::setenv("VANTREL_TEST_GONE_NOT", "kept", 1);
    SpawnOptions opts;
    opts.unset_env = {"VANTREL_TEST_GONE", "vantrel_test_gone_not"};
    auto pid = spawn_program(
        {"sh", "-c",
         "echo \"${VANTREL_TEST_GONE-unset}|$VANTREL_TEST_GONE_NOT\" > '" + out.string() + "'"},
        opts);
    ASSERT_TRUE(pid.ok());
    EXPECT_EQ(wait_child(*pid), 0);
    EXPECT_EQ(testing::read_file(out), "unset|kept\n");
}

TEST(Spawn, MissingProgramIsAnError) {
    auto pid = spawn_program({"vantrel-no-such-program-anywhere"});
    ASSERT_FALSE(pid.ok());
    EXPECT_EQ(pid.error().os_code, ENOENT);
}

TEST(Spawn, AChildsEndIsSeenWithoutWaitingAndToldInWords) {
    auto pid = spawn_program({"sh", "-c", "read x; exit 7"});
    ASSERT_TRUE(pid.ok());
    // Its standard input is /dev/null: it ends at once, but may not have ended yet.
    std::optional<ChildEnd> end;
    for (int i = 0; i < 500 && !end; ++i) {
        end = child_end_now(*pid);
        if (!end) ::usleep(10000);
    }
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->code, 7);
    EXPECT_EQ(child_end_text(*end), "exit status: 7");

    auto sleeper = spawn_program({"sleep", "30"});
    ASSERT_TRUE(sleeper.ok());
    EXPECT_FALSE(child_end_now(*sleeper));
    ::kill(*sleeper, SIGTERM);
    ChildEnd killed = wait_child_end(*sleeper);
    EXPECT_EQ(child_end_text(killed), "signal: 15 (SIGTERM)");
    EXPECT_EQ(child_end_text(ChildEnd{false, 9}), "signal: 9 (SIGKILL)");
}

}  // namespace
}  // namespace vantrel
