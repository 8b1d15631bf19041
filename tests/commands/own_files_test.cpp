// Sets HOME and the app's search variables: CTest runs every test in a process of its own.
//
// The files the app writes in its own folder, each with a link planted under its name (to a
// file outside, to nowhere, round in a loop) or in its place as a folder of the app's (linked to
// a folder outside), and then the real operation that writes it: whatever the link led to stays
// byte for byte as it was, and the name holds the app's own file (or the marker the operation
// takes away again is gone), never the link.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_feed.h"
#include "app/update_check.h"
#include "app/update_state.h"
#include "core/app_log.h"
#include "core/busy_guard.h"
#include "core/http.h"
#include "core/json.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/plutonium_choice.h"
#include "core/record_read.h"
#include "game/launch_line.h"
#include "game/moved_stores.h"
#include "game/plutonium_setup.h"
#include "mods/install.h"
#include "mods/install_record.h"
#include "mods/your_files.h"
#include "play/play.h"
#include "report/doctor.h"
#include "report/log_bundle.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_files.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::entries_below;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kSettings = R"({"token":"tok"})";
constexpr std::string_view kModJson = R"({"name":"Grelmoor","version":"0.2.0"})";

// What stands under a name, links not followed: "file", "link", "folder", "missing" or "other".
std::string kind_at(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISDIR(st.st_mode)) return "folder";
    return S_ISREG(st.st_mode) ? "file" : "other";
}

// The same, with a file's bytes after "file:".
std::string entry_at(const fs::path& path) {
    const std::string kind = kind_at(path);
    return kind == "file" ? "file:" + read_file(path) : kind;
}

// What the kill points saw of the app's working files as it wrote them.
std::mutex g_seen_lock;
std::vector<std::string> g_seen;
void note_working_file(KillPoint point, const fs::path& path) {
    if (point != KillPoint::before_record && point != KillPoint::after_launch_note) return;
    const std::string kind = kind_at(path);
    std::lock_guard<std::mutex> held(g_seen_lock);
    g_seen.push_back(path.filename().string() + " " + kind);
}
std::vector<std::string> take_seen() {
    std::lock_guard<std::mutex> held(g_seen_lock);
    return std::exchange(g_seen, {});
}

// One fresh app folder and Plutonium folder, beside a folder of the player's outside both.
struct Place {
    TempDir tmp;
    AppPaths paths;
    fs::path outside = tmp / "outside";

    Place() {
        paths.mod_info = &builtin_mod();
        paths.app_home = tmp / "apphome";
        paths.plutonium_root = tmp / "plutonium";
        fs::create_directories(paths.app_home);
        write_file(outside / "shared.txt", "the player's own text");
        write_file(outside / "folder/inside.txt", "the player's folder");
    }
    fs::path at(std::string_view name) const { return paths.app_home / name; }
    fs::path config() const { return paths.plutonium_root / "config.json"; }
    // Plutonium signed in, with the mod in place as the app put it there.
    void installed() const {
        testing::make_marked_plutonium(paths.plutonium_root);
        write_file(config(), kSettings);
        const testing::ReleaseContent files = {{"mod.json", std::string(kModJson)}};
        testing::write_release(mod_folder(paths), files);
        ASSERT_TRUE(record_placed_files(
            paths.app_home, "kirv", mod_folder(paths),
            testing::make_record("Grelmoor", "0.2.0", "qm_transit_vorvin", files)));
        take_seen();  // the record just written is the arrangement's, not the operation's
    }
};

// ---- one runner for each operation ----

void run_busy_guard(Place& place) {
    {
        auto guard = begin_busy(place.paths, "checking your setup", std::nullopt);
        ASSERT_TRUE(guard);
        EXPECT_EQ(entry_at(place.at("busy.json")), R"(file:{"what":"checking your setup","pid":)" +
                                                       std::to_string(::getpid()) + "}");
        EXPECT_EQ(entry_at(place.at("busy.lock")), "file:");
    }
    EXPECT_EQ(entry_at(place.at("busy.json")), "missing");
    EXPECT_EQ(entry_at(place.at("busy.lock")), "file:");
}

