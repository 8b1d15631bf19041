/*
 * Tests the guard scan that finds offline-only content. It covers name globbing, LAN-only JSON
 * detection, classification of single files with a reason string, the whole-tree scan over a fake
 * game root, and the refusal checks for online play and for releases. Every test builds real
 * files, symlinks and sizes in a temporary directory before calling the code under test. GuardTree
 * hands each test an AppPaths whose root SetUp has just populated. units_below flattens a scan
 * into sorted "path reason" strings, so the order in which files are found never matters.
 */
#include "game/guard_scan.h"

#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/record_read.h"
#include "support/plutonium_tree.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The offline-1.bin and offline-2.bin copies come from here; the tests expect their contents to
// match a listed fingerprint.
const fs::path kFixtures = fs::path(VANTREL_SOURCE_DIR) / "tests/fixtures/deep";
// The byte count these tests treat as the scanner's first read; the plugin helper places its mark
// across this boundary.
constexpr std::size_t kFirstRead = 1'048'596;

// A plugin whose mark starts `before` bytes ahead of the end of the first read.
std::string plugin_with_mark_across_first_read(std::string_view mark, std::size_t before = 10) {
    // With before = 10 and the 21-character "VANTREL-DEEP-PLUGIN/1", the mark spans bytes
    // kFirstRead-10 through kFirstRead+10. A search limited to the first read would see only 10 of
    // its bytes.
    std::string bytes(kFirstRead - before, 'x');
    bytes += mark;
    // Trailing bytes keep the mark away from end of file, so only a search that crosses the read
    // boundary finds it.
    bytes += std::string(100, 'y');
    return bytes;
}

