// Sets PATH, WAYLAND_DISPLAY and DISPLAY: CTest runs every test in a process of its own.
#include "game/clipboard.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Fake clipboard tools that keep what they were given: their arguments and standard input.
class Clipboard : public ::testing::Test {
  protected:
    // PATH holds only the temporary bin folder, so a tool is found there only once add_tool has
    // written it, and both display variables start unset so that each test sets just the ones it
    // needs.
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // as the app does
        fs::create_directories(tmp / "bin");
        ::setenv("PATH", (tmp / "bin").c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("DISPLAY");
    }
    void add_tool(const std::string& name) {
        // The script copies standard input to a .part file, writes one argument per line to .args,
        // then renames .part to .text, so the .text file appears only once all of the input has
        // been read.
        testing::write_program(tmp / "bin" / name,
                               "#!/bin/sh\n"
                               "/bin/cat > \"" +
                                   (tmp / name).native() +
                                   ".part\"\n"
                                   "for a in \"$@\"; do echo \"$a\"; done > \"" +
                                   (tmp / name).native() +
                                   ".args\"\n"
                                   "/bin/mv \"" +
                                   (tmp / name).native() + ".part\" \"" + (tmp / name).native() +
                                   ".text\"\n");
    }
    // What the tool was handed, once it has it (the tool is never waited for).
    std::optional<std::string> handed(const std::string& name) {
        // Polls 500 times at 10 ms, about 5 seconds, then gives up with nullopt.
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(tmp / (name + ".text")))
                return testing::read_file(tmp / (name + ".text"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    TempDir tmp;
};

TEST_F(Clipboard, WaylandFirst) {
    add_tool("wl-copy");
    add_tool("xclip");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ::setenv("DISPLAY", ":0", 1);
    EXPECT_TRUE(copy_to_clipboard("Z:\\home\\me\\BO2"));
    EXPECT_EQ(handed("wl-copy"), "Z:\\home\\me\\BO2");
    // An empty args file means wl-copy got no arguments.
    EXPECT_EQ(testing::read_file(tmp / "wl-copy.args"), "");
    // With wl-copy found, xclip never wrote its args file.
    EXPECT_FALSE(fs::exists(tmp / "xclip.args"));
}

TEST_F(Clipboard, XclipWhenWlCopyIsMissing) {
    add_tool("xclip");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ::setenv("DISPLAY", ":0", 1);
    // Even an empty text counts as copied.
    EXPECT_TRUE(copy_to_clipboard(""));
    EXPECT_EQ(handed("xclip"), "");
    // xclip is handed "-selection clipboard", one argument per line.
    EXPECT_EQ(testing::read_file(tmp / "xclip.args"), "-selection\nclipboard\n");
}

TEST_F(Clipboard, NoDisplayNothingStarted) {
    add_tool("wl-copy");
    add_tool("xclip");
    ::setenv("WAYLAND_DISPLAY", "", 1);
    // A WAYLAND_DISPLAY that is set but empty, with no DISPLAY, copies nothing.
    EXPECT_FALSE(copy_to_clipboard("x"));
    ::setenv("DISPLAY", ":0", 1);
    fs::remove(tmp / "bin/xclip");
    // Now DISPLAY is set, but xclip is gone and WAYLAND_DISPLAY is still empty.
    EXPECT_FALSE(copy_to_clipboard("x"));
    // Gives a tool started by mistake time to write its args file before checking that none did.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(tmp / "wl-copy.args"));
    // Only the failure message carries the path to type by hand.
    EXPECT_EQ(clipboard_message(false, "Z:\\g"),
              "Couldn't copy your game folder, so type it in Plutonium's setup: Z:\\g");
    EXPECT_EQ(clipboard_message(true, "Z:\\g"), "Copied. Paste it in Plutonium's setup.");
}

}  // namespace
}  // namespace vantrel
