// Install, Update and Repair tried at every file change they make, on one drive and with the
// app's folder on a small second drive: each change failed with EACCES, with ENOSPC, and the
// job stopped there as a kill stops it. After each run nothing of the player's is lost (their
// files in place or in Your files, their folders where they were, empty or not), the answer
// names what changed, a refused run leaves the install record as it was, a finished record
// never lies, and a plain re-run finishes the job and leaves none of the app's working names.
// Then the same jobs as a plain user, with a folder they touch left to another user or
// unreadable, or with a mark, a full drive or an entry of the other kind at each place they
// write: a refused job changes nothing, its record included.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/files/safe_moves.h"
#include "core/http.h"
#include "core/path_keys.h"
#include "mods/file_checks.h"
#include "mods/install_files.h"
#include "mods/install_record.h"
#include "mods/target_release.h"
#include "mods/your_files.h"
#include "support/change_points.h"
#include "support/file_rights.h"
#include "support/obstacles.h"
#include "support/plutonium_tree.h"
#include "support/release_site.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::AtChange;
using testing::ChangePoints;
using testing::ObstacleKind;
using testing::ReleaseFile;
using testing::ReleaseSite;
using testing::SmallDrive;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kRoomy = 400 * kMiB;  // the download's margin and the release fit

std::string mod_json(const std::string& version) {
    return R"({"name":"Grelmoor","version":")" + version + R"("})";
}

// 1.1.0 changes mod.ff, adds a script and drops maps/old.gsc; zone/z.ff stays as it was.
std::vector<ReleaseFile> release_files(const std::string& version) {
    if (version == "1.0.0")
        return {{"mod.ff", "fastfile one"},
                {"mod.json", mod_json(version)},
                {"maps/old.gsc", "old()"},
                {"zone/z.ff", "zone"}};
    return {{"mod.ff", "fastfile two!"},
            {"mod.json", mod_json(version)},
            {"scripts/zm/new.gsc", "new()"},
            {"zone/z.ff", "zone"}};
}

// The player's own files in the mod's folder (one at the top, one in a folder of the mod's)
// and their empty folders (one at the top, one in a folder of the mod's).
const std::map<std::string, std::string> kPlayerFiles = {{"notes.txt", "my notes"},
                                                         {"maps/mine.txt", "my map notes"}};
const std::vector<std::string> kPlayerFolders = {"my maps", "zone/my saves"};
// What a repair finds in place of mod.ff: the player's edit, of the same size.
constexpr const char* kEditedFf = "fastfile ONE";

enum class Job { install, update, repair };

const char* job_name(Job job) {
    switch (job) {
        case Job::install:
            return "install";
        case Job::update:
            return "update";
        case Job::repair:
            return "repair";
    }
    return "?";
}

std::string target_version(Job job) {
    return job == Job::update ? "1.1.0" : "1.0.0";
}

bool is_working_name(const std::string& name) {
    return name.ends_with(".vantrel-part") || name.ends_with(".vantrel-new") ||
           name.ends_with(".part") || name.starts_with(".vantrel-write-test-");
}

// Every entry with one of the app's working names below the folder.
std::vector<std::string> working_names_below(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& [rel, what] : testing::entries_below(folder)) {
        if (is_working_name(fs::path(rel).filename().string())) found.push_back(rel);
    }
    return found;
}

