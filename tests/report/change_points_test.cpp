// Each of the setup check's Fixes that changes files, and the log bundle, tried at every file
// change they make (failed with EACCES, with ENOSPC, and stopped there as a kill stops it), on one
// drive and with the app's folder on a second drive. After each run: every file of the player's
// is there byte for byte, Fix's list names exactly what changed in the Plutonium folder, the next
// status and setup check agree with the disk, and after the next Fix nothing with the app's
// working names is left anywhere, the install record's working file included.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/http.h"
#include "game/game_settings.h"
#include "game/launch_line.h"
#include "mods/file_checks.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "mods/release_record.h"
#include "mods/remove.h"
#include "report/doctor.h"
#include "report/findings.h"
#include "report/log_bundle.h"
#include "report/status.h"
#include "support/change_points.h"
#include "support/plutonium_tree.h"
#include "support/release_files.h"
#include "support/release_site.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::AtChange;
using testing::ChangeCase;
using testing::ChangePoints;
using testing::ReleaseContent;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

constexpr const char* kSlot = "qm_transit_vorvin";
constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kRoomy = 400 * kMiB;  // the download's margin and the release fit
// Each job's cases (every change, each of the three ways) are shared among this many tests, so
// that each stays short on a busy machine; together they try every case. The jobs that change
// the mod's folder make several times more changes than the others.
constexpr int kModParts = 12;
constexpr int kOtherParts = 3;

constexpr const char* kSettingsLine = "seta r_skinnedCacheScale \"10\"\n";
constexpr const char* kPlayersLine = "seta sensitivity 2\n";

ReleaseContent release_of(const std::string& version) {
    return {{"mod.json", R"({"name":"Grelmoor","version":")" + version + R"("})"},
            {"mod.ff", "TAff grelmoor " + version},
            {"maps/transit.gsc", "main() {} // " + version}};
}

std::vector<testing::ReleaseFile> release_files(const std::string& version) {
    std::vector<testing::ReleaseFile> files;
    for (auto& [rel, content] : release_of(version)) files.push_back({rel, content});
    return files;
}

// The jobs tried: each Fix that changes files, and the log bundle.
enum class Job { repair, update, install, unzipped, settings, launch_line, deep_out, log_bundle };
enum class Layout { one_drive, app_apart };

const char* job_word(Job job) {
    switch (job) {
        case Job::repair:
            return "repair";
        case Job::update:
            return "update";
        case Job::install:
            return "install";
        case Job::unzipped:
            return "unzipped download";
        case Job::settings:
            return "game settings";
        case Job::launch_line:
            return "launch line";
        case Job::deep_out:
            return "offline only files";
        case Job::log_bundle:
            return "log bundle";
    }
    return "";
}

// Every regular file below the folder with its content, by its path; the app's working files
// left out (the next job clears them, which is checked on its own).
std::map<std::string, std::string> files_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::vector<fs::path> files;
    walk_files(folder, files);
    for (const fs::path& file : files) {
        if (is_app_working_path(file)) continue;
        out[file.string()] = testing::read_file(file);
    }
    return out;
}

// Every entry below the folder with one of the app's working names, and the working file of a
// record (its name and ".part") in the app's records' folder.
std::vector<std::string> working_names_below(const fs::path& folder) {
    std::vector<std::string> out;
    std::vector<WalkEntry> entries;
    walk_entries(folder, entries);
    for (const WalkEntry& entry : entries) {
        const bool record_part = entry.path.parent_path().filename() == "installed" &&
                                 entry.path.filename().string().ends_with(".json.part");
        for (fs::path at = entry.path; at != folder && at.has_parent_path();
             at = at.parent_path()) {
            if (record_part || is_app_working_path(at)) {
                out.push_back(entry.path.string());
                break;
            }
        }
    }
    return out;
}

