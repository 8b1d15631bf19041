/*
 * Tests the app_info and choose_plutonium commands and build_app_info, which report the Plutonium
 * folder in use, how it was decided and any stored choice, along with the app's home, log and
 * window data paths. SetUp clears KIRV_PLUTONIUM_ROOT and builds two Plutonium trees: one under
 * the Wine user's AppData, which every case expects in "found", and one under the test root that
 * tests store as the choice. A stored choice lives in plutonium-folder.json under the app home.
 * Tests either go through call_command and compare the JSON answer, or call build_app_info
 * directly with AppPaths from paths_using. The last two tests hold the busy guard, in this process
 * or through busy.lock as another copy would, and check that a choice is refused and nothing is
 * written.
 */
#include "app/app_info.h"

#include <sys/file.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/plutonium_choice.h"
#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/json_write.h"
#include "core/result_json.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::answer_text;
using testing::call_command;
using testing::CommandEnv;
using testing::make_plutonium;
using testing::read_file;
using testing::write_file;

class AppInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The app decides the Plutonium folder itself unless a test gives it.
        ::unsetenv("KIRV_PLUTONIUM_ROOT");
        // Placed where the app's own search looks, since every case below expects exactly this
        // folder in the "found" list.
        found = env.home() / ".wine/drive_c/users/player/AppData/Local/Plutonium";
        make_plutonium(found);
        chosen = env.root() / "games/plutonium";
        make_plutonium(chosen);
    }

    // Marks the root as not given, so build_app_info treats `root` as the folder it decided on and
    // reports "how" from the stored choice and the search, never as "given".
    AppPaths paths_using(const fs::path& root) const {
        AppPaths paths;
        paths.app_home = env.app_home();
        paths.plutonium_root = root;
        paths.mod_info = &builtin_mod();
        paths.root_not_given = true;
        return paths;
    }

    // Writes the choice in the same pretty form the command itself writes, as the check at the end
    // of ChoosingStoresAndForgetsAndAnswersTheNewFacts shows.
    void store_choice(const fs::path& folder) {
        write_file(env.app_home() / "plutonium-folder.json",
                   to_pretty(Json::object({{"path", folder.string()}})));
    }

    CommandEnv env;
    fs::path found;
    fs::path chosen;
};

// The environment variable outranks a stored choice: "how" is "given", yet the stored choice is
// still reported with chosen_missing false. looks_right is false because env.plutonium_root() got
// no Plutonium tree in SetUp.
TEST_F(AppInfoTest, AGivenFolderIsGivenWhateverIsStored) {
    ::setenv("KIRV_PLUTONIUM_ROOT", env.plutonium_root().c_str(), 1);
    store_choice(chosen);
    Answer answer = call_command("app_info");
    const std::string home = env.home().string();
    const std::string app_home = env.app_home().string();
    EXPECT_EQ(answer_text(answer),
              R"({"ok":{"version":"0.1.0","os":"linux","plutonium":{"using":")" +
                  env.plutonium_root().string() +
                  R"(","looks_right":false,"how":"given","chosen":")" + chosen.string() +
                  R"(","chosen_missing":false,"found":[")" + found.string() +
                  R"("]},"app_home":")" + app_home + R"(","log":")" + app_home +
                  R"(/log.txt","window_data":")" + home + R"(/.local/share/ai.vantrel.app"}})");
}

TEST_F(AppInfoTest, HowTheFolderInUseWasDecided) {
    // A stored path that reaches `chosen` through this link must still count as "chosen".
    fs::create_directory_symlink(chosen, env.root() / "pluto-link");
    struct Case {
        const char* what;
        std::optional<fs::path> stored;
        fs::path using_root;
        std::string how;
        bool chosen_missing;
    };
    // Each case pairs a stored value, or none, with the folder resolution is said to have
    // produced. chosen_missing is true only for a stored path that doesn't exist, is the app
    // folder or lies inside it, or is relative. A stored choice that merely isn't the folder in
    // use gives "found" with chosen_missing false.
    const Case cases[] = {
        {"chosen", chosen, chosen, "chosen", false},
        {"chosen through a link", env.root() / "pluto-link", chosen, "chosen", false},
        {"found", std::nullopt, found, "found", false},
        {"found, choice not in use", chosen, found / ".", "found", false},
        {"guess", std::nullopt, env.root() / "fallback", "guess", false},
        {"deleted choice", env.root() / "deleted", found, "found", true},
        {"deleted choice, guess", env.root() / "deleted", env.root() / "fallback", "guess", true},
        {"the app folder", env.app_home(), found, "found", true},
        {"inside the app folder", env.app_home() / "inside", found, "found", true},
        {"relative", fs::path("games/plutonium"), found, "found", true},
    };
    fs::create_directories(env.app_home() / "inside");
    for (const Case& c : cases) {
        // Dropped each round so a case with nothing stored doesn't see the previous case's file.
        fs::remove(env.app_home() / "plutonium-folder.json");
        if (c.stored) store_choice(*c.stored);
        Json info = build_app_info(paths_using(c.using_root));
        const Json& pluto = info["plutonium"];
        EXPECT_EQ(pluto["how"], c.how) << c.what;
        EXPECT_EQ(pluto["chosen_missing"], c.chosen_missing) << c.what;
        // The choice is reported exactly as stored: the link path rather than its target, and the
        // relative path as written.
        EXPECT_EQ(pluto["chosen"], c.stored ? Json(c.stored->string()) : Json(nullptr)) << c.what;
        // Only the fallback folder lacks a Plutonium tree, so it is the one folder that doesn't
        // look right.
        EXPECT_EQ(pluto["looks_right"], c.using_root != env.root() / "fallback") << c.what;
        EXPECT_EQ(pluto["found"], Json::array({found.string()})) << c.what;
    }
}

