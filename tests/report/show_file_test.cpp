#include "report/show_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A desktop opener on PATH that records its arguments, one per line, and ends with `status`.
void fake_opener(const TempDir& dir, int status) {
    testing::write_program(dir / "bin" / "xdg-open",
                           "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" +
                               (dir / "opened.txt").string() + "'; done\nexit " +
                               std::to_string(status) + "\n");
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("KIRV_APP_HOME", (dir / "app").c_str(), 1);  // where a failed opening is logged
}

TEST(ShowFile, OpensTheFolderThatHoldsTheFile) {
    TempDir dir;
    fake_opener(dir, 0);
    testing::write_file(dir / "saved" / "KirV-log.zip", "zip");
    fs::create_symlink(dir / "saved" / "KirV-log.zip", dir / "link.zip");
    ASSERT_TRUE(show_file((dir / "saved" / "KirV-log.zip").string()).ok());
    ASSERT_TRUE(show_file((dir / "link.zip").string()).ok());

    // A relative path, even one that looks like an option, reaches the opener absolute.
    testing::write_file(dir / "-n.zip", "zip");
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ASSERT_TRUE(show_file("-n.zip").ok());
    // The openers run in the background, each in its own time.
    testing::eventually([&] { return testing::sorted_lines(dir / "opened.txt").size() >= 3; });
    EXPECT_EQ(testing::sorted_lines(dir / "opened.txt"),
              (std::vector<std::string>{dir.path().string(), dir.path().string(),
                                        (dir / "saved").string()}));
}

TEST(ShowFile, AnswersNoFileForAFolderOrAMissingFile) {
    TempDir dir;
    fake_opener(dir, 0);
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const std::string& path : {(dir / "folder").string(), (dir / "gone.zip").string(),
                                    (dir / "pipe").string(), std::string()}) {
        auto shown = show_file(path);
        ASSERT_FALSE(shown.ok()) << path;
        EXPECT_EQ(shown.error().code, "no_file");
        EXPECT_EQ(shown.error().message, "That file isn't there any more.");
        EXPECT_EQ(shown.error().fix, "");
        EXPECT_FALSE(shown.error().refused);
    }
    EXPECT_FALSE(fs::exists(dir / "opened.txt"));
}

// The opener is not waited for: only a failure to start it is the show error.
TEST(ShowFile, AnOpenerThatCantStartIsTheShowError) {
    TempDir dir;
    fake_opener(dir, 4);
    testing::write_file(dir / "KirV-log.zip", "zip");
    EXPECT_TRUE(show_file((dir / "KirV-log.zip").string()).ok());

    ::setenv("PATH", (dir / "nothing").c_str(), 1);
    auto missing = show_file((dir / "KirV-log.zip").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "show");
    EXPECT_EQ(missing.error().message,
              "Couldn't open the folder (No such file or directory (os error 2)).");
}

}  // namespace
}  // namespace vantrel
