// The set-asides, Put back and the guard's move out, tried at every file change they make (each
// failed with EACCES, with ENOSPC, or stopped there as a kill stops it), on one drive and with the
// app's folder on a small drive of its own; and run as a plain user with a folder they can't
// write or read at each depth.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <iostream>

#include <gtest/gtest.h>

#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "game/areas.h"
#include "game/guard_scan.h"
#include "game/moved_stores.h"
#include "game/scripts_aside.h"
#include "support/change_points.h"
#include "support/file_rights.h"
#include "support/plutonium_tree.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::AtChange;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

constexpr const char* kStores[] = {"set-aside", "plugins-aside", "moved-out"};

// The player's files: plugins in the plugins folder and a subfolder of it, scripts in scripts/zm
// and a subfolder of it, an empty folder beside each, and an offline-only mod folder and file.
void plant_players_files(const fs::path& root) {
    testing::make_plutonium(root);
    write_file(root / "plugins/a.dll", "plugin a");
    write_file(root / "plugins/sub/b.dll", "plugin b, one level down");
    fs::create_directories(root / "plugins/empty");
    write_file(root / "storage/t6/scripts/zm/c.gsc", "script c");
    write_file(root / "storage/t6/scripts/zm/sub/d.gsc", "script d, one level down");
    fs::create_directories(root / "storage/t6/scripts/zm/empty");
    write_file(root / "storage/t6/mods/lanbuild/zone/vantrel-deep.json", "{}");
    write_file(root / "storage/t6/mods/lanbuild/a.ff", "offline a");
    write_file(root / "storage/t6/mods/lanbuild/zone/sub/b.ff", "offline b");
    write_file(root / "bin/vantrel-x.dll", "offline tool");
}

// Every regular file below the folder (links aren't followed), by its path relative to it.
std::map<std::string, std::string> files_of(const fs::path& folder) {
    return testing::files_below(folder);
}

// Every folder below the folder, by its path relative to it.
std::set<std::string> folders_of(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& [rel, what] : testing::entries_below(folder))
        if (what == "folder") out.insert(rel);
    return out;
}

// Every path below `folder` whose last name is one of the app's working names.
std::vector<std::string> working_names_below(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& [rel, what] : testing::entries_below(folder))
        if (is_app_working_path(rel)) out.push_back(rel);
    return out;
}

// The entries every store's batches list.
std::vector<Moved> listed_entries(const fs::path& app_home) {
    std::vector<Moved> out;
    for (const char* store : kStores) {
        for (const std::string& batch :
             list_folder_sorted(app_home / store).value_or(std::vector<std::string>{})) {
            const fs::path list = app_home / store / batch / "moved.json";
            if (!fs::is_regular_file(list)) continue;
            auto read = read_moved_list_bytes(read_file(list));
            if (read) out.insert(out.end(), read->begin(), read->end());
        }
    }
    return out;
}

// Whether the file with these bytes stands at `path` (a regular file, not a link).
bool stands(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular &&
           read_file(path) == bytes;
}

// Where a file of the player's first at `path` is kept in a store, by the list that names it (or
// the folder that holds it); none when no list names it with those bytes.
bool kept_in_a_store(const fs::path& path, const std::string& bytes,
                     const std::vector<Moved>& listed) {
    for (const Moved& entry : listed) {
        if (!path_starts_with(path, entry.from)) continue;
        fs::path kept = entry.to;
        const std::vector<std::string> parts = split_path(path);
        for (std::size_t i = split_path(entry.from).size(); i < parts.size(); ++i) kept /= parts[i];
        if (stands(kept, bytes)) return true;
    }
    return false;
}

// What the answer says the job moved: its count, 0 for a refusal, or -1 when it doesn't say.
struct JobAnswer {
    bool ok = false;
    bool refused = false;
    int count = -1;
    std::string message;  // the error's message
    std::string fix;      // and its fix
    std::string text;
};

int number_in(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) return -1;
    return std::stoi(match[1]);
}

JobAnswer answer_of(const Result<Json>& result, const char* key) {
    JobAnswer out;
    if (result) {
        out.ok = true;
        out.count = result->at(key).get<int>();
        out.text = result->dump();
        return out;
    }
    const AppError& error = result.error();
    out.refused = error.refused;
    out.message = error.message;
    out.fix = error.fix;
    out.text = error.debug_text();
    if (error.refused) {
        out.count = 0;
    } else if (error.code == "move_out_partial") {
        out.count = number_in(error.message, "^Moved ([0-9]+) of ");
    } else if (error.code == "put_back" && error.details.is_object()) {
        out.count = error.details.at(key).get<int>();
    } else if (error.code == "move_out") {
        out.count = 0;  // the store's folder couldn't be made: before any move
    }
    return out;
}

