// Sets HOME, KIRV_APP_HOME and KIRV_PLUTONIUM_ROOT (CommandEnv): CTest runs every test in a
// process of its own.
#include "game/areas.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/files/walk_files.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "game/game_process.h"
#include "game/moved_stores.h"
#include "support/change_points.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::entries_below;
using testing::read_file;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

// The fixed end of the client-plugin finding's detail; the link test builds the whole expected
// detail as the "loads these" lead, then the listed names, then this tail.
constexpr const char* kOthersTail =
    ". Client plugins can get a Plutonium account banned when you play online. If you didn't "
    "mean to have them, move them out (Put back brings them back).";

// Each test gets its own CommandEnv, a Plutonium tree made by make_plutonium and an empty app
// home; paths points the code under test at those folders.
class Guard : public ::testing::Test {
  protected:
    void SetUp() override {
        // The built-in mod's info is set before any guard call reads paths.
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = env.plutonium_root();
        paths.app_home = env.app_home();
        testing::make_plutonium(root());
        fs::create_directories(paths.app_home);
    }
    fs::path root() const { return paths.plutonium_root; }
    // A shell copied under the game's name, working in the Plutonium folder.
    void start_game() {
        game = testing::start_stand_in_game(env.root() / "away", root());
        for (int i = 0; i < 500 && !is_game_running(root()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(is_game_running(root()));
    }
    // The one stamp folder of a store.
    std::string store_stamp_of(const fs::path& store) {
        // A single move puts its batch into a single stamp folder, so a store with no stamp or
        // with several fails here; an empty store gives an empty name.
        const std::vector<std::string> stamps =
            list_folder_sorted(store).value_or(std::vector<std::string>{});
        EXPECT_EQ(stamps.size(), 1u);
        return stamps.empty() ? std::string() : stamps[0];
    }
    std::vector<Moved> list_of(const fs::path& stamp) {
        // moved.json in a stamp folder lists each moved entry as a from/to pair; a read that fails
        // is reported and counts as an empty list.
        auto list = read_moved_list_bytes(read_file(stamp / "moved.json"));
        EXPECT_TRUE(list);
        return list ? *list : std::vector<Moved>{};
    }

    testing::CommandEnv env;
    AppPaths paths;
    std::unique_ptr<testing::Child> game;
};

// Area and verb names match exactly: "lan" is no area and "Scan" with a capital is no verb; each
// refusal names the valid choices in its fix.
TEST_F(Guard, AreasAndVerbsByTheirExactNames) {
    auto area = area_call("lan", "scan", nullptr);
    ASSERT_FALSE(area);
    EXPECT_EQ(area.error().code, "no_such_area");
    EXPECT_TRUE(area.error().refused);
    EXPECT_EQ(area.error().message, "There is no area \"lan\".");
    EXPECT_EQ(area.error().fix, "Use one of: guard.");
    auto verb = area_call("guard", "Scan", nullptr);
    ASSERT_FALSE(verb);
    EXPECT_EQ(verb.error().code, "unknown_verb");
    EXPECT_EQ(verb.error().message, "The guard area has no verb \"Scan\".");
    EXPECT_EQ(verb.error().fix,
              "Use scan, online-play-ok, deep-out, plugins-aside or plugins-back.");

    // On the fresh tree, scan finds nothing and online-play-ok passes, whether the arguments are
    // null or an empty object.
    auto scan = area_call("guard", "scan", nullptr);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->dump(), R"({"ours":[],"player_plugins":[]})");
    auto ok = area_call("guard", "online-play-ok", Json::object());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->dump(), R"({"online_play":"ok"})");
    // One .vnpatch under storage/t6/scripts is enough to make online-play-ok refuse with
    // deep_in_online, while plugins-back with nothing set aside puts back 0.
    write_file(root() / "storage/t6/scripts/patch1.vnpatch", "");
    auto refused = area_call("guard", "online-play-ok", nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "deep_in_online");
    EXPECT_EQ(area_call("guard", "plugins-back", nullptr)->dump(),
              R"({"put_back":0,"refused":[]})");
}

