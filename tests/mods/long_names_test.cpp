// Names up to the file system's 255 bytes, with the app's folder on a file system of its own
// (a tmpfs mounted for the test), so every move between the mod folder and Your files and every
// placement from the downloads is a copy through a working name. An update, a repair and Remove
// take the player's files into their batch under their exact names and put the release's own
// long-named files in place; a job stopped in the middle of such a copy leaves a working copy
// that the next job recognises and clears.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/http.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/utf8.h"
#include "mods/install_files.h"
#include "mods/remove.h"
#include "mods/your_files.h"
#include "support/plutonium_tree.h"
#include "support/release_site.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::read_file;
using testing::ReleaseFile;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

constexpr const char* kOld = "0.1.4";
constexpr const char* kNew = "0.1.5";
constexpr const char* kSlot = "qm_transit_vorvin";

// A name of exactly `bytes` bytes: the piece repeated, 'x' up to the length, then the end.
std::string name_of(std::size_t bytes, const std::string& piece, const std::string& end = "") {
    std::string out;
    while (out.size() + piece.size() + end.size() <= bytes) out += piece;
    while (out.size() + end.size() < bytes) out += 'x';
    return out + end;
}

const std::string kCjk = "\xE6\x97\xA5";    // three bytes
const std::string kAccent = "\xC3\xA9";     // two bytes, lower case
const std::string kBlock = "\xE2\x96\x88";  // three bytes

// The release's files: some with names the working name ".X.vantrel-new" and the download's
// "X.part" don't fit beside (242 just fits; 251 and 255 don't). Paths are in lower case.
std::vector<ReleaseFile> release_files(const std::string& version) {
    const std::string v = version == kNew ? "new " : "old ";
    return {
        {"mod.json", R"({"name":"Grelmoor","version":")" + version + R"("})"},
        {"mod.ff", v + "mod.ff"},
        {"maps/transit.gsc", "main() {}"},
        {name_of(242, kAccent, ".ff"), v + "242"},
        {"zone/" + name_of(251, kCjk, ".ff"), v + "251"},
        {name_of(255, kBlock, ".ff"), v + "255"},
    };
}

// The player's own files: the four lengths, at the top and in a folder of a long name, and two
// 255-byte names that differ only in their last byte.
std::vector<std::string> player_paths() {
    const std::string deep = name_of(250, kCjk) + "/";
    return {
        name_of(200, "ab", ".gsc"),
        name_of(242, kAccent, ".txt"),
        name_of(251, kCjk),
        name_of(255, "Q", "1"),
        name_of(255, "Q", "2"),
        deep + name_of(200, kBlock, ".cfg"),
        deep + name_of(242, "L", ".gsc"),
        deep + name_of(251, kAccent + "Z"),
        deep + name_of(255, kCjk, ".ff"),
    };
}

// The app's working names anywhere below the folder.
std::vector<std::string> working_files(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.ends_with(".vantrel-new") || name.ends_with(".vantrel-part") ||
            name.ends_with(".part"))
            out.push_back(it->path().string());
    }
    return out;
}

// Where the planted file is now: the batches of Your files holding it under its own path.
std::vector<fs::path> kept_copies(const fs::path& your_files, const std::string& rel) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& batch : fs::directory_iterator(your_files, ec)) {
        const fs::path at = batch.path() / rel;
        if (fs::exists(fs::symlink_status(at))) out.push_back(at);
    }
    return out;
}

