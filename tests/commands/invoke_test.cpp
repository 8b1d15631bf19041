// The commands through the test runner, as the page's tests use them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/command_env.h"
#include "support/processes.h"

namespace vantrel {
namespace {

using testing::CommandEnv;
using testing::read_file;
namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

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

std::string answer_of(const CommandEnv& env, const std::vector<std::string>& args) {
    ToolRun run = invoke(env, args);
    EXPECT_EQ(run.status, 0) << run.err;
    if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
    return run.out;
}

constexpr const char* kStandinAnswers = R"({
  "entry": {"id": "lanmap", "name": "Lan Map", "kind": "map", "owner": "standin",
            "game": "t6zm", "slot": "lan_map", "modes": ["online"]},
  "answers": {"status": {"op": "status"}, "install": {"op": "install"},
              "remove": {"op": "remove"}, "play": {"op": "play"},
              "stop-waiting": {"op": "stop-waiting"}, "doctor": {"op": "doctor"},
              "logs": [1, 2]}
})";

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

TEST(Invoke, AnswersUnknownNamesAndBadArgumentsAsText) {
    CommandEnv env;
    EXPECT_EQ(answer_of(env, {"Status"}), R"({"err":"Command Status not found"})");
    EXPECT_EQ(
        answer_of(env, {"status", R"({"online":"yes"})"}),
        R"({"err":"invalid args `online` for command `status`: invalid type: string \"yes\", expected a boolean"})");
}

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

    EXPECT_EQ(answer_of(env, {"window_note", R"({"what":"view","ids":["ok"]})"}), R"({"ok":null})");
    EXPECT_EQ(env.log_texts().size(), lines.size());
    EXPECT_EQ(answer_of(env, {"window_note", R"({"what":"skipped","ids":["a b"]})"}),
              R"({"ok":null})");
    EXPECT_EQ(env.log_texts().back(), "window skipped: ");
}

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

TEST(Invoke, RefusesArgumentsThatArentJson) {
    CommandEnv env;
    ToolRun run = invoke(env, {"status", "{"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
}

}  // namespace
}  // namespace vantrel
