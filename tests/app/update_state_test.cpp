/*
 * Tests the helpers behind the self-update state: the moved-aside copy's name, file fingerprints,
 * path identity, path display text, log prefixes, the self-update.json record, the
 * self-update.lock and update tokens. The record tests write a State and read it back, show that a
 * failed write keeps the previous record, and show that replace_update_state changes the record
 * only while it still belongs to the same update at the expected state. The lock tests show a
 * second holder is refused after waiting, and that try_update_lock neither takes a held lock nor
 * makes the folder.
 */
#include "app/update_state.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "support/command_env.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

// The .old mark goes before the last extension: vantrel.tar.gz becomes vantrel.tar.old.gz. A lone
// leading dot isn't an extension (.app becomes .app.old), and an empty file name falls back to
// vantrel.old.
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

// file_sha256 gives lower-case hex or an error carrying the OS code. file_has_sha256 compares
// exactly, so upper case, empty text, a missing file or a directory all give false.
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

// Two existing paths are compared after resolving links and dot-dot; otherwise the paths are
// compared as given, component by component.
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
    // Unresolved, .. is kept as a component, so at/../at/all differs from at/all, while repeated
    // slashes, . and a trailing slash don't matter.
    EXPECT_FALSE(same_file("/nowhere/at/all", "/nowhere/at/../at/all"));
    // One that resolves and one that doesn't are compared as given.
    EXPECT_FALSE(same_file(tmp / "link", tmp / "dir/gone/../app"));
    EXPECT_TRUE(same_file("relative/name", "relative/name"));
}

TEST(UpdateState, SameInodeOnlyForTwoNamesOfOneFile) {
    TempDir tmp;
    write_file(tmp / "app", "x");
    write_file(tmp / "copy", "x");
    fs::create_hard_link(tmp / "app", tmp / "app.old");
    fs::create_symlink(tmp / "app", tmp / "link");

    // A hard link shares the inode, so the two names are one file.
    EXPECT_TRUE(same_inode(tmp / "app", tmp / "app.old"));
    // Equal bytes in another file, a symbolic link to it, or a name that isn't there: removing
    // that name could lose something, or there is nothing to compare.
    EXPECT_FALSE(same_inode(tmp / "app", tmp / "copy"));
    EXPECT_FALSE(same_inode(tmp / "app", tmp / "link"));
    EXPECT_FALSE(same_inode(tmp / "app", tmp / "gone"));
    // A missing name gives false even against itself.
    EXPECT_FALSE(same_inode(tmp / "gone", tmp / "gone"));
}

// Valid UTF-8 passes unchanged; a byte that isn't UTF-8 becomes the Unicode replacement character
// and the rest of the path stays.
TEST(UpdateState, DisplayPathReplacesBytesThatArentUtf8) {
    EXPECT_EQ(path_text(fs::path("/home/p/caf\xC3\xA9")), "/home/p/caf\xC3\xA9");
    EXPECT_EQ(path_text(fs::path("/home/p/caf\xE9/x")), "/home/p/caf\xEF\xBF\xBD/x");
}

// log_update adds the "self-update: " prefix and keeps the message verbatim.
TEST(UpdateState, LogLinesCarryTheirPrefix) {
    testing::CommandEnv env;
    AppPaths paths = app_paths();
    log_update(paths, "a start asked to finish an update no update planned; it closes");
    EXPECT_EQ(env.log_texts(),
              std::vector<std::string>{
                  "self-update: a start asked to finish an update no update planned; it closes"});
}

// by_pid is the largest 32-bit unsigned value and new_pid is 0, so both ends of the pid range are
// written; the message has UTF-8 and quotes that must be escaped.
State sample_state() {
    State s;
    s.state = "starting";
    s.from = "0.1.0";
    s.to = "0.2.0";
    s.edition = "public";
    s.target = "/home/p/Games/vantrel";
    s.new_path = "/home/p/Games/vantrel-0.2.0.new";
    s.old = "/home/p/Games/vantrel.old";
    s.sha256 = std::string(64, 'a');
    s.old_sha256 = std::string(64, 'b');
    s.token = std::string(32, 'c');
    s.by_pid = 4294967295u;
    s.new_pid = 0;
    s.message = "caf\xC3\xA9 \"quoted\"";
    return s;
}

