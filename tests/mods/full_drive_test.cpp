// Install, Update and Remove on small real drives (a tmpfs of a chosen size, in a mount
// namespace of this program's own), one drive or two as a Steam library lays them out: the
// answer names the drive that is full or can't be written and the room the job needs, nothing
// of the player's is lost, and once there is room again the next run finishes the job.
#include <gtest/gtest.h>

#include <atomic>

#include "core/files/safe_moves.h"
#include "core/http.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/plutonium_choice.h"
#include "core/text_rules.h"
#include "mods/install.h"
#include "mods/install_files.h"
#include "mods/install_record.h"
#include "mods/remove.h"
#include "mods/target_release.h"
#include "mods/your_files.h"
#include "report/log_bundle.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_site.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::ReleaseFile;
using testing::ReleaseSite;
using testing::SmallDrive;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kRoomy = 400 * kMiB;  // the download's margin and the release fit

std::string pattern(std::size_t n, unsigned seed) {
    std::string s;
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 24));
    }
    return s;
}

// mod.ff takes three pieces of a download; 0.3.0 changes it and drops maps/old.gsc.
std::vector<ReleaseFile> release_files(const std::string& version) {
    std::vector<ReleaseFile> files = {
        {"mod.ff", pattern(600'000, version == "0.2.0" ? 2 : 3)},
        {"mod.json", R"({"name":"Grelmoor","version":")" + version + R"("})"},
        {"scripts/zm/main.gsc", "main()"},
    };
    if (version == "0.2.0") files.push_back({"maps/old.gsc", "old()"});
    return files;
}

// What the kill point hook does: at `point` (for the file named `name`, when one is given),
// once, wait for `ready` and then fill the drive.
struct FillAt {
    KillPoint point = KillPoint::after_place;
    std::string name;
    std::function<bool()> ready;
    SmallDrive* drive = nullptr;
    std::atomic<bool> filled{false};
};
FillAt* fill_at = nullptr;

void fill_hook(KillPoint point, const fs::path& path) {
    FillAt* at = fill_at;
    if (at == nullptr || point != at->point || at->filled.load()) return;
    if (!at->name.empty() && path.filename() != at->name) return;
    if (at->ready) (void)testing::eventually(at->ready);
    at->filled.store(at->drive->fill());
}

class FullDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
        set_http_test_transport(site.server().transport());
        site.publish("0.2.0", release_files("0.2.0"));
        site.publish("0.3.0", release_files("0.3.0"));
        site.link_to("0.2.0");
        paths.mod_info = &builtin_mod();
    }
    void TearDown() override {
        set_kill_point_hook(nullptr);
        fill_at = nullptr;
        set_http_test_transport(std::nullopt);
    }

    // The app's folder and Plutonium's where they are asked to be.
    void lay_out(const fs::path& app_home, const fs::path& plutonium) {
        paths.app_home = app_home;
        paths.plutonium_root = plutonium;
        testing::make_plutonium(plutonium);
    }

    Result<InstallReport> install() { return install_files(paths, std::nullopt, {}, {}); }

    fs::path mod() const { return mod_folder(paths); }
    fs::path staging(const std::string& version) const {
        return staging_folder(paths.app_home, version);
    }
    std::map<std::string, std::string> release_map(const std::string& version) const {
        std::map<std::string, std::string> want;
        for (const ReleaseFile& f : release_files(version)) want[f.rel] = f.content;
        return want;
    }
    // What a Remove that couldn't keep the player's file leaves: every file of the release byte
    // for byte and the player's file in the mod's folder, the download and the install record.
    void expect_nothing_removed(const std::map<std::string, std::string>& in_mod,
                                const fs::path& download) const {
        EXPECT_EQ(testing::files_below(mod()), in_mod);
        EXPECT_EQ(testing::read_file(download), "part of a download");
        EXPECT_TRUE(read_install_record(paths.app_home, "kirv"));
    }
    void mount_or_skip(const SmallDrive& drive) {
        if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
    }

    TempDir dir;
    ReleaseSite site{dir / "site"};
    AppPaths paths;
};

