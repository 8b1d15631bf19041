/*
 * Drives install_files end to end against a local release site. The fixture points a test HTTP
 * transport at a ReleaseSite that holds versions 0.2.0 and 0.3.0, and builds a plutonium root
 * under a temp folder. Its install() helper runs one job and collects the distinct progress
 * stages. Each test installs, then changes the site's link, the mod's folder, file marks, rights
 * or the app folder. It then checks the report or error text, the files left below the mod folder,
 * the install record, the log's last line and how many zip requests the site saw.
 */
#include "mods/install_files.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/files/file_io.h"
#include "core/files/working_names.h"
#include "core/http.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "mods/install_record.h"
#include "support/change_points.h"
#include "support/command_env.h"
#include "support/file_rights.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::read_file;
using testing::ReleaseFile;
using testing::ReleaseSite;
using testing::TempDir;
using testing::write_file;

// Builds the mod.json text; for "0.2.0" it is 37 bytes, a figure the byte totals in the tests
// below include.
std::string mod_json(const std::string& version) {
    return R"({"name":"Grelmoor","version":")" + version + R"("})";
}

// 0.2.0 and 0.3.0: 0.3.0 changes mod.ff and drops maps/old.gsc.
std::vector<ReleaseFile> release_files(const std::string& version) {
    // mod.ff differs between versions only in its fill letter, so an update must download it
    // again, while scripts/zm/main.gsc stays the same and needs no fetch.
    std::vector<ReleaseFile> files = {
        {"mod.ff", std::string(20000, version == "0.2.0" ? 'f' : 'g')},
        {"mod.json", mod_json(version)},
        {"scripts/zm/main.gsc", "main()"},
    };
    // Only 0.2.0 has this file, so going from 0.2.0 to 0.3.0 leaves exactly one file to delete.
    if (version == "0.2.0") files.push_back({"maps/old.gsc", "old()"});
    return files;
}

