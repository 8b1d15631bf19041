/*
 * Tests the command table that the window's calls go through: its rows, name lookup, argument
 * checking, crash answers, and a sample of commands answered either immediately or from worker
 * threads. Most tests build a CommandEnv and use call_command, which hands back the Answer
 * directly. handle_invoke with a callback is used where a test must see the answer arrive later. A
 * work hook installed with set_work_hook_for_tests runs inside each command's work, keyed by
 * command name, so a test can throw or block there. The Progress tests check the JSON payload
 * shape and that emit_progress reaches the sink set with set_event_sink.
 */
#include "commands/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "commands/args.h"
#include "commands/progress.h"
#include "core/json_write.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

using testing::answer_text;
using testing::call_command;
using testing::CommandEnv;

// Clears the work hook in its destructor, so a test that stops early on a failed ASSERT still
// leaves no hook behind for the tests after it.
struct WorkHookReset {
    ~WorkHookReset() { set_work_hook_for_tests({}); }
};

// The table holds 27 rows, 9 of them immediate. Adding or removing a command means updating both
// counts here.
TEST(CommandTable, HoldsTheTwentySevenCommands) {
    const auto& table = command_table();
    ASSERT_EQ(table.size(), 27u);
    int immediate = 0;
    for (const auto& spec : table) {
        if (spec.kind == CommandKind::immediate) ++immediate;
    }
    EXPECT_EQ(immediate, 9);
}

// Checks three things for every row: names are unique, run is non-null, and find_command returns
// the address of that very row rather than another row with the same name.
TEST(CommandTable, EveryRowHasItsOwnNameAndARunner) {
    std::set<std::string_view> names;
    for (const auto& spec : command_table()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        EXPECT_NE(spec.run, nullptr) << spec.name;
        EXPECT_EQ(find_command(spec.name), &spec) << spec.name;
    }
}

// Lookup is exact: a different letter case, a trailing space, the empty string and a hyphenated
// variant all miss. The error text embeds the name as given, for example "Command nope not found".
TEST(CommandTable, UnknownNamesAreNotFound) {
    for (std::string name : {"Status", "status ", "nope", "", "library-list"}) {
        Answer answer = call_command(name);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, Json("Command " + name + " not found"));
    }
}

// One row of kArgCases: the command name, its arguments as JSON text, and the exact error string
// expected back.
struct ArgCase {
    const char* name;
    const char* args;
    const char* text;
};