void run_install(Place& place) {
    testing::make_plutonium(place.paths.plutonium_root);
    auto installed = install_mod(place.paths, std::nullopt, {}, 0s, {}, {});
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(installed->version, "0.2.0");
    const std::vector<std::string> seen = take_seen();
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(seen, std::vector<std::string>(seen.size(), "kirv.json.part file"));
    EXPECT_EQ(kind_at(place.at("installed")), "folder");
    EXPECT_EQ(kind_at(place.at("installed/kirv.json")), "file");
    EXPECT_EQ(kind_at(place.at("installed/kirv.json.part")), "missing");
    std::optional<Seen> record = read_install_record(place.paths.app_home, "kirv");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "0.2.0");
}

void run_choose_plutonium(Place& place) {
    testing::make_plutonium(place.paths.plutonium_root);
    ASSERT_TRUE(save_plutonium_choice(place.paths.app_home, place.paths.plutonium_root.string()));
    EXPECT_EQ(entry_at(place.at("plutonium-folder.json")),
              "file:{\n  \"path\": \"" + place.paths.plutonium_root.string() + "\"\n}\n");
}

// An install that waits for Plutonium, stopped as the Stop waiting button stops it.
void run_waiting_install(Place& place) {
    AppPaths waiting = place.paths;
    waiting.plutonium_root = place.tmp / "no plutonium yet";
    waiting.root_not_given = true;
    std::atomic<bool> in_wait{false};
    std::string marked;
    auto install = std::async(std::launch::async, [&] {
        return install_mod(
            waiting, std::nullopt, {}, 60s, {},
            [&](Progress p) {
                if (p.stage != "wait" || in_wait) return;
                marked = entry_at(place.at("install-waiting"));
                in_wait = true;
            },
            PlutoniumWaitTicks{100ms, 20ms, 100ms});
    });
    EXPECT_TRUE(testing::eventually([&] { return in_wait.load(); }, 60s));
    auto stop = stop_waiting(place.paths, StopTimes{300, 100ms});
    auto installed = install.get();
    ASSERT_TRUE(stop) << stop.error().message;
    EXPECT_TRUE(stop->stopped);
    EXPECT_EQ(stop->message, "Stopped waiting for Plutonium.");
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(installed->message,
              "Stopped waiting. Grelmoor 0.2.0 stays downloaded and checked in the app's own "
              "folder: press Install once Plutonium is installed (it takes a few seconds then).");
    EXPECT_EQ(marked, "file:");
    EXPECT_EQ(entry_at(place.at("install-waiting")), "missing");
    EXPECT_EQ(entry_at(place.at("install-stop")), "missing");
}

// Play waits for the player to start Plutonium (this folder isn't in a Wine prefix the app
// starts it in) and is stopped as the Stop waiting button stops it.
void run_play(Place& place) {
    place.installed();
    std::atomic<bool> waits{false};
    auto play = std::async(std::launch::async, [&] {
        return launch_mod(place.paths, 60s, [&](Progress) { waits = true; }, {50ms, 100ms});
    });
    EXPECT_TRUE(testing::eventually([&] { return waits.load(); }, 60s));
    auto stop = stop_waiting(place.paths, StopTimes{300, 100ms});
    auto played = play.get();
    ASSERT_TRUE(stop) << stop.error().message;
    EXPECT_TRUE(stop->stopped);
    ASSERT_TRUE(played) << played.error().message;
    EXPECT_TRUE(played->stopped);
    EXPECT_EQ(take_seen(), std::vector<std::string>{"launch-args.json file"});
    EXPECT_EQ(read_file(place.config()), kSettings);
    EXPECT_EQ(entry_at(place.at("launch-args.json")), "missing");
    EXPECT_EQ(entry_at(place.at("launch-stop")), "missing");
}