class InstallFiles : public ::testing::Test {
  protected:
    // Both versions are published up front and the site's link starts at 0.2.0; tests move the
    // link with link_to to choose what a plain install() fetches.
    void SetUp() override {
        paths.plutonium_root = dir / "plutonium";
        paths.app_home = dir / "apphome";
        paths.mod_info = &builtin_mod();
        testing::make_plutonium(paths.plutonium_root);
        // Routes the app's HTTP calls to the site's local server; TearDown clears the route so
        // later tests don't reach a server that is gone.
        set_http_test_transport(site.server().transport());
        site.publish("0.2.0", release_files("0.2.0"));
        site.publish("0.3.0", release_files("0.3.0"));
        site.link_to("0.2.0");
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    // Runs one job for the given version or, with none, for whatever the site's link points to.
    // The callback takes the mutex before it touches stages, and it appends a stage only when it
    // differs from the last one, so stages reads like check, apply, done.
    Result<InstallReport> install(const std::optional<std::string>& version = std::nullopt) {
        stages.clear();
        return install_files(paths, version, {}, [&](Progress p) {
            std::lock_guard hold(mutex);
            if (stages.empty() || stages.back() != p.stage) stages.push_back(p.stage);
        });
    }

    std::vector<std::string> log() const {
        return testing::app_log_lines(paths.app_home / "log.txt");
    }
    fs::path mod() const { return mod_folder(paths); }
    std::size_t zip_requests(const std::string& version) const {
        return site.requests_for(ReleaseSite::zip_target(version));
    }

    TempDir dir;
    AppPaths paths;
    // Declared after dir, since members are built in declaration order and the site lives below
    // dir/site.
    ReleaseSite site{dir / "site"};
    std::mutex mutex;
    std::vector<std::string> stages;
};

TEST_F(InstallFiles, AFreshInstallThenACheckThatFetchesNothing) {
    auto first = install();
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first->message, "Installed Grelmoor 0.2.0.");
    EXPECT_FALSE(first->waiting_for_plutonium);
    EXPECT_EQ(first->version, "0.2.0");
    EXPECT_FALSE(first->previous);
    // 0.2.0 has four files: 20000 + 37 + 6 + 5 = 20048 bytes, the same figure the log line gives.
    EXPECT_EQ(first->total_files, 4u);
    EXPECT_EQ(first->kept_files, 0u);
    EXPECT_EQ(first->fetch.downloaded_files, 4u);
    EXPECT_EQ(first->fetch.downloaded_bytes, 20000u + 37 + 6 + 5);
    EXPECT_TRUE(first->kept.empty());
    EXPECT_FALSE(first->kept_in);
    // The downloader reports at most every 250 ms, so a quick loopback download may show
    // no "download" step at all; when it does, it comes between the check and applying.
    std::vector<std::string> shown_stages = stages;
    std::erase(shown_stages, "download");
    EXPECT_EQ(shown_stages, (std::vector<std::string>{"check", "apply", "done"}));
    for (const ReleaseFile& file : release_files("0.2.0"))
        EXPECT_EQ(read_file(mod() / file.rel), file.content) << file.rel;
    // The version's download folder is gone once its files are placed.
    EXPECT_FALSE(fs::exists(paths.app_home / "downloads/0.2.0"));
    // The record is written as finished, with one entry for each placed file.
    auto seen = read_install_record(paths.app_home, "kirv");
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->unfinished);
    EXPECT_EQ(seen->files.size(), 4u);
    EXPECT_TRUE(fs::exists(paths.app_home / "plutonium-seen.json"));
    EXPECT_EQ(log().back(),
              "install kirv 0.2.0 from None: downloaded 4 files (20048 bytes), copied 0, kept 0, "
              "removed 0");

    // Taken before the second run, so the next check shows that run asked for no zip at all.
    const std::size_t zips = zip_requests("0.2.0");
    auto again = install();
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->message, "Grelmoor 0.2.0 is installed and every file is right.");
    EXPECT_EQ(again->previous, "0.2.0");
    EXPECT_EQ(again->kept_files, 4u);
    EXPECT_EQ(
        again->fetch.downloaded_files + again->fetch.copied_files + again->fetch.resumed_files, 0u);
    EXPECT_EQ(zip_requests("0.2.0"), zips);
    // Nothing was moved aside, so no Your files folder was made.
    EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
    EXPECT_EQ(log().back(),
              "install kirv 0.2.0 from Some(\"0.2.0\"): downloaded 0 files (0 bytes), copied 0, "
              "kept 4, removed 0");
}

TEST_F(InstallFiles, AnUpdateDeletesTheAppsDroppedFileAndKeepsThePlayers) {
    ASSERT_TRUE(install().ok());
    // The release never lists this file, so the update must move it aside rather than delete it.
    write_file(mod() / "notes.txt", "the player's");
    site.link_to("0.3.0");
    auto update = install();
    ASSERT_TRUE(update.ok()) << update.error().message;
    EXPECT_EQ(update->previous, "0.2.0");
    // maps/old.gsc, which 0.2.0 listed and 0.3.0 drops, is deleted; notes.txt is the one kept
    // file.
    EXPECT_EQ(update->removed_extras, 1u);
    EXPECT_EQ(update->kept_files, 1u);
    EXPECT_EQ(update->fetch.downloaded_files, 2u);  // mod.ff and mod.json changed
    EXPECT_EQ(update->kept, std::vector<std::string>{"notes.txt"});
    ASSERT_TRUE(update->kept_in);
    // kept_in is the batch folder inside Your files that this job moved files into; the message
    // quotes its path.
    const fs::path batch = *update->kept_in;
    EXPECT_EQ(update->message,
              "Updated Grelmoor from 0.2.0 to 0.3.0. notes.txt was moved out of Grelmoor's folder "
              "into Your files (" +
                  batch.string() + "), so the game doesn't load it; nothing of yours was deleted.");
    EXPECT_EQ(read_file(batch / "notes.txt"), "the player's");
    // With old.gsc deleted, the emptied maps folder goes too.
    EXPECT_FALSE(fs::exists(mod() / "maps"));
    EXPECT_EQ(read_file(mod() / "mod.ff"), std::string(20000, 'g'));
    // 20037 is mod.ff's 20000 bytes plus mod.json's 37; main.gsc was unchanged and not fetched.
    EXPECT_EQ(log().back(),
              "install kirv 0.3.0 from Some(\"0.2.0\"): downloaded 2 files (20037 bytes), copied "
              "0, kept 1, removed 1");
}