JobAnswer answer_of(const Result<std::uint64_t>& result) {
    JobAnswer out;
    if (result) {
        out.ok = true;
        out.count = static_cast<int>(*result);
        out.text = std::to_string(*result);
        return out;
    }
    const AppError& error = result.error();
    out.refused = error.refused;
    out.message = error.message;
    out.fix = error.fix;
    out.text = error.debug_text();
    const std::string& m = error.message;
    if (error.refused || m.starts_with("Couldn't set aside any of") ||
        m.starts_with("Couldn't make the set-aside folder") ||
        std::regex_search(m, std::regex("^Couldn't set aside [^ ]+\\.gsc"))) {
        out.count = 0;
    } else if (int stayed = number_in(m, "^Couldn't set aside ([0-9]+) of your"); stayed >= 0) {
        const int all = number_in(m, "^Couldn't set aside [0-9]+ of your ([0-9]+) scripts");
        out.count = all - stayed;
    } else {
        out.count = number_in(m, "^Put back ([0-9]+) of ");
    }
    return out;
}

struct Job {
    const char* name;
    std::vector<std::string> units;  // what it moves, below the Plutonium folder
    bool back = false;               // it puts the units back (they were set aside first)
    std::function<void(const AppPaths&)> before;
    std::function<JobAnswer(const AppPaths&)> run;
    std::function<JobAnswer(const AppPaths&)> next;  // the job a player presses next
};

JobAnswer plugins_aside(const AppPaths& p) {
    return answer_of(move_plugins_aside(p), "moved");
}
JobAnswer plugins_back(const AppPaths& p) {
    return answer_of(put_plugins_back(p), "put_back");
}
JobAnswer scripts_aside(const AppPaths& p) {
    return answer_of(move_scripts_aside(p));
}
JobAnswer scripts_back(const AppPaths& p) {
    return answer_of(put_scripts_back(p));
}
JobAnswer deep_out(const AppPaths& p) {
    return answer_of(move_deep_out(p), "moved");
}

std::vector<Job> jobs() {
    const std::vector<std::string> plugins = {"plugins/a.dll", "plugins/sub/b.dll"};
    const std::vector<std::string> scripts = {"storage/t6/scripts/zm/c.gsc",
                                              "storage/t6/scripts/zm/sub/d.gsc"};
    auto set_aside = [](auto aside) {
        return [aside](const AppPaths& p) {
            JobAnswer done = aside(p);
            ASSERT_TRUE(done.ok) << done.text;
            ASSERT_EQ(done.count, 2) << done.text;
        };
    };
    auto nothing = [](const AppPaths&) {};
    return {
        {"plugins aside", plugins, false, nothing, plugins_aside, plugins_back},
        {"plugins back", plugins, true, set_aside(plugins_aside), plugins_back, plugins_back},
        {"scripts aside", scripts, false, nothing, scripts_aside, scripts_back},
        {"scripts back", scripts, true, set_aside(scripts_aside), scripts_back, scripts_back},
        {"deep-out",
         {"bin/vantrel-x.dll", "storage/t6/mods/lanbuild"},
         false,
         nothing,
         deep_out,
         deep_out},
    };
}

// Where one run happens: a Plutonium folder and the app's folder, this run's own.
struct Layout {
    const char* name;
    bool apart;  // the app's folder on a small drive of its own
};

class World {
  public:
    World(const fs::path& base, const fs::path& app_base, int run) {
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = base / ("plutonium" + letters(run));
        paths.app_home = app_base / ("apphome" + letters(run));
        plant_players_files(paths.plutonium_root);
    }
    ~World() {
        std::error_code ec;
        fs::remove_all(paths.plutonium_root, ec);
        fs::remove_all(paths.app_home, ec);
    }
    fs::path root() const { return paths.plutonium_root; }
    AppPaths paths;

  private:
    // Letters only: a run of digits in a path trips the start rules.
    static std::string letters(int n) {
        std::string out;
        do {
            out += static_cast<char>('a' + n % 26);
            n /= 26;
        } while (n > 0);
        return out;
    }
};

// Whether every file of the unit stands in its place as before.
bool unit_in_place(const fs::path& root, const std::string& unit,
                   const std::map<std::string, std::string>& first) {
    bool any = false;
    for (const auto& [rel, bytes] : first) {
        if (!path_starts_with(root / rel, root / unit)) continue;
        any = true;
        if (!stands(root / rel, bytes)) return false;
    }
    return any;
}

// Whether nothing of the unit stands in its place.
bool unit_gone(const fs::path& root, const std::string& unit) {
    std::error_code ec;
    return !fs::exists(fs::symlink_status(root / unit, ec));
}

// Every file of the player's stands in its place or is kept in a store, listed there.
void expect_nothing_lost(const AppPaths& paths, const std::map<std::string, std::string>& first) {
    const std::vector<Moved> listed = listed_entries(paths.app_home);
    for (const auto& [rel, bytes] : first) {
        const fs::path path = paths.plutonium_root / rel;
        EXPECT_TRUE(stands(path, bytes) || kept_in_a_store(path, bytes, listed))
            << rel << " is neither in its place nor kept in a store's list";
    }
}

