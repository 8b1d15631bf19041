/*
 * Tests the checks that run before the app starts another program. check_plutonium_start passes
 * only Plutonium's launcher, in its own folder, carrying Plutonium's mark and with no Steam trace
 * in its arguments or environment; check_update_start passes only the checked new copy of the app,
 * beside the running one. The two reason helpers check the fixed parts of each refusal and return
 * only the changing reason, so each table case compares a single string. Each fixture builds a
 * passing start, and every case changes one copy of it. The smaller helpers those checks use are
 * tested with input and output tables.
 */
#include "game/start_rules.h"

#include <sys/stat.h>

#include <cctype>
#include <functional>

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "support/plutonium_tree.h"
#include "support/temp_dir.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

// Every Plutonium refusal must open with this text; plutonium_reason strips it to reach the
// reason.
constexpr std::string_view kRefusedStart =
    "The app starts only Plutonium's own programs, so nothing was started: ";
constexpr std::string_view kRefusedUpdate =
    "The app starts only its own checked new version, so nothing was started: ";

// The reason inside a refusal, or "ok".
std::string plutonium_reason(const PlutoniumStart& start) {
    // A Status that converts to true means every rule passed.
    Status checked = check_plutonium_start(start);
    if (checked) return "ok";
    const AppError& e = checked.error();
    EXPECT_EQ(e.code, "not_plutonium");
    EXPECT_TRUE(e.refused);
    EXPECT_EQ(e.fix,
              "Choose your Plutonium folder again on This app (the one that holds "
              "bin\\plutonium-launcher-win32.exe), or reinstall Plutonium.");
    EXPECT_TRUE(e.message.starts_with(kRefusedStart)) << e.message;
    EXPECT_TRUE(e.message.ends_with(".")) << e.message;
    // The reason lies between the prefix and the final full stop. For a prefix of N bytes and the
    // message prefix + "bar.", the size is N+4, so substr(N, N+4-N-1) gives "bar".
    return e.message.substr(kRefusedStart.size(), e.message.size() - kRefusedStart.size() - 1);
}

// The same as plutonium_reason, for the app's own update: it checks the code, refused flag, fix
// and fixed opening, then returns the reason.
std::string update_reason(const UpdateStart& start) {
    Status checked = check_update_start(start);
    if (checked) return "ok";
    const AppError& e = checked.error();
    EXPECT_EQ(e.code, "not_own_update");
    EXPECT_TRUE(e.refused);
    EXPECT_EQ(e.fix,
              "Try the update again from This app, or get the new version from the releases "
              "page.");
    EXPECT_TRUE(e.message.starts_with(kRefusedUpdate)) << e.message;
    EXPECT_TRUE(e.message.ends_with(".")) << e.message;
    return e.message.substr(kRefusedUpdate.size(), e.message.size() - kRefusedUpdate.size() - 1);
}

class PlutoniumStarts : public ::testing::Test {
  protected:
    // Builds a start that passes: a marked Plutonium tree in a wine prefix, the launcher in its
    // bin folder, one play address the app passes, wine as the program run and WINEPREFIX set.
    void SetUp() override {
        testing::make_marked_plutonium(root());
        start.program = launcher();
        start.launcher_folder = root() / "bin";
        start.play_addresses = {"plutonium://play/t6zm"};
        start.args = {"/usr/bin/wine", launcher().string(), "plutonium://play/t6zm"};
        start.env = {{"WINEPREFIX", (tmp / "wine").string()}};
    }
    // Plutonium sits under drive_c of the wine prefix held in WINEPREFIX.
    fs::path root() const { return tmp / "wine/drive_c/Plutonium"; }
    fs::path launcher() const { return root() / "bin/plutonium-launcher-win32.exe"; }
    TempDir tmp;
    PlutoniumStart start;
};

TEST_F(PlutoniumStarts, TheLauncherInItsPlacePasses) {
    EXPECT_EQ(plutonium_reason(start), "ok");
    // The name rule ignores case. The rename makes a file with this name really exist, so the file
    // and mark rules still pass.
    start.program = root() / "bin/Plutonium-Launcher-Win32.EXE";
    fs::rename(launcher(), start.program);
    EXPECT_EQ(plutonium_reason(start), "ok");
}