TEST_F(InstallFiles, ARepairFetchesOnlyWhatIsMissingOrChanged) {
    ASSERT_TRUE(install().ok());
    // One file missing and one edited: both are fetched again, and the edited one is first moved
    // aside because its content isn't the release's.
    fs::remove(mod() / "scripts/zm/main.gsc");
    write_file(mod() / "maps/old.gsc", "edited()");
    auto repair = install();
    ASSERT_TRUE(repair.ok()) << repair.error().message;
    EXPECT_EQ(repair->fetch.downloaded_files, 2u);
    EXPECT_EQ(repair->kept, std::vector<std::string>{"maps/old.gsc"});
    const fs::path batch = *repair->kept_in;
    EXPECT_EQ(read_file(batch / "maps/old.gsc"), "edited()");
    EXPECT_EQ(read_file(mod() / "maps/old.gsc"), "old()");
    EXPECT_EQ(read_file(mod() / "scripts/zm/main.gsc"), "main()");
    // The changed file is counted once, as placed.
    EXPECT_EQ(repair->message,
              "Repaired Grelmoor 0.2.0 (2 files fixed). old.gsc was moved out of Grelmoor's folder "
              "into Your files (" +
                  batch.string() + "), so the game doesn't load it; nothing of yours was deleted.");

    // A file that no release lists is only moved aside; the check compares the message's first 40
    // characters and finds the file in this job's batch folder.
    write_file(mod() / "extra.gsc", "mine");
    auto foreign = install();
    ASSERT_TRUE(foreign.ok()) << foreign.error().message;
    EXPECT_EQ(foreign->message.substr(0, 40), "Repaired Grelmoor 0.2.0 (1 file fixed). ");
    EXPECT_EQ(read_file(fs::path(*foreign->kept_in) / "extra.gsc"), "mine");
}

TEST_F(InstallFiles, AnUpdateWhosePreviousRecordIsGoneStillInstalls) {
    ASSERT_TRUE(install().ok());
    testing::TestReply gone;
    // With 0.2.0's file list answering 404, the update can't tell which files were 0.2.0's; it
    // logs that, keeps what it can't attribute, and still installs 0.3.0.
    gone.status = 404;
    site.server().reply("/t6/kirv-0.2.0/release.json", gone);
    auto update = install("0.3.0");
    ASSERT_TRUE(update.ok()) << update.error().message;
    EXPECT_EQ(update->message, "Updated Grelmoor from 0.2.0 to 0.3.0.");
    const std::vector<std::string> lines = log();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "install: 0.2.0's file list couldn't be read (There is no Grelmoor 0.2.0 on "
                  "Vantrel.); files the app can't show are its own are kept"),
        lines.end());
    EXPECT_EQ(site.requests_for("/kirv/download"), 1u);  // only the first install asked
}