// With nothing to move, deep-out answers 0 and never creates the moved-out store.
TEST_F(Guard, DeepOutMovesEachUnitIntoTheAppsFolder) {
    auto nothing = move_deep_out(paths);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->dump(),
              R"({"moved":0,"message":"No offline-only files are in your Plutonium folder."})");
    EXPECT_FALSE(fs::exists(paths.app_home / "moved-out"));

    // Three files make two units: lanbuild, marked by its zone/vantrel-deep.json, moves whole
    // together with mod.ff, and the loose patch moves alone, hence moved is 2.
    write_file(root() / "storage/t6/mods/lanbuild/zone/vantrel-deep.json", "");
    write_file(root() / "storage/t6/mods/lanbuild/mod.ff", "ff");
    write_file(root() / "storage/t6/scripts/patch1.vnpatch", "p");
    auto moved = area_call("guard", "deep-out", nullptr);
    ASSERT_TRUE(moved) << moved.error().debug_text();
    EXPECT_EQ((*moved)["moved"], 2);
    // "to" is the stamp folder directly under app_home/moved-out; inside it the moved items keep
    // their paths relative to the Plutonium folder.
    const fs::path stamp = (*moved)["to"].get<std::string>();
    EXPECT_EQ(stamp.parent_path(), paths.app_home / "moved-out");
    EXPECT_EQ((*moved)["message"],
              "Moved 2 offline-only item(s) out of your Plutonium folder into the app's own "
              "folder. Online Play works again.");
    EXPECT_EQ(read_file(stamp / "storage/t6/mods/lanbuild/mod.ff"), "ff");
    EXPECT_EQ(read_file(stamp / "storage/t6/scripts/patch1.vnpatch"), "p");
    EXPECT_FALSE(fs::exists(root() / "storage/t6/mods/lanbuild"));
    // moved.json gets one entry per unit, 2 here, and the log gets a single line with the count
    // and the stamp.
    EXPECT_EQ(list_of(stamp).size(), 2u);
    EXPECT_EQ(env.log_texts(),
              std::vector<std::string>{"guard deep-out: 2 moved to " + stamp.native()});
}

// The marker sits at the folder's top or in zone/, with the deep file placed the other way, and
// each layout is cleared both through deep-out and through guard_findings with its fix flag set.
TEST_F(Guard, AMarkedFolderMovesOutWholeWithWhatLiesInsideIt) {
    const fs::path lanbuild = root() / "storage/t6/mods/lanbuild";
    const fs::path store = paths.app_home / "moved-out";
    const std::string moved_one =
        "Moved 1 offline-only item(s) out of your Plutonium folder into the app's own folder. "
        "Online Play works again.";
    struct Case {
        const char* marker;
        const char* deep_file;
        bool through_fix;  // the setup check's Fix rather than Move them out
    };
    // The marker met first (at the top, the file in zone/), and met last (the other way round).
    const Case cases[] = {
        {"vantrel-deep.json", "zone/p1.vnpatch", false},
        {"vantrel-deep.json", "zone/p1.vnpatch", true},
        {"zone/vantrel-deep.json", "p1.vnpatch", false},
        {"zone/vantrel-deep.json", "p1.vnpatch", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.marker) +
                     (c.through_fix ? " through Fix" : " through deep-out"));
        // The store is emptied before each case so that store_stamp_of finds only this case's
        // stamp; lanbuild itself is gone because the previous case moved it.
        fs::remove_all(store);
        write_file(lanbuild / c.marker, "{}");
        write_file(lanbuild / c.deep_file, "patch");
        write_file(lanbuild / "mod.ff", "ff");
        // planted maps lanbuild's files to their contents, to compare with the moved copy.
        const auto planted = testing::files_below(lanbuild);

        auto refused = area_call("guard", "online-play-ok", nullptr);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
                  "Online Play is off while offline-only files are in your normal Plutonium "
                  "folder: storage/t6/mods/lanbuild. Online, they could get your Plutonium account "
                  "banned.");
        // A report-only guard_findings call names the marked folder, not each file inside it.
        GuardFindings found = guard_findings(paths, false);
        EXPECT_EQ(found.findings[0].detail,
                  "Online Play is off until they move out: storage/t6/mods/lanbuild. They belong "
                  "out of your Plutonium folder; online they could get your Plutonium account "
                  "banned.");

        // Fix records what it did in fixed, and the single deep_in_online finding that remains is
        // ok.
        if (c.through_fix) {
            GuardFindings fixed = guard_findings(paths, true);
            EXPECT_EQ(fixed.fixed, std::vector<std::string>{moved_one});
            ASSERT_EQ(fixed.findings.size(), 1u);
            EXPECT_EQ(fixed.findings[0].state, "ok");
        } else {
            auto moved = area_call("guard", "deep-out", nullptr);
            ASSERT_TRUE(moved) << moved.error().debug_text();
            // The expected "to" is built from the store's one stamp, read after the move.
            EXPECT_EQ(moved->dump(), Json({{"moved", 1},
                                           {"to", (store / store_stamp_of(store)).native()},
                                           {"message", moved_one}})
                                         .dump());
        }
        const std::string stamp = store_stamp_of(store);
        EXPECT_EQ(list_folder_sorted(store / stamp / "storage/t6/mods"),
                  std::vector<std::string>{"lanbuild"});
        const fs::path kept = store / stamp / "storage/t6/mods/lanbuild";
        // The moved folder must hold exactly the planted files with the same contents, and
        // moved.json must hold one entry from lanbuild to that copy.
        EXPECT_EQ(testing::files_below(kept), planted);
        EXPECT_FALSE(fs::exists(lanbuild));
        const std::vector<Moved> list = list_of(store / stamp);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].from, lanbuild);
        EXPECT_EQ(list[0].to, kept);
        auto ok = area_call("guard", "online-play-ok", nullptr);
        ASSERT_TRUE(ok) << ok.error().debug_text();
        EXPECT_EQ(ok->dump(), R"({"online_play":"ok"})");
    }
}