TEST_F(PlutoniumStarts, EachRuleHasItsReason) {
    const std::string l = launcher().string();
    const std::string bin = (root() / "bin").string();
    struct Case {
        std::function<void(PlutoniumStart&)> change;
        std::string reason;
    };
    // Each case changes one field of a fresh copy and names the one reason expected. The reasons
    // show that the Steam app id is found inside longer text, and that argument and environment
    // values are searched alike.
    const std::vector<Case> cases = {
        {[&](PlutoniumStart& s) { s.program = root() / "bin/T6ZM.EXE"; },
         (root() / "bin/T6ZM.EXE").string() +
             " is Black Ops II's own program, which plays without Plutonium"},
        {[&](PlutoniumStart& s) { s.program = "/games/BlackOps2.exe"; },
         "/games/BlackOps2.exe is Black Ops II's own program, which plays without Plutonium"},
        {[&](PlutoniumStart& s) { s.program = root() / "bin/plutonium-bootstrapper-win32.exe"; },
         bin + "/plutonium-bootstrapper-win32.exe isn't Plutonium's plutonium-launcher-win32.exe"},
        {[&](PlutoniumStart& s) { s.bo2_folder = root(); },
         l + " is inside Black Ops II's own folder"},
        {[&](PlutoniumStart& s) { s.launcher_folder = root() / "storage"; },
         l + " isn't in " + (root() / "storage").string() + ", where Plutonium keeps it"},
        {[&](PlutoniumStart& s) { s.args.push_back("STEAM://rungameid/212910"); },
         "the start carries a Steam address (STEAM://rungameid/212910)"},
        {[&](PlutoniumStart& s) { s.args.push_back("-AppLaunch"); },
         "the start carries Steam's launch switch"},
        {[&](PlutoniumStart& s) { s.args.push_back("x202990y"); },
         "the start carries Black Ops II's Steam app id 202990"},
        {[&](PlutoniumStart& s) { s.play_addresses = {"plutonium://play/t6mp"}; },
         "the start carries the address plutonium://play/t6mp, which isn't one the app passes"},
        {[&](PlutoniumStart& s) { s.args.push_back("file:///etc/passwd"); },
         "the start carries the address file:///etc/passwd, which isn't one the app passes"},
        {[&](PlutoniumStart& s) { s.env.emplace_back("SteamAppId", ""); },
         "the start sets SteamAppId, Steam's app id"},
        {[&](PlutoniumStart& s) { s.env.emplace_back("STEAM_COMPAT_APP_ID", "0"); },
         "the start sets STEAM_COMPAT_APP_ID, Steam's app id"},
        {[&](PlutoniumStart& s) { s.env.emplace_back("LAUNCH", "steam://run/1"); },
         "the start's LAUNCH carries a Steam address (steam://run/1)"},
        {[&](PlutoniumStart& s) { s.env.emplace_back("GAME", "202970 212910"); },
         "the start's GAME carries Black Ops II's Steam app id 202970"},
        // The first failing rule decides: a Steam argument doesn't hide the wrong folder.
        {[&](PlutoniumStart& s) {
             s.args.push_back("-applaunch");
             s.launcher_folder = root();
         },
         l + " isn't in " + root().string() + ", where Plutonium keeps it"},
    };
    // A copy per case keeps earlier changes from carrying into later cases.
    for (const Case& c : cases) {
        PlutoniumStart s = start;
        c.change(s);
        EXPECT_EQ(plutonium_reason(s), c.reason);
    }
}

// The launcher folder is compared after resolution, so a link to bin, a trailing slash or "//."
// all stand for the same folder and pass.
TEST_F(PlutoniumStarts, ThePlaceRuleComparesResolvedFolders) {
    fs::create_directory_symlink(root() / "bin", tmp / "linked");
    start.launcher_folder = tmp / "linked";
    EXPECT_EQ(plutonium_reason(start), "ok");
    start.launcher_folder = (root() / "bin").string() + "/";
    EXPECT_EQ(plutonium_reason(start), "ok");
    start.launcher_folder = (root() / "bin").string() + "//.";
    EXPECT_EQ(plutonium_reason(start), "ok");
}

TEST_F(PlutoniumStarts, TheFileMustBeThereAndCarryTheMark) {
    // No launcher folder at all: both sides compare unchanged and the file rule refuses.
    PlutoniumStart s = start;
    s.program = tmp / "gone/bin/plutonium-launcher-win32.exe";
    s.launcher_folder = tmp / "gone/bin";
    EXPECT_EQ(plutonium_reason(s), s.program.string() + " isn't there");

    fs::remove(launcher());
    // A folder at the launcher's path counts as not there, just like a missing file.
    fs::create_directory(launcher());
    EXPECT_EQ(plutonium_reason(start), launcher().string() + " isn't there");

    fs::remove(launcher());
    // The file exists, but its bytes lack the mark, so the mark rule refuses it.
    write_file(launcher(), "MZ and nothing of Plutonium's");
    EXPECT_EQ(plutonium_reason(start),
              launcher().string() +
                  " doesn't carry Plutonium's own mark, so it isn't Plutonium's program");
}