// Before anything is downloaded, each drive the job writes to is checked for its own share:
// the downloads' drive for the files and the margin, the mods folder's drive (when it is
// another one) for the files it gets and the margin. The answer names the drive that lacks it.
TEST_F(FullDrive, TheRoomCheckNamesTheDriveThatLacksItsShare) {
    SmallDrive big(dir / "big", 1024 * kMiB);
    mount_or_skip(big);
    SmallDrive small(dir / "small", 200 * kMiB);
    mount_or_skip(small);
    struct Case {
        std::string name;
        fs::path app_home;
        fs::path plutonium;
        bool names_app_folder;
    };
    const Case cases[] = {
        {"one drive", small.path() / "one/apphome", small.path() / "one/plutonium", false},
        {"the app's drive", small.path() / "apphome", big.path() / "plutonium", true},
        {"Plutonium's drive", big.path() / "apphome", small.path() / "plutonium", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out(c.app_home, c.plutonium);
        const auto before = testing::entries_below(dir.path(), {dir / "site"});
        auto result = install();
        ASSERT_FALSE(result.ok());
        const fs::path named = c.names_app_folder ? paths.app_home : mods_folder(paths);
        EXPECT_EQ(result.error().code, "disk_full");
        EXPECT_EQ(result.error().message,
                  "Not enough free space: Grelmoor needs about 301 MB free on the drive that "
                  "holds " +
                      path_text(named) + " and there is " + size_text(*free_space(small.path())) +
                      ". Free some space there, then try again.");
        EXPECT_EQ(testing::entries_below(dir.path(), {dir / "site"}), before);
    }
    EXPECT_EQ(site.requests_for(ReleaseSite::zip_target("0.2.0")), 0u);
}

// The Steam library's way: Plutonium on a roomy drive, the app's folder on a home drive that
// fills up while mod.ff downloads. The answer names that drive and the room the rest needs and
// blames no connection; the files already downloaded stay for the next press, which finishes.
TEST_F(FullDrive, ADriveThatFillsDuringTheDownloadIsNamedAndTheNextInstallFinishes) {
    SmallDrive home(dir / "home", kRoomy);
    mount_or_skip(home);
    lay_out(home.path() / "apphome", dir / "games/plutonium");
    const fs::path at = staging("0.2.0");
    FillAt fill;
    fill.point = KillPoint::download_piece;
    fill.name = "mod.ff.part";
    fill.ready = [&] {
        return fs::exists(at / "mod.json") && fs::exists(at / "scripts/zm/main.gsc") &&
               fs::exists(at / "maps/old.gsc");
    };
    fill.drive = &home;
    fill_at = &fill;
    set_kill_point_hook(fill_hook);
    const auto before = testing::entries_below(dir / "games");

    auto failed = install();
    ASSERT_TRUE(fill.filled.load());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "download_failed");
    EXPECT_EQ(failed.error().message,
              "A download didn't finish: mod.ff couldn't be saved (the drive that holds " +
                  path_text(at) +
                  " is full: this needs about 301 MB free there and it has 262 KB). The files "
                  "already downloaded are kept.");
    EXPECT_EQ(failed.error().fix, "Free some space on that drive, then try again.");
    EXPECT_EQ(testing::entries_below(dir / "games"), before);
    EXPECT_FALSE(fs::exists(at / "mod.ff.part"));
    // The room it has is what the drive has now, its ".part" file gone.
    EXPECT_EQ(size_text(*free_space(home.path())), "262 KB");

    // The next press asks for the room the answer named, before it downloads anything.
    const std::size_t asked = site.requests_for(ReleaseSite::zip_target("0.2.0"));
    auto again = install();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, "disk_full");
    EXPECT_EQ(again.error().message,
              "Not enough free space: Grelmoor needs about 301 MB free on the drive that holds " +
                  path_text(paths.app_home) +
                  " and there is 262 KB. Free some space there, then try again.");
    EXPECT_EQ(site.requests_for(ReleaseSite::zip_target("0.2.0")), asked);

    ASSERT_TRUE(home.resize(kRoomy));
    auto done = install();
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ(done->message, "Installed Grelmoor 0.2.0.");
    EXPECT_EQ(done->fetch.resumed_files, 3u);
    EXPECT_EQ(done->fetch.downloaded_files, 1u);
    EXPECT_EQ(testing::files_below(mod()), release_map("0.2.0"));
}