// The line a Play that is gone left behind, put back by Stop waiting: its stop request is
// written, waits for a Play that never takes it, and goes.
void run_stop_left_line(Place& place) {
    place.installed();
    ASSERT_TRUE(set_launch_line(place.paths));
    EXPECT_EQ(take_seen(), std::vector<std::string>{"launch-args.json file"});
    auto stop = stop_waiting(place.paths, StopTimes{5, 20ms});
    ASSERT_TRUE(stop) << stop.error().message;
    EXPECT_TRUE(stop->stopped);
    EXPECT_EQ(stop->message,
              "Grelmoor is no longer set to load, so Plutonium starts plain Black Ops II Zombies "
              "until you press Get ready to play again.");
    EXPECT_EQ(read_file(place.config()), kSettings);
    EXPECT_EQ(entry_at(place.at("launch-args.json")), "missing");
    EXPECT_EQ(entry_at(place.at("launch-stop")), "missing");
}

void run_remember_plutonium(Place& place) {
    testing::make_plutonium(place.paths.plutonium_root);
    remember_plutonium_folder(place.paths);
    EXPECT_EQ(entry_at(place.at("plutonium-seen.json")),
              R"(file:{"path":")" + place.paths.plutonium_root.string() + R"("})");
}

void run_remember_newest(Place& place) {
    UpdateCheck check;
    check.newest = Newest{};
    check.newest->version = "0.9.0";
    check.is_signed = true;
    remember_newest_seen(place.paths, check);
    EXPECT_EQ(entry_at(place.at("app-newest.json")), R"(file:{"version":"0.9.0"})");
    EXPECT_EQ(entry_at(place.at("app-newest.json.part")), "missing");
}

void run_update_state(Place& place) {
    State state;
    state.state = "checking";
    state.from = "0.1.0";
    state.to = "0.2.0";
    ASSERT_TRUE(write_update_state(place.paths, state));
    EXPECT_EQ(entry_at(place.at("self-update.json")), "file:" + *state_file_text(state));
    EXPECT_EQ(entry_at(place.at("self-update.json.lock")), "file:");
    auto lock = hold_update_lock(place.paths, 1, 0ms);
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_EQ(entry_at(place.at("self-update.lock")), "file:");
}

void run_app_log(Place& place) {
    append_app_log(place.paths, "a line of the app's own");
    EXPECT_EQ(testing::app_log_lines(place.at("log.txt")),
              std::vector<std::string>{"a line of the app's own"});
    EXPECT_EQ(kind_at(place.at("log.txt")), "file");
}

// A plugin of the player's moved into a store's batch, listed in its moved.json.
void run_store(Place& place) {
    const fs::path plugin = place.paths.plutonium_root / "plugins/a.dll";
    write_file(plugin, "the player's plugin");
    const fs::path batch = place.at("plugins-aside/batch");
    auto moved = move_into_store({plugin}, place.paths.plutonium_root, batch);
    ASSERT_TRUE(moved) << moved.error().message;
    const std::optional<std::vector<Moved>> listed = read_moved_list(batch).list;
    ASSERT_TRUE(listed);
    for (const std::vector<Moved>& list : {*moved, *listed}) {
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].from, plugin);
        EXPECT_EQ(list[0].to, batch / "plugins/a.dll");
    }
    EXPECT_EQ(kind_at(batch / "moved.json"), "file");
    EXPECT_EQ(read_file(batch / "plugins/a.dll"), "the player's plugin");
}

// A file of the player's kept in the job's batch of Your files, listed in its kept.json.
void run_keep(Place& place) {
    const fs::path mine = mod_folder(place.paths) / "mine.txt";
    write_file(mine, "the player's file");
    KeepSession keeps = open_keep(place.paths.app_home, "Grelmoor", mod_folder(place.paths));
    const fs::path batch = place.at("Your files/Grelmoor/batch");
    keeps.batch = batch;
    auto kept = keep_files(keeps, mine, "in the way");
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, batch / "mine.txt");
    EXPECT_EQ(read_file(batch / "mine.txt"), "the player's file");
    ASSERT_EQ(kind_at(batch / "kept.json"), "file");
    const Json list = Json::parse(read_file(batch / "kept.json"));
    const auto listed = read_kept_list_value(list["kept"]);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].to, batch / "mine.txt");
}

// ---- the table ----

enum class Planted { to_a_file, nowhere, loop, folder_outside };