// Every command that reads a key, with a missing and a wrong-typed value, in reading order.
const ArgCase kArgCases[] = {
    {"status", "{}",
     "invalid args `online` for command `status`: command status missing required key online"},
    {"status", R"({"online":null})",
     "invalid args `online` for command `status`: invalid type: null, expected a boolean"},
    {"status", R"({"modId":3})",
     "invalid args `online` for command `status`: command status missing required key online"},
    {"status", R"({"online":true,"modId":3})",
     "invalid args `modId` for command `status`: invalid type: integer `3`, expected a string"},
    {"remove", R"({"modId":true})",
     "invalid args `modId` for command `remove`: invalid type: boolean `true`, expected a string"},
    {"run_doctor", R"({"fix":"true"})",
     "invalid args `fix` for command `run_doctor`: invalid type: string \"true\", expected a "
     "boolean"},
    {"run_doctor", R"({"fix":false,"modId":-4})",
     "invalid args `modId` for command `run_doctor`: invalid type: integer `-4`, expected a "
     "string"},
    {"launch", R"({"modId":[]})",
     "invalid args `modId` for command `launch`: invalid type: sequence, expected a string"},
    {"stop_launch", R"({"modId":{}})",
     "invalid args `modId` for command `stop_launch`: invalid type: map, expected a string"},
    {"install", R"({"version":1.5,"modId":1})",
     "invalid args `version` for command `install`: invalid type: floating point `1.5`, expected a "
     "string"},
    {"install", R"({"version":null,"modId":1.0})",
     "invalid args `modId` for command `install`: invalid type: floating point `1.0`, expected a "
     "string"},
    {"save_logs", R"({"modId":1e21})",
     "invalid args `modId` for command `save_logs`: invalid type: floating point `1e21`, expected "
     "a string"},
    {"releases", R"({"modId":false})",
     "invalid args `modId` for command `releases`: invalid type: boolean `false`, expected a "
     "string"},
    {"release_notes", R"({"modId":"kirv"})",
     "invalid args `version` for command `release_notes`: command release_notes missing required "
     "key version"},
    {"release_notes", R"({"modId":1,"version":2})",
     "invalid args `modId` for command `release_notes`: invalid type: integer `1`, expected a "
     "string"},
    {"release_notes", R"({"version":null})",
     "invalid args `version` for command `release_notes`: invalid type: null, expected a string"},
    {"choose_plutonium", R"({"path":7})",
     "invalid args `path` for command `choose_plutonium`: invalid type: integer `7`, expected a "
     "string"},
    {"guard_call", R"({"args":{}})",
     "invalid args `verb` for command `guard_call`: command guard_call missing required key verb"},
    {"guard_call", R"({"verb":["scan"]})",
     "invalid args `verb` for command `guard_call`: invalid type: sequence, expected a string"},
    {"open_link", "{}",
     "invalid args `url` for command `open_link`: command open_link missing required key url"},
    {"show_file", R"({"path":null})",
     "invalid args `path` for command `show_file`: invalid type: null, expected a string"},
    {"open_folder", R"({"modId":0})",
     "invalid args `modId` for command `open_folder`: invalid type: integer `0`, expected a "
     "string"},
    {"open_your_files", R"({"modId":[1]})",
     "invalid args `modId` for command `open_your_files`: invalid type: sequence, expected a "
     "string"},
    {"window_note", R"({"ids":[]})",
     "invalid args `what` for command `window_note`: command window_note missing required key "
     "what"},
    {"window_note", R"({"what":"views"})",
     "invalid args `ids` for command `window_note`: command window_note missing required key ids"},
    {"window_note", R"({"what":"views","ids":"a b"})",
     "invalid args `ids` for command `window_note`: invalid type: string \"a b\", expected a "
     "sequence"},
    {"window_note", R"({"what":"views","ids":["a",3]})",
     "invalid args `ids` for command `window_note`: invalid type: integer `3`, expected a string"},
    {"window_text", R"({"text":"x"})",
     "invalid args `id` for command `window_text`: command window_text missing required key id"},
    {"window_text", R"({"id":"home","text":{"a":1}})",
     "invalid args `text` for command `window_text`: invalid type: map, expected a string"},
};

// Keys are read in a fixed order and reading stops at the first problem. So status with
// {"modId":3} reports online as missing rather than modId as wrongly typed, and only once online
// is present does the bad modId show.
TEST(CommandTable, ArgumentErrorsNameTheFirstBadKey) {
    CommandEnv env;
    for (const ArgCase& c : kArgCases) {
        Answer answer = call_command(c.name, Json::parse(c.args));
        EXPECT_FALSE(answer.ok) << c.name << " " << c.args;
        EXPECT_EQ(answer.value, Json(c.text)) << c.name << " " << c.args;
    }
}

// A JSON array given as arguments counts as holding no keys. status therefore reports its first
// required key, online, as missing instead of a type error on the whole value.
TEST(CommandTable, ArgumentsThatArentAnObjectHoldNoKeys) {
    CommandEnv env;
    Answer answer = call_command("status", Json::parse("[true]"));
    EXPECT_EQ(answer.value, Json("invalid args `online` for command `status`: command status "
                                 "missing required key online"));
}

