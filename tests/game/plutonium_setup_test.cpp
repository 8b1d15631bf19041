// Sets PATH: CTest runs every test in a process of its own.
#include "game/plutonium_setup.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/plutonium_tree.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Fixture: each test gets a fresh temporary folder in which the Plutonium folder sits inside a
// Wine prefix at tmp/wine, and the app's own files go under tmp/apphome.
class Setup : public ::testing::Test {
  protected:
    void SetUp() override {
        paths.mod_info = &builtin_mod();
        paths.app_home = tmp / "apphome";
        paths.plutonium_root = tmp / "wine/drive_c/users/me/AppData/Local/Plutonium";
        // Only the empty folder is made, so a test starts with no program and no settings, which
        // WhichProgramCounts confirms as "000000".
        fs::create_directories(paths.plutonium_root);
    }
    fs::path root() const { return paths.plutonium_root; }
    TempDir tmp;
    AppPaths paths;
};

// Packs the six flags into digits in a fixed order, so one EXPECT compares a whole case and a
// failure shows which flag differs; installed plus config found alone gives "110000".
std::string facts(const PlutoniumSetup& s) {
    std::string out;
    for (bool b : {s.installed, s.config_found, s.signed_in, s.bo2_folder_set, s.bo2_folder_ok,
                   s.played_once})
        out += b ? '1' : '0';
    return out;
}

TEST_F(Setup, FactsFromTheSettingsFile) {
    testing::make_plutonium(root());
    // The BO2 folder gets a game file, so a t6Path naming it counts as ok while C:\Games\Other,
    // which has none, does not.
    write_file(tmp / "wine/drive_c/Games/BO2/zone/all/zm_transit.ff", "ff");
    struct Case {
        std::optional<std::string> config;
        std::string facts;  // installed, config, signed in, folder set, folder ok, played once
    };
    // A missing file, or text that isn't a single JSON object (trailing text included), means no
    // config. A token signs in only as a string with a non-blank character. t6Path with either
    // slash style sets the folder fact. Played once is 1 in every case.
    const std::vector<Case> cases = {
        {std::nullopt, "100001"},
        {"[]", "100001"},
        {"\"text\"", "100001"},
        {"{\"token\":\"abc\"} x", "100001"},
        {"{}", "110001"},
        {R"({"token":"   "})", "110001"},
        {R"({"token":5})", "110001"},
        {R"({"token":" a "})", "111001"},
        {"{\"token\":\"\xC2\xA0\xE3\x80\x80\"}", "110001"},  // Unicode spaces are blank too
        {R"({"token":"t","t6Path":"C:\\Games\\BO2"})", "111111"},
        {R"({"t6Path":"C:/Games/BO2"})", "110111"},
        {R"({"t6Path":"C:\\Games\\Other"})", "110101"},
        {R"({"t6Path":" \t "})", "110001"},
    };
    for (const Case& c : cases) {
        // Removing the file for the nullopt case keeps the previous case's config from leaking in.
        if (c.config)
            write_file(root() / "config.json", *c.config);
        else
            fs::remove(root() / "config.json");
        // The config text is streamed so a failing case names its input.
        EXPECT_EQ(facts(check_plutonium_setup(paths)), c.facts) << c.config.value_or("(none)");
    }
}

TEST_F(Setup, WhichProgramCounts) {
    EXPECT_EQ(facts(check_plutonium_setup(paths)), "000000");
    // The bootstrapper alone satisfies has_plutonium_program but not installed, which needs the
    // launcher.
    write_file(root() / "bin/plutonium-bootstrapper-win32.exe", "MZ");
    EXPECT_TRUE(has_plutonium_program(root()));
    EXPECT_FALSE(check_plutonium_setup(paths).installed);

    const fs::path launcher = root() / "bin/plutonium-launcher-win32.exe";
    // A launcher link whose target doesn't exist doesn't count; a link to a real file does.
    fs::create_directory_symlink(tmp / "gone", launcher);
    EXPECT_FALSE(check_plutonium_setup(paths).installed);
    fs::remove(launcher);
    write_file(tmp / "real.exe", "MZ");
    fs::create_symlink(tmp / "real.exe", launcher);
    EXPECT_TRUE(check_plutonium_setup(paths).installed);
    // The prefix root has no bin folder of its own, so no program is found there.
    EXPECT_FALSE(has_plutonium_program(tmp / "wine"));
}