std::string planted_text(Planted planted) {
    switch (planted) {
        case Planted::to_a_file:
            return "a link to a file outside";
        case Planted::nowhere:
            return "a link that leads nowhere";
        case Planted::loop:
            return "a link to itself";
        case Planted::folder_outside:
            return "a link to a folder outside";
    }
    return {};
}

void plant(const Place& place, const fs::path& at, Planted planted) {
    fs::create_directories(at.parent_path());
    switch (planted) {
        case Planted::to_a_file:
            fs::create_symlink(place.outside / "shared.txt", at);
            break;
        case Planted::nowhere:
            fs::create_symlink(place.outside / "gone.txt", at);
            break;
        case Planted::loop:
            fs::create_symlink(at, at);
            break;
        case Planted::folder_outside:
            fs::create_symlink(place.outside / "folder", at);
            break;
    }
}

// A machine of the test's own: a home and a games folder, no setting from outside, and the
// maker's site on loopback serving release 0.2.0.
struct SiteMachine {
    TempDir folder;
    testing::ReleaseSite site{prepared(folder.path()) / "site"};

    static fs::path prepared(const fs::path& machine) {
        fs::create_directories(machine / "home");
        fs::create_directories(machine / "games");
        ::setenv("HOME", (machine / "home").c_str(), 1);
        ::setenv("VANTREL_BO2_SEARCH", (machine / "games").c_str(), 1);
        for (const char* name : {"KIRV_APP_HOME", "KIRV_PLUTONIUM_ROOT", "WINEPREFIX",
                                 "XDG_DATA_HOME", "VANTREL_STANDIN", "VANTREL_WINDOW_TOUR"})
            ::unsetenv(name);
        return machine;
    }
    SiteMachine() {
        site.publish("0.2.0",
                     {{"mod.ff", "the mod's fast file"}, {"mod.json", std::string(kModJson)}});
        site.link_to("0.2.0");
        set_http_test_transport(site.server().transport());
    }
    ~SiteMachine() { set_http_test_transport(std::nullopt); }
};

struct Row {
    const char* name;
    std::vector<Planted> planted;
    std::function<void(Place&)> run;
};

TEST(OwnFiles, ALinkUnderAnyOfTheAppsNamesIsNeverWrittenThrough) {
    SiteMachine world;
    set_kill_point_hook(note_working_file);

    const std::vector<Planted> leaf = {Planted::to_a_file, Planted::nowhere, Planted::loop};
    const Row rows[] = {
        {"busy.json", leaf, run_busy_guard},
        {"busy.lock", leaf, run_busy_guard},
        {"installed/kirv.json", leaf, run_install},
        {"installed/kirv.json.part", leaf, run_install},
        {"installed", {Planted::folder_outside}, run_install},
        {"plutonium-folder.json", leaf, run_choose_plutonium},
        {"install-waiting", leaf, run_waiting_install},
        {"install-stop", leaf, run_waiting_install},
        {"launch-args.json", leaf, run_play},
        {"launch-stop", leaf, run_play},
        {"launch-stop", leaf, run_stop_left_line},
        {"plutonium-seen.json", leaf, run_remember_plutonium},
        {"app-newest.json", leaf, run_remember_newest},
        {"self-update.json", leaf, run_update_state},
        {"self-update.lock", leaf, run_update_state},
        {"self-update.json.lock", leaf, run_update_state},
        {"log.txt", leaf, run_app_log},
        {"plugins-aside/batch/moved.json", leaf, run_store},
        {"Your files/Grelmoor/batch/kept.json", leaf, run_keep},
    };
    for (const Row& row : rows) {
        for (Planted planted : row.planted) {
            SCOPED_TRACE(std::string(row.name) + ", " + planted_text(planted));
            Place place;
            plant(place, place.at(row.name), planted);
            const auto before = entries_below(place.outside);
            take_seen();
            row.run(place);
            EXPECT_EQ(entries_below(place.outside), before);
            EXPECT_NE(kind_at(place.at(row.name)), "link");
        }
    }
    set_kill_point_hook(nullptr);
}