// A moved-out store that is a directory link is refused before anything moves: the patch stays and
// the link's target stays empty; the message names the link's canonical target.
TEST_F(Guard, DeepOutRefusesALinkedStoreAndARunningGame) {
    write_file(root() / "storage/t6/scripts/patch1.vnpatch", "p");
    fs::create_directories(env.root() / "elsewhere");
    fs::create_directory_symlink(env.root() / "elsewhere", paths.app_home / "moved-out");
    auto linked = move_deep_out(paths);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().code, "moved_out_linked");
    EXPECT_TRUE(linked.error().refused);
    EXPECT_EQ(linked.error().message, "The app's own folder for files moved out (" +
                                          (paths.app_home / "moved-out").string() +
                                          ") is a link to " +
                                          fs::canonical(env.root() / "elsewhere").string() +
                                          ", so the files weren't moved there.");
    EXPECT_EQ(linked.error().fix,
              "Delete that link in the app's folder, then press Move them out again.");
    EXPECT_TRUE(fs::exists(root() / "storage/t6/scripts/patch1.vnpatch"));
    EXPECT_TRUE(fs::is_empty(env.root() / "elsewhere"));

    // With the link gone, a running game makes both moves refuse with game_running, and Fix moves
    // nothing, leaving the deep finding a problem.
    fs::remove(paths.app_home / "moved-out");
    start_game();
    // Both move functions take AppPaths alike, so one loop over pointers to them checks both.
    for (auto* verb : {&move_deep_out, &move_plugins_aside}) {
        auto running = (*verb)(paths);
        ASSERT_FALSE(running);
        EXPECT_EQ(running.error().code, "game_running");
        EXPECT_EQ(running.error().message, "Black Ops II is running.");
        EXPECT_EQ(running.error().fix, "Close it first, then try again.");
    }
    GuardFindings findings = guard_findings(paths, true);
    EXPECT_TRUE(findings.fixed.empty());
    ASSERT_EQ(findings.findings.size(), 1u);
    EXPECT_EQ(findings.findings[0].state, "problem");
}

TEST_F(Guard, PluginsAsideAndBack) {
    write_file(root() / "plugins/a.dll", "a");
    write_file(env.root() / "tools/x.dll", "x");
    write_file(env.root() / "tools/y.dll", "y");
    fs::create_directory_symlink(env.root() / "tools", root() / "plugins/tools");
    auto aside = move_plugins_aside(paths);
    ASSERT_TRUE(aside) << aside.error().debug_text();
    EXPECT_EQ((*aside)["moved"], 2) << "the linked folder moves once, as the link";
    const fs::path stamp = (*aside)["to"].get<std::string>();
    EXPECT_TRUE(fs::is_symlink(stamp / "plugins/tools"));
    EXPECT_EQ(read_file(stamp / "plugins/a.dll"), "a");
    EXPECT_EQ(env.log_texts(), std::vector<std::string>{"plugins aside: 2"});
    // A second set-aside finds nothing and answers without "to" or a log line.
    EXPECT_EQ(move_plugins_aside(paths)->dump(), R"({"moved":0})");

    // A new file in a.dll's place: that entry stays, unrefused; the link goes back.
    write_file(root() / "plugins/a.dll", "new");
    // Only the link's entry is put back, so moved.json keeps just a.dll's entry.
    Json back = put_plugins_back(paths).value();
    EXPECT_EQ(back.dump(), R"({"put_back":1,"refused":[]})");
    EXPECT_TRUE(fs::is_symlink(root() / "plugins/tools"));
    EXPECT_EQ(list_of(stamp).size(), 1u);
    // With a.dll's place free again, the next put-back restores its old content and removes the
    // emptied stamp folder.
    fs::remove(root() / "plugins/a.dll");
    EXPECT_EQ(put_plugins_back(paths).value().dump(), R"({"put_back":1,"refused":[]})");
    EXPECT_EQ(read_file(root() / "plugins/a.dll"), "a");
    EXPECT_FALSE(fs::exists(stamp));
}

