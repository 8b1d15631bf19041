/*
 * Checks how detect_copy_kind sorts an app file into player, managed, source, stale, packaged or
 * missing copies, and the reason text that goes with each kind. It decides from what lies beside
 * and above the file, and from package environment variables. The fixture clears those variables
 * before every test and gives each test a temporary folder. Each test lays out the files a rule
 * looks for, then asks about a path. Other tests cover current_app_file against the running
 * executable, the real build and install folders, and can_write_beside, which must leave no trace
 * in the folder it probes.
 */
#include "app/copy_kind.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/path_keys.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

// Reason texts are compared exactly, so any change to the app's wording must be made here too.
constexpr std::string_view kManaged =
    "This copy was built on this PC by bin/vantrel (its build.json is beside it), so it is "
    "brought up to date by building it again, never by itself.";
constexpr std::string_view kSource =
    "This copy was built from source (it is in a build folder), so build it again to bring it "
    "up to date.";
constexpr std::string_view kStale =
    "This window is an older copy of the app, still open from before the app was updated, so "
    "it can't update anything: close this window, then open Vantrel again.";
constexpr std::string_view kPackaged =
    "This copy was installed by a package or an installer, so update it the way it was "
    "installed.";

class CopyKindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The runner's environment may set these variables; if they stayed set, every path would
        // come out packaged and the other rules would never show.
        for (const char* name : {"APPIMAGE", "FLATPAK_ID", "SNAP"}) ::unsetenv(name);
    }
    TempDir tmp;
};

// Puts the kind's enum value and its reason into one string for failure messages, so a wrong
// answer shows what was decided instead.
std::string describe(const CopyKindFacts& facts) {
    return std::to_string(static_cast<int>(facts.kind)) + " " + facts.reason.value_or("(none)");
}

TEST_F(CopyKindTest, TheFirstRuleThatAppliesDecides) {
    // Each folder below sets up one rule, or a near miss of one, and the case table pairs each
    // path with the kind it must get.
    write_file(tmp / "plain/vantrel", "x");
    write_file(tmp / "managed/vantrel", "x");
    write_file(tmp / "managed/build.json", "{}");
    write_file(tmp / "notmanaged/vantrel", "x");
    // A folder named build.json doesn't make a copy managed; only a file with that name does.
    fs::create_directories(tmp / "notmanaged/build.json");
    // The tag is three folders above the app, so the search for it must climb past the app's own
    // folder.
    write_file(tmp / "tree/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55");
    write_file(tmp / "tree/one/two/three/vantrel", "x");
    // This .old copy inside the tagged tree must come out as source, not stale, which shows the
    // source rule is tried first.
    write_file(tmp / "tree/one/two/three/vantrel.old", "x");
    write_file(tmp / "tagfolder/one/two/three/vantrel", "x");
    // A folder named CACHEDIR.TAG marks nothing.
    fs::create_directories(tmp / "tagfolder/CACHEDIR.TAG");
    write_file(tmp / "aside/vantrel.old", "x");
    // The name .older doesn't end in .old exactly, so that copy stays a player copy.
    write_file(tmp / "aside/vantrel.older", "x");
    write_file(tmp / "opt/vantrel", "x");
    write_file(tmp / "optional/vantrel", "x");
    // A folder, not a file, at the app path must count as missing.
    fs::create_directories(tmp / "afolder");

    struct Case {
        fs::path path;
        CopyKind kind;
        std::optional<std::string_view> reason;
    };
    const Case cases[] = {
        {tmp / "plain/vantrel", CopyKind::player, std::nullopt},
        {tmp / "managed/vantrel", CopyKind::managed, kManaged},
        {tmp / "notmanaged/vantrel", CopyKind::player, std::nullopt},
        {tmp / "tree/one/two/three/vantrel", CopyKind::source, kSource},
        {tmp / "tree/one/two/three/vantrel.old", CopyKind::source, kSource},
        {tmp / "tagfolder/one/two/three/vantrel", CopyKind::player, std::nullopt},
        {tmp / "aside/vantrel.old", CopyKind::stale, kStale},
        {tmp / "aside/vantrel.older", CopyKind::player, std::nullopt},
        // Only the system's own folders count, by whole components.
        {tmp / "opt/vantrel", CopyKind::player, std::nullopt},
        {tmp / "optional/vantrel", CopyKind::player, std::nullopt},
        {"/usr/bin/env", CopyKind::packaged, kPackaged},
    };
    for (const Case& c : cases) {
        CopyKindFacts facts = detect_copy_kind(c.path);
        // Kind and reason are checked separately, so a failure says which of the two is wrong.
        EXPECT_EQ(facts.kind, c.kind) << c.path << ": " << describe(facts);
        EXPECT_EQ(facts.reason, c.reason) << c.path;
    }

    const std::string missing_path = (tmp / "gone/vantrel").string();
    // A path that doesn't exist and a folder both come out missing, and the reason quotes the path
    // as it was given.
    for (const fs::path& path : {tmp / "gone/vantrel", tmp / "afolder"}) {
        CopyKindFacts facts = detect_copy_kind(path);
        EXPECT_EQ(facts.kind, CopyKind::missing);
        EXPECT_EQ(facts.reason, "There's no app file at " + path.string() + ".");
    }
    // A name holding a byte that isn't valid UTF-8 still gives a message of valid text, because
    // that byte is replaced rather than copied raw.
    CopyKindFacts bad_name = detect_copy_kind(tmp / "gone\xFF");
    EXPECT_EQ(bad_name.reason,
              "There's no app file at " + tmp.path().string() + "/gone\xEF\xBF\xBD.");
}

