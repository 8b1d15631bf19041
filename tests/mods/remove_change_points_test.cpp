// Remove tried at every change it makes to the disk, each failed with EACCES, with ENOSPC, and
// stopped there as a kill stops it, on one drive and with the app's folder (so Your files) on a
// small second drive, also with a file in the mod's folder and one in a folder of the player's
// that can't be deleted although their folders can be written (marked just after Remove's plan
// was checked, which would find the marks up front); and Remove as a plain user with a mark, a
// full drive or an entry of the other kind at each place it changes. After each run: every
// file of the player's is there byte for byte, the answer names what changed, status agrees with
// the disk, a refusal changed nothing, a Repair that follows keeps nothing of the app's working
// names as the player's, and after the next Remove nothing with those names is left anywhere.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "core/files/safe_moves.h"
#include "core/files/working_names.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "mods/install_files.h"
#include "mods/install_record.h"
#include "mods/installed_version.h"
#include "mods/remove.h"
#include "mods/your_files.h"
#include "support/change_points.h"
#include "support/file_rights.h"
#include "support/obstacles.h"
#include "support/plutonium_tree.h"
#include "support/release_files.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::AtChange;
using testing::ChangePoints;
using testing::ObstacleKind;
using testing::read_file;
using testing::ReleaseContent;
using testing::SmallDrive;
using testing::TestServer;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

constexpr std::uint64_t kMiB = 1'048'576;
constexpr const char* kModJson = R"({"name":"Grelmoor","version":"1.0.0"})";
constexpr const char* kDownload = "0123456789";

const ReleaseContent kRelease = {
    {"maps/a.ff", "map a"},
    {"mod.ff", "fast file"},
    {"mod.json", kModJson},
};

// The player's own: a file in the mod's folder, one in a folder of the mod's, a folder of theirs
// with a folder in it and an empty one, and an empty folder at the top.
const std::map<std::string, std::string> kPlayersFiles = {
    {"notes.txt", "the player's notes"},
    {"maps/mine.txt", "the player's map notes"},
    {"saves/deep/one.sav", "a save"},
};
const std::vector<std::string> kPlayersEmptyFolders = {"empty", "saves/nothing"};
// What Remove keeps, in the order it keeps them.
const std::vector<std::string> kKeptItems = {"empty", "maps/mine.txt", "notes.txt", "saves"};
// With files that can't be deleted: a folder of the player's, one of whose files is marked
// immutable, and the mod's own maps/a.ff marked too.
const std::map<std::string, std::string> kLockedFiles = {{"mine/a.cfg", "a setting"},
                                                         {"mine/locked.cfg", "a locked setting"},
                                                         {"mine/save.cfg", "a save"}};
const std::vector<std::string> kMarked = {"maps/a.ff", "mine/locked.cfg"};
const std::vector<std::string> kLockedKeptItems = {"empty", "maps/mine.txt", "mine", "notes.txt",
                                                   "saves"};

std::string record_json(const Record& record) {
    Json files = Json::array();
    for (const FileEntry& f : record.files)
        files.push_back(Json{{"path", f.path}, {"size", f.size}, {"sha256", f.sha256}});
    Json doc = {
        {"schema", record.schema},
        {"id", record.id},
        {"version", record.version},
        {"slot", record.slot},
        {"fs_game", record.fs_game},
        {"files", files},
        {"zip", Json{{"url", "https://dl.vantrel.ai/t6/kirv-" + record.version + ".zip"},
                     {"size", 100},
                     {"sha256", ""}}},
    };
    return doc.dump();
}