std::string last_name(const std::string& rel) {
    const std::size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

class ChangePointsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_http_test_transport(site.server().transport());
        releases["1.0.0"] = site.publish("1.0.0", release_files("1.0.0"));
        releases["1.1.0"] = site.publish("1.1.0", release_files("1.1.0"));
        mod_info = builtin_mod();
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    // A fresh tree for one run: Plutonium under `root`, the app's folder under `app_side`, and
    // the mod's folder as the job finds it.
    void lay_out(Job job, const fs::path& root, const fs::path& app_side) {
        paths = AppPaths{};
        paths.mod_info = &mod_info;
        paths.plutonium_root = root / "plutonium";
        paths.app_home = app_side / "apphome";
        testing::make_plutonium(paths.plutonium_root);
        fs::create_directories(paths.app_home);
        if (job != Job::install) {
            for (const ReleaseFile& f : release_files("1.0.0"))
                write_file(mod() / f.rel, f.content);
            ASSERT_TRUE(record_placed_files(paths.app_home, "kirv", mod(), releases["1.0.0"]).ok());
        }
        for (const auto& [rel, content] : kPlayerFiles) write_file(mod() / rel, content);
        for (const std::string& rel : kPlayerFolders) fs::create_directories(mod() / rel);
        if (job == Job::repair) {
            write_file(mod() / "mod.ff", kEditedFf);
            fs::remove(mod() / "zone/z.ff");
        }
        site.link_to(target_version(job));
        version = target_version(job);
        // The release downloaded by an earlier press that stopped: the runs try the job's own
        // changes, not the download's (tried on their own), and ask the site for its record only.
        for (const ReleaseFile& f : release_files(version))
            write_file(staging_folder(paths.app_home, version) / f.rel, f.content);
    }

    Result<InstallReport> run() { return install_files(paths, version, {}, {}); }

    fs::path mod() const { return mod_folder(paths); }
    fs::path your_files() const { return paths.app_home / kYourFilesFolder / "Grelmoor"; }
    fs::path record_file() const { return install_record_path(paths.app_home, "kirv"); }
    std::optional<std::string> record_bytes() const {
        if (!fs::exists(record_file())) return std::nullopt;
        return testing::read_file(record_file());
    }

    // The player's files the job must keep: theirs, and for a repair their edit of mod.ff.
    std::map<std::string, std::string> players(Job job) const {
        std::map<std::string, std::string> files = kPlayerFiles;
        if (job == Job::repair) files["mod.ff"] = kEditedFf;
        return files;
    }

    // Every file of the player's is in its place or in a batch of Your files, byte for byte;
    // their folders are where they were.
    void expect_players_kept(Job job) const {
        const std::map<std::string, std::string> in_mod = testing::files_below(mod());
        std::vector<std::map<std::string, std::string>> batches;
        if (fs::is_directory(your_files())) {
            for (const auto& batch : fs::directory_iterator(your_files()))
                batches.push_back(testing::files_below(batch.path()));
        }
        for (const auto& [rel, content] : players(job)) {
            bool found = false;
            if (auto at = in_mod.find(rel); at != in_mod.end()) found = at->second == content;
            for (const auto& batch : batches) {
                if (auto at = batch.find(rel); at != batch.end() && at->second == content)
                    found = true;
            }
            EXPECT_TRUE(found) << rel << " was lost";
        }
        for (const std::string& rel : kPlayerFolders)
            EXPECT_TRUE(fs::is_directory(mod() / rel)) << "the player's folder " << rel;
    }

    // Whether every file of the release is in place, byte for byte.
    bool release_in_place(const std::string& of) const {
        for (const ReleaseFile& f : release_files(of)) {
            if (!fs::is_regular_file(fs::symlink_status(mod() / f.rel)) ||
                testing::read_file(mod() / f.rel) != f.content)
                return false;
        }
        return true;
    }

    // The release's files are all in place, byte for byte, and the record says so.
    void expect_right(Job job) const {
        const Record& record = releases.at(target_version(job));
        EXPECT_TRUE(release_in_place(record.version));
        std::optional<Seen> seen = read_install_record(paths.app_home, "kirv");
        ASSERT_TRUE(seen);
        EXPECT_FALSE(seen->unfinished);
        EXPECT_EQ(seen->version, record.version);
    }

    // A record the run wrote that calls itself finished lists exactly what is on disk, and those
    // are its release's files. (One the run left as it was is as true as before: a file the run
    // changed has another size or time than it lists.)
    void expect_record_true(const std::optional<std::string>& before) const {
        std::optional<Seen> seen = read_install_record(paths.app_home, "kirv");
        if (!seen || seen->unfinished || record_bytes() == before) return;
        std::optional<FilesCheck> quick = check_seen(paths.app_home, "kirv", mod(), seen->version);
        ASSERT_TRUE(quick) << "a finished record of another folder";
        EXPECT_TRUE(quick->missing.empty() && quick->changed.empty())
            << "the finished record of " << seen->version << " doesn't match the disk";
        EXPECT_TRUE(release_in_place(seen->version))
            << "a finished record of " << seen->version << " over other files";
    }

    // Tries the job at every change it makes, in the layout laid out under `base` (and the
    // app's folder under `app_base`): how many runs were tried and how many held.
    std::pair<int, int> try_every_change(Job job, AtChange how, int half, const fs::path& base,
                                         const fs::path& app_base) {
        int runs = 0;
        int count = 0;
        {
            const fs::path root = base / "count";
            lay_out(job, root, app_base / "count");
            count = testing::count_changes([&] { EXPECT_TRUE(run().ok()); });
            fs::remove_all(root);
            fs::remove_all(app_base / "count");
        }
        EXPECT_GT(count, 0);
        int held = 0;
        for (const testing::ChangeCase& at : testing::every_change(count)) {
            if (at.how != how || at.n % 2 != half) continue;
            const fs::path root = base / testing::letters_name(8);
            const fs::path app_side = app_base / testing::letters_name(8);
            lay_out(job, root, app_side);
            const auto mod_before = testing::entries_below(mod());
            const std::optional<std::string> record_before = record_bytes();
            const auto yours_before = testing::files_below(paths.app_home / kYourFilesFolder);
            std::optional<Result<InstallReport>> result;
            std::vector<std::string> seen;
            seen = testing::run_at_change(at, [&] { result.emplace(run()); });
            const std::string where = std::string(job_name(job)) + ", " +
                                      testing::change_case_text(at, count, seen) + ": " +
                                      (result->ok() ? (*result)->message : result->error().message);
            SCOPED_TRACE(where);
            const int failures_before = current_failures();
            const bool changed =
                check_run(job, at, *result, mod_before, record_before, yours_before);

            // The next press, with nothing in the way, finishes the job. (A run that changed
            // nothing in the mod's folder, the record or Your files leaves the next one nothing
            // more to do than the first run did.)
            // (Nor does one that finished and left nothing of the app's behind.)
            const bool left_over =
                !working_names_below(root).empty() || !working_names_below(app_side).empty();
            std::optional<Seen> record_now = read_install_record(paths.app_home, "kirv");
            const bool finished = result->ok() && record_now && !record_now->unfinished;
            if ((changed && !finished) || left_over) {
                auto again = run();
                EXPECT_TRUE(again.ok()) << again.error().message;
                expect_right(job);
                expect_players_kept(job);
            }
            EXPECT_EQ(working_names_below(root), std::vector<std::string>{});
            EXPECT_EQ(working_names_below(app_side), std::vector<std::string>{});

            ++runs;
            if (current_failures() == failures_before) ++held;
            fs::remove_all(root);
            fs::remove_all(app_side);
            if (::testing::Test::HasFatalFailure()) break;
        }
        return {runs, held};
    }

    static int current_failures() {
        const ::testing::TestResult* result =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }

    // What must hold after one run that was failed or stopped at one change; whether the run
    // changed anything in the mod's folder, the install record or Your files.
    bool check_run(Job job, const testing::ChangeCase& at, const Result<InstallReport>& result,
                   const std::map<std::string, std::string>& mod_before,
                   const std::optional<std::string>& record_before,
                   const std::map<std::string, std::string>& yours_before) {
        expect_players_kept(job);
        expect_record_true(record_before);

        // What changed in the mod's folder: files and links, the app's working names aside.
        const auto mod_after = testing::entries_below(mod());
        std::set<std::string> changed;
        for (const auto& [rel, what] : mod_before) {
            if (what == "folder" || is_working_name(last_name(rel))) continue;
            auto now = mod_after.find(rel);
            if (now == mod_after.end() || now->second != what) changed.insert(rel);
        }
        for (const auto& [rel, what] : mod_after) {
            if (what == "folder" || is_working_name(last_name(rel))) continue;
            if (mod_before.count(rel) == 0) changed.insert(rel);
        }

        const bool changed_any =
            !changed.empty() || record_bytes() != record_before ||
            testing::files_below(paths.app_home / kYourFilesFolder) != yours_before;
        std::optional<Seen> seen = read_install_record(paths.app_home, "kirv");
        if (!result.ok()) {
            const std::string& message = result.error().message;
            for (const std::string& rel : changed)
                EXPECT_NE(message.find(last_name(rel)), std::string::npos)
                    << "the answer doesn't name " << rel;
            const auto yours_now = testing::files_below(paths.app_home / kYourFilesFolder);
            const bool yours_changed = yours_now != yours_before;
            // Every file of the player's that reached Your files is named.
            for (const auto& [rel, content] : yours_now) {
                const std::string name = last_name(rel);
                if (yours_before.count(rel) != 0 || name == "kept.json" || is_working_name(name))
                    continue;
                EXPECT_NE(message.find(name), std::string::npos)
                    << "the answer doesn't name " << rel << " in Your files";
            }
            if (changed.empty()) {
                for (const char* note : {"already in place", "already Grelmoor",
                                         "already put right", "already deleted"})
                    EXPECT_EQ(message.find(note), std::string::npos) << note;
                // Only a move that reached Your files is told.
                if (message.find("Before it stopped") != std::string::npos) {
                    EXPECT_TRUE(yours_changed);
                }
                if (at.how != AtChange::stop || !seen || !seen->unfinished) {
                    // Refused: nothing changed, the record and Your files included.
                    EXPECT_EQ(record_bytes(), record_before);
                    if (at.how != AtChange::stop) {
                        EXPECT_EQ(testing::files_below(paths.app_home / kYourFilesFolder),
                                  yours_before);
                    }
                }
            } else {
                // Stopped midway: the record says the job didn't finish.
                EXPECT_TRUE(seen && seen->unfinished && seen->version == target_version(job))
                    << "the record doesn't say the job didn't finish";
            }
        } else {
            // Done: every file of the release is in place; a record that couldn't be written
            // is said to be missing, and one marked unfinished lists the release it holds.
            const Record& record = releases.at(target_version(job));
            EXPECT_TRUE(release_in_place(record.version))
                << "a job that says it is done left files that aren't the release's";
            if (!seen) {
                EXPECT_NE(result->message.find("wasn't saved"), std::string::npos);
            } else if (seen->unfinished) {
                EXPECT_EQ(at.how, AtChange::stop);
                EXPECT_EQ(seen->version, record.version);
            } else {
                EXPECT_EQ(seen->version, record.version);
            }
            std::set<std::string> kept(result->kept.begin(), result->kept.end());
            for (const std::string& rel : changed) {
                if (players(job).count(rel) != 0) {
                    EXPECT_EQ(kept.count(rel), 1u) << rel;
                }
            }
        }
        return changed_any;
    }

    TempDir dir;
    ReleaseSite site{dir / "site"};
    std::map<std::string, Record> releases;
    ModInfo mod_info;
    AppPaths paths;
    std::string version;
};