TEST_F(CopyKindTest, PackageVariablesCountOnlyWhenFilled) {
    write_file(tmp / "home/vantrel", "x");
    const fs::path app = tmp / "home/vantrel";
    ::setenv("APPIMAGE", "", 1);
    // A variable that is set but empty changes nothing.
    EXPECT_EQ(detect_copy_kind(app).kind, CopyKind::player);
    for (const char* name : {"APPIMAGE", "FLATPAK_ID", "SNAP"}) {
        ::setenv(name, "x", 1);
        // Each variable is unset after its check, so the next one is tested on its own.
        EXPECT_EQ(detect_copy_kind(app).kind, CopyKind::packaged) << name;
        ::unsetenv(name);
    }
    // A copy set aside by an update is stale, whatever packaged it.
    write_file(tmp / "home/vantrel.old", "x");
    ::setenv("SNAP", "x", 1);
    EXPECT_EQ(detect_copy_kind(tmp / "home/vantrel.old").kind, CopyKind::stale);
}

TEST_F(CopyKindTest, ARelativePathLooksBesideItInTheCurrentFolder) {
    write_file(tmp / "build.json", "{}");
    write_file(tmp / "vantrel", "x");
    // The relative name is resolved against the process's current folder, and build.json is looked
    // for beside the file it resolves to.
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(detect_copy_kind("vantrel").kind, CopyKind::managed);
}

TEST_F(CopyKindTest, TheRunningFileIsThisProgram) {
    AppFileFacts facts = current_app_file();
    std::error_code ec;
    // The error_code overload keeps a failure to resolve /proc/self/exe from throwing inside the
    // comparison.
    EXPECT_EQ(facts.path, fs::canonical("/proc/self/exe", ec));
    EXPECT_TRUE(facts.path.is_absolute());
    // This program's kind depends on where it was built, so only missing is ruled out.
    EXPECT_NE(facts.copy.kind, CopyKind::missing);
}

// The configure step tags the build folder, so what it builds there is a copy from source: the
// app and this test program alike.
TEST_F(CopyKindTest, ACopyInTheBuildFolderIsFromSource) {
    // The first 44 characters of the tag file are its signature line, newline included.
    const fs::path build = VANTREL_BINARY_DIR;
    // The tag's standard first line.
    EXPECT_EQ(testing::read_file(build / "CACHEDIR.TAG").substr(0, 44),
              "Signature: 8a477f597d28d172789f06886806bc55\n");
    // The app built in the build folder and this test program must both come out as source.
    for (const fs::path& program : {build / "vantrel", current_app_file().path}) {
        CopyKindFacts facts = detect_copy_kind(program);
        EXPECT_EQ(facts.kind, CopyKind::source) << program << ": " << describe(facts);
        EXPECT_EQ(facts.reason, kSource) << program;
    }
}

// The program as the Debian package installs it. scripts/test runs this with the package's files
// laid over /usr in a mount namespace of its own; elsewhere there is no such file.
TEST_F(CopyKindTest, TheInstalledProgramIsPackaged) {
    const fs::path installed = "/usr/bin/vantrel";
    // The test is skipped, not failed, wherever the package's files aren't laid over /usr.
    if (!fs::is_regular_file(installed)) GTEST_SKIP() << "no program at " << installed;
    CopyKindFacts facts = detect_copy_kind(installed);
    EXPECT_EQ(facts.kind, CopyKind::packaged) << describe(facts);
    EXPECT_EQ(facts.reason, kPackaged);
}

TEST_F(CopyKindTest, TheWriteTestLeavesNothingBehind) {
    // This is the name the write test gives its probe file, built here so that a link can be
    // planted under it.
    const std::string probe = ".vantrel-write-test-" + std::to_string(::getpid());
    fs::create_directories(tmp / "writable");
    EXPECT_TRUE(can_write_beside(tmp / "writable"));
    // The folder being empty afterwards shows the probe was removed.
    EXPECT_TRUE(fs::is_empty(tmp / "writable"));

    // A missing folder answers false, and the test doesn't create it.
    EXPECT_FALSE(can_write_beside(tmp / "gone"));
    EXPECT_FALSE(fs::exists(tmp / "gone"));
    EXPECT_FALSE(can_write_beside("/proc/self"));

    // A link planted under the probe's name is neither followed nor left.
    write_file(tmp / "target", "player's");
    // The link points at a file outside the folder, so writing through the link would change that
    // file.
    fs::create_symlink(tmp / "target", tmp / "writable" / probe);
    EXPECT_TRUE(can_write_beside(tmp / "writable"));
    EXPECT_TRUE(fs::is_empty(tmp / "writable"));
    EXPECT_EQ(testing::read_file(tmp / "target"), "player's");
}

}  // namespace
}  // namespace vantrel