// Writing makes the missing parent folders, writes two-space-indented JSON in field order and
// leaves no .part file; reading back returns every field unchanged.
TEST(UpdateState, TheStateFileIsPrettyAndReadsBackFieldByField) {
    TempDir tmp;
    AppPaths paths;
    paths.app_home = tmp / "deeper/apphome";
    const State s = sample_state();
    ASSERT_TRUE(write_update_state(paths, s).ok());

    EXPECT_EQ(testing::read_file(paths.app_home / "self-update.json"),
              "{\n"
              "  \"state\": \"starting\",\n"
              "  \"from\": \"0.1.0\",\n"
              "  \"to\": \"0.2.0\",\n"
              "  \"edition\": \"public\",\n"
              "  \"target\": \"/home/p/Games/vantrel\",\n"
              "  \"new\": \"/home/p/Games/vantrel-0.2.0.new\",\n"
              "  \"old\": \"/home/p/Games/vantrel.old\",\n"
              "  \"sha256\": \"" +
                  s.sha256 +
                  "\",\n"
                  "  \"old_sha256\": \"" +
                  s.old_sha256 +
                  "\",\n"
                  "  \"token\": \"" +
                  s.token +
                  "\",\n"
                  "  \"by_pid\": 4294967295,\n"
                  "  \"new_pid\": 0,\n"
                  "  \"message\": \"caf\xC3\xA9 \\\"quoted\\\"\"\n"
                  "}");
    // The .part working file is renamed over the record, so none remains after a success.
    EXPECT_FALSE(fs::exists(paths.app_home / "self-update.json.part"));

    std::optional<State> back = read_update_state(paths);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state, s.state);
    EXPECT_EQ(back->from, s.from);
    EXPECT_EQ(back->to, s.to);
    EXPECT_EQ(back->edition, s.edition);
    EXPECT_EQ(back->target, s.target);
    EXPECT_EQ(back->new_path, s.new_path);
    EXPECT_EQ(back->old, s.old);
    EXPECT_EQ(back->sha256, s.sha256);
    EXPECT_EQ(back->old_sha256, s.old_sha256);
    EXPECT_EQ(back->token, s.token);
    EXPECT_EQ(back->by_pid, s.by_pid);
    EXPECT_EQ(back->new_pid, s.new_pid);
    EXPECT_EQ(back->message, s.message);
}

// Each failure below reports code app_home and leaves the earlier record byte for byte.
TEST(UpdateState, AFailedWriteLeavesTheOldRecordWhole) {
    TempDir tmp;
    AppPaths paths;
    paths.app_home = tmp / "apphome";
    State s = sample_state();
    ASSERT_TRUE(write_update_state(paths, s).ok());
    const std::string before = testing::read_file(paths.app_home / "self-update.json");

    // A target that isn't UTF-8 can't be written as text.
    State bad = s;
    bad.target = fs::path("/home/p/caf\xE9/vantrel");
    Status written = write_update_state(paths, bad);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, "app_home");
    EXPECT_EQ(written.error().message,
              "Couldn't save the app's update note (path contains invalid UTF-8 characters).");
    EXPECT_EQ(testing::read_file(paths.app_home / "self-update.json"), before);

    // A folder where the working file goes: the rename never happens.
    fs::create_directory(paths.app_home / "self-update.json.part");
    fs::create_directory(paths.app_home / "self-update.json.part/x");
    // The state is changed so a write that did get through would show in the file.
    s.state = "failed";
    written = write_update_state(paths, s);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, "app_home");
    EXPECT_EQ(testing::read_file(paths.app_home / "self-update.json"), before);

    // An application folder that can't be made.
    AppPaths blocked;
    write_file(tmp / "file", "x");
    // app_home lies under a regular file, so the folder can't be made.
    blocked.app_home = tmp / "file/apphome";
    written = write_update_state(blocked, s);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, "app_home");
    // Only the message's opening is checked.
    EXPECT_EQ(written.error().message.rfind("Couldn't make the app's folder (", 0), 0u)
        << written.error().message;
}

