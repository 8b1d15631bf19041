#include "app/update_state.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "support/command_env.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(UpdateState, OldCopyNameKeepsTheExtensionAfterTheMark) {
    struct Case {
        fs::path app;
        fs::path old;
    };
    const Case cases[] = {
        {"/opt/games/App.AppImage", "/opt/games/App.old.AppImage"},
        {"/home/p/app", "/home/p/app.old"},
        {"/home/p/.app", "/home/p/.app.old"},
        {"/home/p/app.", "/home/p/app.old."},
        {"/home/p/vantrel.tar.gz", "/home/p/vantrel.tar.old.gz"},
        {"/home/p/..x", "/home/p/..old.x"},
        {"app", "app.old"},
        {"/home/p/", "/home/p/vantrel.old"},
        {"", "vantrel.old"},
    };
    for (const Case& c : cases) EXPECT_EQ(old_copy_name(c.app), c.old) << c.app;
}

TEST(UpdateState, FingerprintsOfFilesAndTheirComparison) {
    TempDir tmp;
    const fs::path file = tmp / "app";
    write_file(file, "new version");
    const std::string digest = sha256_hex("new version");

    auto hashed = file_sha256(file);
    ASSERT_TRUE(hashed.ok());
    EXPECT_EQ(*hashed, digest);
    auto missing = file_sha256(tmp / "gone");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().os_code, ENOENT);

    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(file_has_sha256(file, digest));
    EXPECT_FALSE(file_has_sha256(file, upper));
    EXPECT_FALSE(file_has_sha256(file, ""));
    EXPECT_FALSE(file_has_sha256(tmp / "gone", digest));
    EXPECT_FALSE(file_has_sha256(tmp.path(), digest));
}

TEST(UpdateState, SameFileResolvesLinksAndElseComparesComponents) {
    TempDir tmp;
    write_file(tmp / "dir/app", "x");
    write_file(tmp / "dir/other", "x");
    fs::create_symlink(tmp / "dir/app", tmp / "link");
    fs::create_directory_symlink(tmp / "dir", tmp / "dirlink");

    EXPECT_TRUE(same_file(tmp / "dir/app", tmp / "link"));
    EXPECT_TRUE(same_file(tmp / "dirlink/app", tmp / "dir/../dir/app"));
    EXPECT_FALSE(same_file(tmp / "dir/app", tmp / "dir/other"));
    // Paths that don't resolve are compared as given, by their components.
    EXPECT_TRUE(same_file("/nowhere//at/./all/", "/nowhere/at/all"));
    EXPECT_FALSE(same_file("/nowhere/at/all", "/nowhere/at/../at/all"));
    // One that resolves and one that doesn't are compared as given.
    EXPECT_FALSE(same_file(tmp / "link", tmp / "dir/gone/../app"));
    EXPECT_TRUE(same_file("relative/name", "relative/name"));
}

TEST(UpdateState, DisplayPathReplacesBytesThatArentUtf8) {
    EXPECT_EQ(display_path(fs::path("/home/p/caf\xC3\xA9")), "/home/p/caf\xC3\xA9");
    EXPECT_EQ(display_path(fs::path("/home/p/caf\xE9/x")), "/home/p/caf\xEF\xBF\xBD/x");
}

TEST(UpdateState, LogLinesCarryTheirPrefix) {
    testing::CommandEnv env;
    AppPaths paths = app_paths();
    log_update(paths, "a start asked to finish an update no update planned; it closes");
    EXPECT_EQ(env.log_texts(),
              std::vector<std::string>{
                  "self-update: a start asked to finish an update no update planned; it closes"});
}

}  // namespace
}  // namespace vantrel