class LongNames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_dir_ = new TempDir();
        site_ = new testing::ReleaseSite(site_dir_->path() / "site");
        site_->publish(kOld, release_files(kOld));
        site_->publish(kNew, release_files(kNew));
        site_->link_to(kNew);
    }
    static void TearDownTestSuite() {
        delete site_;
        delete site_dir_;
    }

    void SetUp() override {
        drive_.emplace(app_home(), 512ull << 20);
        if (!drive_->mounted())
            GTEST_SKIP() << "A tmpfs couldn't be mounted as the app's folder (" << drive_->failure()
                         << "), so there is no second file system.";
        set_http_test_transport(site_->server().transport());
        paths_.mod_info = &builtin_mod();
        paths_.app_home = app_home();
        paths_.plutonium_root = dir_ / "wine/drive_c/users/me/AppData/Local/Plutonium";
        testing::make_plutonium(paths_.plutonium_root);
        write_file(dir_ / "wine/drive_c/Games/BO2/zone/all/zm_transit.ff", "ff");
        write_file(paths_.plutonium_root / "config.json",
                   R"({"token":"tok","t6Path":"C:\\Games\\BO2"})");
        write_file(t6() / "players/plutonium_zm.cfg", "seta r_skinnedCacheScale \"10\"\n");
        write_file(t6() / "players/mods" / kSlot / "plutonium_zm.cfg",
                   "seta r_skinnedCacheScale \"10\"\n");
        write_file(dir_ / "outside" / name_of(255, kCjk, ".txt"), "the player's own, elsewhere");
        auto installed = install_files(paths_, kOld, {}, [](Progress) {});
        ASSERT_TRUE(installed) << installed.error().message;
        expect_release(kOld);
        plant();
        before_ = testing::entries_below(dir_.path(), {app_home(), mod()});
    }

    void TearDown() override { set_http_test_transport(std::nullopt); }

    fs::path app_home() const { return dir_ / "apphome"; }
    fs::path t6() const { return paths_.plutonium_root / "storage/t6"; }
    fs::path mod() const { return t6() / "mods" / kSlot; }
    fs::path your_files() const { return app_home() / kYourFilesFolder / "Grelmoor"; }

    void plant() {
        for (const std::string& rel : player_paths()) {
            write_file(mod() / rel, "the player's " + rel);
            planted_.push_back(rel);
        }
    }

    // Every release file in place under its exact name, and nothing else in the mod folder.
    void expect_release(const std::string& version) {
        std::map<std::string, std::string> want;
        for (const ReleaseFile& f : release_files(version)) want[f.rel] = f.content;
        EXPECT_EQ(testing::files_below(mod()), want);
    }

    // Each planted file once in a batch of Your files, under its own path and with its own
    // bytes; no working copy anywhere; nothing outside the two folders changed.
    void expect_kept_and_nothing_else_changed() {
        for (const std::string& rel : planted_) {
            const std::vector<fs::path> copies = kept_copies(your_files(), rel);
            ASSERT_EQ(copies.size(), 1u) << rel;
            EXPECT_EQ(read_file(copies[0]), "the player's " + rel);
        }
        EXPECT_EQ(working_files(app_home()), std::vector<std::string>{});
        EXPECT_EQ(working_files(mod()), std::vector<std::string>{});
        EXPECT_EQ(testing::entries_below(dir_.path(), {app_home(), mod()}), before_);
    }

    TempDir dir_;
    std::optional<testing::SmallDrive> drive_;  // the app's folder on a drive of its own
    AppPaths paths_;
    std::vector<std::string> planted_;
    std::map<std::string, std::string> before_;

    static TempDir* site_dir_;
    static testing::ReleaseSite* site_;
};

TempDir* LongNames::site_dir_ = nullptr;
testing::ReleaseSite* LongNames::site_ = nullptr;

TEST_F(LongNames, AnUpdateKeepsThePlayersFilesAndPlacesTheRelease) {
    auto updated = install_files(paths_, kNew, {}, [](Progress) {});
    ASSERT_TRUE(updated) << updated.error().message;
    expect_release(kNew);
    expect_kept_and_nothing_else_changed();
}

TEST_F(LongNames, ARepairKeepsAChangedLongNamedReleaseFile) {
    const std::string changed = "zone/" + name_of(251, kCjk, ".ff");
    write_file(mod() / changed, "the player's " + changed);
    planted_.push_back(changed);
    auto repaired = install_files(paths_, kOld, {}, [](Progress) {});
    ASSERT_TRUE(repaired) << repaired.error().message;
    expect_release(kOld);
    expect_kept_and_nothing_else_changed();
}

TEST_F(LongNames, RemoveKeepsThePlayersFiles) {
    auto removed = remove_mod(paths_);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_TRUE(removed->removed) << removed->message;
    EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
    expect_kept_and_nothing_else_changed();
}

// The child's stop: at the first copy into a shortened working name with the suffix wanted,
// after noting that name in a file for the test.
std::string g_suffix;
fs::path g_note;
void stop_in_shortened_copy(KillPoint point, const fs::path& path) {
    const std::string name = path.filename().native();
    if (point != KillPoint::during_copy || !name.ends_with(g_suffix) || name.find('~') == name.npos)
        return;
    std::ofstream(g_note) << path.native();
    ::kill(::getpid(), SIGKILL);
}

TEST_F(LongNames, AnUpdateStoppedInTheMiddleOfACopyIsClearedByTheNextJob) {
    const fs::path note = dir_ / "stopped at";
    // First in a move into Your files, then (the moves all done by then) in a placement.
    for (const char* suffix : {".vantrel-part", ".vantrel-new"}) {
        SCOPED_TRACE(suffix);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_suffix = suffix;
            g_note = note;
            set_kill_point_hook(stop_in_shortened_copy);
            ::_exit(install_files(paths_, kNew, {}, [](Progress) {}) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the update ended without copying to such a name";
        const fs::path left = read_file(note);
        const std::string name = left.filename().native();
        EXPECT_TRUE(fs::is_regular_file(left)) << left;
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.starts_with('.')) << name;
        EXPECT_TRUE(is_valid_utf8(name)) << name;
        fs::remove(note);
    }
    auto updated = install_files(paths_, kNew, {}, [](Progress) {});
    ASSERT_TRUE(updated) << updated.error().message;
    expect_release(kNew);
    expect_kept_and_nothing_else_changed();
}

}  // namespace
}  // namespace vantrel
