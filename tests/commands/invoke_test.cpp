// The commands through the test runner, as the page's tests use them.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/fingerprint.h"
#include "core/json.h"
#include "support/command_env.h"
#include "support/processes.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::CommandEnv;
using testing::read_file;
namespace fs = std::filesystem;

// One run of the tool: its exit status, or -1 when it didn't end within the wait, plus everything
// it wrote to standard output and standard error.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts vantrel-invoke from the build folder with args after it, under the process's current
// environment, so setenv calls made earlier in a test reach the tool. Output files go under
// env.root()/out. value_or(-1) turns a run that outlasts the 60 s wait into status -1.
ToolRun invoke(const CommandEnv& env, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(VANTREL_BINARY_DIR) + "/vantrel-invoke"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::Child tool(argv, testing::current_environment(), env.root() / "out");
    ToolRun run;
    run.status = tool.wait_for(std::chrono::seconds(60)).value_or(-1);
    run.out = tool.stdout_text();
    run.err = tool.stderr_text();
    return run;
}

// Expects exit status 0 and strips a single trailing newline, so a one-command answer can be
// compared with a one-line JSON string.
std::string answer_of(const CommandEnv& env, const std::vector<std::string>& args) {
    ToolRun run = invoke(env, args);
    EXPECT_EQ(run.status, 0) << run.err;
    if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
    return run.out;
}

// Holds an answer for each operation that the mod commands map to. Command and operation names
// differ: launch maps to play, stop_launch to stop-waiting, run_doctor to doctor and save_logs to
// logs. "logs" is an array, which shows that an answer of any JSON shape is passed through.
constexpr const char* kStandinAnswers = R"({
  "entry": {"id": "lanmap", "name": "Lan Map", "kind": "map", "owner": "standin",
            "game": "t6zm", "slot": "lan_map", "modes": ["online"]},
  "answers": {"status": {"op": "status"}, "install": {"op": "install"},
              "remove": {"op": "remove"}, "play": {"op": "play"},
              "stop-waiting": {"op": "stop-waiting"}, "doctor": {"op": "doctor"},
              "logs": [1, 2]}
})";

// The same entry with no answers object, so every operation is refused as not supported.
constexpr const char* kStandinNoAnswers = R"({
  "entry": {"id": "lanmap", "name": "Lan Map", "kind": "map", "owner": "standin",
            "game": "t6zm", "slot": "lan_map", "modes": ["online"]}
})";

TEST(Invoke, LibraryListWithAndWithoutTheTestEntry) {
    CommandEnv env;
    Json alone = Json::parse(answer_of(env, {"library_list"}));
    ASSERT_EQ(alone["ok"].size(), 1u);
    EXPECT_EQ(alone["ok"][0]["id"], "kirv");
    EXPECT_EQ(alone["ok"][0]["modes"], Json::parse(R"(["online"])"));
    EXPECT_TRUE(alone["ok"][0]["installed"].is_null());
    EXPECT_FALSE(alone["ok"][0].contains("shelf"));

    env.write_standin(kStandinAnswers);
    EXPECT_EQ(answer_of(env, {"library_list"}).substr(0, 19), R"({"ok":[{"id":"kirv")");
    Json both = Json::parse(answer_of(env, {"library_list"}));
    ASSERT_EQ(both["ok"].size(), 2u);
    EXPECT_EQ(
        both["ok"][1].dump(),
        R"({"id":"lanmap","name":"Lan Map","summary":"","kind":"map","owner":"standin","game":"t6zm","slot":"lan_map","modes":["online"],"lan_only":false,"installed":null,"releases_page":null,"feed":null,"extra":null})");
}