// The record is replaced only over this update's record at the expected state: a record another
// writer moved on, one of another update, or none at all stays as it is.
TEST(UpdateState, AReplaceNeverGoesBackOverARecordMovedOn) {
    TempDir tmp;
    AppPaths paths;
    paths.app_home = tmp / "apphome";
    State mine = sample_state();
    mine.state = "starting";
    mine.new_pid = 4321;

    struct Case {
        std::string what;
        std::optional<std::string> state;  // on the disk; none: no record
        std::string token;
        bool written;
    };
    const Case cases[] = {
        {"still starting", "starting", mine.token, true},
        {"swapped meanwhile", "swapped", mine.token, false},
        {"swapping meanwhile", "swapping", mine.token, false},
        {"another update's", "starting", std::string(32, 'b'), false},
        {"no record", std::nullopt, mine.token, false},
    };
    // Each case starts with no folder, so one case's record can't leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(paths.app_home);
        if (c.state) {
            State disk = sample_state();
            disk.state = *c.state;
            disk.token = c.token;
            ASSERT_TRUE(write_update_state(paths, disk).ok());
        }
        const std::optional<std::string> before =
            read_text_file(paths.app_home / "self-update.json", 1 << 20);
        // A record left alone is an ok result of false, not an error.
        Result<bool> replaced = replace_update_state(paths, mine, "starting");
        ASSERT_TRUE(replaced.ok()) << replaced.error().debug_text();
        EXPECT_EQ(*replaced, c.written);
        const std::optional<std::string> after =
            read_text_file(paths.app_home / "self-update.json", 1 << 20);
        if (c.written) {
            // A replaced record matches state_file_text of mine exactly.
            EXPECT_EQ(after, *state_file_text(mine));
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// hold_update_lock creates self-update.lock and returns its descriptor. While it is held, a second
// call waits at least 20 * 50 = 1000 ms and is then refused with code updating.
TEST(UpdateState, TheLockKeepsASecondUpdaterOutForAboutOneSecond) {
    TempDir tmp;
    AppPaths paths;
    paths.app_home = tmp / "apphome";
    Result<UniqueFd> first = hold_update_lock(paths);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(fs::is_regular_file(paths.app_home / "self-update.lock"));

    const auto started = std::chrono::steady_clock::now();
    Result<UniqueFd> second = hold_update_lock(paths);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, "updating");
    EXPECT_EQ(second.error().message, "Another window of the app is updating it right now.");
    EXPECT_EQ(second.error().fix, "Wait for it to finish (it closes by itself), then check again.");
    EXPECT_TRUE(second.error().refused);
    EXPECT_GE(waited, std::chrono::milliseconds(20 * 50));
    // The start's clean-up doesn't get it either.
    EXPECT_FALSE(try_update_lock(paths));

    // Closing the descriptor releases the lock at once, so both try_update_lock and
    // hold_update_lock succeed afterwards.
    first->close_now();
    EXPECT_TRUE(try_update_lock(paths));
    EXPECT_TRUE(hold_update_lock(paths, 1).ok());
}

TEST(UpdateState, TheLockIsNeverTakenThroughALinkAndTheStartMakesNoFolder) {
    TempDir tmp;
    AppPaths paths;
    paths.app_home = tmp / "apphome";
    // try_update_lock fails on a missing app_home without creating it.
    EXPECT_FALSE(try_update_lock(paths));
    EXPECT_FALSE(fs::exists(paths.app_home));

    fs::create_directories(paths.app_home);
    write_file(tmp / "elsewhere", "keep");
    fs::create_symlink(tmp / "elsewhere", paths.app_home / "self-update.lock");
    // The link in the lock's place goes; what it led to stays as it was.
    Result<UniqueFd> lock = hold_update_lock(paths, 1);
    ASSERT_TRUE(lock.ok());
    // The lock is now a regular file in the link's place, not the file the link led to.
    EXPECT_FALSE(fs::is_symlink(paths.app_home / "self-update.lock"));
    EXPECT_EQ(testing::read_file(tmp / "elsewhere"), "keep");
}

// 50 tokens, each 32 lower-case hex characters, with no two alike.
TEST(UpdateState, TokensAreThirtyTwoLowerCaseHexDigitsAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string token = make_update_token();
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace vantrel