TEST(StartRules, SteamReasons) {
    // nullopt means no Steam trace. The switch must match the whole value in either case, with -
    // or +, so "-applaunch=1" passes. An app id counts only where no digit borders it, so
    // "2029701" passes. When several ids appear, the reason names the one that matched.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"STEAM://rungameid/212910", "a Steam address (STEAM://rungameid/212910)"},
        {"-AppLaunch", "Steam's launch switch"},
        {"+applaunch", "Steam's launch switch"},
        {"-applaunch=1", std::nullopt},
        {"x202990y", "Black Ops II's Steam app id 202990"},
        {"2029701", std::nullopt},
        {"a212910b202970", "Black Ops II's Steam app id 202970"},
        {"12345", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, reason] : cases) {
        EXPECT_EQ(steam_start_reason(value), reason) << value;
    }
}

TEST(StartRules, LowerFileNames) {
    // Only the last real path component is lowered: a trailing slash or "." steps back to the name
    // before it, and ".." or the root give an empty name. Lowering follows full Unicode rules, and
    // a byte that isn't valid UTF-8 becomes the replacement character.
    const std::pair<fs::path, std::string_view> cases[] = {
        {"/x/T6ZM.EXE", "t6zm.exe"},
        {"/x/BlackOps2.exe/", "blackops2.exe"},
        {"/x/y/.", "y"},
        {"/x/..", ""},
        {"/", ""},
        {"", ""},
        {"\xC3\x84PFEL.EXE", "\xC3\xA4pfel.exe"},       // Ä
        {"BLAC\xE2\x84\xAAOPS2.EXE", "blackops2.exe"},  // the Kelvin sign
        {"\xC4\xB0X", "i\xCC\x87x"},                    // İ: i and a combining dot
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},       // ΟΣ: the final sigma
        {"A\xFF.exe", "a\xEF\xBF\xBD.exe"},             // a broken byte is replaced
    };
    for (const auto& [path, lower] : cases) {
        EXPECT_EQ(lower_file_name(path), lower) << path;
    }
}

TEST(StartRules, Fingerprints) {
    // Fingerprints are 64 hex characters compared without regard to case. A string of any other
    // length never matches, not even itself, and that includes the empty string.
    const std::string a(64, 'a');
    EXPECT_TRUE(same_fingerprint(a, a));
    EXPECT_TRUE(same_fingerprint(std::string(64, 'A'), a));
    EXPECT_FALSE(same_fingerprint(a + "a", a + "a"));
    EXPECT_FALSE(same_fingerprint("", ""));
    EXPECT_FALSE(same_fingerprint(a, std::string(63, 'a') + "b"));
}

TEST(StartRules, MarkAnywhereInTheFile) {
    TempDir tmp;
    // The mark is the Plutonium site host from config, searched for as raw bytes anywhere in the
    // file.
    const std::string mark = config::plutonium_site_host;
    // Across the 1 MiB boundary between two reads.
    std::string across(1024 * 1024 - 5, 'x');
    // The mark starts 5 bytes before the 1 MiB read boundary, so a search done read by read must
    // join the end of the first read to the next.
    across += mark + "tail";
    write_file(tmp / "across", across);
    EXPECT_TRUE(has_plutonium_mark(tmp / "across"));
    write_file(tmp / "end", "MZ" + mark);
    EXPECT_TRUE(has_plutonium_mark(tmp / "end"));
    // One byte short of the mark is not the mark.
    write_file(tmp / "cut", "MZ" + mark.substr(0, mark.size() - 1));
    EXPECT_FALSE(has_plutonium_mark(tmp / "cut"));
    EXPECT_FALSE(has_plutonium_mark(tmp / "missing"));
    ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(has_plutonium_mark(tmp / "pipe"));  // never blocks on a pipe
}