// The last name of a path written with '/'.
std::string short_name(const std::string& rel) {
    const std::size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// Where the app's folder lies, how each change is failed, and whether files that can't be
// deleted are there.
struct Way {
    bool second_drive = false;
    AtChange how = AtChange::stop;
    bool locked = false;
};

class RemoveTree : public ::testing::Test {
  protected:
    void SetUp() override {
        set_http_test_transport(server.transport());
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = dir / "plutonium";
        paths.app_home = dir / "apphome";
        server.serve(
            "/t6/kirv-1.0.0/release.json",
            record_json(testing::make_record("Grelmoor", "1.0.0", "qm_transit_vorvin", kRelease)));
    }
    void TearDown() override {
        marks.clear();
        set_http_test_transport(std::nullopt);
    }

    fs::path mod() const { return paths.plutonium_root / "storage/t6/mods/qm_transit_vorvin"; }
    fs::path mods() const { return mod().parent_path(); }
    fs::path your_files() const { return paths.app_home / "Your files/Grelmoor"; }
    fs::path downloads() const { return paths.app_home / "downloads"; }
    fs::path record_file() const { return paths.app_home / "installed/kirv.json"; }

    // A fresh Plutonium folder with release 1.0.0 installed and the player's files in its
    // folder, its download in the app's folder, and nothing else there.
    void lay_out() {
        marks.clear();
        fs::remove_all(paths.plutonium_root);
        fs::remove_all(paths.app_home);
        testing::make_plutonium(paths.plutonium_root);
        testing::write_release(mod(), kRelease);
        Seen seen;
        seen.version = "1.0.0";
        seen.slot = slot_text(mod());
        seen.owns = true;
        for (const auto& [rel, content] : kRelease)
            seen.files.push_back(testing::seen_of(mod(), rel));
        ASSERT_TRUE(write_install_record(paths.app_home, "kirv", seen).ok());
        for (const auto& [rel, content] : players_files()) write_file(mod() / rel, content);
        for (const std::string& rel : kPlayersEmptyFolders) fs::create_directories(mod() / rel);
        write_file(downloads() / "1.0.0/mod.ff", kDownload);
    }

    // With files that can't be deleted: they are marked once Remove's plan was checked (which
    // finds a mark it can see and changes nothing then), at its first change in Your files, so
    // that the marks stop it midway.
    std::unique_ptr<testing::FirstChangeIn> marking_after_plan() {
        if (!locked) return nullptr;
        return std::make_unique<testing::FirstChangeIn>(paths.app_home / "Your files", [this] {
            for (const std::string& rel : kMarked) {
                marks.push_back(std::make_unique<testing::ImmutableFile>(mod() / rel));
                EXPECT_TRUE(marks.back()->held()) << rel;
            }
        });
    }

    std::map<std::string, std::string> players_files() const {
        std::map<std::string, std::string> files = kPlayersFiles;
        if (locked) files.insert(kLockedFiles.begin(), kLockedFiles.end());
        return files;
    }
    const std::vector<std::string>& kept_items() const {
        return locked ? kLockedKeptItems : kKeptItems;
    }

    // Everything that can change, but the app's log and busy guard (no answer names those).
    std::map<std::string, std::string> tree() const {
        auto plutonium = testing::entries_below(paths.plutonium_root);
        auto app = testing::entries_below(paths.app_home,
                                          {paths.app_home / "log.txt", paths.app_home / "busy.lock",
                                           paths.app_home / "busy.json"});
        for (auto& [rel, what] : app) plutonium["apphome/" + rel] = what;
        return plutonium;
    }

    // The batches in Your files.
    std::vector<fs::path> batches() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(your_files(), ec))
            if (entry.is_directory()) found.push_back(entry.path());
        return found;
    }
    // Where the player's entry `rel` is: its place in the mod's folder or in a batch.
    std::vector<fs::path> places_of(const std::string& rel) const {
        std::vector<fs::path> found;
        if (fs::exists(fs::symlink_status(mod() / rel))) found.push_back(mod() / rel);
        for (const fs::path& batch : batches())
            if (fs::exists(fs::symlink_status(batch / rel))) found.push_back(batch / rel);
        return found;
    }

    // Every file of the player's is there byte for byte, in the mod's folder or in Your files,
    // and every empty folder of theirs too.
    void expect_players_files_whole() const {
        for (const auto& [rel, content] : players_files()) {
            const std::vector<fs::path> places = places_of(rel);
            ASSERT_FALSE(places.empty()) << rel << " is gone";
            for (const fs::path& place : places) EXPECT_EQ(read_file(place), content) << place;
        }
        for (const std::string& rel : kPlayersEmptyFolders) {
            const std::vector<fs::path> places = places_of(rel);
            EXPECT_FALSE(places.empty()) << rel << " is gone";
            for (const fs::path& place : places) EXPECT_TRUE(fs::is_directory(place)) << place;
        }
    }

    // The installed version as the status card reads it (`build_status` takes it from here, and
    // also looks for the game among every process, which each run here can do without).
    std::optional<std::string> installed_as_status_reads_it() const {
        return find_installed_version(paths.app_home, "kirv", mod(), "Grelmoor");
    }

    // Every entry with one of the app's working names, anywhere below the two folders.
    std::vector<std::string> working_names_left() const {
        std::vector<std::string> left;
        for (const auto& [rel, what] : tree()) {
            const std::string name = short_name(rel);
            if (is_app_working_name(name) || name == ".kept.json.part") left.push_back(rel);
        }
        return left;
    }

    // What the answer says matches the disk, compared with the tree before.
    void expect_answer_matches(const Result<RemoveReport>& report,
                               const std::map<std::string, std::string>& before, bool at_stop) {
        const std::map<std::string, std::string> after = tree();
        if (report.ok()) {
            EXPECT_TRUE(report->removed);
            EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
            EXPECT_EQ(report->kept, kept_items());
            ASSERT_TRUE(report->kept_in);
            for (const std::string& rel : kept_items())
                EXPECT_TRUE(fs::exists(fs::path(*report->kept_in) / rel)) << rel;
            // Only the download's bytes that are gone are counted.
            const bool download_left = fs::exists(downloads() / "1.0.0/mod.ff");
            EXPECT_EQ(report->deleted_download_bytes,
                      download_left ? 0u : std::string(kDownload).size());
            EXPECT_FALSE(installed_as_status_reads_it());
            return;
        }
        const std::string& message = report.error().message;
        std::vector<std::string> deleted;
        for (const auto& [rel, content] : kRelease) {
            if (!fs::exists(mod() / rel)) deleted.push_back(rel);
        }
        if (deleted.empty()) {
            EXPECT_TRUE(message.ends_with(" Grelmoor is still installed and nothing of it was "
                                          "removed.") ||
                        message.find(" Grelmoor is still installed and nothing of it was "
                                     "removed. Before it stopped") != std::string::npos)
                << message;
            EXPECT_EQ(installed_as_status_reads_it(), std::optional<std::string>("1.0.0"));
        } else if (!fs::exists(fs::symlink_status(mod()))) {
            // The mod's folder went, and only its record couldn't: the answer says the record is
            // left, and the status reads nothing installed.
            EXPECT_NE(message.find(" The mod's folder is gone, so Grelmoor is no longer "
                                   "installed, but the app's record of it is left: pressing "
                                   "Remove again finishes removing it."),
                      std::string::npos)
                << message;
            EXPECT_FALSE(installed_as_status_reads_it());
        } else if (deleted.size() == kRelease.size()) {
            EXPECT_NE(message.find(" It had already deleted every one of its own files, so "
                                   "Grelmoor 1.0.0 is no longer installed"),
                      std::string::npos)
                << message;
        } else {
            for (const std::string& rel : deleted)
                EXPECT_NE(message.find(short_name(rel)), std::string::npos)
                    << rel << ": " << message;
            EXPECT_EQ(message.find("nothing of it was removed"), std::string::npos) << message;
        }
        // The player's entries that went into Your files are named; a failed Remove changed
        // nothing else of the app's: its record and its download are as they were.
        bool moved_any = false;
        for (const std::string& rel : kept_items()) {
            bool in_batch = false;
            for (const fs::path& batch : batches())
                in_batch = in_batch || fs::exists(fs::symlink_status(batch / rel));
            if (!in_batch) continue;
            moved_any = true;
            EXPECT_NE(message.find(short_name(rel)), std::string::npos) << rel << ": " << message;
        }
        if (moved_any) {
            EXPECT_NE(message.find("Before it stopped, it had moved "), std::string::npos)
                << message;
        }
        EXPECT_EQ(after.at("apphome/installed/kirv.json"),
                  before.at("apphome/installed/kirv.json"));
        EXPECT_EQ(after.at("apphome/downloads/1.0.0/mod.ff"), "file:" + std::string(kDownload));
        if (deleted.empty() && !moved_any) {
            // Nothing was changed but what a stopped job leaves under the app's working names.
            std::map<std::string, std::string> without_working = after;
            for (const std::string& rel : working_names_left()) without_working.erase(rel);
            std::map<std::string, std::string> expected = before;
            // A stopped job may leave the folders made for a batch and the batch's note of a
            // move that never arrived: the app's own, which the next look clears.
            for (auto it = without_working.begin(); it != without_working.end();) {
                const bool made_for_keeps =
                    it->first.starts_with("apphome/Your files") &&
                    (it->second == "folder" || (at_stop && it->first.ends_with("/kept.json")));
                it = made_for_keeps && !expected.contains(it->first) ? without_working.erase(it)
                                                                     : std::next(it);
            }
            EXPECT_EQ(without_working, expected);
        }
    }

    // Remove at every change, failed as `how` says; `count` gets the count of changes of one
    // Remove.
    void try_every_change(AtChange how, int& count) {
        lay_out();
        count = testing::count_changes([&] {
            auto marking = marking_after_plan();
            auto report = remove_mod(paths);
            // Files that can't be deleted stop every Remove.
            ASSERT_EQ(report.ok(), !locked) << (report ? report->message : report.error().message);
        });
        EXPECT_GE(count, 10);
        int undo_leftovers = 0;
        for (const testing::ChangeCase& at : testing::every_change(count)) {
            if (at.how != how) continue;
            lay_out();
            const auto before = tree();
            std::vector<std::string> seen;
            std::optional<Result<RemoveReport>> report;
            seen = testing::run_at_change(at, [&] {
                auto marking = marking_after_plan();
                report.emplace(remove_mod(paths));
            });
            SCOPED_TRACE(testing::change_case_text(at, count, seen));
            expect_players_files_whole();
            expect_answer_matches(*report, before, at.how == AtChange::stop);

            // With the marks taken off, nothing is in the way any more.
            marks.clear();
            // A working file a stopped run left in the mod's folder (a folder put back from its
            // copy, stopped) is the app's: a Repair that follows clears it, and never keeps or
            // names it as the player's.
            if (!working_names_in_mod().empty()) {
                ++undo_leftovers;
                auto repaired = install_files(paths, std::string("1.0.0"), {}, {});
                ASSERT_TRUE(repaired.ok()) << repaired.error().message;
                for (const std::string& rel : repaired->kept)
                    EXPECT_FALSE(is_app_working_path(rel)) << rel << " was kept as the player's";
                EXPECT_EQ(repaired->message.find(".vantrel-"), std::string::npos)
                    << repaired->message;
                EXPECT_EQ(working_names_left(), std::vector<std::string>{});
                expect_players_files_whole();
            }

            // The next press, with nothing in the way, finishes and leaves nothing of the
            // app's working names anywhere.
            auto again = remove_mod(paths);
            ASSERT_TRUE(again.ok()) << again.error().message;
            EXPECT_FALSE(fs::exists(fs::symlink_status(mod())));
            EXPECT_FALSE(fs::exists(downloads()));
            EXPECT_FALSE(fs::exists(record_file()));
            EXPECT_EQ(working_names_left(), std::vector<std::string>{});
            expect_players_files_whole();
            for (const fs::path& batch : batches()) {
                EXPECT_FALSE(testing::entries_below(batch, {batch / "kept.json"}).empty())
                    << batch << " kept nothing";
            }
            if (::testing::Test::HasFailure()) break;  // one run's story is enough to read
        }
        // A folder put back from its copy on another drive writes working copies: the runs
        // stopped there were among those tried.
        if (locked && how == AtChange::stop && !on_one_drive()) {
            EXPECT_GT(undo_leftovers, 0);
        }
    }

    // Whether Your files lies on the mod's drive.
    bool on_one_drive() const {
        struct stat a {};
        struct stat b {};
        return ::stat(mod().c_str(), &a) != 0 || ::stat(paths.app_home.c_str(), &b) != 0 ||
               a.st_dev == b.st_dev;
    }

    // The entries with one of the app's working names in the mod's folder.
    std::vector<std::string> working_names_in_mod() const {
        std::vector<std::string> left;
        for (const std::string& rel : working_names_left()) {
            if (rel.starts_with("storage/t6/mods/qm_transit_vorvin/")) left.push_back(rel);
        }
        return left;
    }

    TestServer server{TestServer::Scheme::https, {"dl.vantrel.ai", "vantrel.ai"}};
    testing::TempDir dir;
    AppPaths paths;
    bool locked = false;
    std::vector<std::unique_ptr<testing::ImmutableFile>> marks;
};