TEST_F(InstallFiles, RefusalsComeBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* code;
        std::string message;
    };
    // Each case breaks one precondition: the launcher is removed, a dev-menu script sits in the
    // mod folder, the download page redirects to the 0.2.0 zip with a query added, or the file
    // list names a path both as a file and as a folder.
    const Case cases[] = {
        {"no plutonium",
         [&] { fs::remove(paths.plutonium_root / "bin/plutonium-launcher-win32.exe"); },
         "plutonium_missing",
         "Plutonium isn't installed. Get it free from plutonium.pw, start Black Ops II Zombies "
         "in it once, then come back."},
        {"developer copy", [&] { write_file(mod() / "zelk_tt_devmenu.gsc", "menu"); },
         "developer_copy",
         "This Grelmoor folder is a developer copy (it has the dev menu), so the app leaves it "
         "alone. Not a developer? Delete the folder mods\\qm_transit_vorvin in Plutonium's "
         "storage\\t6 folder, then press Install."},
        {"half published",
         [&] { site.server().redirect("/kirv/download", ReleaseSite::zip_url("0.2.0") + "?x"); },
         "page_mismatch",
         "The releases page and the release's file list don't agree yet (a new version is being "
         "posted). Try again in a few minutes."},
        {"one place as a file and as a folder",
         [&] {
             // Republishes 0.2.0, then serves its file list with an extra entry below mod.ff,
             // which makes mod.ff both a file and a folder.
             Record record = site.publish("0.2.0", release_files("0.2.0"));
             record.files.push_back(FileEntry{"mods/qm_transit_vorvin/mod.ff/zone/x.ff", 1,
                                              std::string(64, 'a'), std::nullopt});
             site.server().serve("/t6/kirv-0.2.0/release.json", testing::record_text(record),
                                 "application/json");
         },
         "record_invalid",
         "The release information for 0.2.0 looks wrong (mods/qm_transit_vorvin/mod.ff listed as "
         "a file and as a folder). Try again later, or get the newest app from Vantrel/kirv."},
    };
    // Each case starts from a fresh plutonium root holding only the player's mine.txt, and then
    // checks that the refusal left that file alone, placed no mod.ff and wrote no record.
    for (const Case& c : cases) {
        TempDir fresh;
        paths.plutonium_root = fresh / "plutonium";
        testing::make_plutonium(paths.plutonium_root);
        site.link_to("0.2.0");
        write_file(mod() / "mine.txt", "mine");
        c.setup();
        auto result = install();
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_EQ(read_file(mod() / "mine.txt"), "mine") << c.name;
        EXPECT_FALSE(fs::exists(mod() / "mod.ff")) << c.name;
        EXPECT_FALSE(read_install_record(paths.app_home, "kirv")) << c.name;
    }
    // Across all four cases, no zip was ever requested.
    EXPECT_EQ(zip_requests("0.2.0"), 0u);
}