// A plugins folder or a plugin in it marked so that nobody may change it (chattr +i or +a)
// refuses the whole set-aside before anything moves, naming that mark and the fix that takes it
// off. A mark that comes after the plan was checked stops the move of that plugin alone, named
// in the same words. Once the mark is off, the plugins go, and come back.
TEST_F(Guard, AMarkThatKeepsAPluginInPlaceIsNamedAsTheMark) {
    write_file(root() / "plugins/a.dll", "a");
    write_file(root() / "plugins/sub/b.dll", "b");
    // The mark texts are templates: fill_text puts the marked path where {} stands.
    const std::string immutable = "{} is marked so that it can't be changed or deleted";
    const std::string append_only = "{} is marked so that it can only be added to, never deleted";
    const std::string off_i = "Take that mark off it (chattr -i, run as root), then try again.";
    const std::string off_a = "Take that mark off it (chattr -a, run as root), then try again.";
    struct Case {
        const char* marked;
        testing::FileMark mark;
    };
    const Case cases[] = {
        {"plugins/sub", testing::FileMark::immutable},
        {"plugins/sub", testing::FileMark::append_only},
        {"plugins/a.dll", testing::FileMark::immutable},
        {"plugins/a.dll", testing::FileMark::append_only},
    };
    for (const Case& c : cases) {
        // fixed is true for +i and picks both the mark text and the -i or -a fix.
        const bool fixed = c.mark == testing::FileMark::immutable;
        SCOPED_TRACE(std::string(c.marked) + (fixed ? " +i" : " +a"));
        const fs::path marked = root() / c.marked;
        // held sets the mark for this scope and lifts it when the case ends; where no mark can be
        // set here, the test skips.
        testing::ImmutableFile held(marked, c.mark);
        if (!held.held()) GTEST_SKIP() << "An entry can't be marked here.";
        // A refusal must leave every entry under env.root() as it was, compared before and after.
        const auto before = entries_below(env.root());
        auto aside = move_plugins_aside(paths);
        ASSERT_FALSE(aside);
        EXPECT_EQ(aside.error().code, "move_out");
        EXPECT_TRUE(aside.error().refused);
        EXPECT_EQ(aside.error().message,
                  "Couldn't set aside your plugins (" +
                      fill_text(fixed ? immutable : append_only, {marked.native()}) +
                      "). Nothing was moved.");
        EXPECT_EQ(aside.error().fix, fixed ? off_i : off_a);
        EXPECT_EQ(entries_below(env.root()), before);
    }

    // later holds a mark set part-way through a move, so that reset() can lift it afterwards.
    std::optional<testing::ImmutableFile> later;
    {
        // FirstChangeIn runs its callback at the first change it sees under app_home, after the
        // plan was checked, so a.dll is marked only once the move has begun.
        testing::FirstChangeIn after_plan(paths.app_home,
                                          [&] { later.emplace(root() / "plugins/a.dll"); });
        auto aside = move_plugins_aside(paths);
        ASSERT_TRUE(after_plan.ran());
        if (!later->held()) GTEST_SKIP() << "An entry can't be marked here.";
        ASSERT_FALSE(aside);
        // a.dll fails alone while sub/b.dll moves, so the answer is move_out_partial with "Moved 1
        // of 2".
        EXPECT_EQ(aside.error().code, "move_out_partial");
        EXPECT_EQ(aside.error().message,
                  "Moved 1 of 2 into the app's own folder; couldn't move plugins/a.dll (" +
                      fill_text(immutable, {(root() / "plugins/a.dll").native()}) + ").");
        EXPECT_EQ(aside.error().fix, off_i);
    }
    // Lifting the mark leaves a.dll in place with its content, and a new set-aside moves it as the
    // one remaining entry.
    later.reset();
    EXPECT_EQ(read_file(root() / "plugins/a.dll"), "a");
    EXPECT_EQ(move_plugins_aside(paths).value()["moved"], 1);

    // Put back, with a kept copy marked once its plan was checked: the others go back, and that
    // one stays, named by its mark.
    fs::path kept;
    // aside_entries lists what is set aside; kept is where a.dll's copy lies in the store.
    for (const AsideEntry& entry : aside_entries(paths))
        if (entry.file == "plugins/a.dll") kept = entry.kept;
    ASSERT_FALSE(kept.empty());
    {
        // Here the watched folder is plugins, so the kept copy is marked when put-back first
        // changes that folder.
        testing::FirstChangeIn after_plan(root() / "plugins", [&] { later.emplace(kept); });
        auto back = put_plugins_back(paths);
        ASSERT_TRUE(after_plan.ran());
        ASSERT_FALSE(back);
        EXPECT_EQ(back.error().message,
                  "Put back 1 of 2 plugin file(s); couldn't put back plugins/a.dll (" +
                      fill_text(immutable, {kept.native()}) + "), which stay set aside.");
        EXPECT_EQ(back.error().fix, off_i);
        // The entry left aside records in why the same mark text, naming the kept copy rather than
        // the plugins path.
        std::vector<std::string> whys;
        for (const AsideEntry& entry : aside_entries(paths)) whys.push_back(entry.why);
        EXPECT_EQ(whys, std::vector<std::string>{fill_text(immutable, {kept.native()})});
    }
    // With the mark lifted, the last entry goes back and both plugins hold their original
    // contents.
    later.reset();
    EXPECT_EQ(put_plugins_back(paths).value()["put_back"], 1);
    EXPECT_EQ(read_file(root() / "plugins/a.dll"), "a");
    EXPECT_EQ(read_file(root() / "plugins/sub/b.dll"), "b");
}