// The hook throws a std::runtime_error for three commands and a bare int for scripts_back,
// covering crashes with and without a message.
TEST(CommandTable, CrashInWorkIsAnsweredAndTheNextCommandWorks) {
    CommandEnv env;
    WorkHookReset reset;
    set_work_hook_for_tests([](std::string_view name) {
        if (name == "status" || name == "library_list" || name == "scripts_aside")
            throw std::runtime_error("boom \"here\"");
        if (name == "scripts_back") throw 5;
    });

    // status answers a two-key object with code "crashed" and a message wrapping the task text.
    // The task number is matched with [0-9]+ because the test does not fix it.
    Answer status = call_command("status", Json::parse(R"({"online":false})"));
    ASSERT_FALSE(status.ok);
    ASSERT_TRUE(status.value.is_object());
    EXPECT_EQ(status.value.size(), 2u);
    EXPECT_EQ(status.value["code"], "crashed");
    const std::string message = status.value["message"].get<std::string>();
    EXPECT_TRUE(std::regex_match(
        message,
        std::regex(
            R"(That stopped unexpectedly \(task [0-9]+ crashed with message "boom \\"here\\""\)\.)")))
        << message;

    // library_list and scripts_aside answer the bare task text as a string, not the object status
    // gets. The crash answer's shape therefore depends on the command.
    for (const char* name : {"library_list", "scripts_aside"}) {
        Answer answer = call_command(name);
        ASSERT_FALSE(answer.ok);
        ASSERT_TRUE(answer.value.is_string()) << name;
        EXPECT_TRUE(
            std::regex_match(answer.value.get<std::string>(),
                             std::regex(R"(task [0-9]+ crashed with message "boom \\"here\\"")")))
            << answer.value;
    }
    // A throw that isn't an exception carries no message, so the text ends at "crashed".
    Answer back = call_command("scripts_back");
    ASSERT_TRUE(back.value.is_string());
    EXPECT_TRUE(std::regex_match(back.value.get<std::string>(), std::regex("task [0-9]+ crashed")))
        << back.value;

    // The crash went through the crash hook into the log.
    bool logged = false;
    // rfind(prefix, 0) == 0 is a starts-with test: only a line beginning with the fatal text
    // counts.
    for (const auto& line : env.log_texts()) {
        if (line.rfind("fatal: Something went wrong and the app has to close: ", 0) == 0)
            logged = true;
    }
    EXPECT_TRUE(logged);

    // With the hook cleared, library_list answers ok again with a one-item array, so the earlier
    // crashes left the table usable.
    set_work_hook_for_tests({});
    Answer list = call_command("library_list");
    ASSERT_TRUE(list.ok);
    ASSERT_TRUE(list.value.is_array());
    EXPECT_EQ(list.value.size(), 1u);
}

// The message is escaped the way JSON string text is: the input a\b followed by a newline becomes
// "a\\b\n" inside the quotes. With no message the "with message" part is dropped, and passing true
// as the third argument switches the wording to cancelled.
TEST(CommandTable, TasksAreNumberedApart) {
    EXPECT_EQ(failed_task_text(7, std::string("a\\b\n")),
              "task 7 crashed with message \"a\\\\b\\n\"");
    EXPECT_EQ(failed_task_text(8, std::nullopt), "task 8 crashed");
    EXPECT_EQ(failed_task_text(9, std::nullopt, true), "task 9 was cancelled");
}

// answer_text renders an Answer as {"ok":...} or {"err":...}. With no update waiting, app_started
// answers ok with an empty object.
TEST(CommandTable, AppStartedWithoutAnUpdateAnswersEmpty) {
    CommandEnv env;
    Answer started = call_command("app_started");
    EXPECT_EQ(answer_text(started), R"({"ok":{}})");
}

// In this env no launcher is installed. stop_launch with a null modId reports stopped false, and
// launch with an empty modId fails with code plutonium_missing and a message built around
// config::plutonium_site_host.
TEST(CommandTable, PlayAndItsStopAnswerThroughTheTable) {
    CommandEnv env;
    EXPECT_EQ(
        answer_text(call_command("stop_launch", Json::parse(R"({"modId":null})"))),
        R"({"ok":{"stopped":false,"message":"Nothing is waiting to start: Plutonium starts as it always does."}})");
    EXPECT_EQ(
        answer_text(call_command("launch", Json::parse(R"({"modId":""})"))),
        R"({"err":{"code":"plutonium_missing","message":"Plutonium isn't installed. Get it free from )" +
            std::string(config::plutonium_site_host) + R"(, then come back."}})");
}

// remove checks the id against the library before doing anything else. Matching is case-sensitive,
// so KIRV misses; the fix lists the known ids, and refused true marks that no operation began.
TEST(CommandTable, UnknownModIsRefusedBeforeAnyOperation) {
    CommandEnv env;
    Answer answer = call_command("remove", Json::parse(R"({"modId":"KIRV"})"));
    EXPECT_EQ(
        answer_text(answer),
        R"({"err":{"code":"no_such_mod","message":"There is no mod \"KIRV\" in the library.","fix":"Use one of: kirv.","refused":true}})");
}