// One job in one layout, failed or stopped at each of its changes in one way.
struct MatrixCase {
    Job job;
    bool app_apart;  // the app's folder on a small drive of its own
    AtChange how;
    int half;  // the even changes (0) or the odd ones (1): two tests of a suite's length each
};

class EveryChange : public ChangePointsTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(EveryChange, NothingIsLostTheAnswerIsTheDisksAndTheNextRunFinishes) {
    const MatrixCase c = GetParam();
    std::optional<SmallDrive> drive;
    fs::path app_base = dir / "runs";
    if (c.app_apart) {
        if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
        drive.emplace(dir / "appdrive", kRoomy);
        if (!drive->mounted()) GTEST_SKIP() << "No small drive: " << drive->failure() << ".";
        app_base = drive->path();
    }
    auto [runs, held] = try_every_change(c.job, c.how, c.half, dir / "runs", app_base);
    std::cout << job_name(c.job) << (c.app_apart ? " across two drives, " : " on one drive, ")
              << testing::at_change_word(c.how) << (c.half == 0 ? ", even" : ", odd")
              << " changes: " << runs << " runs, " << held << " held\n";
    EXPECT_EQ(runs, held);
}

std::vector<MatrixCase> matrix_cases() {
    std::vector<MatrixCase> cases;
    for (Job job : {Job::install, Job::update, Job::repair}) {
        for (bool apart : {false, true}) {
            for (AtChange how : {AtChange::eacces, AtChange::enospc, AtChange::stop}) {
                for (int half : {0, 1}) cases.push_back({job, apart, how, half});
            }
        }
    }
    return cases;
}