// Matching covers the whole name and ignores case, '?' is literal, and '*' may match nothing. For
// "ab*bc" against "abc", the prefix and suffix would have to share the 'b', so it fails.
TEST(GlobMatch, StarIsTheOnlyWildcard) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const std::vector<Case> cases = {
        {"vantrel*.dll", "VANTREL-x.dll", true},
        {"vantrel*.dll", "vantrel.dll", true},
        {"vantrel*.dll", "vantrel.dll.bak", false},
        {"*.vnpatch", ".vnpatch", true},
        {"*.vnpatch", "a.VNPATCH", true},
        {"mod.json", "mod.json", true},
        {"mod.json", "mod.json5", false},
        {"a?c", "abc", false},
        {"a?c", "A?C", true},
        {"a*b*c", "axbyc", true},
        {"a*b*c", "ac", false},
        {"ab*bc", "abc", false},
        {"*", "", true},
        {"vantrel-deep*", "Vantrel-Deep-x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Only a JSON true at top level or under build or lock, or a non-empty lan_limits array, counts.
// The string "true", 1, an empty array, an object and a top-level array all do not.
TEST(LanOnlyJson, OnlyTheBooleanOrAFilledLimitList) {
    struct Case {
        const char* json;
        bool lan_only;
    };
    const std::vector<Case> cases = {
        {R"({"lan_only":true})", true},
        {R"({"build":{"lan_only":true}})", true},
        {R"({"lock":{"lan_only":true}})", true},
        {R"({"lock":{"lan_limits":[4]}})", true},
        {R"({"lock":{"lan_limits":[]}})", false},
        {R"({"lock":{"lan_limits":{"a":1}}})", false},
        {R"({"lan_only":"true"})", false},
        {R"({"lan_only":1})", false},
        {R"({"build":{"lan_only":false},"lock":{}})", false},
        {R"([{"lan_only":true}])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_lan_only_json(Json::parse(c.json)), c.lan_only) << c.json;
}

TEST(ClassifyFile, EachReason) {
    TempDir tmp;
    // Compiled once and passed to every classify_file call below.
    const DeepRules rules = compiled_deep_rules();
    write_file(tmp / "a/VANTREL-DEEP.JSON", "");
    write_file(tmp / "a/patch1.vnpatch", "");
    write_file(tmp / "a/tool.DLL", plugin_with_mark_across_first_read("VANTREL-DEEP-PLUGIN/1"));
    // The lowercase mark is expected to yield nothing, so the content mark is compared
    // case-sensitively even though names are not.
    write_file(tmp / "a/quiet.dll", plugin_with_mark_across_first_read("vantrel-deep-plugin/1"));
    // Two byte-order marks and trailing whitespace still parse to a lan_only hit.
    write_file(tmp / "a/mod.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"lock\":{\"lan_limits\":[1]}} \n");
    // The stray 'x' after the object means the text is not a single JSON document, so it is
    // expected to give no reason.
    write_file(tmp / "a/um-build.json", "{\"lan_only\":true} x");  // not one document
    fs::copy_file(kFixtures / "offline-1.bin", tmp / "a/offline.BIN");
    // Same bytes as offline.BIN, but the .txt copy is expected to give no reason, so
    // fingerprinting depends on the file's extension.
    fs::copy_file(kFixtures / "offline-1.bin", tmp / "a/offline.txt");
    // link.exe is expected to classify by its target's content, so symlinks are followed.
    fs::create_symlink(tmp / "a/offline.BIN", tmp / "a/link.exe");
    {  // over 64 MiB: never fingerprinted, whatever it holds
        fs::copy_file(kFixtures / "offline-1.bin", tmp / "a/huge.bin");
        // Extends the file to 70,000,000 bytes, above 64 MiB (67,108,864). ASSERT stops the test
        // if truncate fails, rather than checking a small file.
        ASSERT_EQ(::truncate((tmp / "a/huge.bin").c_str(), 70'000'000), 0);
    }
    struct Case {
        const char* name;
        std::optional<std::string> why;
    };
    const std::vector<Case> cases = {
        {"VANTREL-DEEP.JSON", "marker"}, {"patch1.vnpatch", "name"},
        {"tool.DLL", "plugin_marker"},   {"quiet.dll", std::nullopt},
        {"mod.json", "lan_only"},        {"um-build.json", std::nullopt},
        {"offline.BIN", "fingerprint"},  {"offline.txt", std::nullopt},
        {"link.exe", "fingerprint"},     {"huge.bin", std::nullopt},
        {"missing.dll", std::nullopt},
    };
    // missing.dll is absent on disk and is expected to give nullopt rather than an error.
    for (const Case& c : cases)
        EXPECT_EQ(classify_file(tmp / "a" / c.name, rules), c.why) << c.name;
    // Neither the filesystem root nor a path ending in ".." has a file name to match, and both are
    // expected to give nullopt.
    EXPECT_EQ(classify_file("/", rules), std::nullopt);
    EXPECT_EQ(classify_file(tmp / "a/..", rules), std::nullopt);

    const std::string lower(64, 'a');
    // Hex case does not matter, but a 63-character entry never equals a 64-character digest.
    EXPECT_TRUE(is_listed_fingerprint({std::string(64, 'A')}, lower));
    EXPECT_FALSE(is_listed_fingerprint({std::string(63, 'a')}, lower));
}

class GuardTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // paths keeps only a pointer, so builtin_mod() must outlive the fixture.
        paths.mod_info = &builtin_mod();
        paths.plutonium_root = tmp / "plutonium";
        paths.app_home = tmp / "apphome";
        // Rebuilt in SetUp, so every GuardTree test starts from a fresh tree.
        testing::make_plutonium(root());
    }
    fs::path root() const { return paths.plutonium_root; }
    TempDir tmp;
    AppPaths paths;
};

std::vector<std::string> units_below(const fs::path& root, const GuardScan& scan) {
    std::vector<std::string> out;
    for (const DeepItem& item : scan.ours)
        out.push_back(shown_path(root, item.unit) + " " + item.why);
    // Sorted because scan order follows directory iteration, which is not fixed.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(GuardTree, TheScanFindsEachKindOnce) {
    const fs::path mods = root() / "storage/t6/mods";
    write_file(mods / "lanbuild/zone/VANTREL-DEEP.JSON", "");
    // Each of lanbuild's flagged files, including the deep ones below it, folds into the single
    // lanbuild unit.
    write_file(mods / "lanbuild/vantrel-lan-only.json", "");
    write_file(mods / "lanbuild/mod.json", R"({"lan_only":true})");
    write_file(mods / "lanbuild/p1.vnpatch", "");
    write_file(mods / "lanbuild/zone/deeper/p2.vnpatch", "");
    write_file(mods / "lockbuild/mod.json", "\xEF\xBB\xBF{\"lock\":{\"lan_limits\":[1]}}");
    // An empty lan_limits array is expected to leave "fine" unreported.
    write_file(mods / "fine/mod.json", R"({"lock":{"lan_limits":[]}})");
    write_file(root() / "storage/t6/scripts/patch1.vnpatch", "");
    write_file(root() / "plugins/tool.DLL",
               plugin_with_mark_across_first_read("VANTREL-DEEP-PLUGIN/1"));
    write_file(root() / "plugins/lower.dll",
               plugin_with_mark_across_first_read("vantrel-deep-plugin/1"));
    write_file(root() / "plugins/b/a.asi", "plugin");
    // A symlink back to its parent folder; the exact counts below show the scan neither loops
    // forever nor reports anything twice through it.
    fs::create_directory_symlink(root() / "plugins", root() / "plugins/loop");
    fs::path deep = root() / "plugins";
    // deep.dll sits 40 folders down and is left out of the expected player_plugins.
    for (int i = 0; i < 40; ++i) deep /= "d";
    write_file(deep / "deep.dll", "plugin");
    fs::create_directories(root() / "Vantrel_Deep_tools");
    // Only the directory named Vantrel_Deep_tools is expected; the plain file of the same name
    // under sub is not.
    write_file(root() / "sub/Vantrel_Deep_tools", "");
    // These mod.json files outside the mod folders are absent from the expected units.
    for (const char* place : {"mod.json", "bin/mod.json", "games/mod.json"})
        write_file(root() / place, R"({"lan_only":true})");
    write_file(root() / "bin/vantrel-x.dll", "");
    // The game folder Plutonium names.
    const fs::path game = tmp / "bo";
    // The comma operator creates the folder before its path is used as the copy target.
    fs::copy_file(kFixtures / "offline-2.bin", (fs::create_directories(game), game / "x.exe"));
    write_file(game / "mod.json", R"({"lan_only":true})");
    // config.json's t6Path sends the scan to a game folder outside the root. Its x.exe is
    // reported, but its mod.json is not expected.
    write_file(root() / "config.json", "{\"t6Path\":\"" + game.native() + "\"}");

    GuardScan scan = scan_guard(paths);
    std::vector<std::string> got = units_below(root(), scan);
    // lanbuild is one unit, whichever of its files was met first, the deep-only ones in it
    // included.
    ASSERT_EQ(got.size(), 7u) << ::testing::PrintToString(got);
    // An out-of-root path is shown as a quoted name, and '"' sorts before every letter, so it
    // comes first.
    EXPECT_EQ(got[0], "\"x.exe\" fingerprint");
    EXPECT_EQ(got[1], "Vantrel_Deep_tools name");
    EXPECT_EQ(got[2], "bin/vantrel-x.dll name");
    EXPECT_EQ(got[3], "plugins/tool.DLL plugin_marker");
    // Either reason is accepted, since the one recorded depends on which lanbuild file the scan
    // met first.
    EXPECT_TRUE(got[4] == "storage/t6/mods/lanbuild marker" ||
                got[4] == "storage/t6/mods/lanbuild lan_only")
        << got[4];
    EXPECT_EQ(got[5], "storage/t6/mods/lockbuild lan_only");
    EXPECT_EQ(got[6], "storage/t6/scripts/patch1.vnpatch name");
    // Compared as a whole vector, so both the set and the order must match.
    EXPECT_EQ(scan.player_plugins,
              (std::vector<fs::path>{root() / "plugins/b/a.asi", root() / "plugins/lower.dll"}));

    auto json = guard_scan_to_json(scan);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["player_plugins"].size(), 2u);
    // The serialized object's first key is expected to be "ours".
    EXPECT_EQ(json->begin().key(), "ours");
}

TEST_F(GuardTree, PlayIsRefusedNamingTheFirstItem) {
    // A fresh tree holds nothing of ours, so play is allowed.
    EXPECT_TRUE(check_online_play(paths));
    write_file(root() / "storage/t6/scripts/patch1.vnpatch", "");
    auto one = check_online_play(paths);
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().code, "deep_in_online");
    EXPECT_TRUE(one.error().refused);
    EXPECT_EQ(one.error().message,
              "Online Play is off while offline-only files are in your normal Plutonium folder: "
              "storage/t6/scripts/patch1.vnpatch. Online, they could get your Plutonium account "
              "banned.");
    EXPECT_EQ(one.error().fix,
              "Open Your setup and press Move them out: they go into the app's own folder, out "
              "of Plutonium's.");
    write_file(root() / "plugins/vantrel-a.asi", "");
    write_file(root() / "plugins/vantrel-b.asi", "");
    // With three items, only the first is named, followed by "and 2 more". plugins/vantrel-a.asi
    // is named ahead of the earlier-written scripts file.
    auto three = check_online_play(paths);
    ASSERT_FALSE(three);
    EXPECT_EQ(three.error().message,
              "Online Play is off while offline-only files are in your normal Plutonium folder: "
              "plugins/vantrel-a.asi and 2 more. Online, they could get your Plutonium account "
              "banned.");
    EXPECT_EQ(shown_path(root(), tmp / "bo/x.exe"), "\"x.exe\"");
    // The root path has no name, so it is shown as "a folder".
    EXPECT_EQ(shown_name("/"), "a folder");
}