// Three stamps each hold a copy for plugins/p.dll; put-back takes "90" first, so its copy lands
// and its stamp goes, while "100" and "100 (2)" find the place taken and keep their entries.
TEST_F(Guard, PluginsBackOldestFirstAndRefusals) {
    const fs::path store = paths.app_home / "plugins-aside";
    const fs::path from = root() / "plugins/p.dll";
    for (const char* name : {"100 (2)", "90", "100"}) {
        write_file(store / name / "plugins/p.dll", name);
        ASSERT_TRUE(
            save_moved_list(store / name / "moved.json", {{from, store / name / "plugins/p.dll"}}));
    }
    write_file(env.root() / "outside.dll", "o");
    // "100" also lists q.dll with its kept copy outside the store; put-back names that entry in
    // refused and leaves it listed.
    ASSERT_TRUE(save_moved_list(store / "100/moved.json",
                                {{from, store / "100/plugins/p.dll"},
                                 {root() / "plugins/q.dll", env.root() / "outside.dll"}}));
    // A stamp whose moved.json isn't a list is skipped whole and logged, not deleted.
    write_file(store / "bad/plugins/keep.dll", "k");
    write_file(store / "bad/moved.json", "not json");

    Json back = put_plugins_back(paths).value();
    EXPECT_EQ(back["put_back"], 1);
    EXPECT_EQ(back["refused"], Json::array({(root() / "plugins/q.dll").native()}));
    EXPECT_EQ(read_file(from), "90");
    EXPECT_FALSE(fs::exists(store / "90"));
    EXPECT_EQ(list_of(store / "100").size(), 2u);
    EXPECT_EQ(list_of(store / "100 (2)").size(), 1u);
    // A list that can't be read is the only record of where those files came from: kept.
    EXPECT_EQ(read_file(store / "bad/moved.json"), "not json");
    EXPECT_EQ(read_file(store / "bad/plugins/keep.dll"), "k");
    // The log has one line for the unreadable list and one for the refused count.
    EXPECT_EQ(env.log_texts(),
              (std::vector<std::string>{
                  "plugins back: " + (store / "bad/moved.json").native() +
                      " isn't a list of moved files, so it was left as it is",
                  "plugins back: 1 entr(ies) refused (outside plugins, not from the aside folder, "
                  "or ours)"}));
}

// With nothing found, only the deep_in_online finding appears, ok and with no action.
TEST_F(Guard, FindingsNameSixItems) {
    GuardFindings clean = guard_findings(paths, false);
    ASSERT_EQ(clean.findings.size(), 1u);
    EXPECT_EQ(clean.findings[0].id, "deep_in_online");
    EXPECT_EQ(clean.findings[0].state, "ok");
    EXPECT_EQ(clean.findings[0].title, "No offline-only files in your normal Plutonium folder");
    EXPECT_EQ(clean.findings[0].action, "none");

    // Eight patches, 'a' up to 'h', and one plugin give two findings; the deep one names six of
    // the eight, counted by their ".vnpatch" occurrences.
    for (char c = 'a'; c < 'i'; ++c)
        write_file(root() / "storage/t6/scripts" / (std::string(1, c) + ".vnpatch"), "");
    write_file(root() / "plugins/mine.dll", "");
    GuardFindings found = guard_findings(paths, false);
    ASSERT_EQ(found.findings.size(), 2u);
    const Finding& deep = found.findings[0];
    EXPECT_EQ(deep.state, "problem");
    EXPECT_EQ(deep.title, "Offline-only files are in your normal Plutonium folder");
    EXPECT_EQ(deep.action, "deep_out");
    // Eight items, six named (in the order found).
    std::size_t named = 0;
    for (std::size_t at = deep.detail.find(".vnpatch"); at != std::string::npos;
         at = deep.detail.find(".vnpatch", at + 1))
        ++named;
    EXPECT_EQ(named, 6u);
    EXPECT_TRUE(
        deep.detail.starts_with("Online Play is off until they move out: storage/t6/scripts/"));
    EXPECT_TRUE(deep.detail.ends_with(
        ". They belong out of your Plutonium folder; online they could get your Plutonium "
        "account banned."));
    // Plugins are a note, not a problem; their action is the set-aside.
    EXPECT_EQ(found.findings[1].id, "client_plugins");
    EXPECT_EQ(found.findings[1].state, "note");
    EXPECT_EQ(found.findings[1].title, "1 client plugin file(s) in your Plutonium folder");
    EXPECT_EQ(found.findings[1].detail,
              "Plutonium loads these into every game it starts: plugins/mine.dll. Client plugins "
              "can get a Plutonium account banned when you play online. If you didn't mean to "
              "have them, move them out (Put back brings them back).");
    EXPECT_EQ(found.findings[1].action, "plugins_aside");

    // Fix moves all eight patches, not only the six the detail named.
    GuardFindings fixed = guard_findings(paths, true);
    EXPECT_EQ(fixed.fixed, std::vector<std::string>{
                               "Moved 8 offline-only item(s) out of your Plutonium "
                               "folder into the app's own folder. Online Play works again."});
    EXPECT_EQ(fixed.findings[0].state, "ok");
}

