// The program's start as a process: the finish-update gate, the message when no window can open.
#include <gtest/gtest.h>

#include "support/command_env.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

const std::string kProgram = std::string(VANTREL_BINARY_DIR) + "/vantrel";
const std::string kRefusedLine =
    "self-update: a start asked to finish an update no update planned; it closes";
const std::string kNoWindow =
    "The app's window couldn't open (Cannot open display: ). On Linux it needs WebKitGTK 4.1 "
    "(webkit2gtk-4.1).";

class StartProcess : public ::testing::Test {
  protected:
    // Points the home, data, app and Plutonium folders into the test's temporary folder and sets
    // no DISPLAY, so no window can open and nothing outside that folder is touched; leak detection
    // is off for sanitizer builds.
    std::map<std::string, std::string> env() const {
        return {{"HOME", (dir / "home").string()},
                {"XDG_DATA_HOME", (dir / "data").string()},
                {"KIRV_APP_HOME", (dir / "app").string()},
                {"KIRV_PLUTONIUM_ROOT", (dir / "plutonium").string()},
                {"PATH", "/usr/bin:/bin"},
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }
    // The log's lines come from the app folder that KIRV_APP_HOME names in env().
    std::vector<std::string> log_lines() const {
        return testing::app_log_lines(dir / "app/log.txt");
    }
    TempDir dir;
};

// The program refuses when no update is planned: with the token, with no token or with an extra
// argument.
TEST_F(StartProcess, FinishUpdateWithoutPlannedUpdateClosesWithStatusThree) {
    struct Case {
        std::vector<std::string> args;
        bool write_state;
    };
    const std::vector<Case> cases = {
        {{"--finish-update", "0123456789abcdef0123456789abcdef"}, false},
        {{"--finish-update"}, false},
        {{"--finish-update", "0123456789abcdef0123456789abcdef", "extra"}, false},
        // A state file that doesn't read as a planned update refuses too.
        {{"--finish-update", "0123456789abcdef0123456789abcdef"}, true},
    };
    for (const Case& c : cases) {
        // Each case starts with no app folder, so the log holds only this run's lines and no state
        // file carries over from the case before.
        std::filesystem::remove_all(dir / "app");
        // A JSON state that doesn't read as a planned update must be refused just as a missing
        // file is.
        if (c.write_state) testing::write_file(dir / "app/self-update.json", "{\"state\": 3}");
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testing::Child child(argv, env(), dir / "out");
        // ASSERT ends the loop at the first case that hangs or ends otherwise, so no later check
        // reads a log from a run that went wrong.
        ASSERT_EQ(child.wait_for(std::chrono::seconds(60)), 3);
        // The refusal goes to the log alone; standard error stays empty.
        EXPECT_EQ(child.stderr_text(), "");
        EXPECT_EQ(log_lines(), (std::vector<std::string>{kRefusedLine}));
    }
}

TEST_F(StartProcess, WithoutDisplayTheWindowMessageGoesToLogAndStderrWithStatusZero) {
    // "--finish-update" anywhere but first, or with its token attached, is a normal start.
    const std::vector<std::vector<std::string>> starts = {
        {}, {"--finish-update=0123456789abcdef0123456789abcdef"}, {"x", "--finish-update", "t"}};
    for (const auto& args : starts) {
        // Cleared for the same reason as in the test above.
        std::filesystem::remove_all(dir / "app");
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        testing::Child child(argv, env(), dir / "out");
        ASSERT_EQ(child.wait_for(std::chrono::seconds(60)), 0);
        // The window message goes to standard error with a newline and to the log after "fatal: ",
        // yet the status is still 0.
        EXPECT_EQ(child.stderr_text(), kNoWindow + "\n");
        EXPECT_EQ(log_lines(), (std::vector<std::string>{"fatal: " + kNoWindow}));
    }
}

}  // namespace
}  // namespace vantrel
