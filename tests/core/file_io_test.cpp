/*
 * Checks read_small_file and replace_file in a temporary folder. Reads follow links but refuse
 * anything that isn't a regular file within the cap, and a replace writes a working file that is
 * then renamed over the target.
 */
#include "core/file_io.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(ReadSmallFile, OnlyRegularFilesWithinTheCap) {
    TempDir tmp;
    write_file(tmp / "ok.json", "{}");
    auto ok = read_small_file(tmp / "ok.json", 2);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "{}");
    fs::create_symlink(tmp / "ok.json", tmp / "link.json");
    EXPECT_TRUE(read_small_file(tmp / "link.json", 2));

    // The two-byte file passes with a cap of 2 but fails with EFBIG at a cap of 1, so a file
    // exactly at the cap is read.
    auto big = read_small_file(tmp / "ok.json", 1);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().os_code, EFBIG);
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0644), 0);  // must not block
    auto pipe = read_small_file(tmp / "pipe", 100);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().os_code, EINVAL);
    // A folder and a character device, like the pipe, give EINVAL rather than being read.
    EXPECT_EQ(read_small_file(tmp.path(), 100).error().os_code, EINVAL);
    EXPECT_EQ(read_small_file("/dev/zero", 100).error().os_code, EINVAL);
    EXPECT_EQ(read_small_file(tmp / "missing", 100).error().os_code, ENOENT);
}

TEST(ReplaceFile, ThroughAFreshWorkingFile) {
    TempDir tmp;
    const fs::path target = tmp / "settings.cfg";
    const fs::path working = tmp / "settings.cfg.tmp";
    write_file(target, "old");
    // A link planted at the working name is removed, never written through.
    write_file(tmp / "elsewhere", "keep");
    fs::create_symlink(tmp / "elsewhere", working);
    ASSERT_TRUE(replace_file(target, working, "new", true));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(tmp / "elsewhere"), "keep");
    // After a successful replace the working name is gone, so a later replace finds nothing there.
    EXPECT_FALSE(fs::exists(working));

    // A rename that fails (a folder in the way) leaves the target and no working file.
    fs::create_directories(tmp / "folder/inside");
    auto failed = replace_file(tmp / "folder", tmp / "folder.tmp", "x", false);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(fs::exists(tmp / "folder.tmp"));
    EXPECT_TRUE(fs::is_directory(tmp / "folder/inside"));
}

}  // namespace
}  // namespace vantrel
