/*
 * Tests reading, saving and forgetting the remembered Plutonium folder, kept as a JSON object with
 * a "path" string in plutonium-folder.json under the app home. Reading accepts only a regular file
 * holding an object with a non-empty string path. Saving refuses, in this order, text that isn't a
 * full path, that overlaps the app's folder, or whose folder lacks the launcher; otherwise it
 * writes the text as given. A null choice removes the file, and refusals differ from write
 * failures by code and the refused flag.
 */
#include "core/plutonium_choice.h"

#include <gtest/gtest.h>

#include "support/plutonium_tree.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::make_plutonium;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class PlutoniumChoice : public ::testing::Test {
  protected:
    // The app home is only named here; nothing under it exists until a test writes there.
    void SetUp() override { app_home = tmp / "home/data/ai.vantrel.app"; }
    fs::path choice_file() const { return app_home / "plutonium-folder.json"; }

    TempDir tmp;
    fs::path app_home;
};

TEST_F(PlutoniumChoice, ReadsOnlyAnObjectWithAFilledPath) {
    struct Case {
        std::string content;
        std::optional<fs::path> choice;
    };
    // Reading doesn't check fullness, so a relative path is returned, and with a repeated key the
    // last value wins. A non-object, a missing or non-string or empty path, cut-off JSON or
    // invalid UTF-8 gives no choice.
    const Case cases[] = {
        {"{\n  \"path\": \"/home/p/Games/pluto/\"\n}\n", fs::path("/home/p/Games/pluto/")},
        {R"({"other":1,"path":"relative"})", fs::path("relative")},
        {R"({"path":"/first","path":"/last"})", fs::path("/last")},
        {R"(["/home/p/pluto"])", std::nullopt},
        {R"({"folder":"/home/p/pluto"})", std::nullopt},
        {R"({"path":7})", std::nullopt},
        {R"({"path":""})", std::nullopt},
        {R"({"path":"/home/p/pl)", std::nullopt},
        {"{\"path\":\"/home/\xFF\"}", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        write_file(choice_file(), c.content);
        EXPECT_EQ(read_plutonium_choice(app_home), c.choice) << c.content;
    }
    // With no file at all there is no choice either.
    fs::remove(choice_file());
    EXPECT_EQ(read_plutonium_choice(app_home), std::nullopt);
}

// A pipe there would block every command that builds its paths (open_folder on the window's
// thread among them); a link to a device would be read without end.
TEST_F(PlutoniumChoice, AnythingButARegularFileIsNoChoice) {
    for (testing::Planted kind : testing::all_planted()) {
        SCOPED_TRACE(testing::planted_name(kind));
        fs::remove_all(choice_file());
        testing::plant(choice_file(), kind);
        // Starts non-null so that a nullopt can only have come from the call.
        std::optional<fs::path> choice = fs::path("unset");
        // The read must return within the helper's time limit for every planted kind.
        EXPECT_TRUE(testing::ends_in_time([&] { choice = read_plutonium_choice(app_home); },
                                          {choice_file()}));
        EXPECT_EQ(choice, std::nullopt);
    }
}

TEST_F(PlutoniumChoice, RefusalsComeInOrderWithTheGivenText) {
    fs::create_directories(app_home / "inside");
    fs::create_directory_symlink(app_home / "inside", tmp / "intoapp");
    const fs::path empty_folder = tmp / "empty";
    fs::create_directories(empty_folder);
    struct Case {
        std::string chosen;
        std::string code;
        std::string message;
        std::string fix;
    };
    const std::string app_message =
        " is the app's own folder (or inside it, or around it), not your Plutonium.";
    const std::string app_fix = "Choose the Plutonium folder you play from.";
    // "/" and tmp/home enclose the app home, the missing inside/deeper lies in it, and intoapp
    // reaches it through a link, so all four are app_folder before any launcher check. Only the
    // empty folder gets as far as the launcher test.
    const Case cases[] = {
        {"", "not_full_path", " isn't a full path, so the app can't tell which folder it is.",
         "Give the folder's full path, starting with /."},
        {"Plutonium", "not_full_path",
         "Plutonium isn't a full path, so the app can't tell which folder it is.",
         "Give the folder's full path, starting with /."},
        {"/", "app_folder", "/" + app_message, app_fix},
        {(tmp / "home").native(), "app_folder", (tmp / "home").native() + app_message, app_fix},
        {app_home.native() + "/", "app_folder", app_home.native() + "/" + app_message, app_fix},
        {(app_home / "inside/deeper").native(), "app_folder",
         (app_home / "inside/deeper").native() + app_message, app_fix},
        {(tmp / "intoapp").native(), "app_folder", (tmp / "intoapp").native() + app_message,
         app_fix},
        {empty_folder.native(), "not_plutonium",
         empty_folder.native() + " doesn't look like a Plutonium folder: Plutonium's launcher "
                                 "(bin\\plutonium-launcher-win32.exe) isn't in it.",
         "Choose the folder that holds Plutonium's bin and storage folders."},
    };
    // Each message starts with the chosen text exactly as given, trailing slash included.
    for (const Case& c : cases) {
        Status saved = save_plutonium_choice(app_home, c.chosen);
        ASSERT_FALSE(saved.ok()) << c.chosen;
        EXPECT_EQ(saved.error().code, c.code) << c.chosen;
        EXPECT_EQ(saved.error().message, c.message);
        EXPECT_EQ(saved.error().fix, c.fix);
        EXPECT_TRUE(saved.error().refused);
        EXPECT_TRUE(saved.error().details.is_null());
    }
    // No refusal leaves a choice file behind.
    EXPECT_FALSE(fs::exists(choice_file()));
}

TEST_F(PlutoniumChoice, SavesTheTextAsGivenMakingTheFolder) {
    const fs::path pluto = tmp / "games/pluto";
    make_plutonium(pluto);
    const std::string chosen = pluto.native() + "/";
    ASSERT_FALSE(fs::exists(app_home));
    // Saving creates the missing app home and keeps the trailing slash. The file is
    // two-space-indented JSON ending in a newline.
    ASSERT_TRUE(save_plutonium_choice(app_home, chosen).ok());
    EXPECT_EQ(read_file(choice_file()), "{\n  \"path\": \"" + chosen + "\"\n}\n");
    EXPECT_EQ(read_plutonium_choice(app_home), fs::path(chosen));

    // A launcher that is a link to a regular file counts; a longer file is truncated.
    const fs::path linked = tmp / "games/linked \"q\"";
    fs::create_directories(linked / "bin");
    // The launcher here is a link to pluto's launcher, so the folder holding only that link is
    // accepted.
    fs::create_symlink(pluto / "bin/plutonium-launcher-win32.exe",
                       linked / "bin/plutonium-launcher-win32.exe");
    ASSERT_TRUE(save_plutonium_choice(app_home, linked.native()).ok());
    std::string escaped = linked.native();
    escaped.replace(escaped.find('"'), 1, "\\\"");
    // rfind reaches the second quote; find would now hit the quote just inserted after the
    // backslash.
    escaped.replace(escaped.rfind('"'), 1, "\\\"");
    EXPECT_EQ(read_file(choice_file()), "{\n  \"path\": \"" + escaped + "\"\n}\n");
    EXPECT_EQ(read_plutonium_choice(app_home), linked);
}

TEST_F(PlutoniumChoice, ForgettingRemovesTheFileAndReportsRealFailures) {
    // Forgetting succeeds even when neither the folder nor the file exists.
    EXPECT_TRUE(save_plutonium_choice(app_home, std::nullopt).ok());  // no folder, no file
    write_file(choice_file(), R"({"path":"/x"})");
    EXPECT_TRUE(save_plutonium_choice(app_home, std::nullopt).ok());
    EXPECT_FALSE(fs::exists(choice_file()));

    // Something that can't be removed as a file stays, and the failure is told.
    write_file(choice_file() / "kept", "the player's");
    // choice_file is now a folder holding a file, so removing it as a file fails.
    Status forgot = save_plutonium_choice(app_home, std::nullopt);
    ASSERT_FALSE(forgot.ok());
    EXPECT_EQ(forgot.error().code, "choice_write");
    EXPECT_EQ(forgot.error().message, "Couldn't save your choice (Is a directory (os error 21)).");
    EXPECT_EQ(forgot.error().fix, "");
    // This is a failed write, not a rejected choice, so refused is false and fix is empty.
    EXPECT_FALSE(forgot.error().refused);
    EXPECT_EQ(read_file(choice_file() / "kept"), "the player's");
}

TEST_F(PlutoniumChoice, WriteFailureIsChoiceWrite) {
    const fs::path pluto = tmp / "pluto";
    make_plutonium(pluto);
    // A folder at the choice file's path makes the write fail after every check on pluto has
    // passed.
    fs::create_directories(choice_file());
    Status saved = save_plutonium_choice(app_home, pluto.native());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, "choice_write");
    EXPECT_EQ(saved.error().message, "Couldn't save your choice (Is a directory (os error 21)).");
    EXPECT_FALSE(saved.error().refused);
}

TEST(PathsOverlap, ByResolvedPlaceAndWholeComponents) {
    TempDir tmp;
    fs::create_directories(tmp / "real/inner");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    // Overlap holds either way round, so a parent and its child both match.
    EXPECT_TRUE(paths_overlap("/a/b", "/a"));
    EXPECT_TRUE(paths_overlap("/a", "/a/b/"));
    EXPECT_TRUE(paths_overlap("/a//b", "/a/b"));
    EXPECT_FALSE(paths_overlap("/a/bc", "/a/b"));
    EXPECT_FALSE(paths_overlap("/a/b", "/a/c"));
    // Links are resolved, so link/inner overlaps real, and inner/../inner is the same place as
    // link/inner.
    EXPECT_TRUE(paths_overlap(tmp / "link/inner", tmp / "real"));
    EXPECT_TRUE(paths_overlap(tmp / "real/inner/../inner", tmp / "link/inner"));
    // realx shares a text prefix with real but not a component.
    EXPECT_FALSE(paths_overlap(tmp / "link/inner", tmp / "realx"));
}

}  // namespace
}  // namespace vantrel