// One run's folders: a Plutonium folder in a Wine prefix, signed in and pointed at a game
// folder, and the app's folder (on its own drive in the second layout).
struct Tree {
    TempDir tmp;
    std::optional<testing::SmallDrive> drive;
    AppPaths paths;

    fs::path root() const { return paths.plutonium_root; }
    fs::path t6() const { return root() / "storage/t6"; }
    fs::path mod() const { return t6() / "mods" / kSlot; }
    fs::path home() const { return tmp / "home"; }
};

// A file of the player's, and the content it must keep.
struct PlayersFile {
    fs::path path;
    std::string content;
};

class ChangePointsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_http_test_transport(site.server().transport());
        first = site.publish("1.0.0", release_files("1.0.0"));
        site.publish("1.1.0", release_files("1.1.0"));
        site.link_to("1.0.0");
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    // The tree as the job finds it; none (and the test skipped) when a second drive can't be
    // had.
    std::unique_ptr<Tree> make_tree(Job job, Layout layout) {
        auto tree = std::make_unique<Tree>();
        tree->paths.mod_info = &builtin_mod();
        tree->paths.app_home = tree->tmp / "apphome";
        tree->paths.plutonium_root = tree->tmp / "wine/drive_c/users/me/AppData/Local/Plutonium";
        if (layout == Layout::app_apart) {
            tree->drive.emplace(tree->paths.app_home, kRoomy);
            if (!tree->drive->mounted()) return nullptr;
        }
        fs::create_directories(tree->paths.app_home);
        fs::create_directories(tree->home() / "Downloads");
        ::setenv("HOME", tree->home().c_str(), 1);
        testing::make_plutonium(tree->root());
        write_file(tree->tmp / "wine/drive_c/Games/BO2/zone/all/zm_transit.ff", "ff");
        write_file(tree->root() / "config.json", R"({"token":"tok","t6Path":"C:\\Games\\BO2"})");
        // The player's own files beside the mod: in plugins and scripts/zm.
        write_file(tree->root() / "plugins/mine.txt", "the player's plugin notes");
        write_file(tree->t6() / "scripts/zm/mine.gsc", "init() {} // the player's");
        write_file(tree->t6() / "mods/mine/mod.json", R"({"name":"Mine","version":"1"})");
        // Both profiles have the settings line, but for the settings Fix.
        write_file(tree->t6() / "players/plutonium_zm.cfg",
                   std::string(kPlayersLine) + (job == Job::settings ? "" : kSettingsLine));
        if (job != Job::settings)
            write_file(tree->t6() / "players/mods" / kSlot / "plutonium_zm.cfg", kSettingsLine);

        site.link_to(job == Job::update ? "1.1.0" : "1.0.0");
        switch (job) {
            case Job::repair:
            case Job::update: {
                // Installed by the app: the release and its finished record.
                testing::write_release(tree->mod(), release_of("1.0.0"));
                EXPECT_TRUE(record_placed_files(tree->paths.app_home, "kirv", tree->mod(), first));
                if (job == Job::repair) write_file(tree->mod() / "mod.ff", "TAff damaged");
                write_file(tree->mod() / "notes.txt", "the player's notes");
                write_file(tree->mod() / "my stuff/x.txt", "the player's own folder");
                break;
            }
            case Job::install:
                write_file(tree->mod() / "notes.txt", "the player's notes");
                break;
            case Job::unzipped:
                testing::write_release(tree->mod(), release_of("1.0.0"));
                testing::write_release(tree->t6() / "mods/kirvzip/files/mods" / kSlot,
                                       release_of("1.0.0"));
                write_file(tree->t6() / "mods/kirvzip/readme.txt", "came with the download");
                break;
            case Job::settings:
            case Job::log_bundle:
                testing::write_release(tree->mod(), release_of("1.0.0"));
                write_file(tree->t6() / "main/console_zm.log", "round 1\n");
                break;
            case Job::launch_line:
                testing::write_release(tree->mod(), release_of("1.0.0"));
                EXPECT_TRUE(set_launch_line(tree->paths));
                break;
            case Job::deep_out:
                // A build for offline play beside the mod: the guard's files, which Fix moves out.
                testing::write_release(tree->mod(), release_of("1.0.0"));
                write_file(tree->t6() / "mods/lanbuild/zone/vantrel-deep.json", "");
                write_file(tree->t6() / "mods/lanbuild/zone/lan.ff", "TAff lan");
                break;
        }
        return tree;
    }

    // The player's files in the tree: the ones the test wrote that aren't the app's or the
    // release's, and the profiles (which the settings Fix may change only by its one line).
    static std::vector<PlayersFile> players_files(const Tree& tree) {
        std::vector<PlayersFile> out;
        for (const auto& [path, content] : files_of(tree.root())) {
            const fs::path file(path);
            const bool release_file =
                path.starts_with(tree.mod().string() + "/") &&
                (file.filename() == "mod.json" || file.filename() == "mod.ff" ||
                 file.filename() == "transit.gsc");
            if (release_file || file.filename() == "plutonium_zm.cfg" ||
                file.filename() == "config.json" || file.filename() == "console_zm.log" ||
                path.starts_with((tree.root() / "bin").string()))
                continue;
            out.push_back({file, content});
        }
        return out;
    }

    // Runs the job: a press of Fix, or saving the log bundle. Fix's list, or none.
    static std::vector<std::string> run_job(Job job, const Tree& tree) {
        if (job == Job::log_bundle) {
            (void)save_log_bundle(tree.paths, {});
            return {};
        }
        return check_setup(tree.paths, true, {}).fixed;
    }

    // What must hold after a run at one change.
    void check_after(Job job, Tree& tree, const std::map<std::string, std::string>& before,
                     const std::vector<PlayersFile>& players,
                     const std::vector<std::string>& fixed) {
        const std::map<std::string, std::string> after = files_of(tree.root());
        // What the app's folder holds: Your files, and the store of what was moved out.
        const std::map<std::string, std::string> kept = files_of(tree.paths.app_home);

        // Every file of the player's is at its place or kept by the app, byte for byte.
        for (const PlayersFile& file : players) {
            auto at = after.find(file.path.string());
            bool found = at != after.end() && at->second == file.content;
            for (const auto& [path, content] : kept) {
                if (!found && fs::path(path).filename() == file.path.filename() &&
                    content == file.content)
                    found = true;
            }
            EXPECT_TRUE(found) << file.path << " is lost";
        }
        // The profiles keep every other line.
        for (const fs::path& profile : {tree.t6() / "players/plutonium_zm.cfg"}) {
            EXPECT_TRUE(testing::read_file(profile).starts_with(kPlayersLine)) << profile;
        }

        // What changed in the Plutonium folder, by the part a Fix changes.
        std::vector<std::string> changed_in_mod;
        bool unzipped_changed = false, mod_profile_changed = false, normal_changed = false,
             config_changed = false, deep_changed = false;
        auto note = [&](const std::string& path) {
            const std::string mod = tree.mod().string() + "/";
            if (path.starts_with(mod)) changed_in_mod.push_back(path.substr(mod.size()));
            if (path.starts_with((tree.t6() / "mods/kirvzip").string())) unzipped_changed = true;
            if (path == (tree.t6() / "players/mods" / kSlot / "plutonium_zm.cfg").string())
                mod_profile_changed = true;
            if (path == (tree.t6() / "players/plutonium_zm.cfg").string()) normal_changed = true;
            if (path == (tree.root() / "config.json").string()) config_changed = true;
            if (path.starts_with((tree.t6() / "mods/lanbuild").string())) deep_changed = true;
        };
        for (const auto& [path, content] : before) {
            auto now = after.find(path);
            if (now == after.end() || now->second != content) note(path);
        }
        for (const auto& [path, content] : after) {
            if (before.count(path) == 0) note(path);
        }
        if (job == Job::log_bundle) {
            EXPECT_TRUE(changed_in_mod.empty() && !unzipped_changed && !mod_profile_changed &&
                        !normal_changed && !config_changed && !deep_changed)
                << "the log bundle changed the Plutonium folder";
            return;
        }

        // Fix's list names exactly what changed.
        auto listed = [&](auto&& is) { return std::any_of(fixed.begin(), fixed.end(), is); };
        const bool mod_listed = listed([](const std::string& text) {
            return text.starts_with("Repaired the mod's files") ||
                   text.starts_with("The repair stopped partway") ||
                   text.starts_with("The update stopped partway") ||
                   text.starts_with("The install stopped partway") ||
                   text.starts_with("Updated Grelmoor") ||
                   text.find("Installed Grelmoor") != std::string::npos;
        });
        EXPECT_EQ(!changed_in_mod.empty(), mod_listed)
            << "the mod's folder changed in " << changed_in_mod.size() << " files; Fix listed "
            << ::testing::PrintToString(fixed);
        for (const std::string& text : fixed) {
            if (text.find("stopped partway") == std::string::npos) continue;
            for (const std::string& rel : changed_in_mod)
                EXPECT_NE(text.find(rel), std::string::npos) << rel << " isn't named in: " << text;
        }
        EXPECT_EQ(unzipped_changed, listed([](const std::string& text) {
                      return (text.starts_with("Moved the unzipped download") ||
                              text.starts_with("Moved part of the unzipped download"));
                  }))
            << ::testing::PrintToString(fixed);
        EXPECT_EQ(mod_profile_changed, listed([](const std::string& text) {
                      return text.starts_with("Gave Grelmoor your normal game settings") ||
                             text.starts_with("Set Grelmoor so bodies");
                  }))
            << ::testing::PrintToString(fixed);
        EXPECT_EQ(normal_changed, listed([](const std::string& text) {
                      return text.starts_with("Set your normal Black Ops II Zombies");
                  }))
            << ::testing::PrintToString(fixed);
        EXPECT_EQ(config_changed,
                  listed([](const std::string& text) { return text == launch_line_fixed(); }))
            << ::testing::PrintToString(fixed);
        EXPECT_EQ(deep_changed, listed([](const std::string& text) {
                      return text.find("offline-only") != std::string::npos;
                  }))
            << ::testing::PrintToString(fixed);
    }

    // The next status and setup check agree with the disk; after the next job no working name
    // of the app's is left anywhere.
    void check_next(Job job, Tree& tree) {
        const ModInfo& mod = builtin_mod();
        const std::optional<std::string> version =
            find_installed_version(tree.paths.app_home, mod.id, tree.mod(), mod.name);
        const ModStatus status = build_status(tree.paths, false);
        const DoctorReport report = check_setup(tree.paths, false, {});
        EXPECT_EQ(status.installed, version);
        EXPECT_EQ(report.installed, version);
        const Finding* files = nullptr;
        for (const Finding& f : report.findings)
            if (f.id == "files") files = &f;
        if (version) {
            Result<Record> record = fetch_record(mod, *version);
            ASSERT_TRUE(record);
            Result<CheckResult> disk = check_files(tree.mod(), *record, true, {});
            ASSERT_TRUE(disk);
            const bool wrong = !disk->missing.empty() || !disk->different.empty();
            const bool unfinished = status.files_check && status.files_check->unfinished;
            EXPECT_EQ(!status.files_wrong.empty(), wrong || unfinished);
            EXPECT_FALSE(unfinished && !wrong && disk->others.empty())
                << "every file is the release's own, yet status reads the mod as unfinished";
            // The files finding stands when the installed version is the newest.
            if (*version == (job == Job::update ? "1.1.0" : "1.0.0")) {
                ASSERT_NE(files, nullptr);
                const bool others = !disk->others.empty();
                EXPECT_EQ(files->state == "problem", wrong || others || unfinished)
                    << files->detail;
            }
        }
        const bool settings_needed = !profiles_needing_fix(tree.paths).empty();
        bool settings_problem = false;
        for (const Finding& f : report.findings)
            if (f.id == "skinned_cache" && f.state == "problem") settings_problem = true;
        if (version) {
            EXPECT_EQ(settings_problem, settings_needed);
        }

        // The next job clears what a stopped one left.
        (void)run_job(job, tree);
        EXPECT_EQ(working_names_below(tree.tmp.path()), std::vector<std::string>{});
    }

    // Tries the job at every change in the layout; the count of change points tried and held.
    void try_every_change(Job job, Layout layout, int part, int parts) {
        int count = 0;
        {
            std::unique_ptr<Tree> tree = make_tree(job, layout);
            if (!tree) GTEST_SKIP() << "no second drive here";
            count = testing::count_changes([&] { (void)run_job(job, *tree); });
        }
        ASSERT_GT(count, 0);
        int held = 0;
        // This test's share of the cases: every parts-th, from its part on.
        std::vector<ChangeCase> cases;
        const std::vector<ChangeCase> all = testing::every_change(count);
        for (std::size_t i = static_cast<std::size_t>(part); i < all.size();
             i += static_cast<std::size_t>(parts))
            cases.push_back(all[i]);
        for (const ChangeCase& at : cases) {
            std::unique_ptr<Tree> tree = make_tree(job, layout);
            ASSERT_TRUE(tree);
            const std::map<std::string, std::string> before = files_of(tree->root());
            const std::vector<PlayersFile> players = players_files(*tree);
            std::vector<std::string> fixed;
            std::vector<std::string> seen;
            seen = testing::run_at_change(at, [&] { fixed = run_job(job, *tree); });
            SCOPED_TRACE(std::string(job_word(job)) + ": " +
                         testing::change_case_text(at, count, seen));
            const int parts = ::testing::UnitTest::GetInstance()
                                  ->current_test_info()
                                  ->result()
                                  ->total_part_count();
            check_after(job, *tree, before, players, fixed);
            check_next(job, *tree);
            if (::testing::UnitTest::GetInstance()
                    ->current_test_info()
                    ->result()
                    ->total_part_count() == parts)
                ++held;
        }
        std::cout << job_word(job) << (layout == Layout::one_drive ? ", one drive" : ", two drives")
                  << ", part " << part + 1 << " of " << parts << ": " << cases.size()
                  << " change points tried, " << held << " held\n";
    }

    TempDir dir;
    testing::ReleaseSite site{dir / "site"};
    Record first;
};