// An update whose file to replace carries a mark that keeps anyone from replacing it, in a
// folder this user may write in: the answer names that file, its mark and the fix, and what the
// update had changed before it stopped; nothing else changed, no working copy stays, and once
// the mark is off the next press finishes the update.
TEST_F(InstallFiles, AnUpdateStoppedByAMarkedFileNamesItItsMarkAndWhatHadChanged) {
    struct Case {
        std::string rel;
        testing::FileMark mark;
        std::string cause;  // after the file's path
        std::string fix;
        std::string placed;  // what the answer says was already in place
        std::string mod_ff;  // mod.ff after the stop
    };
    // mod.ff is placed first, so its case stops with nothing new in place; mod.json comes after
    // it, so that case stops with mod.ff already 0.3.0's, as its placed text and mod_ff say.
    const Case cases[] = {
        {"mod.ff", testing::FileMark::immutable, "is marked so that it can't be changed or deleted",
         "Take that mark off it (chattr -i, run as root), then try again.", "",
         std::string(20000, 'f')},
        {"mod.json", testing::FileMark::append_only,
         "is marked so that it can only be added to, never deleted",
         "Take that mark off it (chattr -a, run as root), then try again.",
         " mod.ff is already 0.3.0's; the other files are as 0.2.0 left them, so Grelmoor can't "
         "be played until the update finishes.",
         std::string(20000, 'g')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        TempDir fresh;
        paths.plutonium_root = fresh / "plutonium";
        paths.app_home = fresh / "apphome";
        testing::make_plutonium(paths.plutonium_root);
        site.link_to("0.2.0");
        ASSERT_TRUE(install().ok());
        site.link_to("0.3.0");
        // A temporary mark checks whether this system can set the mark at all; the test is skipped
        // where it can't.
        if (!testing::ImmutableFile(mod() / c.rel, c.mark).held())
            GTEST_SKIP() << "can't mark a file here";
        // Marked once the plan was checked, which refuses a marked file up front.
        std::optional<testing::ImmutableFile> mark;
        // Starts as a failure only so the variable has a value before the scope below assigns it.
        Result<InstallReport> stopped = fail(make_error("", ""));
        {
            // Sets the mark at the job's first change in the mod folder, after its plan has
            // passed; the scope ends the watch before the results are checked.
            testing::FirstChangeIn after_plan(mod(), [&] { mark.emplace(mod() / c.rel, c.mark); });
            stopped = install();
            ASSERT_TRUE(after_plan.ran());
        }
        ASSERT_FALSE(stopped.ok());
        EXPECT_EQ(stopped.error().code, "apply");
        // Deleting maps/old.gsc comes before any placing, so both messages report it.
        EXPECT_EQ(stopped.error().message,
                  "Couldn't put " + c.rel + " in place (" + path_text(mod() / c.rel) + " " +
                      c.cause +
                      "). maps/old.gsc is already deleted (Grelmoor 0.3.0 has no place for it)." +
                      c.placed);
        EXPECT_EQ(stopped.error().fix, c.fix);
        // The marked file as 0.2.0 left it, beside no working copy; the dropped file gone.
        EXPECT_EQ(testing::entries_below(mod()),
                  (std::map<std::string, std::string>{{"mod.ff", "file:" + c.mod_ff},
                                                      {"mod.json", "file:" + mod_json("0.2.0")},
                                                      {"maps", "folder"},
                                                      {"scripts", "folder"},
                                                      {"scripts/zm", "folder"},
                                                      {"scripts/zm/main.gsc", "file:main()"}}));
        // The record says 0.3.0 and unfinished, so the next press knows an update was cut short.
        auto seen = read_install_record(paths.app_home, "kirv");
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->unfinished);
        EXPECT_EQ(seen->version, "0.3.0");

        // With the mark lifted, the retry finishes: only 0.3.0's three files remain, and the empty
        // maps folder is gone.
        mark.reset();
        auto again = install();
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(testing::files_below(mod()),
                  (std::map<std::string, std::string>{{"mod.ff", std::string(20000, 'g')},
                                                      {"mod.json", mod_json("0.3.0")},
                                                      {"scripts/zm/main.gsc", "main()"}}));
    }
}

// A copy's working file that a stopped job left in the mod's folder (a Remove stopped while it
// put a folder of the player's back from its copy) goes with the next install, update or repair,
// whether that job goes on or is refused before its first change; one a job still writes stays.
TEST_F(InstallFiles, AStoppedCopysWorkingFileGoesWithTheNextJobRefusedOrNot) {
    ASSERT_TRUE(install().ok());
    fs::create_directories(mod() / "mine");
    // A copy's working file held with hold_working_file looks like one that a live job still
    // writes, so every run below must leave it in place.
    write_file(mod() / ".notes.txt.vantrel-part", "a copy being written");
    auto writing = open_regular_file(mod() / ".notes.txt.vantrel-part", O_RDONLY);
    ASSERT_TRUE(writing && hold_working_file(writing->get()));
    const fs::path records = paths.app_home / "installed";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "goes on");
        // Taken without mod.ff and before the stopped copy's working file is added below; the tree
        // matching this afterwards shows that file was removed while the held one stayed.
        const auto before = testing::entries_below(mod(), {mod() / "mod.ff"});
        write_file(mod() / "mine/.save.cfg.vantrel-part", "half a copy");
        // Saved by a run as root, say.
        if (refused) {
            // Gives the records folder away so this user can't write there, which makes the job
            // refuse before its first change.
            ASSERT_TRUE(testing::give_to_nobody(records, 0755));
        }
        std::optional<Result<InstallReport>> result;
        {
            // Drops this thread's power to override file rights, so the folder's owner and mode
            // decide the outcome.
            testing::WithoutFileRights player;
            if (!player.held())
                GTEST_SKIP() << "this thread can't give up root's rights over files";
            result.emplace(install());
        }
        if (refused) {
            ASSERT_FALSE(result->ok());
            EXPECT_EQ(result->error().code, "app_folder");
            EXPECT_EQ(result->error().message,
                      "Couldn't save the app's record of Grelmoor (this user isn't allowed to "
                      "write in " +
                          path_text(records) + "). Nothing was downloaded.");
        } else {
            ASSERT_TRUE(result->ok()) << result->error().message;
            EXPECT_EQ((*result)->message, "Grelmoor 0.2.0 is installed and every file is right.");
        }
        EXPECT_EQ(testing::entries_below(mod(), {mod() / "mod.ff"}), before);
    }
}

