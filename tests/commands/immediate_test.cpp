#include "commands/immediate.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <tuple>

#include "support/command_env.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

using testing::CommandEnv;
using testing::read_file;
using testing::write_file;

class WindowText : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv(kWindowTourVariable, "", 1); }
    fs::path texts() const { return env.app_home() / "window-text"; }

    CommandEnv env;
};

// A link planted in the app's folder must not make the tour write (or truncate) elsewhere.
TEST_F(WindowText, NeverWritesThroughALink) {
    const fs::path elsewhere = env.root() / "elsewhere";
    write_file(elsewhere / "home.txt", "someone else's file");
    fs::create_directories(env.app_home());
    fs::create_directory_symlink(elsewhere, texts());
    window_text("home", "the home view");
    EXPECT_EQ(read_file(elsewhere / "home.txt"), "someone else's file");
    EXPECT_FALSE(fs::exists(elsewhere / "library.txt"));
    window_text("library", "the library view");
    EXPECT_FALSE(fs::exists(elsewhere / "library.txt"));

    fs::remove(texts());
    fs::create_directories(texts());
    fs::create_symlink(elsewhere / "home.txt", texts() / "home.txt");
    window_text("home", "the home view");
    EXPECT_EQ(read_file(elsewhere / "home.txt"), "someone else's file");
    EXPECT_TRUE(fs::is_symlink(texts() / "home.txt"));

    window_text("library", "the library view");  // beside them, texts are still written
    EXPECT_EQ(read_file(texts() / "library.txt"), "the library view");
}

TEST_F(WindowText, APipeInATextsPlaceDoesntBlock) {
    const fs::path pipe = texts() / "home.txt";
    testing::plant(pipe, testing::Planted::pipe);
    EXPECT_TRUE(testing::ends_in_time([] { window_text("home", "the home view"); }, {pipe}));
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}

// The window shows its page once the page notes a view drawn into its panel (or the failure
// text shown there); no other call and no other note counts.
TEST(FirstViewNote, IsAViewMountedOrFailed) {
    const std::tuple<std::string, Json, bool> cases[] = {
        {"window_note", Json::parse(R"({"what":"mounted","ids":["library"]})"), true},
        {"window_note", Json::parse(R"({"what":"view_failed","ids":["library"]})"), true},
        {"window_note", Json::parse(R"({"what":"views","ids":["library"]})"), false},
        {"window_note", Json::parse(R"({"what":"skipped","ids":["0"]})"), false},
        {"window_note", Json::parse(R"({"what":["mounted"]})"), false},
        {"window_note", Json::parse(R"(["mounted"])"), false},
        {"window_text", Json::parse(R"({"what":"mounted","id":"library","text":""})"), false},
    };
    for (const auto& [command, args, drawn] : cases) {
        EXPECT_EQ(notes_a_drawn_view(command, args), drawn) << command << " " << args.dump();
    }
}

}  // namespace
}  // namespace vantrel