class RemoveAtEveryChange : public RemoveTree, public ::testing::WithParamInterface<Way> {};

TEST_P(RemoveAtEveryChange, NothingOfThePlayersIsLostAndTheAnswerIsTheDisks) {
    std::optional<SmallDrive> home;
    if (GetParam().second_drive) {
        if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
        // Room for the player's files and the margin a copy from another drive keeps.
        home.emplace(dir / "home", 96 * kMiB);
        ASSERT_TRUE(home->mounted()) << home->failure();
        paths.app_home = home->path() / "apphome";
    }
    locked = GetParam().locked;
    int count = 0;
    try_every_change(GetParam().how, count);
    RecordProperty("changes", count);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RemoveAtEveryChange,
    ::testing::Values(Way{false, AtChange::eacces}, Way{false, AtChange::enospc},
                      Way{false, AtChange::stop}, Way{true, AtChange::eacces},
                      Way{true, AtChange::enospc}, Way{true, AtChange::stop},
                      Way{false, AtChange::eacces, true}, Way{false, AtChange::enospc, true},
                      Way{false, AtChange::stop, true}, Way{true, AtChange::eacces, true},
                      Way{true, AtChange::enospc, true}, Way{true, AtChange::stop, true}),
    [](const ::testing::TestParamInfo<Way>& info) {
        return std::string(info.param.second_drive ? "SecondDrive" : "OneDrive") + "_" +
               testing::at_change_word(info.param.how) + (info.param.locked ? "_LockedFiles" : "");
    });