// A link in the plugins folder, or the folder itself as a link, is one entry: listed, set aside
// as the link and put back as the same link, whatever it leads to, with nothing behind it changed.
TEST_F(Guard, APluginLinkIsOneEntryAtEveryDepth) {
    // Each case plants one link at a depth of the plugins folder and runs set-aside then put-back,
    // with the link counted as one entry whatever its target.
    struct Case {
        const char* what;
        std::string link;    // below the Plutonium folder
        std::string target;  // its text; "{dev}" stands for the player's own folder
    };
    const Case cases[] = {
        {"the folder itself", "plugins", "{dev}"},
        {"a folder below it", "plugins/tools", "{dev}"},
        {"a file", "plugins/a.dll", "{dev}/a.dll"},
        {"a link that leads nowhere", "plugins/gone.dll", "{dev}/gone.dll"},
        {"the folder itself leading nowhere", "plugins", "{dev}/gone"},
        {"a loop", "plugins/tools/loop", ".."},
        {"the folder itself in a loop", "plugins", "plugins"},
    };
    // dev is the player's folder the links lead into; its entries must stay the same through
    // set-aside and put-back.
    const fs::path dev = env.root() / "dev";
    write_file(dev / "a.dll", "a");
    write_file(dev / "sub/b.dll", "b");
    write_file(dev / "README.md", "my plugins");
    // outside names the two folders the moves may change; every other entry under env.root() must
    // stay as it was.
    const std::vector<fs::path> outside = {paths.app_home, root() / "plugins"};
    for (const Case& c : cases) {
        // Each case runs again with the emptied plugins folder deleted before put-back, which must
        // then recreate it.
        for (const bool emptied_folder_deleted : {false, true}) {
            SCOPED_TRACE(c.link + " -> " + c.target +
                         (emptied_folder_deleted ? ", emptied folder deleted" : ""));
            fs::remove_all(paths.app_home);
            fs::remove_all(root() / "plugins");
            // "{dev}" is five characters, so substr(5) keeps the rest: "{dev}/a.dll" becomes dev
            // followed by "/a.dll"; the loop targets ".." and "plugins" stay relative texts.
            const std::string target =
                c.target.starts_with("{dev}") ? dev.native() + c.target.substr(5) : c.target;
            const fs::path link = root() / c.link;
            // When the link is the plugins folder itself no own.dll can sit beside it; otherwise
            // own.dll makes a second entry.
            const bool whole = c.link == "plugins";
            if (!whole) write_file(root() / "plugins/own.dll", "own");
            fs::create_directories(link.parent_path());
            fs::create_symlink(target, link);
            std::vector<fs::path> listed = {link};
            if (!whole) listed.push_back(root() / "plugins/own.dll");
            // The names the detail must show are sorted with path_less, made relative to the
            // Plutonium folder and joined with ", ".
            std::sort(listed.begin(), listed.end(), path_less);
            std::string named;
            for (const fs::path& entry : listed)
                named += (named.empty() ? "" : ", ") + entry.lexically_relative(root()).string();

            GuardFindings found = guard_findings(paths, false);
            ASSERT_EQ(found.findings.size(), 2u);
            EXPECT_EQ(
                found.findings[1].title,
                std::to_string(listed.size()) + " client plugin file(s) in your Plutonium folder");
            EXPECT_EQ(found.findings[1].detail,
                      "Plutonium loads these into every game it starts: " + named + kOthersTail);

            const auto dev_before = entries_below(dev);
            const auto outside_before = entries_below(env.root(), outside);
            auto aside = move_plugins_aside(paths);
            ASSERT_TRUE(aside) << aside.error().debug_text();
            EXPECT_EQ((*aside)["moved"], listed.size());
            const fs::path stamp = (*aside)["to"].get<std::string>();
            // The stamp holds the link itself with its target text unchanged, even when that
            // target is missing or loops.
            EXPECT_EQ(fs::read_symlink(stamp / c.link).native(), target);
            EXPECT_TRUE(files_reached(root() / "plugins", 32).empty());
            EXPECT_EQ(entries_below(dev), dev_before);
            EXPECT_EQ(entries_below(env.root(), outside), outside_before);
            // Once the plugins are aside only the deep finding is left.
            EXPECT_EQ(guard_findings(paths, false).findings.size(), 1u);

            if (emptied_folder_deleted) fs::remove_all(root() / "plugins");
            // Put-back returns the same count and recreates each link with the same target text.
            EXPECT_EQ(put_plugins_back(paths).value()["put_back"], listed.size());
            EXPECT_EQ(fs::read_symlink(link).native(), target);
            EXPECT_EQ(entries_below(dev), dev_before);
            EXPECT_FALSE(fs::exists(stamp));
        }
    }
}