// An entry the job would rename or delete carries a mark that keeps it from going (immutable):
// a file of the player's that a repair moves into Your files, on the same drive or another; a
// file of the version before that an update deletes; one it puts the new release's file over.
// The job's plan finds it before anything is downloaded or changed, and the answer names the
// file, its mark and the fix.
TEST_F(InstallFiles, AnEntryMarkedSoItCantGoIsFoundBeforeAnythingChanges) {
    // Holds a second folder that may sit on another drive; a case that needs it is skipped when
    // the folders share a drive.
    testing::TwoDrives drives;
    struct Case {
        const char* name;
        bool apart;          // the app's folder, so Your files, on another drive
        std::string to;      // the version the job goes to
        std::string marked;  // below the mod's folder
        std::string code;
        std::string before_clause;  // the refusal, up to the marked file's path
        std::string after_clause;   // and after it
    };
    const std::string mark = " is marked so that it can't be changed or deleted";
    const std::string kept = "). Nothing of yours was deleted.";
    const std::string placed = "). Nothing was downloaded.";
    const Case cases[] = {
        {"a repair keeps a file of the player's", false, "0.2.0", "mydir/b.cfg", "keep",
         "Couldn't move b.cfg out of the mod's folder into Your files (", kept},
        {"a repair keeps a file of the player's on another drive", true, "0.2.0",
         "mydir/deep/d.cfg", "keep",
         "Couldn't move d.cfg out of the mod's folder into Your files (", kept},
        {"an update deletes a file of the version before", false, "0.3.0", "maps/old.gsc",
         "mods_folder", "Couldn't put Grelmoor's files in place (", placed},
        {"an update replaces a file of the version before", false, "0.3.0", "mod.ff", "mods_folder",
         "Couldn't put Grelmoor's files in place (", placed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.apart && !drives.apart()) continue;
        TempDir fresh;
        paths.plutonium_root = fresh / "plutonium";
        // In the apart case the app home, and with it Your files, lies on the other drive, so
        // moving a kept file crosses drives.
        paths.app_home = (c.apart ? drives.there.path() : fresh.path()) / "apphome";
        testing::make_plutonium(paths.plutonium_root);
        site.link_to("0.2.0");
        ASSERT_TRUE(install().ok());
        // Four player files, so the repair has several to move and the marked one is not the only
        // one.
        for (const char* rel : {"mydir/a.cfg", "mydir/b.cfg", "mydir/c.cfg", "mydir/deep/d.cfg"})
            write_file(mod() / rel, rel);
        site.link_to(c.to);
        testing::ImmutableFile marked(mod() / c.marked);
        if (!marked.held()) GTEST_SKIP() << "can't mark a file immutable here";
        // Snapshots of the whole temp tree and of the app home, plus the zip count, show that
        // nothing changed; the log and busy files are left out because a refused job may still
        // touch them.
        const auto before = testing::entries_below(fresh.path());
        const std::vector<fs::path> app_files = {
            paths.app_home / "log.txt", paths.app_home / "busy.lock", paths.app_home / "busy.json"};
        const auto app_before = testing::entries_below(paths.app_home, app_files);
        const std::size_t zips = zip_requests(c.to);

        auto refused = install();
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, c.code);
        // The message quotes the marked path with string(), not path_text.
        EXPECT_EQ(refused.error().message,
                  c.before_clause + (mod() / c.marked).string() + mark + c.after_clause);
        EXPECT_EQ(refused.error().fix,
                  "Take that mark off it (chattr -i, run as root), then try again.");
        EXPECT_EQ(testing::entries_below(fresh.path()), before);
        EXPECT_EQ(testing::entries_below(paths.app_home, app_files), app_before);
        EXPECT_EQ(zip_requests(c.to), zips);
        // The app home may sit on the shared other drive, which outlives this case's fresh folder,
        // so it is removed to let the next case begin with a first install.
        marked.release();
        fs::remove_all(paths.app_home);
    }
}