TEST(Invoke, ModCommandsGoToTheTestEntrysAnswers) {
    CommandEnv env;
    env.write_standin(kStandinAnswers);
    struct Case {
        const char* name;
        const char* args;
        const char* out;
    };
    const Case cases[] = {
        {"status", R"({"online":true,"modId":"lanmap"})", R"({"ok":{"op":"status"}})"},
        {"install", R"({"version":null,"modId":"lanmap"})", R"({"ok":{"op":"install"}})"},
        {"remove", R"({"modId":"lanmap"})", R"({"ok":{"op":"remove"}})"},
        {"launch", R"({"modId":"lanmap"})", R"({"ok":{"op":"play"}})"},
        {"stop_launch", R"({"modId":"lanmap"})", R"({"ok":{"op":"stop-waiting"}})"},
        {"run_doctor", R"({"fix":true,"modId":"lanmap"})", R"({"ok":{"op":"doctor"}})"},
        {"save_logs", R"({"modId":"lanmap"})", R"({"ok":[1,2]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(answer_of(env, {c.name, c.args}), c.out) << c.name;

    // The arguments carry online and fix as well, so each command's own arguments still parse. The
    // refusal names the operation (for example "play"), not the command ("launch").
    env.write_standin(kStandinNoAnswers);
    const std::pair<const char*, const char*> unsupported[] = {
        {"status", "status"},  {"install", "install"},          {"remove", "remove"},
        {"launch", "play"},    {"stop_launch", "stop-waiting"}, {"run_doctor", "doctor"},
        {"save_logs", "logs"},
    };
    for (auto [name, operation] : unsupported) {
        std::string args = R"({"modId":"lanmap","online":false,"fix":false})";
        EXPECT_EQ(
            answer_of(env, {name, args}),
            std::string(
                R"({"err":{"code":"not_supported","message":"The stand-in entry has no answer for \")") +
                operation + R"(\".","fix":"Add one under answers in its file.","refused":true}})")
            << name;
    }
}

// A command name that matches in the wrong case, and arguments of the wrong type, both come back
// as a plain-text "err" string rather than an error object, and the tool still exits with status
// 0.
TEST(Invoke, AnswersUnknownNamesAndBadArgumentsAsText) {
    CommandEnv env;
    EXPECT_EQ(answer_of(env, {"Status"}), R"({"err":"Command Status not found"})");
    EXPECT_EQ(
        answer_of(env, {"status", R"({"online":"yes"})"}),
        R"({"err":"invalid args `online` for command `status`: invalid type: string \"yes\", expected a boolean"})");
}

// "a b" and "x/y" come first and are left out as invalid ids. Of the 50 generated ids, i=0 gives
// "viewaa", i=26 gives "viewab" and i=39 gives "viewnb", so the logged line stops at viewnb, the
// 40th.
TEST(Invoke, WindowNoteLogsTheFirstFortyValidIds) {
    CommandEnv env;
    Json ids = Json::array();
    ids.push_back("a b");
    ids.push_back("x/y");
    for (int i = 0; i < 50; ++i)
        ids.push_back("view" + std::string(1, char('a' + i % 26)) +
                      std::string(1, char('a' + i / 26)));
    Json args = Json::object();
    args["what"] = "views";
    args["ids"] = ids;
    EXPECT_EQ(answer_of(env, {"window_note", args.dump()}), R"({"ok":null})");
    std::string want = "window views:";
    for (int i = 0; i < 40; ++i)
        want += " view" + std::string(1, char('a' + i % 26)) + std::string(1, char('a' + i / 26));
    auto lines = env.log_texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), want);

    // A "what" of "view" logs no line, so the count is unchanged. "skipped" with only an invalid
    // id still logs its kind, followed by an empty list ("window skipped: " with a trailing
    // space).
    EXPECT_EQ(answer_of(env, {"window_note", R"({"what":"view","ids":["ok"]})"}), R"({"ok":null})");
    EXPECT_EQ(env.log_texts().size(), lines.size());
    EXPECT_EQ(answer_of(env, {"window_note", R"({"what":"skipped","ids":["a b"]})"}),
              R"({"ok":null})");
    EXPECT_EQ(env.log_texts().back(), "window skipped: ");
}

// The text is 70,000 characters, 70,100 bytes. Without VANTREL_WINDOW_TOUR nothing is written.
// With it, 100 "é" plus 65,436 "a" are kept: 65,536 characters (65,636 bytes), so the cut counts
// characters and never splits an "é".
TEST(Invoke, WindowTextKeepsTheFirstCharactersDuringATour) {
    CommandEnv env;
    // 100 two-byte characters, then plain letters: 70,000 characters in all.
    std::string text;
    for (int i = 0; i < 100; ++i) text += "é";
    text += std::string(69900, 'a');
    Json args = Json::object();
    args["id"] = "home";
    args["text"] = text;

    EXPECT_EQ(answer_of(env, {"window_text", args.dump()}), R"({"ok":null})");
    EXPECT_FALSE(fs::exists(env.app_home() / "window-text"));

    ::setenv("VANTREL_WINDOW_TOUR", "1", 1);
    EXPECT_EQ(answer_of(env, {"window_text", args.dump()}), R"({"ok":null})");
    std::string want;
    for (int i = 0; i < 100; ++i) want += "é";
    want += std::string(65436, 'a');
    EXPECT_EQ(read_file(env.app_home() / "window-text" / "home.txt"), want);

    // Ids with a slash, a dot or nothing at all still answer ok but write nothing: the folder
    // keeps only home.txt, and "a/b" doesn't create an "a" folder.
    for (const char* id : {"a/b", "a.b", ""}) {
        args["id"] = id;
        EXPECT_EQ(answer_of(env, {"window_text", args.dump()}), R"({"ok":null})");
    }
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(env.app_home() / "window-text"))
        files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"home.txt"});
    EXPECT_FALSE(fs::exists(env.app_home() / "a"));
}