// An offline-only item that lies behind a link moves out as the link that stands in the
// Plutonium folder: the player's folder behind it keeps every file, the texts count the link,
// and Online Play is refused while it is there, allowed once it moved.
TEST_F(Guard, AnOfflineOnlyItemBehindALinkMovesAsTheLink) {
    // A plugin body carrying this text counts as offline-only, so a plugin with it is moved out
    // like a patch.
    const std::string marked = "MZ plugin VANTREL-DEEP-PLUGIN/1 end";
    const fs::path mine = env.root() / "mine";
    struct Case {
        const char* what;
        std::string link;    // below the Plutonium folder
        std::string target;  // its text; "{mine}" stands for the player's folder
        std::function<void()> plant;
    };
    // Targets include a marker that leads nowhere and a patch link pointing at itself, so the
    // guard has to judge an entry by the link alone.
    const Case cases[] = {
        {"the plugins folder itself", "plugins", "{mine}",
         [&] { write_file(mine / "tool.dll", marked); }},
        {"a folder in plugins", "plugins/offline", "{mine}",
         [&] { write_file(mine / "tool.dll", marked); }},
        {"a plugin file", "plugins/tool.dll", "{mine}/tool.dll",
         [&] { write_file(mine / "tool.dll", marked); }},
        {"another mod's folder", "storage/t6/mods/other", "{mine}",
         [&] { write_file(mine / "zone/p1.vnpatch", "patch"); }},
        {"a marker that leads nowhere", "plugins/vantrel-deep.json", "{mine}/gone.json", [] {}},
        {"a patch in a loop", "storage/t6/scripts/p1.vnpatch", "p1.vnpatch", [] {}},
    };
    const std::string moved_one =
        "Moved 1 offline-only item(s) out of your Plutonium folder into the app's own folder. "
        "Online Play works again.";
    const fs::path store = paths.app_home / "moved-out";
    for (const Case& c : cases) {
        for (const bool through_fix : {false, true}) {
            SCOPED_TRACE(std::string(c.what) +
                         (through_fix ? " through Fix" : " through deep-out"));
            fs::remove_all(store);
            fs::remove_all(mine);
            fs::create_directories(mine);
            c.plant();
            // "{mine}" is six characters, so substr(6) keeps what follows it.
            const std::string target =
                c.target.starts_with("{mine}") ? mine.native() + c.target.substr(6) : c.target;
            const fs::path link = root() / c.link;
            fs::create_directories(link.parent_path());
            fs::create_symlink(target, link);
            // README.md sits beside the offline item in mine and must survive the move.
            write_file(mine / "README.md", "the player's own");

            auto refused = area_call("guard", "online-play-ok", nullptr);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().message,
                      "Online Play is off while offline-only files are in your normal Plutonium "
                      "folder: " +
                          c.link + ". Online, they could get your Plutonium account banned.");
            const auto mine_before = entries_below(mine);
            // Everything outside app_home and the link itself must stay as it was.
            const auto outside_before = entries_below(env.root(), {paths.app_home, link});
            if (through_fix) {
                EXPECT_EQ(guard_findings(paths, true).fixed, std::vector<std::string>{moved_one});
            } else {
                auto moved = area_call("guard", "deep-out", nullptr);
                ASSERT_TRUE(moved) << moved.error().debug_text();
                EXPECT_EQ((*moved)["message"], moved_one);
            }
            const fs::path stamp = store / store_stamp_of(store);
            EXPECT_EQ(fs::read_symlink(stamp / c.link).native(), target);
            // symlink_status looks at the link itself, so this holds even for a link whose target
            // is missing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
            const std::vector<Moved> list = list_of(stamp);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].from, link);
            EXPECT_EQ(entries_below(mine), mine_before);
            EXPECT_EQ(entries_below(env.root(), {paths.app_home, link}), outside_before);
            // With the link moved out, online-play-ok passes again.
            auto ok = area_call("guard", "online-play-ok", nullptr);
            EXPECT_TRUE(ok) << ok.error().debug_text();
        }
    }
}

