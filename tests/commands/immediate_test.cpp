#include "commands/immediate.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <tuple>

#include <gtest/gtest.h>

#include "support/command_env.h"
#include "support/planted_files.h"
#include "support/processes.h"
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

// A session without a named desktop (a tiling window manager): the real xdg-open runs the
// default file manager, or the BROWSER, in the foreground and waits for it. Here both stay open
// 8 s; every opening command answers at once all the same, and hands over the right target.
TEST(OpeningCommands, AnswerAtOnceWhileTheOpenedProgramStaysOpen) {
    using namespace std::chrono_literals;
    CommandEnv env;
    const fs::path handlers = env.root() / "handlers";
    const fs::path seen = env.root() / "seen.txt";
    for (const std::string name : {"files", "browser"}) {
        testing::write_program(handlers / name, "#!/bin/sh\necho \"" + name + " $1\" >> '" +
                                                    seen.string() + "'\nsleep 8\n");
    }
    write_file(env.root() / "data/applications/standin-files.desktop",
               "[Desktop Entry]\nType=Application\nName=Stand-in files\nExec=" +
                   (handlers / "files").string() + " %f\nMimeType=inode/directory;\n");
    write_file(env.root() / "config/mimeapps.list",
               "[Default Applications]\ninode/directory=standin-files.desktop\n");
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY"})
        ::unsetenv(name);
    ::setenv("XDG_DATA_HOME", (env.root() / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (env.root() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (env.root() / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (env.root() / "config").c_str(), 1);
    ::setenv("DISPLAY", ":0", 1);  // xdg-open only looks whether one is named
    ::setenv("BROWSER", (handlers / "browser").c_str(), 1);
    ::setenv("PATH", "/usr/bin:/bin", 1);

    const fs::path file = env.root() / "saved/KirV-log.zip";
    write_file(file, "zip");
    const fs::path mod = env.plutonium_root() / "storage/t6/mods/qm_transit_vorvin";
    fs::create_directories(mod);
    fs::create_directories(env.app_home() / "Your files");
    struct Opening {
        const char* command;
        Json args;
        std::string handed;
    };
    const std::vector<Opening> openings = {
        {"show_file", {{"path", file.string()}}, "files " + file.parent_path().string()},
        {"open_folder", Json::object(), "files " + mod.string()},
        {"open_your_files", Json::object(), "files " + (env.app_home() / "Your files").string()},
        {"show_app_folder", Json::object(), "files " + env.app_home().string()},
        {"open_link", {{"url", "https://plutonium.pw/"}}, "browser https://plutonium.pw/"},
    };
    std::vector<std::string> want;
    for (const Opening& opening : openings) {
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(testing::answer_text(testing::call_command(opening.command, opening.args)),
                  R"({"ok":null})")
            << opening.command;
        // The program stays 8 s: an answer well within that didn't wait for it.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s) << opening.command;
        want.push_back(opening.handed);
    }
    std::sort(want.begin(), want.end());
    testing::eventually([&] { return testing::sorted_lines(seen).size() >= want.size(); });
    EXPECT_EQ(testing::sorted_lines(seen), want);
}

}  // namespace
}  // namespace vantrel