std::string matrix_case_name(const ::testing::TestParamInfo<MatrixCase>& info) {
    const char* how = info.param.how == AtChange::eacces   ? "Eacces"
                      : info.param.how == AtChange::enospc ? "Enospc"
                                                           : "Stop";
    const char* job = info.param.job == Job::install  ? "Install"
                      : info.param.job == Job::update ? "Update"
                                                      : "Repair";
    return std::string(job) + (info.param.app_apart ? "TwoDrives" : "OneDrive") + how +
           (info.param.half == 0 ? "Even" : "Odd");
}

INSTANTIATE_TEST_SUITE_P(Jobs, EveryChange, ::testing::ValuesIn(matrix_cases()), matrix_case_name);

// As a plain user, with one folder the job touches left to another user (as a run as root leaves
// it) or unreadable to this one: a job that can't do every step refuses before its first change
// and changes nothing, its install record included; one that goes on finishes. A job that must
// move the player's files into Your files, download or save its record where it can't write, is
// refused.
TEST_F(ChangePointsTest, AsAPlainUserAFolderItCantChangeRefusesTheJobBeforeAnyChange) {
    struct Place {
        const char* name;
        std::function<fs::path()> folder;
        bool must_refuse;  // whatever the job
    };
    const std::vector<Place> places = {
        {"the mods folder", [&] { return mods_folder(paths); }, false},
        {"the mod's folder", [&] { return mod(); }, true},
        {"a folder of the mod's", [&] { return mod() / "zone"; }, false},
        {"a folder of the mod's holding the player's file", [&] { return mod() / "maps"; }, false},
        {"Your files", [&] { return paths.app_home / kYourFilesFolder; }, true},
        {"the mod's folder in Your files", [&] { return your_files(); }, true},
        {"the downloads folder", [&] { return downloads_folder(paths.app_home); }, true},
        // The install record, the job's last step, goes there.
        {"the records' folder", [&] { return paths.app_home / "installed"; }, true},
        {"the app's folder", [&] { return paths.app_home; }, false},
    };
    struct Rights {
        const char* name;
        mode_t mode;
    };
    const Rights rights[] = {{"another user's", 0755}, {"unreadable", 0700}};
    int tried = 0;
    for (Job job : {Job::install, Job::update, Job::repair}) {
        for (const Place& place : places) {
            for (const Rights& right : rights) {
                SCOPED_TRACE(std::string(job_name(job)) + ", " + place.name + " " + right.name);
                const fs::path root = dir / "table" / testing::letters_name(8);
                lay_out(job, root, root);
                // Your files as a run before left it: the mod's folder in it there, unless Your
                // files itself is the folder tried (a job makes that folder in it).
                fs::create_directories(place.folder().filename() == kYourFilesFolder
                                           ? paths.app_home / kYourFilesFolder
                                           : your_files());
                // Nothing downloaded yet: the job downloads into that folder.
                fs::remove_all(downloads_folder(paths.app_home));
                fs::create_directories(downloads_folder(paths.app_home));
                fs::create_directories(place.folder());
                ASSERT_TRUE(testing::give_to_nobody(place.folder(), right.mode));
                const auto before = testing::entries_below(root);
                std::optional<Result<InstallReport>> result;
                {
                    testing::WithoutFileRights player;
                    if (!player.held())
                        GTEST_SKIP() << "this thread can't give up root's rights over files";
                    result.emplace(run());
                }
                ++tried;
                if (place.must_refuse) {
                    EXPECT_FALSE(result->ok()) << (*result)->message;
                }
                if (result->ok()) {
                    expect_right(job);
                    expect_players_kept(job);
                } else {
                    EXPECT_EQ(testing::entries_below(root), before) << result->error().message;
                }
                fs::remove_all(root);
            }
        }
    }
    EXPECT_EQ(tried, 54);
}