TEST(ReleaseOnline, ALanOnlyReleaseIsRefused) {
    TempDir tmp;
    const fs::path staging = tmp / "staging";
    const fs::path mod = tmp / "mod";
    write_file(staging / "mod.json", "{ not json");
    // Only the listed paths count, so the unparseable staging mod.json does not refuse the
    // release.
    EXPECT_TRUE(check_release_online(staging, mod, {"mod.json", "zone/a.ff"}));

    // The marker's name matches regardless of case, and the message quotes it as listed.
    auto marker = check_release_online(staging, mod, {"zone/a.ff", "zm/Vantrel-Lan-Only.json"});
    ASSERT_FALSE(marker);
    EXPECT_EQ(marker.error().code, "lan_only_build");
    EXPECT_TRUE(marker.error().refused);
    EXPECT_EQ(marker.error().message,
              "This release is a LAN-only build (zm/Vantrel-Lan-Only.json says so): it is made for "
              "offline play, which this app doesn't do, so it never goes into your normal "
              "Plutonium folder. Nothing was changed there.");
    EXPECT_EQ(marker.error().fix,
              "This app plays mods online only: a build made for offline play stays out of your "
              "Plutonium folder.");

    // A build file already in the mod folder counts when the release didn't download it anew.
    write_file(mod / "zm/um-build.json", R"({"build":{"lan_only":true}})");
    // Staging holds no zm/um-build.json here, so its content comes from the mod folder's copy.
    auto build = check_release_online(staging, mod, {"zm/um-build.json"});
    ASSERT_FALSE(build);
    EXPECT_EQ(build.error().code, "lan_only_build");
}

}  // namespace
}  // namespace vantrel
