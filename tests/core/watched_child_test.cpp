#include "core/watched_child.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

// Gone from the process table: reaped, not a zombie.
bool reaped(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Our standard error goes into a file while this lives.
class StderrToFile {
  public:
    explicit StderrToFile(const fs::path& file) : saved_(::dup(STDERR_FILENO)) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

  private:
    int saved_;
};

TEST(WatchedChild, ReadsItsStandardErrorWhileItRunsAndKeepsTheLastWholeLines) {
    TempDir tmp;
    // Far more than a pipe holds, then lines, one of them not UTF-8 and the last without LF.
    const std::string script =
        "head -c 200000 /dev/zero | tr '\\0' x >&2; printf '\\na\\nb\\377\\nlast' >&2; exit 3";
    std::atomic<bool> handled{false};
    std::string handled_tail;
    std::optional<Expected<WatchedChild, IoError>> child;
    {
        StderrToFile passed_on(tmp / "stderr");
        child.emplace(spawn_watched({"sh", "-c", script}, {}, 12, [&](const WatchedEnd& end) {
            std::this_thread::sleep_for(100ms);
            handled_tail = end.stderr_tail;
            handled = true;
        }));
        ASSERT_TRUE(child->ok());
        std::optional<WatchedEnd> end = (*child)->wait_end(120s);
        ASSERT_TRUE(end);
        // What was to be done with the end was done before anyone could see it.
        EXPECT_TRUE(handled);
        EXPECT_TRUE(end->end.exited);
        EXPECT_EQ(end->end.code, 3);
        EXPECT_EQ(end->stderr_tail, "a\nb\xEF\xBF\xBD\nlast");
        EXPECT_EQ(handled_tail, end->stderr_tail);
        EXPECT_TRUE(reaped((*child)->pid()));
    }
    // All of it went on to our standard error as well.
    EXPECT_EQ(read_file(tmp / "stderr"), std::string(200000, 'x') + "\na\nb\377\nlast");
}

TEST(WatchedChild, EndsAndIsReapedWithNobodyLookingWhileProgramsItStartedKeepThePipe) {
    TempDir tmp;
    const fs::path left = tmp / "left";
    auto handled = std::make_shared<std::atomic<bool>>(false);
    pid_t pid = -1;
    {
        auto child = spawn_watched(
            {"sh", "-c", "sleep 600 & echo $! > '" + left.string() + "'; echo bye >&2; exit 4"}, {},
            4096,
            [handled](const WatchedEnd& end) { *handled = end.end.exited && end.end.code == 4; });
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    EXPECT_TRUE(testing::eventually([&] { return handled->load() && reaped(pid); }, 120s));
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(left); }));
    const pid_t sleeper = std::atoi(read_file(left).c_str());
    EXPECT_FALSE(reaped(sleeper));  // it still holds the pipe
    if (sleeper > 0) ::kill(sleeper, SIGKILL);
}

TEST(WatchedChild, ThePipeReachesNoOtherChild) {
    TempDir tmp;
    auto child = spawn_watched({"sleep", "600"}, {}, 4096, {});
    ASSERT_TRUE(child);
    std::error_code ec;
    const std::string pipe =
        fs::read_symlink("/proc/" + std::to_string(child->pid()) + "/fd/2", ec);
    EXPECT_TRUE(pipe.starts_with("pipe:[")) << pipe;

    // A program started by other means, which closes nothing of ours, holds no end of it.
    const fs::path listed = tmp / "listed";
    ASSERT_EQ(std::system(("ls -l /proc/$$/fd > '" + listed.string() + "'").c_str()), 0);
    const std::string fds = read_file(listed);
    EXPECT_EQ(fds.find(pipe), std::string::npos) << fds;

    ::kill(child->pid(), SIGKILL);
    std::optional<WatchedEnd> end = child->wait_end(120s);
    ASSERT_TRUE(end);
    EXPECT_EQ(child_end_text(end->end), "signal: 9 (SIGKILL)");
    EXPECT_EQ(end->stderr_tail, "");
}

}  // namespace
}  // namespace vantrel