// An offline-only item behind a link in the place of one of Plutonium's own folders (another
// mod's folder is fine, the mods folder isn't): moving that link would take every mod away from
// the game, so nothing moves, the answer names the link and where to move the files from, and
// Fix doesn't offer it again.
TEST_F(Guard, ALinkInThePlaceOfPlutoniumsOwnFolderStays) {
    const fs::path mine = env.root() / "mine";
    write_file(mine / "other/zone/p1.vnpatch", "patch");
    // Beside other, mine holds a second folder that would leave the game too if the link moved.
    write_file(mine / "qm_transit_vorvin/mod.json", "{}");
    const fs::path link = root() / "storage/t6/mods";
    // The tree's real mods folder is replaced by a directory link to mine.
    fs::remove_all(link);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(mine, link);
    // before leaves out app_home; the refusal and the Fix attempt must leave everything else
    // unchanged.
    const auto before = entries_below(env.root(), {paths.app_home});

    auto refused = area_call("guard", "deep-out", nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "deep_behind_link");
    EXPECT_EQ(refused.error().message,
              "storage/t6/mods/other/zone/p1.vnpatch lies behind storage/t6/mods, a link in the "
              "place of one of Plutonium's own folders. Moving that link would take everything "
              "behind it away from the game, so nothing was moved.");
    EXPECT_EQ(refused.error().fix, "Move the offline-only files out of " + mine.native() +
                                       " yourself, then press Move them out again.");
    EXPECT_EQ(entries_below(env.root(), {paths.app_home}), before);

    // Fix meets the same refusal, moves nothing and offers no action.
    GuardFindings found = guard_findings(paths, true);
    EXPECT_TRUE(found.fixed.empty());
    ASSERT_FALSE(found.findings.empty());
    EXPECT_EQ(found.findings[0].state, "problem");
    EXPECT_EQ(found.findings[0].action, "none");
    // The detail names the link, storage/t6/mods, not the file behind it, then adds Fix's refusal
    // and the fix reworded to end with "press Check again".
    EXPECT_EQ(found.findings[0].detail,
              "Online Play is off until they move out: storage/t6/mods. They belong out of your "
              "Plutonium folder; online they could get your Plutonium account banned. Fix tried to "
              "move them out: " +
                  refused.error().message + " Move the offline-only files out of " + mine.native() +
                  " yourself, then press Check again.");
    EXPECT_EQ(entries_below(env.root(), {paths.app_home}), before);
    // The file stays behind the link, so online-play-ok still refuses.
    EXPECT_FALSE(area_call("guard", "online-play-ok", nullptr));
}

// The app's folder on a nearly full drive of its own: plugins and offline-only files that can't
// move there are refused before anything moves, with the room the batch's moves ask for there,
// and the fix is the full drive's. The setup check says Fix can't move the offline-only files
// out, and after its Fix tried, its finding says the same and offers no button.
TEST_F(Guard, OnAFullAppDriveTheFixIsToFreeSpace) {
    // app_home is mounted as a drive of its own of 1 << 20 bytes (1 MiB); where none can be
    // mounted, the test skips.
    testing::SmallDrive drive(paths.app_home, 1ull << 20);
    if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
    write_file(root() / "plugins/a.dll", "a");
    write_file(root() / "storage/t6/scripts/x.vnpatch", "x");
    const std::string free_some = "Free some space on that drive, then try again.";
    // The room the batch asks for in the store, as the store's plan counts it.
    auto full = [&](const char* store, const char* item) {
        const fs::path folder = paths.app_home / store;
        return room_shortfall_clause(folder.native(), 1ull << 20,
                                     *batch_copy_room(folder, {root() / item}, root()));
    };

    // Both refusals must come before anything moves, so the whole tree is compared with this
    // snapshot.
    const auto before = entries_below(env.root());
    auto aside = move_plugins_aside(paths);
    ASSERT_FALSE(aside);
    EXPECT_EQ(aside.error().code, "move_out");
    EXPECT_TRUE(aside.error().refused);
    EXPECT_EQ(aside.error().message, "Couldn't set aside your plugins (" +
                                         full("plugins-aside", "plugins/a.dll") +
                                         "). Nothing was moved.");
    EXPECT_EQ(aside.error().fix, free_some);

    const std::string deep_refused = "Couldn't move the offline-only files out (" +
                                     full("moved-out", "storage/t6/scripts/x.vnpatch") +
                                     "). Nothing was moved.";
    auto out = move_deep_out(paths);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, deep_refused);
    EXPECT_EQ(out.error().fix, free_some);
    EXPECT_EQ(entries_below(env.root()), before);

    const std::string lead =
        "Online Play is off until they move out: storage/t6/scripts/x.vnpatch. They belong out of "
        "your Plutonium folder; online they could get your Plutonium account banned.";
    // The three-argument call returns in move_out_refused the refusal that deep-out would meet,
    // here its exact message.
    const std::optional<AppError> planned = guard_findings(paths, false, true).move_out_refused;
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->message, deep_refused);
    GuardFindings found = guard_findings(paths, true);
    EXPECT_TRUE(found.fixed.empty());
    ASSERT_FALSE(found.findings.empty());
    EXPECT_EQ(found.findings[0].action, "none");
    // Unlike the linked case, this detail ends with the full drive's own fix text unchanged.
    EXPECT_EQ(found.findings[0].detail,
              lead + " Fix tried to move them out: " + deep_refused + " " + free_some);
    EXPECT_EQ(read_file(root() / "plugins/a.dll"), "a");
    EXPECT_EQ(read_file(root() / "storage/t6/scripts/x.vnpatch"), "x");
    // app_home must hold no files at all afterwards: no store, no stamp and no partial copy.
    EXPECT_EQ(testing::files_below(paths.app_home), (std::map<std::string, std::string>{}));
    EXPECT_EQ(entries_below(env.root()), before);
}

}  // namespace
}  // namespace vantrel