TEST_F(InstallFiles, TheGameRunningFromPlutoniumStopsIt) {
    // A process started from the plutonium bin folder counts as the running game; the job stops
    // before it asks for the download page.
    auto game = testing::start_stand_in_game(paths.plutonium_root / "bin", paths.plutonium_root);
    auto result = install();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "game_running");
    EXPECT_EQ(result.error().message, "Black Ops II is running. Close it first, then try again.");
    EXPECT_EQ(site.requests_for("/kirv/download"), 0u);
}

// Swaps the mod's folder for a link into the player's own folder at the first downloaded piece.
struct SwapAt {
    // The mod folder the job checked, renamed to moved at the swap.
    fs::path mod;
    fs::path moved;
    // The folder in the player's home that the new link points to.
    fs::path player;
    // Atomic, so only one download_piece call can win the exchange and swap, even if the hook runs
    // on more than one thread.
    std::atomic<bool> swapped{false};
};
// A global, because set_kill_point_hook takes a plain function that can't capture the test's
// state; the test sets it and clears it around the job.
SwapAt* swap_at = nullptr;

// Ignores every kill point except download_piece, and every download_piece after the first.
void swap_hook(KillPoint point, const fs::path&) {
    if (point != KillPoint::download_piece || swap_at->swapped.exchange(true)) return;
    fs::rename(swap_at->mod, swap_at->moved);
    fs::create_directory_symlink(swap_at->player, swap_at->mod);
}

// The mod's folder, a real folder when the update checked it, becomes a link into a folder in
// the player's home while the update downloads: nothing is written there, nor in the folder
// that was moved aside, and the answer says why the update stopped.
TEST_F(InstallFiles, AModFolderSwappedForALinkDuringTheDownloadGetsNothing) {
    ASSERT_TRUE(install().ok());
    site.link_to("0.3.0");
    const fs::path player = dir / "home/Games";
    write_file(player / "notes.txt", "the player's");
    write_file(player / "maps/old.gsc", "mine()");
    SwapAt swap{mod(), mod().parent_path() / "moved", player};
    swap_at = &swap;
    set_kill_point_hook(swap_hook);
    const auto home_before = testing::entries_below(dir / "home");
    const auto mod_before = testing::entries_below(mod());

    auto update = install();
    // The hook is cleared before any assertion can return early, so it never outlives this test's
    // swap object.
    set_kill_point_hook(nullptr);
    swap_at = nullptr;
    ASSERT_TRUE(swap.swapped.load());
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error().code, "mod_folder_changed");
    EXPECT_EQ(update.error().message,
              path_text(mod()) + " became a link to " + path_text(player) +
                  " after the app checked it, so the app stopped and wrote nothing through the "
                  "link. Put the mod's folder back, or press again to check the folder the link "
                  "leads to.");
    // Neither the player's folder behind the link nor the folder moved aside changed, and nothing
    // was moved into Your files.
    EXPECT_EQ(testing::entries_below(dir / "home"), home_before);
    EXPECT_EQ(testing::entries_below(swap.moved), mod_before);
    EXPECT_FALSE(fs::exists(paths.app_home / "Your files"));
}

}  // namespace
}  // namespace vantrel