void run_every_change(const Layout& layout, const std::string& job_name) {
    TempDir tmp;
    std::optional<testing::SmallDrive> drive;
    fs::path app_base = tmp.path();
    if (layout.apart) {
        if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
        drive.emplace(tmp / "appdrive", 96ull << 20);
        if (!drive->mounted()) GTEST_SKIP() << "No small drive: " << drive->failure() << ".";
        app_base = drive->path();
    }
    int run = 0;
    for (const Job& job : jobs()) {
        if (job.name != job_name) continue;
        SCOPED_TRACE(job.name);
        int count = 0;
        {
            World world(tmp.path(), app_base, run++);
            job.before(world.paths);
            count = testing::count_changes([&] { (void)job.run(world.paths); });
        }
        ASSERT_GT(count, 0);
        int held = 0;
        for (const testing::ChangeCase& at : testing::every_change(count)) {
            World world(tmp.path(), app_base, run++);
            const AppPaths& paths = world.paths;
            const fs::path root = world.root();
            const std::map<std::string, std::string> first = files_of(root);
            const std::set<std::string> folders = folders_of(root);
            job.before(paths);
            std::map<std::string, bool> in_place_before;
            for (const std::string& unit : job.units)
                in_place_before[unit] = unit_in_place(root, unit, first);

            JobAnswer answer;
            std::vector<std::string> seen;
            seen = testing::run_at_change(at, [&] { answer = job.run(paths); });
            SCOPED_TRACE(testing::change_case_text(at, count, seen));
            const int failures_before = testing::failures_so_far();

            // Nothing of the player's is lost, nor any folder of theirs.
            expect_nothing_lost(paths, first);
            for (const std::string& folder : folders) {
                const bool in_unit =
                    std::any_of(job.units.begin(), job.units.end(), [&](const std::string& u) {
                        return path_starts_with(root / folder, root / u);
                    });
                if (!in_unit) {
                    EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
                }
            }
            // The answer names what changed: the units it moved, each whole.
            if (at.how != AtChange::stop) {
                int changed = 0;
                for (const std::string& unit : job.units) {
                    const bool now = unit_in_place(root, unit, first);
                    if (job.back ? now && !in_place_before[unit]
                                 : in_place_before[unit] && unit_gone(root, unit))
                        ++changed;
                    else
                        EXPECT_TRUE(now || unit_gone(root, unit)) << unit << " stands in part";
                }
                EXPECT_EQ(answer.count, changed) << answer.text;
                if (answer.refused) {
                    EXPECT_EQ(changed, 0) << answer.text;
                }
            }
            // The setup check's list of what is set aside agrees with the disk.
            if (std::string(job.name) != "deep-out") {
                std::set<std::string> aside;
                for (const AsideEntry& entry : aside_entries(paths)) aside.insert(entry.file);
                for (const std::string& unit : job.units) {
                    if (!unit_in_place(root, unit, first)) {
                        EXPECT_EQ(aside.count(unit), 1u) << unit << " isn't shown as set aside";
                    }
                }
            }

            // The next press finishes: everything back (or moved out), nothing working left.
            const bool out = std::string(job.name) == "deep-out";
            const JobAnswer next = job.next(paths);
            EXPECT_TRUE(next.ok) << next.text;
            expect_nothing_lost(paths, first);
            for (const auto& [rel, bytes] : first) {
                const bool moved_out =
                    out &&
                    std::any_of(job.units.begin(), job.units.end(), [&](const std::string& u) {
                        return path_starts_with(root / rel, root / u);
                    });
                if (moved_out) {
                    EXPECT_FALSE(fs::exists(root / rel)) << rel;
                } else {
                    EXPECT_TRUE(stands(root / rel, bytes)) << rel << " isn't back";
                }
            }
            if (!out) {
                EXPECT_TRUE(aside_entries(paths).empty());
            }
            EXPECT_EQ(working_names_below(root), std::vector<std::string>{});
            EXPECT_EQ(working_names_below(paths.app_home), std::vector<std::string>{});
            if (testing::failures_so_far() == failures_before) ++held;
        }
        const int tried = static_cast<int>(testing::every_change(count).size());
        std::cout << layout.name << ", " << job.name << ": " << count << " changes, " << tried
                  << " runs tried, " << held << " held\n";
        ::testing::Test::RecordProperty(std::string(job.name) + " changes", count);
        ::testing::Test::RecordProperty(std::string(job.name) + " held", held);
    }
}

// One test for each job in each layout, so that they run side by side.
struct EveryChange : ::testing::TestWithParam<std::tuple<bool, const char*>> {};

TEST_P(EveryChange, NothingLostTheAnswerTrueAndTheNextPressFinishes) {
    const auto [apart, job] = GetParam();
    run_every_change({apart ? "app's folder apart" : "one drive", apart}, job);
}