// The app's folder as a link: one that leads nowhere (a drive that isn't mounted, its mount
// folder there) is named by install, the log bundle and the setup check with Fix alike, and
// nothing is made through it; one that leads to a real folder works through it as ever.
TEST(OwnFiles, TheAppsFolderAsALinkThatLeadsNowhereIsNamedAndNothingIsMadeThroughIt) {
    SiteMachine world;
    const fs::path machine = world.folder.path();

    const fs::path drive = machine / "media/drive";
    fs::create_directories(drive);
    struct Case {
        const char* name;
        fs::path target;
        bool there;
    };
    const Case cases[] = {
        {"to a drive that isn't mounted", drive / "vantrel", false},
        {"to a folder elsewhere", machine / "elsewhere", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppPaths paths;
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = machine / c.name / "plutonium";
        paths.app_home = machine / c.name / "apphome";
        testing::make_marked_plutonium(paths.plutonium_root);
        write_file(paths.plutonium_root / "config.json", kSettings);
        if (c.there) fs::create_directories(c.target);
        fs::create_directory_symlink(c.target, paths.app_home);
        const std::string named = path_text(paths.app_home) + " is a link to " +
                                  path_text(c.target) +
                                  ", which isn't there. Connect the drive or folder it leads to, "
                                  "or remove the link, then press again.";

        const DoctorReport fixed = check_setup(paths, true, {});
        auto installed = install_mod(paths, std::nullopt, {}, 0s, {}, {});
        auto bundle = save_log_bundle(paths, {});
        const DoctorReport checked = check_setup(paths, false, {});
        std::vector<std::string> texts = fixed.fixed;
        for (const DoctorReport* report : {&fixed, &checked}) {
            for (const Finding& finding : report->findings)
                texts.push_back(finding.title + ": " + finding.detail);
        }
        if (!installed) texts.push_back(installed.error().message);
        if (!bundle) texts.push_back(bundle.error().message);
        for (const std::string& text : texts) {
            EXPECT_EQ(text.find("File exists"), std::string::npos) << text;
            EXPECT_EQ(text.find("No such file or directory"), std::string::npos) << text;
        }
        EXPECT_EQ(kind_at(paths.app_home), "link");
        if (c.there) {
            // Fix installed through the link, and Install then finds every file right.
            EXPECT_FALSE(fixed.fixed.empty());
            ASSERT_TRUE(installed) << installed.error().message;
            EXPECT_EQ(installed->message, "Grelmoor 0.2.0 is installed and every file is right.");
            EXPECT_EQ(kind_at(c.target / "installed/kirv.json"), "file");
            ASSERT_TRUE(bundle) << bundle.error().message;
            EXPECT_EQ(fs::path(bundle->path).parent_path(), paths.app_home);
            for (const Finding& finding : checked.findings)
                EXPECT_NE(finding.id, "own_folder_link") << finding.detail;
            continue;
        }
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().code, "app_folder_link");
        EXPECT_EQ(installed.error().message, named);
        ASSERT_FALSE(bundle);
        EXPECT_EQ(bundle.error().code, "app_folder_link");
        EXPECT_EQ(bundle.error().message, named);
        for (const DoctorReport* report : {&fixed, &checked}) {
            const auto found =
                std::find_if(report->findings.begin(), report->findings.end(),
                             [](const Finding& f) { return f.id == "own_folder_link"; });
            ASSERT_NE(found, report->findings.end());
            EXPECT_EQ(std::count_if(report->findings.begin(), report->findings.end(),
                                    [](const Finding& f) { return f.id == "own_folder_link"; }),
                      1);
            EXPECT_EQ(found->state, "problem");
            EXPECT_EQ(found->title, "The app's folder is a link that leads nowhere");
            EXPECT_EQ(found->detail, named);
            EXPECT_EQ(found->action, "none");
        }
        EXPECT_TRUE(fixed.fixed.empty());
        EXPECT_TRUE(fs::is_empty(drive));
        EXPECT_FALSE(fs::exists(mod_folder(paths) / "mod.ff"));
    }
}

}  // namespace
}  // namespace vantrel