// The XDG rule: an empty or relative XDG_DATA_HOME is ignored, and the web data lies under HOME.
TEST_F(AppInfoTest, WindowDataIgnoresAnEmptyOrRelativeDataVariable) {
    const std::string under_home = (env.home() / ".local/share/ai.vantrel.app").string();
    ::setenv("XDG_DATA_HOME", "rel/data", 1);
    EXPECT_EQ(build_app_info(paths_using(found))["window_data"], under_home);
    ::setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(build_app_info(paths_using(found))["window_data"], under_home);
    ::setenv("XDG_DATA_HOME", (env.root() / "data").c_str(), 1);
    // An absolute XDG_DATA_HOME is used as it is, with the app's folder name appended.
    EXPECT_EQ(build_app_info(paths_using(found))["window_data"],
              (env.root() / "data/ai.vantrel.app").string());
}

// choose_plutonium answers with the rebuilt Plutonium facts, so the caller sees at once what is
// now in use.
TEST_F(AppInfoTest, ChoosingStoresAndForgetsAndAnswersTheNewFacts) {
    Answer answer = call_command("choose_plutonium", Json::object({{"path", chosen.string()}}));
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["plutonium"]["using"], chosen.string());
    EXPECT_EQ(answer.value["plutonium"]["how"], "chosen");
    EXPECT_EQ(answer.value["plutonium"]["chosen"], chosen.string());
    EXPECT_EQ(read_file(env.app_home() / "plutonium-folder.json"),
              "{\n  \"path\": \"" + chosen.string() + "\"\n}\n");

    // A null path forgets the choice by deleting the file, and the folder in use falls back to the
    // one found.
    Answer forgot = call_command("choose_plutonium", Json::object({{"path", nullptr}}));
    ASSERT_TRUE(forgot.ok) << forgot.value;
    EXPECT_FALSE(fs::exists(env.app_home() / "plutonium-folder.json"));
    EXPECT_EQ(forgot.value["plutonium"]["chosen"], nullptr);
    EXPECT_EQ(forgot.value["plutonium"]["using"], found.string());
    EXPECT_EQ(forgot.value["plutonium"]["how"], "found");

    // The store's own refusals pass unchanged.
    Answer refused =
        call_command("choose_plutonium", Json::object({{"path", (env.root() / "games").string()}}));
    // The games folder itself has no Plutonium tree (only games/plutonium does), so the store
    // refuses it and nothing is written.
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["code"], "not_plutonium");
    EXPECT_FALSE(fs::exists(env.app_home() / "plutonium-folder.json"));
}

TEST_F(AppInfoTest, AJobInThisCopyKeepsTheFolder) {
    store_choice(found);
    const std::string before = read_file(env.app_home() / "plutonium-folder.json");
    {
        // The guard lives until the closing brace, so the refusal below comes from this process's
        // own job.
        auto busy = begin_busy(app_paths(), "installing Grelmoor 0.2.0", std::nullopt);
        ASSERT_TRUE(busy.ok());
        auto result = set_plutonium_choice(app_paths(), chosen.string());
        ASSERT_FALSE(result.ok());
        // The refusal names the running job, taken from the text given to begin_busy.
        EXPECT_EQ(app_error_to_json(result.error()),
                  Json::parse(R"({"code":"busy","message":"The app is busy installing Grelmoor )"
                              R"(0.2.0, so it can't start this now. The folder stays as it is )"
                              R"(until then.","fix":"Choose the folder when it has finished.",)"
                              R"("refused":true})"));
    }
    // Compared byte for byte: a refused choice must not rewrite the stored file.
    EXPECT_EQ(read_file(env.app_home() / "plutonium-folder.json"), before);
    // Once the job is over the guard is free again, and the choice is released with the answer.
    EXPECT_TRUE(set_plutonium_choice(app_paths(), chosen.string()).ok());
    // This only succeeds if set_plutonium_choice let go of the guard when it finished.
    EXPECT_TRUE(begin_busy(app_paths(), "checking", std::nullopt).ok());
}

TEST_F(AppInfoTest, AJobInAnotherCopyKeepsTheFolder) {
    fs::create_directories(env.app_home());
    // busy.json supplies the job text that ends up in the message. Only the flock below marks the
    // guard as held.
    write_file(env.app_home() / "busy.json", R"({"what":"removing Grelmoor","pid":1})");
    // The exclusive lock is held through this descriptor for the rest of the test, so the guard
    // finds busy.lock taken, as if by another process.
    UniqueFd lock(
        ::open((env.app_home() / "busy.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    auto result = set_plutonium_choice(app_paths(), chosen.string());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "busy");
    EXPECT_EQ(result.error().message,
              "Another copy of the app is removing Grelmoor, so this one can't start this now. "
              "The folder stays as it is until then.");
    // Nothing had been stored before, and the refusal must not create the file.
    EXPECT_FALSE(fs::exists(env.app_home() / "plutonium-folder.json"));
}

}  // namespace
}  // namespace vantrel