// As a plain user, with something in the way at each place the job writes: the place marked
// immutable or append-only (a folder itself, or the file the job deletes, replaces or moves
// there), a full drive mounted there, or an entry of the other kind where it goes (a file where a
// folder goes, a folder where the record goes). Either the job is refused before its first change
// and before the download, with the answer that names that place and its fix, and nothing changes
// (the record included); or, where the job writes nothing there, it finishes right.
TEST_F(ChangePointsTest, AsAPlainUserAMarkAFullDriveOrAFileInTheWayIsFoundBeforeAnyChange) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    struct Answer {
        std::string message;
        std::string fix;
    };
    // The clause and fix for a mark or an entry in the way at `path`.
    auto cause = [](ObstacleKind kind, const fs::path& path) {
        testing::ObstacleWords words = testing::obstacle_words(kind, path);
        return Answer{words.clause, words.fix};
    };
    auto in = [](std::string before, std::string after) {
        return [before, after](Answer a) { return Answer{before + a.message + after, a.fix}; };
    };
    const auto put = in("Couldn't put Grelmoor's files in place (", "). Nothing was downloaded.");
    const auto keep = in("Couldn't move your files out of Grelmoor's folder into Your files (",
                         "). Nothing was downloaded.");
    const auto download = in("Couldn't make the download folder (", ").");
    const auto save =
        in("Couldn't save the app's record of Grelmoor (", "). Nothing was downloaded.");
    auto move = [&](const std::string& name) {
        return in("Couldn't move " + name + " out of the mod's folder into Your files (",
                  "). Nothing of yours was deleted.");
    };
    auto full = [](const std::string& need, const fs::path& drive, const std::string& free) {
        return Answer{"Not enough free space: Grelmoor needs about " + need +
                          " free on the drive that holds " + path_text(drive) + " and there is " +
                          free + ". Free some space there, then try again.",
                      ""};
    };
    using Expect = std::optional<Answer>;
    struct Place {
        const char* name;
        std::function<fs::path()> path;
        // The file the job deletes, replaces or moves there, below the place; empty for none.
        std::function<std::string(Job)> file;
        // The answer for an obstacle at the place (or at its file, with `on_file`); none when
        // the job goes through.
        std::function<Expect(Job, ObstacleKind, bool on_file)> answer;
        bool is_file = false;  // the place is the record itself
    };
    auto none = [](Job) { return std::string(); };
    const std::vector<Place> places = {
        {"the mods folder", [&] { return mods_folder(paths); }, none,
         [&](Job job, ObstacleKind kind, bool) -> Expect {
             // An install makes the mod's folder there; an update or a repair makes nothing
             // there.
             if (job != Job::install &&
                 (kind == ObstacleKind::marked || kind == ObstacleKind::added_only))
                 return {};
             if (kind == ObstacleKind::full_drive)
                 return full("300 MB", mods_folder(paths), "0 bytes");
             return put(cause(kind, mods_folder(paths)));
         }},
        {"the mod's folder", [&] { return mod(); },
         [](Job job) { return job == Job::install ? "notes.txt" : "mod.ff"; },
         [&](Job job, ObstacleKind kind, bool on_file) -> Expect {
             if (kind == ObstacleKind::full_drive) return full("300 MB", mod(), "0 bytes");
             if (!on_file) return put(cause(kind, mod()));
             // The player's file moves into Your files; the app's own is replaced.
             if (job == Job::update) return put(cause(kind, mod() / "mod.ff"));
             const std::string name = job == Job::install ? "notes.txt" : "mod.ff";
             return move(name)(cause(kind, mod() / name));
         }},
        {"a folder of the mod's", [&] { return mod() / "maps"; },
         [](Job job) { return job == Job::update ? "old.gsc" : "mine.txt"; },
         [&](Job job, ObstacleKind kind, bool on_file) -> Expect {
             const fs::path maps = mod() / "maps";
             // Only the install puts a file there; the file in its place moves into Your files.
             if (kind == ObstacleKind::full_drive)
                 return job == Job::install ? Expect(full("300 MB", maps, "0 bytes")) : Expect();
             if (kind == ObstacleKind::in_place) return {};
             if (!on_file) return put(cause(kind, maps));
             // The app's file of the version before is deleted; the player's moves.
             if (job == Job::update) return put(cause(kind, maps / "old.gsc"));
             return move("mine.txt")(cause(kind, maps / "mine.txt"));
         }},
        {"Your files", [&] { return paths.app_home / kYourFilesFolder; }, none,
         [&](Job, ObstacleKind kind, bool) -> Expect {
             const fs::path yours = paths.app_home / kYourFilesFolder;
             if (kind == ObstacleKind::full_drive) return full("67 MB", your_files(), "0 bytes");
             return keep(cause(kind, yours));
         }},
        {"the mod's folder in Your files", [&] { return your_files(); }, none,
         [&](Job, ObstacleKind kind, bool) -> Expect {
             if (kind == ObstacleKind::full_drive) return full("67 MB", your_files(), "0 bytes");
             return keep(cause(kind, your_files()));
         }},
        {"the downloads folder", [&] { return downloads_folder(paths.app_home); },
         [](Job) { return "mod.ff"; },
         [&](Job, ObstacleKind kind, bool on_file) -> Expect {
             const fs::path downloads = downloads_folder(paths.app_home);
             if (kind == ObstacleKind::full_drive) return full("300 MB", downloads, "0 bytes");
             // A download already there is renamed into place.
             if (on_file)
                 return put(cause(kind, staging_folder(paths.app_home, version) / "mod.ff"));
             return download(cause(kind, downloads));
         }},
        {"the records' folder", [&] { return paths.app_home / "installed"; }, none,
         [&](Job, ObstacleKind kind, bool) -> Expect {
             const fs::path records = paths.app_home / "installed";
             if (kind == ObstacleKind::full_drive) return full("4 KB", records, "0 bytes");
             return save(cause(kind, records));
         }},
        {"the record", [&] { return record_file(); }, none,
         [&](Job, ObstacleKind kind, bool) -> Expect { return save(cause(kind, record_file())); },
         true},
    };
    int tried = 0;
    for (Job job : {Job::install, Job::update, Job::repair}) {
        for (const Place& place : places) {
            for (ObstacleKind kind : {ObstacleKind::marked, ObstacleKind::added_only,
                                      ObstacleKind::full_drive, ObstacleKind::in_place}) {
                for (bool on_file : {false, true}) {
                    // A mark goes on the place and on the file the job changes there; a drive
                    // full of the record's is the records' folder's.
                    const bool marks =
                        kind == ObstacleKind::marked || kind == ObstacleKind::added_only;
                    if (on_file && (!marks || place.file(job).empty())) continue;
                    if (place.is_file && kind == ObstacleKind::full_drive) continue;
                    // An install has no record yet to mark.
                    if (place.is_file && marks && job == Job::install) continue;
                    const std::string row = std::string(job_name(job)) + ", " + place.name +
                                            (on_file ? "'s file " : " ") +
                                            testing::obstacle_name(kind, place.is_file);
                    SCOPED_TRACE(row);
                    const fs::path root = dir / "obstacles" / testing::letters_name(8);
                    lay_out(job, root, root);
                    // Your files as a run before left it, unless Your files itself is tried (a
                    // job makes the mod's folder in it).
                    fs::create_directories(place.name == std::string("Your files")
                                               ? paths.app_home / kYourFilesFolder
                                               : your_files());
                    // Nothing downloaded yet, unless the download there is what is tried.
                    if (!on_file) {
                        fs::remove_all(downloads_folder(paths.app_home));
                        fs::create_directories(downloads_folder(paths.app_home));
                    }
                    // An install into the mods folder makes the mod's folder there.
                    if (job == Job::install && place.name == std::string("the mods folder"))
                        fs::remove_all(mod());
                    if (!place.is_file) fs::create_directories(place.path());
                    const fs::path at =
                        on_file ? (place.name == std::string("the downloads folder")
                                       ? staging_folder(paths.app_home, version) / place.file(job)
                                       : place.path() / place.file(job))
                                : place.path();
                    std::optional<testing::Obstacle> obstacle;
                    obstacle.emplace(kind, at, on_file || place.is_file);
                    if (!obstacle->held()) GTEST_SKIP() << obstacle->failure();
                    const Expect expected = place.answer(job, kind, on_file);
                    const auto before = testing::entries_below(root);
                    const std::size_t asked =
                        site.requests_for(testing::ReleaseSite::zip_target(version));
                    std::optional<Result<InstallReport>> result;
                    {
                        testing::WithoutFileRights player;
                        if (!player.held())
                            GTEST_SKIP() << "this thread can't give up root's rights over files";
                        result.emplace(run());
                    }
                    ++tried;
                    if (expected && result->ok()) {
                        ADD_FAILURE() << "went through: " << (*result)->message;
                    } else if (expected) {
                        EXPECT_EQ(result->error().message, expected->message);
                        EXPECT_EQ(result->error().fix, expected->fix);
                        EXPECT_EQ(testing::entries_below(root), before);
                        EXPECT_EQ(site.requests_for(testing::ReleaseSite::zip_target(version)),
                                  asked);
                    } else if (!result->ok()) {
                        ADD_FAILURE() << "refused: " << result->error().message;
                    } else {
                        const Record& record = releases.at(version);
                        EXPECT_TRUE(release_in_place(record.version));
                        std::optional<Seen> seen = read_install_record(paths.app_home, "kirv");
                        EXPECT_TRUE(seen && !seen->unfinished && seen->version == record.version);
                        if (kind != ObstacleKind::in_place) expect_players_kept(job);
                    }
                    obstacle.reset();
                    fs::remove_all(root);
                }
            }
        }
    }
    // Three jobs at eight places with four obstacles, and each job's file at three places with
    // two marks; the record full of its folder's drive, or marked before an install made it, is
    // tried elsewhere or not at all.
    EXPECT_EQ(tried, 3 * 8 * 4 + 3 * 3 * 2 - 3 - 2);
}