// Lines of the tool's standard output.
std::vector<std::string> answer_lines(const CommandEnv& env, const std::vector<std::string>& args) {
    ToolRun run = invoke(env, args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    return lines;
}

// The record lists one file, mod.ff, with 3 bytes and the sha256 of "abc", plus a zip link on
// dl.vantrel.ai. Its changelog has the summary "Notes of <version>" and two fixed items, which the
// notes answers report as fixed count 2.
std::string release_record(const std::string& version) {
    Json doc = {
        {"schema", "vantrel-release/1"},
        {"id", "kirv"},
        {"version", version},
        {"slot", "qm_transit_vorvin"},
        {"fs_game", "mods/qm_transit_vorvin"},
        {"files", Json::array({Json{{"path", "mods/qm_transit_vorvin/mod.ff"},
                                    {"size", 3},
                                    {"sha256", sha256_hex("abc")}}})},
        {"zip", Json{{"url", "https://dl.vantrel.ai/t6/kirv-" + version + ".zip"},
                     {"size", 100},
                     {"sha256", ""}}},
        {"changelog", Json{{"summary", "Notes of " + version}, {"fixed", Json::array({"a", "b"})}}},
    };
    return doc.dump();
}

// The maker's site and download server on loopback TLS: a feed of 60 releases (0.1.0 to
// 0.60.0, listed lowest first) whose records the feed fingerprints, except 0.57.0's, and a
// download link naming 0.58.0; Grelmoor 0.6.0 (the 55th highest) is installed.
TEST(Invoke, ReleasesAndTheirNotesFromTheMakersServers) {
    // With VANTREL_FEED_URL unset, the feed address doesn't come from the environment. The server
    // answers for both vantrel.ai and dl.vantrel.ai.
    CommandEnv env;
    ::unsetenv("VANTREL_FEED_URL");
    testing::TestServer server(testing::TestServer::Scheme::https, {"dl.vantrel.ai", "vantrel.ai"});
    Json releases = Json::array();
    for (int i = 1; i <= 60; ++i) {
        const std::string version = "0." + std::to_string(i) + ".0";
        const std::string record = release_record(version);
        server.serve("/t6/kirv-" + version + "/release.json", record);
        // Only 0.57.0 gets a fingerprint of other text, so its fetched record won't match the
        // feed.
        const std::string fingerprint = i == 57 ? sha256_hex("another record") : sha256_hex(record);
        releases.push_back(Json{{"version", version}, {"record_sha256", fingerprint}});
    }
    Json feed = {{"schema", "vantrel-feed/1"},
                 {"mods", Json{{"kirv", Json{{"releases", releases}}}}}};
    server.serve("/feed/v1.json", feed.dump());
    server.redirect("/kirv/download", "https://dl.vantrel.ai/t6/kirv-0.58.0.zip");
    testing::write_file(env.plutonium_root() / "storage/t6/mods/qm_transit_vorvin/mod.json",
                        R"({"name":"Grelmoor","version":"0.6.0"})");

    // --cacert trusts the server's CA and each --connect-to line routes a host to it. The five
    // calls follow as name/argument pairs in one process, so notes kept in memory between calls
    // can be observed.
    std::vector<std::string> args = {"--cacert", server.ca_file()};
    for (const std::string& line : server.connect_to()) {
        args.push_back("--connect-to");
        args.push_back(line);
    }
    const std::string notes58 = R"({"version":"0.58.0"})";
    const std::string notes57 = R"({"version":"0.57.0"})";
    for (const std::string& call :
         {std::string("releases"), std::string("{}"), std::string("release_notes"), notes58,
          std::string("release_notes"), notes58, std::string("release_notes"), notes57,
          std::string("release_notes"), notes57})
        args.push_back(call);
    std::vector<std::string> lines = answer_lines(env, args);
    // One answer line for each of the five calls.
    ASSERT_EQ(lines.size(), 5u);

    Json list = Json::parse(lines[0])["ok"];
    // There are 51 releases: the 50 highest (0.60.0 down to 0.11.0), then the installed 0.6.0
    // appended last because it falls outside them.
    ASSERT_EQ(list["releases"].size(), 51u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(list["releases"][i]["version"], "0." + std::to_string(60 - i) + ".0");
    // The download link names 0.58.0, so index 2 (0.58.0) is "newest", the two above it are
    // "later" and the ones below are "earlier".
    EXPECT_EQ(list["releases"][0]["state"], "later");
    EXPECT_EQ(list["releases"][2]["state"], "newest");
    EXPECT_EQ(list["releases"][3]["state"], "earlier");
    EXPECT_EQ(
        list["releases"][50].dump(),
        R"({"version":"0.6.0","published":"","channel":"stable","state":"installed","newest":false,"installed":true,"pulled":false,"summary":"","notes_state":"pending","notes":null,"counts":{"added":0,"changed":0,"fixed":0,"known_issues":0},"notes_error":null,"size":null,"listed_by":"feed","record":"https://dl.vantrel.ai/t6/kirv-0.6.0/release.json","media":[]})");
    // The installed 0.6.0 is below the newest, 0.58.0.
    EXPECT_EQ(list["update_available"], true);

    const std::string ok58 =
        R"({"ok":{"version":"0.58.0","notes_state":"ok","notes":{"summary":"Notes of 0.58.0","added":[],"changed":[],"fixed":["a","b"],"known_issues":[]},"counts":{"added":0,"changed":0,"fixed":2,"known_issues":0},"summary":"Notes of 0.58.0","notes_error":null}})";
    // Both 0.58.0 calls give the same notes, and fixed counts the record's two items.
    EXPECT_EQ(lines[1], ok58);
    EXPECT_EQ(lines[2], ok58);
    const std::string mismatch57 =
        R"({"ok":{"version":"0.57.0","notes_state":"missing","notes":null,"counts":{"added":0,"changed":0,"fixed":0,"known_issues":0},"summary":"","notes_error":{"code":"mismatch","message":"Its notes don't match Vantrel's list of releases, so they aren't shown."}}})";
    // The 0.57.0 record is fetched, but its sha256 differs from the feed's record_sha256, so the
    // notes are "missing" with a mismatch error, and the second call gives the same answer.
    EXPECT_EQ(lines[3], mismatch57);
    EXPECT_EQ(lines[4], mismatch57);

    // There are five requests in all. The listing itself fetched no release records, which is why
    // its notes stay "pending".
    std::map<std::string, int> asked;
    for (const auto& request : server.requests()) ++asked[request.target];
    EXPECT_EQ(asked["/feed/v1.json"], 1);
    EXPECT_EQ(asked["/kirv/download"], 1);
    EXPECT_EQ(asked["/t6/kirv-0.58.0/release.json"], 1);  // the second answer came from memory
    EXPECT_EQ(asked["/t6/kirv-0.57.0/release.json"], 2);  // a mismatch is never kept
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST(Invoke, ReleasesOfTheTestEntryAreTheShortList) {
    CommandEnv env;
    env.write_standin(kStandinAnswers);
    EXPECT_EQ(
        answer_of(env, {"releases", R"({"modId":"lanmap"})"}),
        R"({"ok":{"mod":{"id":"lanmap","name":"Lan Map"},"feed":false,"installed":null,"newest":null,"releases":[],"complete":true,"no_feed":"It wasn't published by Vantrel, so it has no list of releases."}})");
    EXPECT_EQ(
        answer_of(env, {"release_notes", R"({"modId":"lanmap","version":"1.0.0"})"}),
        R"({"err":{"code":"no_feed","message":"That mod has no list of releases.","fix":"Only a mod published by Vantrel has release notes.","refused":true}})");
    EXPECT_EQ(
        answer_of(env, {"releases", R"({"modId":"nope"})"}),
        R"({"err":{"code":"no_such_mod","message":"There is no mod \"nope\" in the library.","fix":"Use one of: kirv, lanmap.","refused":true}})");
}

// Arguments that aren't JSON, or a last command with no arguments, end the tool with status 2.
// Standard output stays empty, so even the valid library_list before them isn't answered.
TEST(Invoke, RefusesArgumentsThatArentJson) {
    CommandEnv env;
    ToolRun run = invoke(env, {"status", "{"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
    run = invoke(env, {"library_list", "{}", "status"});  // a second command without arguments
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
}

}  // namespace
}  // namespace vantrel