// Plutonium on a drive of its own that fills while the files go into place (each a copy from
// the app's drive): the answer names the room the next press asks for there, the files still
// to place and the download's margin, not just the size of the file that didn't fit; and the
// next press asks exactly that. With room again, it finishes.
TEST_F(FullDrive, ADriveThatFillsWhileFilesGoInPlaceNamesWhatTheNextPressAsks) {
    SmallDrive games(dir / "games", kRoomy);
    mount_or_skip(games);
    lay_out(dir / "apphome", games.path() / "plutonium");
    FillAt fill;
    fill.point = KillPoint::after_place;
    fill.name = "mod.ff";
    fill.drive = &games;
    fill_at = &fill;
    set_kill_point_hook(fill_hook);

    auto failed = install();
    ASSERT_TRUE(fill.filled.load());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "apply");
    // scripts/zm/main.gsc, maps/old.gsc and mod.json are left: some 50 bytes and the margin.
    EXPECT_EQ(failed.error().message,
              "Couldn't put scripts/zm/main.gsc in place (the drive that holds " +
                  path_text(mod() / "scripts/zm") +
                  " is full: this needs about 300 MB free there and it has 0 bytes). mod.ff is "
                  "already in place; Grelmoor isn't installed until the rest is.");
    EXPECT_EQ(failed.error().fix, "Free some space on that drive, then try again.");

    set_kill_point_hook(nullptr);
    auto again = install();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, "disk_full");
    EXPECT_EQ(again.error().message,
              "Not enough free space: Grelmoor needs about 300 MB free on the drive that holds " +
                  path_text(mods_folder(paths)) +
                  " and there is 0 bytes. Free some space there, then try again.");

    ASSERT_TRUE(games.resize(kRoomy));
    auto done = install();
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ(testing::files_below(mod()), release_map("0.2.0"));
}

// A mods folder that can't be written, on a drive mounted read-only (as an NTFS game drive can
// be) or left to another user (as a `sudo wine` leaves it to root), is refused before the zip is
// asked for, naming that cause with its fix; nothing changes anywhere.
TEST_F(FullDrive, AModsFolderThatCantBeWrittenIsRefusedBeforeTheDownload) {
    lay_out(dir / "apphome", dir / "games/plutonium");
    const fs::path mods = mods_folder(paths);
    const std::string read_only_fix =
        "Make that drive writable again (it is mounted read-only), then try again.";
    struct Result {
        std::string code;
        std::string message;
        std::string fix;
    };
    auto refused = [&](const std::string& version) {
        const auto before = testing::entries_below(dir.path(), {dir / "site"});
        const std::size_t asked = site.requests_for(ReleaseSite::zip_target(version));
        auto result = install();
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(site.requests_for(ReleaseSite::zip_target(version)), asked);
        EXPECT_EQ(testing::entries_below(dir.path(), {dir / "site"}), before);
        return result.ok()
                   ? Result{}
                   : Result{result.error().code, result.error().message, result.error().fix};
    };

    {
        SCOPED_TRACE("nothing installed, the mods folder on a read-only drive");
        SmallDrive drive(mods, 4 * kMiB, true);
        mount_or_skip(drive);
        const Result result = refused("0.2.0");
        EXPECT_EQ(result.code, "mods_folder");
        EXPECT_EQ(result.message, "Couldn't put Grelmoor's files in place (the drive that holds " +
                                      path_text(mods) + " is read-only). Nothing was downloaded.");
        EXPECT_EQ(result.fix, read_only_fix);
    }
    {
        SCOPED_TRACE("an update on a drive mounted read-only since the install");
        SmallDrive drive(mods, kRoomy);
        mount_or_skip(drive);
        ASSERT_TRUE(install().ok());
        ASSERT_TRUE(drive.set_read_only(true));
        site.link_to("0.3.0");
        const Result result = refused("0.3.0");
        EXPECT_EQ(result.code, "mods_folder");
        EXPECT_EQ(result.message, "Couldn't put Grelmoor's files in place (the drive that holds " +
                                      path_text(mod()) + " is read-only). Nothing was downloaded.");
        EXPECT_EQ(result.fix, read_only_fix);
        EXPECT_EQ(testing::files_below(mod()), release_map("0.2.0"));
        site.link_to("0.2.0");
    }
    {
        SCOPED_TRACE("a mods folder that belongs to another user");
        fs::create_directories(mods);
        ASSERT_TRUE(testing::give_to_nobody(mods, 0755));
        testing::WithoutFileRights player;
        if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights over files";
        const Result result = refused("0.2.0");
        EXPECT_EQ(result.code, "mods_folder");
        EXPECT_EQ(result.message,
                  "Couldn't put Grelmoor's files in place (this user isn't allowed to write in " +
                      path_text(mods) + "). Nothing was downloaded.");
        EXPECT_EQ(result.fix, "Make that folder writable for your user, then try again.");
    }
}