// A Remove stopped at each change it makes, with Your files on another drive and a folder of the
// player's in the mod's folder one of whose files can't be deleted (it is marked immutable once
// Remove's plan was checked, which would find the mark up front, at its first change in Your
// files): the folder is copied, its other files deleted, then put back from the copy, and a stop
// there leaves
// a working copy beside the file it was bringing back. The Fix that follows (the mark taken off)
// clears it and never keeps, lists or names it as the player's; nothing of the app's working
// names is left anywhere, and every file of the player's is kept.
TEST_F(ChangePointsTest, AWorkingCopyAStoppedRemoveLeftIsNoFileOfThePlayersForFix) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why;
    auto lay_out = [](Tree& tree) {
        write_file(tree.mod() / "my stuff/locked.txt", "the player's locked file");
        write_file(tree.mod() / "my stuff/y.txt", "the player's other file");
    };
    // Marks the file at the Remove's first change in Your files.
    std::unique_ptr<testing::ImmutableFile> mark;
    auto marking = [held = &mark](Tree& tree) {
        const fs::path locked = tree.mod() / "my stuff/locked.txt";
        return std::make_unique<testing::FirstChangeIn>(
            tree.paths.app_home / "Your files",
            [held, locked] { *held = std::make_unique<testing::ImmutableFile>(locked); });
    };
    int count = 0;
    {
        std::unique_ptr<Tree> tree = make_tree(Job::repair, Layout::app_apart);
        if (!tree) GTEST_SKIP() << "no second drive here";
        lay_out(*tree);
        count = testing::count_changes([&] {
            auto after_plan = marking(*tree);
            EXPECT_FALSE(remove_mod(tree->paths).ok());
        });
        ASSERT_TRUE(mark);
        if (!mark->held()) GTEST_SKIP() << "can't mark a file immutable here";
        mark.reset();
    }
    ASSERT_GT(count, 0);
    int left_copies = 0;
    for (const ChangeCase& at : testing::every_change(count)) {
        if (at.how != AtChange::stop) continue;
        std::unique_ptr<Tree> tree = make_tree(Job::repair, Layout::app_apart);
        ASSERT_TRUE(tree);
        lay_out(*tree);
        const std::vector<PlayersFile> players = players_files(*tree);
        const std::vector<std::string> seen = testing::run_at_change(at, [&] {
            auto after_plan = marking(*tree);
            (void)remove_mod(tree->paths);
        });
        SCOPED_TRACE(testing::change_case_text(at, count, seen));
        mark.reset();
        if (working_names_below(tree->mod()).empty()) continue;
        ++left_copies;
        const std::vector<std::string> fixed = run_job(Job::repair, *tree);
        for (const std::string& text : fixed)
            EXPECT_EQ(text.find(".vantrel-"), std::string::npos) << text;
        EXPECT_EQ(working_names_below(tree->tmp.path()), std::vector<std::string>{});
        const std::map<std::string, std::string> kept = files_of(tree->paths.app_home);
        const std::map<std::string, std::string> in_place = files_of(tree->root());
        for (const PlayersFile& file : players) {
            bool found = in_place.count(file.path.string()) != 0 &&
                         in_place.at(file.path.string()) == file.content;
            for (const auto& [path, content] : kept)
                found = found || (fs::path(path).filename() == file.path.filename() &&
                                  content == file.content);
            EXPECT_TRUE(found) << file.path << " is lost";
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(left_copies, 0) << "no stop left a working copy to try";
}

using JobCase = std::tuple<Job, Layout, int>;
std::string job_case_name(const ::testing::TestParamInfo<JobCase>& info) {
    std::string name = job_word(std::get<0>(info.param));
    std::replace(name.begin(), name.end(), ' ', '_');
    name += std::get<1>(info.param) == Layout::one_drive ? "_one_drive_" : "_two_drives_";
    return name + "part" + std::to_string(std::get<2>(info.param) + 1);
}
int parts_of(Job job) {
    return job == Job::repair || job == Job::update || job == Job::install ? kModParts
                                                                           : kOtherParts;
}
class EveryChange : public ChangePointsTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(EveryChange, NothingLostAndEveryAnswerIsTheDisks) {
    const auto [job, layout, part] = GetParam();
    if (layout == Layout::app_apart) {
        if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why;
    }
    try_every_change(job, layout, part, parts_of(job));
}

INSTANTIATE_TEST_SUITE_P(ModFolder, EveryChange,
                         ::testing::Combine(::testing::Values(Job::repair, Job::update,
                                                              Job::install),
                                            ::testing::Values(Layout::one_drive, Layout::app_apart),
                                            ::testing::Range(0, kModParts)),
                         job_case_name);
INSTANTIATE_TEST_SUITE_P(Others, EveryChange,
                         ::testing::Combine(::testing::Values(Job::unzipped, Job::settings,
                                                              Job::launch_line, Job::deep_out,
                                                              Job::log_bundle),
                                            ::testing::Values(Layout::one_drive, Layout::app_apart),
                                            ::testing::Range(0, kOtherParts)),
                         job_case_name);

}  // namespace
}  // namespace vantrel