// As a plain user, with something in the way at each place Remove changes: the place marked
// immutable or append-only (a folder itself, or the app's own file it deletes there), a full
// drive mounted there, or an entry of the other kind where it goes (a file where a folder goes, a
// folder where the record goes). Either Remove is refused before its first change, with the
// answer that names that place and its fix, and nothing changes (the record included); or, where
// the obstacle doesn't stop it, it finishes: the mod is gone, and so is the record.
TEST_F(RemoveTree, AsAPlainUserAMarkAFullDriveOrAFileInTheWayIsFoundBeforeAnyChange) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    struct Answer {
        std::string message;
        std::string fix;
    };
    const std::string still = " Grelmoor is still installed and nothing of it was removed.";
    auto cause = [](ObstacleKind kind, const fs::path& path) {
        testing::ObstacleWords words = testing::obstacle_words(kind, path);
        return Answer{words.clause, words.fix};
    };
    auto in = [still](std::string context) {
        return [context, still](Answer a) {
            return Answer{context + " (" + a.message + ")." + still, a.fix};
        };
    };
    const auto mod_folder_goes = in("Couldn't remove the mod folder");
    const auto own_files = in("Couldn't remove Grelmoor's own files");
    const auto your_folder = in("Couldn't make the folder for your files");
    const auto download = in("Couldn't delete the download of Grelmoor");
    const auto record = in("Couldn't remove the app's record of Grelmoor");
    auto own_file = [&](const std::string& rel) {
        return in("Couldn't remove " + rel + ", one of the mod's own files");
    };
    auto moved = [&](const std::string& name, Answer a) {
        return Answer{"Couldn't move " + name + " out of the mod's folder into Your files (" +
                          a.message + "). Nothing of yours was deleted." + still,
                      a.fix};
    };
    // Your files on a full drive of its own: the player's files can't be copied there.
    auto no_room = [&](const fs::path& drive) {
        std::vector<fs::path> kept;
        for (const std::string& rel : kKeptItems) kept.push_back(mod() / rel);
        std::uint64_t bytes = 0;
        for (const auto& [rel, content] : kPlayersFiles) bytes += content.size();
        const std::uint64_t need =
            bytes + kRoomMargin +
            batch_room_beyond_bytes(open_keep(paths.app_home, "Grelmoor", mod()), kept);
        return Answer{
            "Couldn't move mine.txt, notes.txt and saves out of the mod's folder into "
            "Your files (" +
                room_shortfall_clause("Your files", *free_space(drive), need) +
                "). Nothing of yours was deleted." + still,
            "Free some space on that drive, then try again."};
    };
    using Expect = std::optional<Answer>;
    const Answer not_there = {"", ""};  // goes through as a Remove where nothing is installed
    struct Place {
        const char* name;
        std::function<fs::path()> path;
        std::string file;  // the app's own file Remove deletes there, below the place
        std::function<Expect(ObstacleKind, bool on_file)> answer;
        bool is_file = false;  // the place is the record itself
    };
    const fs::path yours = paths.app_home / "Your files";
    const std::vector<Place> places = {
        {"the mods folder", [&] { return mods(); }, "",
         [&](ObstacleKind kind, bool) -> Expect {
             if (kind == ObstacleKind::full_drive) return {};
             if (kind == ObstacleKind::in_place) return not_there;
             return mod_folder_goes(cause(kind, mods()));
         }},
        {"the mod's folder", [&] { return mod(); }, "mod.ff",
         [&](ObstacleKind kind, bool on_file) -> Expect {
             if (kind == ObstacleKind::full_drive) return {};
             if (kind == ObstacleKind::in_place) return not_there;
             if (on_file) return own_file("mod.ff")(cause(kind, mod() / "mod.ff"));
             return moved("empty", cause(kind, mod()));
         }},
        {"a folder of the mod's", [&] { return mod() / "maps"; }, "a.ff",
         [&](ObstacleKind kind, bool on_file) -> Expect {
             if (kind == ObstacleKind::full_drive || kind == ObstacleKind::in_place) return {};
             if (on_file) return own_file("maps/a.ff")(cause(kind, mod() / "maps/a.ff"));
             return own_files(cause(kind, mod() / "maps"));
         }},
        {"Your files", [&] { return yours; }, "",
         [&](ObstacleKind kind, bool) -> Expect {
             if (kind == ObstacleKind::full_drive) return no_room(yours);
             return your_folder(cause(kind, yours));
         }},
        {"the mod's folder in Your files", [&] { return your_files(); }, "",
         [&](ObstacleKind kind, bool) -> Expect {
             if (kind == ObstacleKind::full_drive) return no_room(your_files());
             return your_folder(cause(kind, your_files()));
         }},
        {"the downloads folder", [&] { return downloads(); }, "1.0.0/mod.ff",
         [&](ObstacleKind kind, bool on_file) -> Expect {
             if (kind == ObstacleKind::full_drive || kind == ObstacleKind::in_place) return {};
             return download(cause(kind, on_file ? downloads() / "1.0.0/mod.ff" : downloads()));
         }},
        {"the records' folder", [&] { return record_file().parent_path(); }, "",
         [&](ObstacleKind kind, bool) -> Expect {
             if (kind == ObstacleKind::full_drive || kind == ObstacleKind::in_place) return {};
             return record(cause(kind, record_file().parent_path()));
         }},
        {"the record", [&] { return record_file(); }, "",
         [&](ObstacleKind kind, bool) -> Expect { return record(cause(kind, record_file())); },
         true},
    };
    int tried = 0;
    for (const Place& place : places) {
        for (ObstacleKind kind : {ObstacleKind::marked, ObstacleKind::added_only,
                                  ObstacleKind::full_drive, ObstacleKind::in_place}) {
            for (bool on_file : {false, true}) {
                const bool marks = kind == ObstacleKind::marked || kind == ObstacleKind::added_only;
                if (on_file && (!marks || place.file.empty())) continue;
                // The drive of the mods folder holds the mod's folder and its folders: one mounted
                // on a folder Remove removes would keep that folder there.
                if ((place.is_file || !place.file.empty()) && kind == ObstacleKind::full_drive &&
                    place.name != std::string("the downloads folder"))
                    continue;
                SCOPED_TRACE(std::string(place.name) + (on_file ? "'s file " : " ") +
                             testing::obstacle_name(kind, place.is_file));
                lay_out();
                // Your files as a run before left it, unless Your files itself is tried (Remove
                // makes the mod's folder in it).
                fs::create_directories(place.name == std::string("Your files") ? yours
                                                                               : your_files());
                if (!place.is_file) fs::create_directories(place.path());
                std::optional<testing::Obstacle> obstacle;
                obstacle.emplace(kind, on_file ? place.path() / place.file : place.path(),
                                 on_file || place.is_file);
                if (!obstacle->held()) GTEST_SKIP() << obstacle->failure();
                const Expect expected = place.answer(kind, on_file);
                const auto before = tree();
                std::optional<Result<RemoveReport>> report;
                {
                    testing::WithoutFileRights player;
                    if (!player.held()) GTEST_SKIP() << "this thread can't give up root's rights";
                    report.emplace(remove_mod(paths));
                }
                ++tried;
                if (expected && !expected->message.empty()) {
                    if (report->ok()) {
                        ADD_FAILURE() << "went through: " << (*report)->message;
                        continue;
                    }
                    EXPECT_EQ(report->error().message, expected->message);
                    EXPECT_EQ(report->error().fix, expected->fix);
                    EXPECT_EQ(tree(), before);
                } else if (!report->ok()) {
                    ADD_FAILURE() << "refused: " << report->error().message;
                } else {
                    // Nothing of the mod is left, nor its record; what stood in a folder's place
                    // is the player's and stays.
                    EXPECT_FALSE(fs::is_directory(mod()));
                    EXPECT_FALSE(fs::is_regular_file(record_file()));
                    EXPECT_EQ((*report)->removed, !expected.has_value());
                    // A file in the place of a folder of the mod's is kept with the rest.
                    const bool kept_there = kind == ObstacleKind::in_place &&
                                            place.name == std::string("a folder of the mod's");
                    if (expected) {
                        EXPECT_EQ((*report)->message,
                                  "Deleted the download of Grelmoor (10 bytes) from the app's own "
                                  "folder. Nothing in Plutonium changed; Install downloads it "
                                  "again.");
                    } else {
                        ASSERT_TRUE((*report)->kept_in);
                        EXPECT_EQ((*report)->message,
                                  "Removed Grelmoor. " +
                                      std::string(kept_there ? "empty, maps, notes.txt and saves"
                                                             : "empty, mine.txt, notes.txt and "
                                                               "saves") +
                                      " were moved out of Grelmoor's folder into Your files (" +
                                      *(*report)->kept_in +
                                      "), so the game doesn't load them; nothing of yours was "
                                      "deleted. Your other mods and your normal Black Ops II are "
                                      "untouched.");
                    }
                    if (kind != ObstacleKind::in_place) {
                        expect_players_files_whole();
                    } else if (kept_there) {
                        EXPECT_EQ(read_file(fs::path(*(*report)->kept_in) / "maps"),
                                  "the player's own");
                    } else if (fs::is_regular_file(place.path())) {
                        EXPECT_EQ(read_file(place.path()), "the player's own");
                    } else {
                        ADD_FAILURE() << "the file in its place is gone";
                    }
                }
                obstacle.reset();
            }
        }
    }
    // Eight places with four obstacles and the app's file at three of them with two marks, but
    // the full drive of the record and of the mod's two folders (the mods folder's holds them).
    EXPECT_EQ(tried, 8 * 4 + 3 * 2 - 3);
}