// As a plain user, an update that writes in a folder of the mod's left to another user (a file
// replaced there, or one the new version drops deleted from there) is refused before the zip is
// asked for, naming that folder; the installed release stays byte for byte.
TEST_F(FullDrive, AnUpdateThatWritesInAFolderOfAnotherUserIsRefusedBeforeTheDownload) {
    lay_out(dir / "apphome", dir / "games/plutonium");
    std::vector<ReleaseFile> changed_script = release_files("0.2.0");
    for (ReleaseFile& f : changed_script) {
        if (f.rel == "scripts/zm/main.gsc") f.content = "main() { changed(); }";
        if (f.rel == "mod.json") f.content = R"({"name":"Grelmoor","version":"0.4.0"})";
    }
    site.publish("0.4.0", changed_script);
    struct Case {
        const char* version;
        const char* folder;  // left to another user
    };
    for (const Case& c : {Case{"0.4.0", "scripts/zm"}, Case{"0.3.0", "maps"}}) {
        SCOPED_TRACE(c.folder);
        site.link_to("0.2.0");
        ASSERT_TRUE(install().ok());
        ASSERT_TRUE(testing::give_to_nobody(mod() / c.folder, 0755));
        site.link_to(c.version);
        const auto before = testing::entries_below(dir.path(), {dir / "site"});
        std::optional<AppError> refused;
        {
            testing::WithoutFileRights player;
            if (!player.held())
                GTEST_SKIP() << "this thread can't give up root's rights over files";
            auto result = install();
            ASSERT_FALSE(result.ok());
            refused = std::move(result).error();
        }
        EXPECT_EQ(refused->code, "mods_folder");
        EXPECT_EQ(refused->message,
                  "Couldn't put Grelmoor's files in place (this user isn't allowed to write in " +
                      path_text(mod() / c.folder) + "). Nothing was downloaded.");
        EXPECT_EQ(refused->fix, "Make that folder writable for your user, then try again.");
        EXPECT_EQ(site.requests_for(ReleaseSite::zip_target(c.version)), 0u);
        EXPECT_EQ(testing::entries_below(dir.path(), {dir / "site"}), before);
        EXPECT_EQ(testing::files_below(mod()), release_map("0.2.0"));
        fs::remove_all(mod());
        fs::remove_all(paths.app_home);
    }
}

// On one drive that fills as the update puts its files in place: the update is done, and the
// answer says that its list couldn't be saved and why. No working copy of the list stays, nor
// the old list that would make the next check trust 0.2.0's files.
TEST_F(FullDrive, AnUpdateWhoseListCantBeSavedSaysSo) {
    SmallDrive drive(dir / "one", kRoomy);
    mount_or_skip(drive);
    lay_out(drive.path() / "apphome", drive.path() / "plutonium");
    ASSERT_TRUE(install().ok());
    site.link_to("0.3.0");
    // Full once the last file (mod.json) is in place: each placement frees the file it replaces.
    FillAt fill;
    fill.point = KillPoint::after_place;
    fill.name = "mod.json";
    fill.drive = &drive;
    fill_at = &fill;
    set_kill_point_hook(fill_hook);

    auto updated = install();
    ASSERT_TRUE(fill.filled.load());
    ASSERT_TRUE(updated.ok()) << updated.error().message;
    EXPECT_EQ(updated->message,
              "Updated Grelmoor from 0.2.0 to 0.3.0. Its files are in place, but the app's list "
              "of them wasn't saved. Couldn't write in the app's own folder (the drive that "
              "holds " +
                  path_text(paths.app_home / "installed") +
                  " is full (0 bytes free)). The next check looks at every file.");
    EXPECT_EQ(testing::files_below(mod()), release_map("0.3.0"));
    EXPECT_EQ(testing::entries_below(paths.app_home / "installed"),
              (std::map<std::string, std::string>{}));

    set_kill_point_hook(nullptr);
    ASSERT_TRUE(drive.resize(kRoomy));
    auto checked = install();
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    EXPECT_EQ(checked->message, "Grelmoor 0.3.0 is installed and every file is right.");
    EXPECT_TRUE(read_install_record(paths.app_home, "kirv"));
}