INSTANTIATE_TEST_SUITE_P(ChangePoints, EveryChange,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values("plugins aside", "plugins back",
                                                              "scripts aside", "scripts back",
                                                              "deep-out")),
                         [](const ::testing::TestParamInfo<EveryChange::ParamType>& info) {
                             std::string name =
                                 std::get<0>(info.param) ? "AppsFolderApart_" : "OneDrive_";
                             for (const char* c = std::get<1>(info.param); *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The one batch folder of a store.
fs::path only_batch(const fs::path& store) {
    const std::vector<std::string> batches =
        list_folder_sorted(store).value_or(std::vector<std::string>{});
    EXPECT_EQ(batches.size(), 1u) << store;
    return batches.empty() ? store : store / batches.front();
}

// Where a row of a table puts its obstacle: below the Plutonium folder, the job's store, or its
// one batch.
enum class Place { root, store, batch };

// What the setup check lists as set aside, as "file: why" lines.
std::vector<std::string> said_lines(const std::vector<AsideEntry>& entries) {
    std::vector<std::string> out;
    for (const AsideEntry& entry : entries) out.push_back(entry.file + ": " + entry.why);
    return out;
}

// A Put back that went entry by entry did exactly what the setup check said before it: each
// entry the check said nothing against went back and is counted, and the others are left, each
// with the same why.
void expect_as_the_check_said(const std::vector<AsideEntry>& said, const JobAnswer& answer,
                              const std::vector<AsideEntry>& left) {
    std::vector<AsideEntry> stays;
    int goes = 0;
    for (const AsideEntry& entry : said) {
        if (entry.why.empty()) {
            ++goes;
        } else {
            stays.push_back(entry);
        }
    }
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.count, goes) << answer.text;
    EXPECT_EQ(said_lines(left), said_lines(stays));
}

// As a plain user, a folder each job touches, at each depth, left to another user (root-owned
// after a run as root: the player can read it but not change it), unreadable, or made read-only:
// a job that can't do its whole plan there is refused before its first change, changes nothing,
// and names that folder; a folder the job doesn't write in leaves it working. Put back goes
// entry by entry: where the folder blocks one of its two entries only (its place can't be
// written, or its kept copy can't be read), the other goes back and is counted, and the one that
// stays is listed with that folder named as why, as the setup check said before the press.
TEST(FolderRights, AFolderAJobCantUseRefusesItWholeAndIsNamed) {
    if (!testing::WithoutFileRights().held())
        GTEST_SKIP() << "The tests' user can't give up its file rights.";
    enum class Clause { write, read, works, part, part_read };
    struct Row {
        const char* job;
        Place place;
        const char* folder;  // below the Plutonium folder, the store, or its one batch
        mode_t mode;
        Clause clause;
        bool mine = false;  // the folder stays the user's, with the mode
    };
    constexpr mode_t kOwned = 0755;     // another user's, readable
    constexpr mode_t kClosed = 0;       // another user's, unreadable
    constexpr mode_t kReadOnly = 0555;  // the user's own, made read-only
    const Row rows[] = {
        {"plugins aside", Place::root, "plugins", kOwned, Clause::write},
        {"plugins aside", Place::root, "plugins", kClosed, Clause::read},
        {"plugins aside", Place::root, "plugins/sub", kOwned, Clause::write},
        {"plugins aside", Place::root, "plugins/sub", kClosed, Clause::read},
        {"plugins aside", Place::store, "..", kOwned, Clause::write},
        {"plugins aside", Place::store, "..", kClosed, Clause::write},
        {"plugins aside", Place::root, "storage/t6/scripts/zm", kClosed, Clause::works},
        {"plugins back", Place::root, "plugins", kOwned, Clause::part},
        {"plugins back", Place::root, "plugins", kClosed, Clause::write},
        {"plugins back", Place::root, "plugins/sub", kOwned, Clause::part},
        {"plugins back", Place::root, "plugins/sub", kClosed, Clause::part},
        {"plugins back", Place::root, "plugins/sub", kReadOnly, Clause::part, true},
        {"plugins back", Place::store, ".", kOwned, Clause::write},
        {"plugins back", Place::store, ".", kClosed, Clause::read},
        {"plugins back", Place::batch, ".", kOwned, Clause::write},
        {"plugins back", Place::batch, ".", kClosed, Clause::read},
        {"plugins back", Place::batch, "plugins", kOwned, Clause::part},
        {"plugins back", Place::batch, "plugins", kClosed, Clause::read},
        {"plugins back", Place::batch, "plugins/sub", kOwned, Clause::part},
        {"plugins back", Place::batch, "plugins/sub", kClosed, Clause::part_read},
        {"plugins back", Place::store, "..", kOwned, Clause::works},
        {"plugins back", Place::store, "..", kClosed, Clause::read},
        {"scripts aside", Place::root, "storage/t6/scripts/zm", kOwned, Clause::write},
        {"scripts aside", Place::root, "storage/t6/scripts/zm", kClosed, Clause::read},
        {"scripts aside", Place::root, "storage/t6/scripts/zm/sub", kOwned, Clause::write},
        {"scripts aside", Place::root, "storage/t6/scripts/zm/sub", kClosed, Clause::read},
        {"scripts aside", Place::store, "..", kOwned, Clause::write},
        {"scripts aside", Place::store, "..", kClosed, Clause::write},
        {"scripts aside", Place::root, "plugins/sub", kClosed, Clause::works},
        {"scripts back", Place::root, "storage/t6/scripts/zm", kOwned, Clause::part},
        {"scripts back", Place::root, "storage/t6/scripts/zm", kClosed, Clause::write},
        {"scripts back", Place::root, "storage/t6/scripts/zm/sub", kOwned, Clause::part},
        {"scripts back", Place::root, "storage/t6/scripts/zm/sub", kClosed, Clause::part},
        {"scripts back", Place::root, "storage/t6/scripts/zm/sub", kReadOnly, Clause::part, true},
        {"scripts back", Place::store, ".", kOwned, Clause::write},
        {"scripts back", Place::store, ".", kClosed, Clause::read},
        {"scripts back", Place::batch, ".", kOwned, Clause::write},
        {"scripts back", Place::batch, ".", kClosed, Clause::read},
        {"scripts back", Place::batch, "scripts/zm", kOwned, Clause::part},
        {"scripts back", Place::batch, "scripts/zm", kClosed, Clause::read},
        {"scripts back", Place::batch, "scripts/zm/sub", kOwned, Clause::part},
        {"scripts back", Place::batch, "scripts/zm/sub", kClosed, Clause::part_read},
        {"scripts back", Place::store, "..", kOwned, Clause::works},
        {"scripts back", Place::store, "..", kClosed, Clause::read},
        {"deep-out", Place::root, "bin", kOwned, Clause::write},
        {"deep-out", Place::root, "storage/t6/mods", kOwned, Clause::write},
        {"deep-out", Place::root, "storage/t6/mods/lanbuild", kOwned, Clause::write},
        {"deep-out", Place::root, "storage/t6/mods/lanbuild/zone/sub", kClosed, Clause::read},
        {"deep-out", Place::store, "..", kOwned, Clause::write},
        {"deep-out", Place::store, "..", kClosed, Clause::write},
    };
    const std::map<std::string, std::string> leads = {
        {"plugins aside", "Couldn't set aside your plugins"},
        {"plugins back", "Couldn't put your plugins back"},
        {"scripts aside", "Couldn't set aside your scripts"},
        {"scripts back", "Couldn't put your scripts back"},
        {"deep-out", "Couldn't move the offline-only files out"},
    };
    const std::map<std::string, std::string> stores = {
        {"plugins aside", "plugins-aside"}, {"plugins back", "plugins-aside"},
        {"scripts aside", "set-aside"},     {"scripts back", "set-aside"},
        {"deep-out", "moved-out"},
    };
    const std::vector<Job> all = jobs();
    TempDir tmp;
    int run = 0;
    for (const Row& row : rows) {
        const auto job = std::find_if(all.begin(), all.end(),
                                      [&](const Job& j) { return std::string(j.name) == row.job; });
        ASSERT_NE(job, all.end());
        SCOPED_TRACE(std::string(row.job) + ", " + row.folder + " at mode " +
                     std::to_string(row.mode));
        World world(tmp.path(), tmp.path(), run++);
        const AppPaths& paths = world.paths;
        const std::map<std::string, std::string> first = files_of(world.root());
        job->before(paths);
        const fs::path store = paths.app_home / stores.at(row.job);
        fs::path folder = row.place == Place::root    ? world.root() / row.folder
                          : row.place == Place::store ? store / row.folder
                                                      : only_batch(store) / row.folder;
        folder = folder.lexically_normal();
        if (folder.filename().empty()) folder = folder.parent_path();
        fs::create_directories(folder);
        if (row.mine) {
            ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
        } else {
            ASSERT_TRUE(testing::give_to_nobody(folder, row.mode));
        }
        const auto before = testing::entries_below(tmp.path());

        const bool part = row.clause == Clause::part || row.clause == Clause::part_read;
        JobAnswer answer;
        std::vector<AsideEntry> said;  // as the setup check shows them to that user, before
        std::vector<AsideEntry> left;  // and after
        {
            testing::WithoutFileRights plain_user;
            ASSERT_TRUE(plain_user.held());
            if (part) said = aside_entries(paths);
            answer = job->run(paths);
            if (part) left = aside_entries(paths);
        }
        if (row.clause == Clause::works) {
            EXPECT_TRUE(answer.ok) << answer.text;
            EXPECT_EQ(answer.count, 2) << answer.text;
        } else if (part) {
            expect_as_the_check_said(said, answer, left);
            EXPECT_EQ(answer.count, 1) << answer.text;
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].why,
                      (row.clause == Clause::part ? "this user isn't allowed to write in "
                                                  : "this user isn't allowed to read ") +
                          folder.native());
            for (const std::string& unit : job->units) {
                EXPECT_EQ(unit_in_place(world.root(), unit, first), unit != left[0].file) << unit;
            }
        } else {
            const std::string clause = row.clause == Clause::write
                                           ? "this user isn't allowed to write in "
                                           : "this user isn't allowed to read ";
            EXPECT_TRUE(answer.refused) << answer.text;
            EXPECT_EQ(answer.message,
                      leads.at(row.job) + " (" + clause + folder.native() + "). Nothing was moved.")
                << answer.text;
            EXPECT_EQ(testing::entries_below(tmp.path()), before);
        }
        // Handed back, so the next row's clean-up can go through it.
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
}

