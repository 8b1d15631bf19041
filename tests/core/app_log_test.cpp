#include "core/app_log.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <ctime>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(std::time(nullptr));
}

// The line's time, checked to lie between `before` and now; returns the rest of the line.
std::string strip_time(const std::string& line, std::uint64_t before) {
    std::size_t space = line.find(' ');
    EXPECT_NE(space, std::string::npos) << line;
    if (space == std::string::npos) return line;
    std::uint64_t secs = std::stoull(line.substr(0, space));
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, now_seconds());
    return line.substr(space + 1);
}

constexpr std::string_view kPreviousFirstLine = "previous log\n";

// A previous log of `size` bytes: a first line, then zeros (a sparse file, cheap to make).
void plant_previous_log(const fs::path& log, std::size_t size) {
    write_file(log, kPreviousFirstLine);
    fs::resize_file(log, size);
}

// The bytes of the file from `from` to its end.
std::string tail_of(const fs::path& path, std::size_t from) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid()) << path;
    if (!fd.valid() || ::lseek(fd.get(), static_cast<off_t>(from), SEEK_SET) < 0) return {};
    return read_to_end(fd.get(), 4 << 20).value();
}

// The texts of stamped lines, in their order.
std::vector<std::string> texts_of(std::string_view lines) {
    std::vector<std::string> texts;
    while (!lines.empty()) {
        std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        std::size_t space = line.find(' ');
        texts.emplace_back(line.substr(space == std::string_view::npos ? 0 : space + 1));
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    return texts;
}

// The previous log of `previous_size` bytes survives whole at the start of "log.old.txt", and
// each line written is in exactly one of the two files.
void expect_moved_aside_once(const fs::path& dir, std::size_t previous_size,
                             std::vector<std::string> written) {
    const fs::path old_log = dir / "log.old.txt";
    ASSERT_TRUE(fs::exists(old_log)) << "nothing was moved aside";
    ASSERT_GE(fs::file_size(old_log), previous_size) << "the previous log is lost";
    std::string first(kPreviousFirstLine.size(), '\0');
    UniqueFd fd(::open(old_log.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::pread(fd.get(), first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(first, kPreviousFirstLine);
    std::vector<std::string> found = texts_of(tail_of(old_log, previous_size));
    for (std::string& text : texts_of(tail_of(dir / "log.txt", 0))) found.push_back(text);
    std::sort(found.begin(), found.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(found, written);
}

TEST(AppLog, FirstLineMakesTheFolderAndFile) {
    TempDir tmp;
    AppPaths paths;
    paths.app_home = tmp / "data/ai.vantrel.app";
    std::uint64_t before = now_seconds();
    append_app_log(paths, "releases: feed read");
    append_app_log(paths.app_home, "two\nlines");
    append_app_log(paths.app_home, "");
    std::string log = read_file(paths.app_home / "log.txt");
    std::size_t first = log.find('\n');
    std::size_t second = log.find('\n', log.find('\n', first + 1) + 1);
    EXPECT_EQ(strip_time(log.substr(0, first + 1), before), "releases: feed read\n");
    EXPECT_EQ(strip_time(log.substr(first + 1, second - first), before), "two\nlines\n");
    EXPECT_EQ(strip_time(log.substr(second + 1), before), "\n");
}

TEST(AppLog, RotatesOnlyAboveTwoMillionBytes) {
    TempDir tmp;
    const fs::path log = tmp / "log.txt";
    const fs::path old_log = tmp / "log.old.txt";
    write_file(old_log, "older generation");

    write_file(log, std::string(2'000'000, 'x'));
    append_app_log(tmp.path(), "kept");
    EXPECT_EQ(read_file(old_log), "older generation");
    std::string grown = read_file(log);
    EXPECT_EQ(grown.substr(0, 2'000'000), std::string(2'000'000, 'x'));
    EXPECT_EQ(strip_time(grown.substr(2'000'000), 0), "kept\n");

    write_file(log, std::string(2'000'001, 'y'));
    append_app_log(tmp.path(), "fresh");
    EXPECT_EQ(read_file(old_log), std::string(2'000'001, 'y'));
    EXPECT_EQ(strip_time(read_file(log), 0), "fresh\n");
}

TEST(AppLog, LogThatIsAFolderIsLeftAlone) {
    TempDir tmp;
    fs::create_directories(tmp / "log.txt/inner");
    append_app_log(tmp.path(), "lost");
    EXPECT_TRUE(fs::is_directory(tmp / "log.txt/inner"));
    EXPECT_FALSE(fs::exists(tmp / "log.old.txt"));
    // An application folder that can't be made: nothing happens, nothing is thrown.
    write_file(tmp / "file", "x");
    append_app_log(tmp / "file/below", "lost too");
    EXPECT_EQ(read_file(tmp / "file"), "x");
}

// Threads that append at once while the log is just over its size: it moves aside once, and
// no line whose call returned is missing.
TEST(AppLog, EightThreadsAcrossTheRotationLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kTrials = 300;
    TempDir tmp;
    fs::path dir;  // the trial's folder, set while the threads wait
    std::barrier sync(kThreads + 1);
    std::vector<std::thread> threads;
    std::vector<std::string> written;
    for (int t = 0; t < kThreads; ++t) {
        written.push_back("thread " + std::to_string(t));
        threads.emplace_back([&, t] {
            for (int trial = 0; trial < kTrials; ++trial) {
                sync.arrive_and_wait();  // the trial's log is ready
                append_app_log(dir, "thread " + std::to_string(t));
                sync.arrive_and_wait();  // every line of the trial is written
            }
        });
    }
    bool failed = false;
    for (int trial = 0; trial < kTrials; ++trial) {
        dir = tmp / testing::letters_name();
        plant_previous_log(dir / "log.txt", 2'000'001);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        if (!failed) {
            expect_moved_aside_once(dir, 2'000'001, written);
            failed = ::testing::Test::HasFailure();
            if (failed) ADD_FAILURE() << "in trial " << trial;
        }
        fs::remove_all(dir);
    }
    for (std::thread& thread : threads) thread.join();
}

// Two copies of the app append across the rotation size: the lock on the log file keeps the
// move aside and the appends of both in one order.
TEST(AppLog, TwoProcessesAcrossTheRotationLoseNothing) {
    constexpr int kLines = 100;
    for (int trial = 0; trial < 20; ++trial) {
        TempDir tmp;
        // About a third of the lines fit before the log passes its size.
        constexpr std::size_t kPrevious = 2'000'000 - 2'000;
        plant_previous_log(tmp / "log.txt", kPrevious);
        std::vector<std::string> written;
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < 2; ++p) {
            for (int i = 0; i < kLines; ++i)
                written.push_back("copy " + std::to_string(p) + " line " + std::to_string(i));
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char c;
                (void)::read(go[0], &c, 1);  // both start when the pipe closes
                for (int i = 0; i < kLines; ++i)
                    append_app_log(tmp.path(),
                                   "copy " + std::to_string(p) + " line " + std::to_string(i));
                ::_exit(0);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        expect_moved_aside_once(tmp.path(), kPrevious, written);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "in trial " << trial;
            return;
        }
    }
}

// A pipe would block the caller (window_note on the window's thread) until a reader came.
TEST(AppLog, LogThatIsAPipeOrADeviceIsLeftAlone) {
    for (testing::Planted kind : {testing::Planted::pipe, testing::Planted::device_link}) {
        SCOPED_TRACE(testing::planted_name(kind));
        TempDir tmp;
        testing::plant(tmp / "log.txt", kind);
        EXPECT_TRUE(
            testing::ends_in_time([&] { append_app_log(tmp.path(), "lost"); }, {tmp / "log.txt"}));
        EXPECT_FALSE(fs::exists(tmp / "log.old.txt"));
    }
}

}  // namespace
}  // namespace vantrel