// Your files on a nearly full home drive, the mod on another: a player's file can't be kept,
// so Remove stops before anything of the mod's goes, says how much room the move needs beside
// what is free, on every try, and leaves no dated batch that lists nothing. With room again it
// keeps the file and finishes.
TEST_F(FullDrive, RemoveSaysTheRoomAKeepNeedsAndLeavesNoEmptyBatch) {
    SmallDrive home(dir / "home", kRoomy);
    mount_or_skip(home);
    lay_out(home.path() / "apphome", dir / "games/plutonium");
    ASSERT_TRUE(install().ok());
    write_file(mod() / "notes.txt", "mine");
    const fs::path download = paths.app_home / "downloads/0.3.0/mod.ff";
    write_file(download, "part of a download");
    std::map<std::string, std::string> in_mod = release_map("0.2.0");
    in_mod["notes.txt"] = "mine";
    ASSERT_TRUE(home.resize(8 * kMiB));
    const fs::path kept = paths.app_home / kYourFilesFolder / "Grelmoor";

    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        auto removed = remove_mod(paths);
        ASSERT_FALSE(removed.ok());
        EXPECT_EQ(removed.error().code, "keep");
        EXPECT_EQ(removed.error().message,
                  "Couldn't move notes.txt out of the mod's folder into Your files (the drive "
                  "that holds Your files is full (8 MB free, and a move from another drive "
                  "keeps 67 MB to spare besides its size, so it needs 59 MB more)). Nothing of "
                  "yours was deleted. Grelmoor is still installed and nothing of it was "
                  "removed.");
        EXPECT_EQ(removed.error().fix, "Free some space on that drive, then try again.");
        EXPECT_EQ(testing::read_file(mod() / "notes.txt"), "mine");
        expect_nothing_removed(in_mod, download);
        EXPECT_EQ(testing::entries_below(kept), (std::map<std::string, std::string>{}));
    }

    ASSERT_TRUE(home.resize(kRoomy));
    auto removed = remove_mod(paths);
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_FALSE(fs::exists(mod()));
    ASSERT_TRUE(removed->kept_in);
    EXPECT_EQ(testing::read_file(fs::path(*removed->kept_in) / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(paths.app_home / "downloads"));
}

// Your files on a drive mounted read-only: Remove names that drive and removes nothing; once
// the drive can be written again, the next press does the whole Remove.
TEST_F(FullDrive, RemoveWithYourFilesOnAReadOnlyDriveRemovesNothing) {
    lay_out(dir / "home/apphome", dir / "games/plutonium");
    ASSERT_TRUE(install().ok());
    write_file(mod() / "notes.txt", "mine");
    const fs::path download = paths.app_home / "downloads/0.3.0/mod.ff";
    write_file(download, "part of a download");
    std::map<std::string, std::string> in_mod = release_map("0.2.0");
    in_mod["notes.txt"] = "mine";
    // Room enough for a move across drives, once it can be written.
    SmallDrive yours(paths.app_home / kYourFilesFolder, 128 * kMiB, true);
    mount_or_skip(yours);

    auto removed = remove_mod(paths);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, "keep");
    EXPECT_EQ(removed.error().message,
              "Couldn't make the folder for your files (the drive that holds " +
                  path_text(paths.app_home / kYourFilesFolder) +
                  " is read-only). Grelmoor is still installed and nothing of it was removed.");
    EXPECT_EQ(removed.error().fix,
              "Make that drive writable again (it is mounted read-only), then try again.");
    expect_nothing_removed(in_mod, download);

    ASSERT_TRUE(yours.set_read_only(false));
    auto again = remove_mod(paths);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_FALSE(fs::exists(mod()));
    ASSERT_TRUE(again->kept_in);
    EXPECT_EQ(testing::read_file(fs::path(*again->kept_in) / "notes.txt"), "mine");
}