TEST_F(Setup, WherePlutoniumWasSeenLast) {
    const fs::path seen = paths.app_home / "plutonium-seen.json";
    remember_plutonium_folder(paths);  // no program: nothing noted
    EXPECT_FALSE(fs::exists(seen));

    testing::make_plutonium(root());
    remember_plutonium_folder(paths);
    EXPECT_EQ(read_file(seen), "{\"path\":\"" + root().native() + "\"}");
    // Nothing is reported while the remembered folder is the one currently configured.
    EXPECT_EQ(last_seen_plutonium(paths), std::nullopt) << "Plutonium is where we look";

    AppPaths moved = paths;
    moved.plutonium_root = tmp / "elsewhere";
    // The moved folder holds no program, so the note keeps the old path.
    remember_plutonium_folder(moved);
    EXPECT_EQ(read_file(seen), "{\"path\":\"" + root().native() + "\"}") << "left unchanged";
    EXPECT_EQ(last_seen_plutonium(moved), std::nullopt) << "still in the remembered folder";
    fs::remove_all(root() / "bin");
    // With the program gone from the remembered folder too, its path is reported.
    EXPECT_EQ(last_seen_plutonium(moved), root().native());

    // Wrong types, wrong shapes, a missing key and broken JSON all give nothing rather than an
    // error.
    for (const char* text : {R"({"path":5})", R"(["x"])", R"({"other":"x"})", "{"}) {
        write_file(seen, text);
        EXPECT_EQ(last_seen_plutonium(moved), std::nullopt) << text;
    }
}

TEST_F(Setup, StartingPlutoniumWithAPlainWine) {
    testing::make_plutonium(root());
    // Only the second PATH entry holds wine; the first is empty and the third doesn't exist.
    write_file(tmp / "second/wine", "#!/bin/sh\n");
    fs::create_directories(tmp / "first");
    ::setenv("PATH",
             ((tmp / "first").native() + ":" + (tmp / "second").native() + ":" +
              (tmp / "third").native())
                 .c_str(),
             1);
    auto command = wine_start_command(paths);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, tmp / "second/wine");
    EXPECT_EQ(command->args,
              std::vector<std::string>{(root() / "bin/plutonium-launcher-win32.exe").native()});
    // WINEPREFIX is the folder above drive_c.
    EXPECT_EQ(command->env, (std::vector<std::pair<std::string, std::string>>{
                                {"WINEPREFIX", (tmp / "wine").native()}}));
    EXPECT_EQ(play_word(paths), "Play");

    // A relative or empty entry is our working folder's, and the program's path says so.
    const fs::path before = fs::current_path();
    fs::current_path(tmp / "second");
    // A leading empty entry, ".", and a trailing "." each resolve to the working folder
    // tmp/second.
    for (const char* entry : {".:/nowhere", ":/nowhere", "nowhere:."}) {
        ::setenv("PATH", entry, 1);
        command = wine_start_command(paths);
        ASSERT_TRUE(command) << entry;
        EXPECT_TRUE(command->program.is_absolute()) << entry;
        EXPECT_TRUE(fs::equivalent(command->program, tmp / "second/wine")) << entry;
    }
    fs::current_path(before);

    ::setenv("PATH", (tmp / "first").c_str(), 1);
    // With no wine on PATH there is no command and the button wording changes.
    EXPECT_FALSE(wine_start_command(paths));
    EXPECT_EQ(play_word(paths), "Get ready to play");
    ::unsetenv("PATH");
    // An unset PATH also gives no command.
    EXPECT_FALSE(wine_start_command(paths));
}

TEST_F(Setup, ThePlayerStartsPlutoniumInOtherPrefixes) {
    write_file(tmp / "bin/wine", "#!/bin/sh\n");
    ::setenv("PATH", (tmp / "bin").c_str(), 1);
    struct Case {
        std::string prefix;
        bool plain;
    };
    // Prefixes under Steam compatdata, bottles, or a capitalised Games folder aren't started with
    // plain wine; the lowercase games case shows the match is case-sensitive.
    for (const Case& c : std::vector<Case>{{"steam/steamapps/compatdata/abc/pfx", false},
                                           {"data/bottles/bottles/bo", false},
                                           {"Games/bo2", false},
                                           {"games/bo2", true},
                                           {"nest/wine", true}}) {
        AppPaths p = paths;
        p.plutonium_root = tmp / c.prefix / "drive_c/users/me/AppData/Local/Plutonium";
        EXPECT_EQ(wine_start_command(p).has_value(), c.plain) << c.prefix;
        EXPECT_EQ(play_word(p), c.plain ? "Play" : "Get ready to play") << c.prefix;
    }
    AppPaths bare = paths;
    // A Plutonium folder not under drive_c has no prefix to start.
    bare.plutonium_root = tmp / "noprefix/Plutonium";
    EXPECT_FALSE(wine_start_command(bare));
}

}  // namespace
}  // namespace vantrel