// As a plain user, with a file the job must delete, replace or move marked so that nobody may
// (in folders this user may write in): the job stops at that file, and its answer names the file
// with its mark and the fix, never a folder, and every change made before it; nothing of the
// player's is lost, no working name stays, and once the mark is off the next press finishes.
TEST_F(ChangePointsTest, AsAPlainUserAFileItCantDeleteInAWritableFolderIsNamedWithItsMark) {
    struct Case {
        const char* name;
        Job job;
        std::string rel;
        testing::FileMark mark;
        // The answer, given the marked file's path and the batch the job opened in Your files.
        std::function<std::string(const std::string& file, const std::string& batch)> answer;
    };
    const std::string fixed = " is marked so that it can't be changed or deleted";
    const std::string added = " is marked so that it can only be added to, never deleted";
    const std::vector<Case> cases = {
        {"the app's file of the version before, to delete", Job::update, "maps/old.gsc",
         testing::FileMark::immutable,
         [&](const std::string& file, const std::string& batch) {
             return "Couldn't take out maps/old.gsc, one of the app's own files from the version "
                    "before (" +
                    file + fixed + "). Before it stopped, it had moved mine.txt into Your files (" +
                    batch + "); nothing of yours was deleted.";
         }},
        {"the app's file, to replace", Job::update, "mod.ff", testing::FileMark::immutable,
         [&](const std::string& file, const std::string& batch) {
             return "Couldn't put mod.ff in place (" + file + fixed +
                    "). Before it stopped, it had moved mine.txt and notes.txt into Your files (" +
                    batch +
                    "); nothing of yours was deleted. maps/old.gsc is already deleted (Grelmoor "
                    "1.1.0 has no place for it).";
         }},
        {"the player's edit, to move into Your files", Job::repair, "mod.ff",
         testing::FileMark::append_only,
         [&](const std::string& file, const std::string& batch) {
             return "Couldn't move mod.ff out of the mod's folder into Your files (" + file +
                    added +
                    "). Nothing of yours was deleted. Before it stopped, it had moved mine.txt and "
                    "notes.txt into Your files (" +
                    batch + ").";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = dir / "marked" / testing::letters_name(8);
        lay_out(c.job, root, root);
        if (!testing::ImmutableFile(mod() / c.rel, c.mark).held())
            GTEST_SKIP() << "can't mark a file here";
        const auto mod_before = testing::entries_below(mod());
        const std::optional<std::string> record_before = record_bytes();
        const auto yours_before = testing::files_below(paths.app_home / kYourFilesFolder);
        std::optional<Result<InstallReport>> result;
        // Marked once the plan was checked (which refuses a marked file up front), at the job's
        // first change in Your files.
        std::optional<testing::ImmutableFile> mark;
        {
            testing::FirstChangeIn after_plan(your_files(),
                                              [&] { mark.emplace(mod() / c.rel, c.mark); });
            testing::WithoutFileRights player;
            if (!player.held())
                GTEST_SKIP() << "this thread can't give up root's rights over files";
            result.emplace(run());
            ASSERT_TRUE(after_plan.ran());
        }
        ASSERT_FALSE(result->ok()) << (*result)->message;
        std::vector<fs::path> batches;
        for (const auto& batch : fs::directory_iterator(your_files())) batches.push_back(batch);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(result->error().message,
                  c.answer(path_text(mod() / c.rel), path_text(batches[0])));
        EXPECT_EQ(result->error().fix,
                  c.mark == testing::FileMark::immutable
                      ? "Take that mark off it (chattr -i, run as root), then try again."
                      : "Take that mark off it (chattr -a, run as root), then try again.");
        EXPECT_TRUE(fs::exists(mod() / c.rel));
        (void)check_run(c.job, {0, AtChange::eacces}, *result, mod_before, record_before,
                        yours_before);
        EXPECT_EQ(working_names_below(root), std::vector<std::string>{});

        mark.reset();
        auto again = run();
        ASSERT_TRUE(again.ok()) << again.error().message;
        expect_right(c.job);
        expect_players_kept(c.job);
        EXPECT_EQ(working_names_below(root), std::vector<std::string>{});
        fs::remove_all(root);
    }
}

}  // namespace
}  // namespace vantrel