// Your files on a small drive of its own: two files of the player's in the way of an update fit
// there each alone, not together. The update is refused before its first change, naming the
// room the two need together; nothing moved, the record is as it was, and with room again the
// update keeps both and finishes.
TEST_F(FullDrive, AnUpdateCountsTheRoomItsMovesNeedTogether) {
    lay_out(dir / "home/apphome", dir / "games/plutonium");
    ASSERT_TRUE(install().ok());
    const std::string big(10 * kMiB, 'p');
    write_file(mod() / "first.bin", big);
    write_file(mod() / "second.bin", big);
    std::map<std::string, std::string> in_mod = release_map("0.2.0");
    in_mod["first.bin"] = big;
    in_mod["second.bin"] = big;
    SmallDrive yours(paths.app_home / kYourFilesFolder, 80 * kMiB);
    mount_or_skip(yours);
    const std::string record = testing::read_file(install_record_path(paths.app_home, "kirv"));
    site.link_to("0.3.0");

    auto updated = install();
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.error().code, "disk_full");
    EXPECT_EQ(updated.error().message,
              "Not enough free space: Grelmoor needs about 88 MB free on the drive that holds " +
                  path_text(paths.app_home / kYourFilesFolder / "Grelmoor") + " and there is " +
                  size_text(*free_space(yours.path())) +
                  ". Free some space there, then try again.");
    EXPECT_TRUE(testing::files_below(mod()) == in_mod);
    EXPECT_EQ(testing::read_file(install_record_path(paths.app_home, "kirv")), record);
    EXPECT_EQ(testing::entries_below(yours.path()), (std::map<std::string, std::string>{}));

    ASSERT_TRUE(yours.resize(kRoomy));
    auto done = install();
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ(done->kept, (std::vector<std::string>{"first.bin", "second.bin"}));
    EXPECT_TRUE(testing::files_below(mod()) == release_map("0.3.0"));
}