// Your files on a small second drive that has room for each of the player's big files alone but
// not for them together (two files, or two files in a folder of theirs): Remove counts what the
// keeps need together before its first change, so nothing moves and the answer gives the room
// they need; with room enough, the next press keeps them all whole.
TEST_F(RemoveTree, TheRoomTheKeepsNeedTogetherIsCountedBeforeAnythingMoves) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    const std::string big(12 * kMiB, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string named;
        std::vector<std::string> kept;  // what moves
    };
    const Case cases[] = {
        {"two files", {"a.bin", "b.bin"}, "a.bin and b.bin", {"a.bin", "b.bin"}},
        {"a folder of two files", {"saves/one.bin", "saves/two.bin"}, "saves", {"saves"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDrive home(dir / "home", 80 * kMiB);
        ASSERT_TRUE(home.mounted()) << home.failure();
        paths.app_home = home.path() / "apphome";
        lay_out();
        for (const auto& [rel, content] : kPlayersFiles) fs::remove(mod() / rel);
        for (const char* rel : {"empty", "saves", "maps/mine.txt"}) fs::remove_all(mod() / rel);
        for (const std::string& rel : c.files) write_file(mod() / rel, big);
        const auto before = tree();

        auto refused = remove_mod(paths);
        ASSERT_FALSE(refused.ok());
        // With what the batch writes there beside them, its list first of all.
        std::vector<fs::path> kept;
        for (const std::string& rel : c.kept) kept.push_back(mod() / rel);
        const std::uint64_t need =
            c.files.size() * big.size() + kRoomMargin +
            batch_room_beyond_bytes(open_keep(paths.app_home, "Grelmoor", mod()), kept);
        const std::uint64_t free_after = *free_space(paths.app_home);
        bool matched = false;
        // The room free when Remove looked, give or take the pages of the app's log since.
        for (std::uint64_t pages = 0; pages <= 8 && !matched; ++pages) {
            const std::string expected =
                "Couldn't move " + c.named + " out of the mod's folder into Your files (" +
                room_shortfall_clause("Your files", free_after + pages * 4096, need) +
                "). Nothing of yours was deleted. Grelmoor is still installed and nothing of it "
                "was removed.";
            matched = refused.error().message == expected;
        }
        EXPECT_TRUE(matched) << refused.error().message;
        EXPECT_EQ(refused.error().fix, "Free some space on that drive, then try again.");
        EXPECT_EQ(tree(), before);

        ASSERT_TRUE(home.resize(160 * kMiB));
        auto removed = remove_mod(paths);
        ASSERT_TRUE(removed.ok()) << removed.error().message;
        ASSERT_TRUE(removed->kept_in);
        for (const std::string& rel : c.files)
            EXPECT_EQ(read_file(fs::path(*removed->kept_in) / rel), big) << rel;
        EXPECT_FALSE(fs::exists(mod()));
    }
}

// Your files on a drive of its own that holds exactly the player's two files and the margin a
// copy from another drive keeps: the batch's list needs room there too, so Remove is refused
// before anything moves, naming the room its plan counts; a page short of that figure it is
// still refused, and at it Remove keeps both files and finishes.
TEST_F(RemoveTree, AtTheRoomOfItsKeepsTheBatchsListIsCountedAndRemoveFinishes) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    lay_out();
    for (const auto& [rel, content] : kPlayersFiles) fs::remove(mod() / rel);
    for (const char* rel : {"empty", "saves", "maps/mine.txt"}) fs::remove_all(mod() / rel);
    const std::string first(kMiB, 'a');
    const std::string second(kMiB, 'b');
    write_file(mod() / "first.bin", first);
    write_file(mod() / "second.bin", second);
    SmallDrive yours(paths.app_home / "Your files", 96 * kMiB);
    ASSERT_TRUE(yours.mounted()) << yours.failure();
    constexpr std::uint64_t kPage = 4096;
    const std::uint64_t files = first.size() + second.size();
    const std::uint64_t need =
        files + kRoomMargin +
        batch_room_beyond_bytes(open_keep(paths.app_home, "Grelmoor", mod()),
                                {mod() / "first.bin", mod() / "second.bin"});
    ASSERT_GT(need, files + kRoomMargin);
    ASSERT_EQ(need % kPage, 0u);

    for (const std::uint64_t free : {files + kRoomMargin, need - kPage}) {
        SCOPED_TRACE(free);
        ASSERT_TRUE(yours.resize(free));
        ASSERT_EQ(*free_space(yours.path()), free);
        const auto before = tree();
        auto refused = remove_mod(paths);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, "keep");
        EXPECT_EQ(refused.error().message,
                  "Couldn't move first.bin and second.bin out of the mod's folder into Your files "
                  "(" +
                      room_shortfall_clause("Your files", free, need) +
                      "). Nothing of yours was deleted. Grelmoor is still installed and nothing of "
                      "it was removed.");
        EXPECT_EQ(refused.error().fix, "Free some space on that drive, then try again.");
        EXPECT_EQ(tree(), before);
    }

    ASSERT_TRUE(yours.resize(need));
    auto removed = remove_mod(paths);
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_EQ(removed->kept, (std::vector<std::string>{"first.bin", "second.bin"}));
    ASSERT_TRUE(removed->kept_in);
    EXPECT_EQ(read_file(fs::path(*removed->kept_in) / "first.bin"), first);
    EXPECT_EQ(read_file(fs::path(*removed->kept_in) / "second.bin"), second);
    EXPECT_FALSE(fs::exists(mod()));
    EXPECT_FALSE(fs::exists(record_file()));
}

}  // namespace
}  // namespace vantrel
