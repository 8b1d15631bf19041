#include "core/app_log.h"

#include <ctime>

#include <gtest/gtest.h>

#include "support/special_files.h"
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