// As a plain user, a job whose last step (the install record) or whose download can't be written
// is refused before the zip is asked for and before its first change, naming that folder: a
// repair with the records' folder left to another user (as one run as root leaves it), which
// would otherwise put the files right and leave Play asking for a repair for good; an install
// whose records' folder is still to be made in an app folder of another user's; an update
// whose download folder belongs to another user. The record, the mod's files and Your files
// stay as they were.
TEST_F(FullDrive, AJobWhoseRecordOrDownloadCantBeWrittenChangesNothing) {
    lay_out(dir / "apphome", dir / "games/plutonium");
    const std::string writable = "Make that folder writable for your user, then try again.";
    struct Case {
        const char* name;
        const char* installed;  // the version installed first, or empty
        const char* version;    // the version the job goes to
        std::function<fs::path()> folder;  // given to another user
        std::function<std::string()> code;
        std::function<std::string()> message;
    };
    const fs::path records = paths.app_home / "installed";
    const fs::path downloads = paths.app_home / "downloads";
    const Case cases[] = {
        {"a repair, the records' folder another user's", "0.2.0", "0.2.0", [&] { return records; },
         [] { return std::string("app_folder"); },
         [&] {
             return "Couldn't save the app's record of Grelmoor (this user isn't allowed to "
                    "write in " +
                    path_text(records) + "). Nothing was downloaded.";
         }},
        {"an install, the app's folder another user's", "", "0.2.0",
         [&] { return paths.app_home; }, [] { return std::string("app_folder"); },
         [&] {
             return "Couldn't save the app's record of Grelmoor (this user isn't allowed to "
                    "write in " +
                    path_text(paths.app_home) + "). Nothing was downloaded.";
         }},
        {"an update, the downloads folder another user's", "0.2.0", "0.3.0",
         [&] { return downloads; }, [] { return std::string("staging"); },
         [&] {
             return "Couldn't make the download folder (this user isn't allowed to write in " +
                    path_text(downloads) + ").";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "games");
        fs::remove_all(paths.app_home);
        testing::make_plutonium(paths.plutonium_root);
        fs::create_directories(downloads);
        if (*c.installed != '\0') {
            site.link_to(c.installed);
            ASSERT_TRUE(install().ok());
            // The player's own file, which the job would move into Your files.
            write_file(mod() / "notes.txt", "mine");
            if (std::string(c.installed) == c.version)
                write_file(mod() / "mod.ff", pattern(600'000, 7));  // damaged
        }
        site.link_to(c.version);
        ASSERT_TRUE(testing::give_to_nobody(c.folder(), 0755));
        const auto before = testing::entries_below(dir.path(), {dir / "site"});
        const std::size_t asked = site.requests_for(ReleaseSite::zip_target(c.version));
        std::optional<AppError> refused;
        {
            testing::WithoutFileRights player;
            if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights over files";
            auto result = install();
            ASSERT_FALSE(result.ok()) << result->message;
            refused = std::move(result).error();
        }
        EXPECT_EQ(refused->code, c.code());
        EXPECT_EQ(refused->message, c.message());
        EXPECT_EQ(refused->fix, writable);
        EXPECT_EQ(site.requests_for(ReleaseSite::zip_target(c.version)), asked);
        EXPECT_EQ(testing::entries_below(dir.path(), {dir / "site"}), before);
        ASSERT_TRUE(testing::give_to_nobody(c.folder(), 0755));
    }
}

// Your files on a drive of its own, the player's two files in the way of an update: at exactly
// the room the two files and a copy's margin take, the update is refused before its first
// change, since the batch's list and folders need room there too; page by page, it passes its
// check exactly where it then finishes, keeping both files.
TEST_F(FullDrive, AnUpdateWithKeepsPassesItsCheckOnlyWhereItFinishes) {
    lay_out(dir / "home/apphome", dir / "games/plutonium");
    ASSERT_TRUE(install().ok());
    write_file(mod() / "first.bin", std::string(kMiB, 'p'));
    write_file(mod() / "second.bin", std::string(kMiB, 'q'));
    SmallDrive yours(paths.app_home / kYourFilesFolder, kRoomy);
    mount_or_skip(yours);
    site.link_to("0.3.0");
    const std::uint64_t keeps = 2 * kMiB + kRoomMargin;
    constexpr std::uint64_t kPage = 4096;

    std::optional<std::uint64_t> passed_at;
    for (std::uint64_t pages = 0; pages <= 32 && !passed_at; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages more");
        ASSERT_TRUE(yours.resize(yours.used() + keeps + pages * kPage));
        const auto before = testing::entries_below(dir.path(), {dir / "site"});
        const std::uint64_t free = *free_space(yours.path());
        auto result = install();
        if (result.ok()) {
            passed_at = pages;
            EXPECT_EQ(result->kept, (std::vector<std::string>{"first.bin", "second.bin"}));
            EXPECT_EQ(testing::files_below(mod()), release_map("0.3.0"));
            break;
        }
        // The room free is named to the byte beside a need that reads alike.
        EXPECT_EQ(result.error().code, "disk_full");
        const std::string& message = result.error().message;
        EXPECT_TRUE(message.starts_with("Not enough free space: Grelmoor needs about ") &&
                    message.find(" free on the drive that holds " +
                                 path_text(paths.app_home / kYourFilesFolder / "Grelmoor") +
                                 " and there is ") != std::string::npos &&
                    message.ends_with(". Free some space there, then try again."))
            << message;
        EXPECT_NE(message.find(" and there is " + exact_size_text(free) + "."), std::string::npos)
            << message;
        EXPECT_EQ(testing::entries_below(dir.path(), {dir / "site"}), before);
        if (::testing::Test::HasFailure()) break;
    }
    ASSERT_TRUE(passed_at);
    EXPECT_GT(*passed_at, 0u);
}

// A home folder mounted read-only: Install (with its busy guard), saving the logs and choosing
// the Plutonium folder each name that drive; nothing is written anywhere.
TEST_F(FullDrive, AReadOnlyHomeIsNamedAsSuch) {
    testing::CommandEnv env;
    SmallDrive home(dir / "home", kMiB, true);
    mount_or_skip(home);
    lay_out(home.path() / "ai.vantrel.app", dir / "games/plutonium");
    const std::string app_home = path_text(paths.app_home);
    const auto before = testing::entries_below(dir.path(), {dir / "site"});

    auto installed = install_mod(paths, std::nullopt, {}, std::chrono::seconds(0), {}, {});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().code, "staging");
    EXPECT_EQ(installed.error().message,
              "Couldn't make the download folder (the drive that holds " +
                  path_text(staging("0.2.0")) + " is read-only).");
    EXPECT_EQ(installed.error().fix,
              "Make that drive writable again (it is mounted read-only), then try again.");

    auto saved = save_log_bundle(paths, {});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, "logs");
    EXPECT_EQ(saved.error().message, "Couldn't save the zip of your logs (the drive that holds " +
                                         app_home + " is read-only).");
    EXPECT_EQ(saved.error().fix,
              "Make that drive writable again (it is mounted read-only), then press Get my game "
              "log again.");

    auto chosen = save_plutonium_choice(paths.app_home, paths.plutonium_root.string());
    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(chosen.error().message,
              "Couldn't save your choice (the drive that holds " + app_home + " is read-only).");

    EXPECT_EQ(testing::entries_below(dir.path(), {dir / "site"}), before);
}

}  // namespace
}  // namespace vantrel