// "-<version>.new" goes before the last extension. A name with no extension, or with only a
// leading dot, gets it appended. An empty extension after a final dot is kept, and a path with no
// file name (the root or "..") falls back to "vantrel".
TEST(StartRules, NewCopyNames) {
    const std::pair<fs::path, std::string_view> cases[] = {
        {"/opt/app.AppImage", "app-1.4.0.new.AppImage"},
        {"/opt/app", "app-1.4.0.new"},
        {"/opt/.vantrel", ".vantrel-1.4.0.new"},
        {"/opt/a.b.c", "a.b-1.4.0.new.c"},
        {"/opt/app.", "app-1.4.0.new."},
        {"/", "vantrel-1.4.0.new"},
        {"/opt/..", "vantrel-1.4.0.new"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(new_copy_name(path, "1.4.0"), name) << path;
    }
}

class UpdateStarts : public ::testing::Test {
  protected:
    // The running app and its new copy sit side by side. The fingerprint is of the new copy's
    // bytes, and the start line is "--finish-update" with a 32-character token.
    void SetUp() override {
        write_file(tmp / "app.AppImage", "old");
        write_file(tmp / "app-1.4.0.new.AppImage", "new copy");
        start.program = tmp / "app-1.4.0.new.AppImage";
        start.running_app = tmp / "app.AppImage";
        start.version = "1.4.0";
        start.sha256 = sha256_hex("new copy");
        start.args = {"--finish-update", std::string(32, 'a')};
    }
    TempDir tmp;
    UpdateStart start;
};

TEST_F(UpdateStarts, TheCheckedCopyPasses) {
    EXPECT_EQ(update_reason(start), "ok");
    UpdateStart s = start;
    // The fingerprint passes in upper case too.
    for (char& c : s.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(update_reason(s), "ok");
    s = start;
    s.version = "1.4.0-beta.2";
    // A pre-release version passes, and the new copy's name is matched without regard to case.
    s.program = tmp / "APP-1.4.0-BETA.2.NEW.AppImage";
    write_file(s.program, "new copy");
    EXPECT_EQ(update_reason(s), "ok");
}

TEST_F(UpdateStarts, EachRuleHasItsReason) {
    const std::string p = start.program.string();
    struct Case {
        std::function<void(UpdateStart&)> change;
        std::string reason;
    };
    // Each case breaks one rule. A game's program name is refused whatever folder it is in, a
    // version with "+" or of 33 characters is refused, and the start line must be exactly the flag
    // and one 32-character token. The refused line is quoted with quote marks and backslashes
    // escaped.
    const std::vector<Case> cases = {
        {[&](UpdateStart& s) { s.program = tmp / "plutonium-launcher-win32.exe"; },
         (tmp / "plutonium-launcher-win32.exe").string() + " is a game's program, not the app's"},
        {[&](UpdateStart& s) { s.program = tmp / "t6zm"; },
         (tmp / "t6zm").string() + " is a game's program, not the app's"},
        {[&](UpdateStart& s) { s.version = "1.4.0+2"; },
         p + " isn't the app's new version 1.4.0+2"},
        {[&](UpdateStart& s) { s.version = std::string(33, '1'); },
         p + " isn't the app's new version " + std::string(33, '1')},
        {[&](UpdateStart& s) { s.version = "1.4.1"; }, p + " isn't the app's new version 1.4.1"},
        {[&](UpdateStart& s) { s.running_app = tmp / "other/app.AppImage"; },
         p + " isn't beside the app (" + (tmp / "other/app.AppImage").string() + ")"},
        {[&](UpdateStart& s) { s.program = tmp / "sub/app-1.4.0.new.AppImage"; },
         (tmp / "sub/app-1.4.0.new.AppImage").string() + " isn't beside the app (" +
             (tmp / "app.AppImage").string() + ")"},
        {[&](UpdateStart& s) { fs::remove(s.program); }, p + " isn't there"},
        {[&](UpdateStart& s) { s.sha256 = sha256_hex("other"); },
         p + " isn't the file the update checked (its fingerprint differs)"},
        {[&](UpdateStart& s) { s.sha256 = s.sha256.substr(1); },
         p + " isn't the file the update checked (its fingerprint differs)"},
        {[&](UpdateStart& s) {
             // A token of 65 characters is refused like any other start line that isn't the
             // update's own.
             s.args = {"--finish-update", std::string(65, 'a')};
         },
         "its start line is [\"--finish-update\", \"" + std::string(65, 'a') +
             "\"], not the update's own"},
        {[&](UpdateStart& s) { s.args.push_back("x\"y\\z"); },
         "its start line is [\"--finish-update\", \"" + std::string(32, 'a') +
             "\", \"x\\\"y\\\\z\"], not the update's own"},
        {[&](UpdateStart& s) { s.args[0] = "--Finish-Update"; },
         "its start line is [\"--Finish-Update\", \"" + std::string(32, 'a') +
             "\"], not the update's own"},
        {[&](UpdateStart& s) { s.args.clear(); }, "its start line is [], not the update's own"},
    };
    for (const Case& c : cases) {
        // The new copy is written again before each case, because the "isn't there" case deletes
        // it.
        write_file(tmp / "app-1.4.0.new.AppImage", "new copy");
        UpdateStart s = start;
        c.change(s);
        EXPECT_EQ(update_reason(s), c.reason);
    }
}

}  // namespace
}  // namespace vantrel