// What a row of the obstacle table puts in a job's way.
enum class Obstacle {
    immutable,    // the folder or file marked immutable (chattr +i)
    append_only,  // the folder or file marked append-only (chattr +a)
    full,         // the drive that holds the place filled up (a small drive of its own)
    file,         // a file in the folder's place
};

// What the job then does: refuses before any change, naming the place; works whole; or, for Put
// back, puts back the entry the place doesn't block and leaves the other, as the check said.
enum class Outcome { refused, works, part };

// A mark, a full drive or a file in a folder's place, in every place each job writes (the
// scripts and plugins folders and their subfolders, the entries it moves, the store folders and
// their batches, the kept copies and the store's list): each job refuses before any change (the
// tree before equals the tree after), naming the place with a fix that can help, or acts entry
// by entry exactly as the setup check said it would. A place it only passes through, or one it
// only reads, leaves it working.
TEST(FolderObstacles, EachRefusesBeforeAnyChangeOrActsAsTheCheckSaid) {
    if (!testing::WithoutFileRights().held())
        GTEST_SKIP() << "The tests' user can't give up its file rights.";
    struct Row {
        const char* job;
        Place place;
        const char* at;  // below the Plutonium folder, the store, or its one batch; for a full
                         // drive, which drive: "plutonium", "app" or "one" (both on one drive)
        Obstacle obstacle;
        Outcome outcome;
        // The refusal's clause, or the why of the entry that stays; "{}" the place: its whole
        // path, or its path below the Plutonium folder when `below`.
        std::string why = {};
        std::string fix = {};
        bool below = false;
        // Put back: a new file in this place (below the Plutonium folder) first, so that its
        // entry stays, and its batch keeps a list written anew.
        const char* taken = nullptr;
    };
    const std::string marked_i = "{} is marked so that it can't be changed or deleted";
    const std::string marked_a = "{} is marked so that it can only be added to, never deleted";
    const std::string off_i = "Take that mark off it (chattr -i, run as root), then try again.";
    const std::string off_a = "Take that mark off it (chattr -a, run as root), then try again.";
    const std::string list_full =
        "the drive that holds {} is full: this needs about 8 KB free there and it has 0 bytes";
    const std::string free_some = "Free some space on that drive, then try again.";
    const std::string batch_full =
        "the drive that holds {} is full: this needs about 4 KB free there and it has 0 bytes";
    const std::string not_a_folder = "{} is a file, where the app needs a folder";
    const std::string move_it = "Move or rename that file, then try again.";
    const std::string file_now = "{} is a file now, where Put back needs a folder";
    const std::string move_it_back = "Move or rename that file, then press Put back again.";
    const std::string folder_is_file =
        "the folder it came from, {}, is a file now, and Put back never writes over a file: move "
        "or rename that file, then press Put back again";
    // The room the batch's copies from another drive ask for: `batch_copy_room`'s figure.
    const std::string copies_full = "the drive that holds {} is full, for the batch's copies";
    const std::string no_copy_room =
        "the drive that holds {} is full (0 bytes free, and a move from another drive keeps "
        "67,108,864 bytes to spare besides its size, so it needs 67,108,872 bytes more)";

    // Every place a mark is tried, and what the job does with it there (the clause and fix are
    // the mark's).
    struct MarkPlace {
        const char* job;
        Place place;
        const char* at;
        Outcome outcome;
    };
    const MarkPlace marked_places[] = {
        {"plugins aside", Place::root, "plugins", Outcome::refused},
        {"plugins aside", Place::root, "plugins/sub", Outcome::refused},
        {"plugins aside", Place::root, "plugins/a.dll", Outcome::refused},
        {"plugins aside", Place::store, ".", Outcome::refused},
        {"plugins aside", Place::store, "..", Outcome::refused},
        {"plugins aside", Place::root, "storage/t6/scripts/zm", Outcome::works},
        {"plugins back", Place::root, "plugins", Outcome::part},
        {"plugins back", Place::root, "plugins/sub", Outcome::part},
        {"plugins back", Place::store, ".", Outcome::refused},
        {"plugins back", Place::batch, ".", Outcome::refused},
        {"plugins back", Place::batch, "plugins/sub", Outcome::part},
        {"plugins back", Place::batch, "plugins/a.dll", Outcome::part},
        {"plugins back", Place::batch, "moved.json", Outcome::refused},
        {"scripts aside", Place::root, "storage/t6/scripts/zm", Outcome::refused},
        {"scripts aside", Place::root, "storage/t6/scripts/zm/sub", Outcome::refused},
        {"scripts aside", Place::root, "storage/t6/scripts/zm/c.gsc", Outcome::refused},
        {"scripts aside", Place::store, ".", Outcome::refused},
        {"scripts aside", Place::store, "..", Outcome::refused},
        {"scripts back", Place::root, "storage/t6/scripts/zm", Outcome::part},
        {"scripts back", Place::root, "storage/t6/scripts/zm/sub", Outcome::part},
        {"scripts back", Place::store, ".", Outcome::refused},
        {"scripts back", Place::batch, ".", Outcome::refused},
        {"scripts back", Place::batch, "scripts/zm/sub", Outcome::part},
        {"scripts back", Place::batch, "scripts/zm/c.gsc", Outcome::part},
        {"scripts back", Place::batch, "moved.json", Outcome::refused},
        {"deep-out", Place::root, "bin", Outcome::refused},
        {"deep-out", Place::root, "bin/vantrel-x.dll", Outcome::refused},
        {"deep-out", Place::root, "storage/t6/mods/lanbuild", Outcome::refused},
        {"deep-out", Place::root, "storage/t6/mods", Outcome::refused},
        {"deep-out", Place::store, ".", Outcome::refused},
        // Moved whole within one drive, a folder is renamed: what is marked inside it goes along.
        {"deep-out", Place::root, "storage/t6/mods/lanbuild/a.ff", Outcome::works},
    };
    std::vector<Row> rows;
    for (const MarkPlace& p : marked_places) {
        rows.push_back({p.job, p.place, p.at, Obstacle::immutable, p.outcome, marked_i, off_i});
        rows.push_back({p.job, p.place, p.at, Obstacle::append_only, p.outcome, marked_a, off_a});
    }
    const std::vector<Row> other_rows = {
        // A full drive: the Plutonium folder's, the app's, or the one drive that holds both.
        {"plugins aside", Place::root, "plutonium", Obstacle::full, Outcome::works},
        {"plugins aside", Place::store, "app", Obstacle::full, Outcome::refused, copies_full,
         free_some},
        {"plugins aside", Place::store, "one", Obstacle::full, Outcome::refused, list_full,
         free_some},
        {"plugins back", Place::root, "plutonium", Obstacle::full, Outcome::refused, no_copy_room,
         free_some},
        {"plugins back", Place::store, "app", Obstacle::full, Outcome::works},
        {"plugins back", Place::batch, "app", Obstacle::full, Outcome::refused, batch_full,
         free_some, false, "plugins/sub/b.dll"},
        {"plugins back", Place::store, "one", Obstacle::full, Outcome::works},
        {"scripts aside", Place::root, "plutonium", Obstacle::full, Outcome::works},
        {"scripts aside", Place::store, "app", Obstacle::full, Outcome::refused, copies_full,
         free_some},
        {"scripts aside", Place::store, "one", Obstacle::full, Outcome::refused, list_full,
         free_some},
        {"scripts back", Place::root, "plutonium", Obstacle::full, Outcome::refused, no_copy_room,
         free_some},
        {"scripts back", Place::store, "app", Obstacle::full, Outcome::works},
        {"scripts back", Place::batch, "one", Obstacle::full, Outcome::refused, batch_full,
         free_some, false, "storage/t6/scripts/zm/sub/d.gsc"},
        {"scripts back", Place::store, "one", Obstacle::full, Outcome::works},
        {"deep-out", Place::root, "plutonium", Obstacle::full, Outcome::works},
        {"deep-out", Place::store, "app", Obstacle::full, Outcome::refused, copies_full, free_some},
        {"deep-out", Place::store, "one", Obstacle::full, Outcome::refused, list_full, free_some},
        // A file in a folder's place: where a job takes things from, it is one more thing to take.
        {"plugins aside", Place::root, "plugins/sub", Obstacle::file, Outcome::works},
        {"plugins aside", Place::store, ".", Obstacle::file, Outcome::refused, not_a_folder,
         move_it},
        {"plugins aside", Place::store, "..", Obstacle::file, Outcome::refused, not_a_folder,
         move_it},
        {"plugins back", Place::root, "plugins", Obstacle::file, Outcome::refused, file_now,
         move_it_back},
        {"plugins back", Place::root, "plugins/sub", Obstacle::file, Outcome::part, folder_is_file,
         "", true},
        {"scripts aside", Place::root, "storage/t6/scripts/zm/sub", Obstacle::file, Outcome::works},
        {"scripts aside", Place::store, ".", Obstacle::file, Outcome::refused, not_a_folder,
         move_it},
        {"scripts back", Place::root, "storage/t6/scripts/zm", Obstacle::file, Outcome::refused,
         file_now, move_it_back},
        {"scripts back", Place::root, "storage/t6/scripts/zm/sub", Obstacle::file, Outcome::part,
         folder_is_file, "", true},
        {"deep-out", Place::root, "storage/t6/mods/lanbuild/zone/sub", Obstacle::file,
         Outcome::works},
        {"deep-out", Place::store, ".", Obstacle::file, Outcome::refused, not_a_folder, move_it},
    };
    rows.insert(rows.end(), other_rows.begin(), other_rows.end());
    const std::map<std::string, std::string> leads = {
        {"plugins aside", "Couldn't set aside your plugins"},
        {"plugins back", "Couldn't put your plugins back"},
        {"scripts aside", "Couldn't set aside your scripts"},
        {"scripts back", "Couldn't put your scripts back"},
        {"deep-out", "Couldn't move the offline-only files out"},
    };
    const std::map<std::string, std::string> stores = {
        {"plugins aside", "plugins-aside"}, {"plugins back", "plugins-aside"},
        {"scripts aside", "set-aside"},     {"scripts back", "set-aside"},
        {"deep-out", "moved-out"},
    };
    const char* const kWords[] = {"+i", "+a", "full drive", "file"};
    const std::vector<Job> all = jobs();
    TempDir tmp;
    int run = 0;
    for (const Row& row : rows) {
        const auto job = std::find_if(all.begin(), all.end(),
                                      [&](const Job& j) { return std::string(j.name) == row.job; });
        ASSERT_NE(job, all.end());
        SCOPED_TRACE(std::string(row.job) + ", " + row.at + ", " +
                     kWords[static_cast<int>(row.obstacle)]);
        const std::string name = "run" + std::string(1, static_cast<char>('a' + run % 26)) +
                                 std::string(1, static_cast<char>('a' + run / 26 % 26));
        ++run;
        // A full drive is a small drive of its own, for the Plutonium folder, the app's, or both.
        std::vector<std::unique_ptr<testing::SmallDrive>> drives;
        fs::path base = tmp / name;
        fs::path app_base = base;
        if (row.obstacle == Obstacle::full) {
            if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why;
            const std::string which = row.at;
            drives.push_back(std::make_unique<testing::SmallDrive>(base / "games", 96ull << 20));
            base = drives.back()->path();
            app_base = base;
            if (which != "one") {
                drives.push_back(
                    std::make_unique<testing::SmallDrive>(tmp / name / "home", 96ull << 20));
                app_base = drives.back()->path();
            }
            for (const auto& drive : drives)
                if (!drive->mounted()) GTEST_SKIP() << "No small drive: " << drive->failure();
        }
        World world(base, app_base, 0);
        const AppPaths& paths = world.paths;
        job->before(paths);
        const fs::path store = paths.app_home / stores.at(row.job);
        fs::path place;
        std::optional<testing::ImmutableFile> mark;
        if (row.obstacle == Obstacle::full) {
            const std::string which = row.at;
            // Something of its own on it, so that it can be shrunk to what it holds.
            write_file(app_base / "note.txt", "n");
            testing::SmallDrive& drive = *drives[which == "app" ? 1 : 0];
            if (row.taken) write_file(world.root() / row.taken, "new");
            // Named: where the first entry goes back into, on the Plutonium folder's drive; else
            // the store, or the batch whose list is written anew.
            const bool scripts = std::string(row.job).starts_with("scripts");
            place = row.place == Place::batch ? only_batch(store)
                    : which != "plutonium"    ? store
                    : scripts                 ? paths.plutonium_root / "storage/t6/scripts/zm"
                                              : paths.plutonium_root / "plugins";
            ASSERT_TRUE(drive.fill());
        } else {
            place = row.place == Place::root    ? world.root() / row.at
                    : row.place == Place::store ? store / row.at
                                                : only_batch(store) / row.at;
            place = place.lexically_normal();
            if (place.filename().empty()) place = place.parent_path();
            if (row.obstacle == Obstacle::file) {
                fs::remove_all(place);
                write_file(place, "mine");
            } else {
                if (!fs::exists(place)) fs::create_directories(place);
                mark.emplace(place, row.obstacle == Obstacle::immutable
                                        ? testing::FileMark::immutable
                                        : testing::FileMark::append_only);
                if (!mark->held()) GTEST_SKIP() << "An entry can't be marked here.";
            }
        }
        const std::string shown = row.below ? shown_path(world.root(), place) : place.native();
        std::string why = fill_text(row.why, {shown});
        if (row.why == copies_full) {
            // What the job moves, in the order it moves them.
            const std::string name(row.job);
            std::vector<fs::path> units;
            if (name == "deep-out") {
                for (const DeepItem& item : scan_guard(paths).ours) units.push_back(item.unit);
            } else {
                units = name == "plugins aside" ? scan_guard(paths).plugin_entries
                                                : find_custom_scripts(paths);
            }
            const fs::path kept_below = std::string(row.job).starts_with("scripts")
                                            ? world.root() / "storage/t6"
                                            : world.root();
            const std::optional<std::uint64_t> need = batch_copy_room(store, units, kept_below);
            ASSERT_TRUE(need);
            why = room_shortfall_clause(shown, 0, *need);
        }
        const auto before = testing::entries_below(tmp.path());

        JobAnswer answer;
        std::vector<AsideEntry> said;
        std::vector<AsideEntry> left;
        {
            testing::WithoutFileRights plain_user;
            ASSERT_TRUE(plain_user.held());
            const bool back = job->back;
            if (back) said = aside_entries(paths);
            answer = job->run(paths);
            if (back) left = aside_entries(paths);
        }
        if (row.outcome == Outcome::works) {
            EXPECT_TRUE(answer.ok) << answer.text;
            EXPECT_EQ(answer.count, 2) << answer.text;
        } else if (row.outcome == Outcome::part) {
            expect_as_the_check_said(said, answer, left);
            EXPECT_EQ(answer.count, 1) << answer.text;
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].why, why);
        } else {
            EXPECT_TRUE(answer.refused) << answer.text;
            EXPECT_EQ(answer.message, leads.at(row.job) + " (" + why + "). Nothing was moved.")
                << answer.text;
            EXPECT_EQ(answer.fix, row.fix) << answer.text;
            EXPECT_EQ(testing::entries_below(tmp.path()), before);
            if (job->back) {
                EXPECT_EQ(said_lines(left), said_lines(said));
                for (const AsideEntry& entry : said) EXPECT_NE(entry.why, "") << entry.file;
            }
        }
    }
}

}  // namespace
}  // namespace vantrel