// Immediate commands answer errors as plain strings rather than code/message objects. window_tour
// answers false until VANTREL_WINDOW_TOUR is set, and true once it is set even to the empty
// string, so presence decides, not value.
TEST(CommandTable, ImmediateCommandsAnswerTheirTexts) {
    CommandEnv env;
    EXPECT_EQ(
        answer_text(call_command("open_link", Json::parse(R"({"url":"https://evil.example/"})"))),
        R"({"err":"That link isn't one the app opens."})");
    EXPECT_EQ(answer_text(call_command("open_your_files")),
              R"({"err":"Nothing has been kept in Your files yet."})");
    EXPECT_EQ(answer_text(call_command("open_folder", Json::parse(R"({"modId":"nope"})"))),
              R"({"err":"There is no mod \"nope\" in the library."})");
    EXPECT_EQ(answer_text(call_command("open_plutonium")),
              R"({"err":"Open Plutonium the way you usually do (Steam, Lutris, Bottles…)."})");
    EXPECT_EQ(answer_text(call_command("show_file", Json::parse(R"({"path":"/x"})"))),
              R"({"err":"That file isn't there any more."})");
    EXPECT_EQ(answer_text(call_command("window_tour")), R"({"ok":false})");
    ::setenv("VANTREL_WINDOW_TOUR", "", 1);
    EXPECT_EQ(answer_text(call_command("window_tour")), R"({"ok":true})");
}

// open_plutonium watches the launcher through its first seconds: the window's thread hands the
// call on and is free at once, and the answer, here the launcher's failure, comes afterwards.
TEST(CommandTable, OpenPlutoniumAnswersFromAThreadOfItsOwn) {
    using namespace std::chrono_literals;
    CommandEnv env;
    const fs::path root = env.root() / "wine/drive_c/Plutonium";  // inside a Wine prefix
    ::setenv("KIRV_PLUTONIUM_ROOT", root.c_str(), 1);
    // Marks root as an install, so open_plutonium gets as far as running the launcher.
    testing::make_marked_plutonium(root);
    // The program written here sleeps half a second, prints an error to stderr and exits with 1.
    // The answer therefore cannot arrive before handle_invoke returns.
    testing::write_program(env.root() / "tools/wine",
                           "#!/bin/sh\nsleep 0.5\necho 'ShellExecuteEx failed: Bad EXE format.' >&2\n"
                           "exit 1\n");
    // Keeps the old PATH so it can be restored at the end. The tools folder goes first so the
    // written program is found before any installed one.
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((env.root() / "tools").string() + ":" + (path ? path : "/bin")).c_str(), 1);

    // The promise carries the answer out of whichever thread runs the callback. given records
    // whether the callback had already run by the time handle_invoke returned.
    std::promise<Answer> answered;
    std::atomic<bool> given{false};
    handle_invoke("open_plutonium", Json::object(), [&](Answer answer) {
        given = true;
        answered.set_value(std::move(answer));
    });
    // Checked right after handle_invoke returns. Because of the half-second sleep, true here would
    // mean the calling thread blocked on the launcher.
    EXPECT_FALSE(given) << "the caller's thread waited for the launcher";
    std::future<Answer> answer = answered.get_future();
    // Fails the test instead of hanging if no answer comes within thirty seconds.
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    // The script's exit code 1 appears in the text as "exit status: 1".
    EXPECT_EQ(answer_text(answer.get()),
              R"({"err":"Plutonium's launcher closed with an error before the game started (exit )"
              R"(status: 1). Start Plutonium the way you usually do, and check the app's log on )"
              R"(This app."})");
    if (path != nullptr) ::setenv("PATH", path, 1);
}

// PATH points only at the env root, so the desktop opener cannot be started. The OS error text is
// wrapped into the answer for both show_app_folder and open_link.
TEST(CommandTable, OpenerFailureIsItsErrorText) {
    CommandEnv env;
    ::setenv("PATH", env.root().c_str(), 1);  // no xdg-open anywhere
    EXPECT_EQ(
        answer_text(call_command("show_app_folder")),
        R"j({"err":"Couldn't start the desktop opener (No such file or directory (os error 2))."})j");
    // The app home exists afterwards even though opening it failed.
    EXPECT_TRUE(fs::is_directory(env.app_home()));
    EXPECT_EQ(
        answer_text(call_command("open_link", Json::parse(R"({"url":"https://vantrel.ai/kirv"})"))),
        R"j({"err":"Couldn't start the desktop opener (No such file or directory (os error 2))."})j");
}

// The xdg-open written here appends its first argument to opened.txt, recording every path a
// command asked to open.
TEST(CommandTable, OpenFolderOpensTheModsFolderBeforeTheModIsInstalled) {
    CommandEnv env;
    fs::path bin = env.root() / "bin";
    fs::path record = env.root() / "opened.txt";
    testing::write_program(bin / "xdg-open",
                           "#!/bin/sh\necho \"$1\" >> '" + record.string() + "'\n");
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

    // This is answered before the mods folder is created on the next line, yet the mods path is
    // still expected in the record.
    EXPECT_EQ(answer_text(call_command("open_folder")), R"({"ok":null})");
    fs::path mods = env.plutonium_root() / "storage" / "t6" / "mods";
    fs::create_directories(mods / "qm_transit_vorvin");
    // For kirv the opened path is mods/qm_transit_vorvin, the folder created just above.
    EXPECT_EQ(answer_text(call_command("open_folder", Json::parse(R"({"modId":"kirv"})"))),
              R"({"ok":null})");
    fs::create_directories(env.app_home() / "Your files");
    EXPECT_EQ(answer_text(call_command("open_your_files")), R"({"ok":null})");

    // The openers run in the background: wait for their three lines.
    std::vector<std::string> want = {mods.string(), (mods / "qm_transit_vorvin").string(),
                                     (env.app_home() / "Your files").string()};
    // Openers run concurrently, so their lines can land in any order; both sides are sorted before
    // comparing.
    std::sort(want.begin(), want.end());
    // Polls until the record holds at least the three expected lines.
    testing::eventually([&] { return testing::sorted_lines(record).size() >= 3; });
    EXPECT_EQ(testing::sorted_lines(record), want);
}

// guard_call needs only verb. With args left out, scan still reaches the guard and answers empty
// ours and player_plugins lists.
TEST(CommandTable, GuardCallWithoutArgsReachesTheGuard) {
    CommandEnv env;
    Answer answer = call_command("guard_call", Json::parse(R"({"verb":"scan"})"));
    EXPECT_EQ(answer_text(answer), R"({"ok":{"ours":[],"player_plugins":[]}})");
}

// Shows that commands overlap: the first library_list blocks in its work until the second has
// answered. If commands ran one at a time, the test would never finish.
TEST(CommandTable, CommandsRunTogether) {
    CommandEnv env;
    WorkHookReset reset;
    // The first library_list waits inside its work until a second one has answered.
    std::mutex mutex;
    std::condition_variable cv;
    bool second_done = false;
    std::atomic<int> started{0};
    set_work_hook_for_tests([&](std::string_view name) {
        if (name != "library_list") return;
        // fetch_add returns the previous count, so only the call that sees 0 waits; every later
        // call passes straight through.
        if (started.fetch_add(1) == 0) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return second_done; });
        }
    });
    std::promise<Answer> first;
    handle_invoke("library_list", Json::object(), [&](Answer a) { first.set_value(std::move(a)); });
    while (started.load() == 0) std::this_thread::yield();
    // Only reached once the first call is inside its hook, so this second call really overlaps it.
    Answer second = call_command("library_list");
    EXPECT_TRUE(second.ok);
    {
        // Setting second_done under the mutex before notify_all means the waiting predicate cannot
        // miss the change.
        std::lock_guard lock(mutex);
        second_done = true;
    }
    cv.notify_all();
    EXPECT_TRUE(first.get_future().get().ok);
}

// Keys come out as stage, text, done, total, then doing. doing is left out while unset but written
// when set to an empty string, and a twenty-digit total is written in full.
TEST(Progress, PayloadKeepsKeyOrderAndLeavesOutMissingDoing) {
    Progress p = make_progress("download", "Downloading 1 of 2 files: a", 1, 0);
    EXPECT_EQ(to_compact(progress_to_json(p)),
              R"({"stage":"download","text":"Downloading 1 of 2 files: a","done":1,"total":0})");
    p.doing = "";
    p.total = 18446744073709551615ull;
    EXPECT_EQ(
        to_compact(progress_to_json(p)),
        R"({"stage":"download","text":"Downloading 1 of 2 files: a","done":1,"total":18446744073709551615,"doing":""})");
}

// Events go out under the name kirv-progress. A sink that throws must not let the exception escape
// emit_progress. Resetting the sink to an empty function keeps later emits from writing into seen
// after it goes out of scope.
TEST(Progress, EmitSendsTheEventAndSwallowsSinkFailures) {
    std::vector<std::pair<std::string, Json>> seen;
    set_event_sink([&](std::string_view event, const Json& payload) {
        seen.emplace_back(std::string(event), payload);
    });
    emit_progress(make_progress("wait", "Waiting", 0, 0));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "kirv-progress");
    EXPECT_EQ(seen[0].second["stage"], "wait");
    set_event_sink([](std::string_view, const Json&) { throw std::runtime_error("closed"); });
    emit_progress(make_progress("wait", "Waiting", 0, 0));  // must not throw
    set_event_sink({});
    EXPECT_EQ(plutonium_site_address(),
              std::string("https://") + config::plutonium_site_host + "/");
}

}  // namespace
}  // namespace vantrel
