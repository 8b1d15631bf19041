/*
 * Checks how the app decides which entries in a mod folder must be moved aside before a release is
 * placed or the mod is removed. installed_files_by_key turns the install record into a FileMap of
 * owned, legacy and fingerprinted entries. is_own_unchanged judges one file against that map.
 * plan_files and plan_from_file_map then turn the map into PlannedMoves, each with a path and a
 * reason. plan_from_install_record lists paths straight from the stored record.
 */
#include "mods/file_plan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "mods/install_record.h"
#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::make_record;
using testing::seen_of;
using testing::TempDir;
using testing::write_file;

constexpr const char* kId = "kirv";

// Reduces a plan to path and reason pairs, so that one comparison checks the whole plan, its order
// included.
std::vector<std::pair<std::string, std::string>> moves_of(const FilePlan& plan) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const PlannedMove& m : plan.moves) out.emplace_back(m.path, m.why);
    return out;
}

// Each test gets a fresh temporary folder, with the mod folder and a separate home that holds the
// install record.
struct Folder {
    TempDir dir;
    fs::path mod = dir / "mods/qm";
    fs::path home = dir / "home";
};

TEST(FilePlan, OwnUnchangedBySizeAndTimeOrByFingerprint) {
    Folder f;
    write_file(f.mod / "own.ff", "own");
    write_file(f.mod / "legacy.ff", "old");
    write_file(f.mod / "placed.ff", "put");
    FileMap map;
    map.owned["own.ff"] = SizeTime{3, seen_of(f.mod, "own.ff").mtime_ns};
    // A legacy entry carries size and time just like an owned one, but it only counts when the
    // last argument allows it.
    map.legacy["legacy.ff"] = SizeTime{3, seen_of(f.mod, "legacy.ff").mtime_ns};
    // A file counts as unchanged if it matches any size and fingerprint pair. Here the second
    // pair, 3 bytes of "put", matches.
    map.sums["placed.ff"] = {SizeSum{9, "no"}, SizeSum{3, sha256_hex("put")}};
    EXPECT_TRUE(is_own_unchanged(map, f.mod, f.mod / "own.ff", false));
    EXPECT_FALSE(is_own_unchanged(map, f.mod, f.mod / "legacy.ff", false));
    EXPECT_TRUE(is_own_unchanged(map, f.mod, f.mod / "legacy.ff", true));
    EXPECT_TRUE(is_own_unchanged(map, f.mod, f.mod / "placed.ff", false));
    write_file(f.mod / "placed.ff", "PUT");
    EXPECT_FALSE(is_own_unchanged(map, f.mod, f.mod / "placed.ff", false));
    // Rewriting the same content changes the time, and with no fingerprint to fall back on, the
    // owned file no longer counts.
    write_file(f.mod / "own.ff", "own");  // same size, another time, no fingerprint known
    EXPECT_FALSE(is_own_unchanged(map, f.mod, f.mod / "own.ff", false));
    fs::create_symlink(f.mod / "legacy.ff", f.mod / "link.ff");
    // A link never counts as the app's unchanged file, even with legacy entries allowed.
    map.owned["link.ff"] = SizeTime{3, 0};
    EXPECT_FALSE(is_own_unchanged(map, f.mod, f.mod / "link.ff", true));
    EXPECT_FALSE(is_own_unchanged(map, f.mod, f.mod / "missing.ff", true));
}

TEST(FilePlan, ReasonsForEveryEntryThatWouldMove) {
    Folder f;
    Record v1 = make_record("Grelmoor", "1.0.0", "qm",
                            {{"mod.ff", "m1"}, {"old.gsc", "o"}, {"maps/a.ff", "a1"}});
    Record v2 =
        make_record("Grelmoor", "2.0.0", "qm",
                    {{"mod.ff", "m2"}, {"maps/a.ff", "a2"}, {"new.gsc", "n"}, {"dir.ff", "d"}});
    testing::write_release(f.mod, {{"mod.ff", "m1"}, {"old.gsc", "o"}, {"maps/a.ff", "a1"}});
    // Records v1's three files as placed by the app, which yields the three owned entries checked
    // below.
    ASSERT_TRUE(record_placed_files(f.home, kId, f.mod, v1).ok());
    write_file(f.mod / "maps/a.ff", "edited");  // the player changed the app's file
    write_file(f.mod / "new.gsc", "player's");  // the player's file where v2 puts one
    write_file(f.mod / "dir.ff/inner", "i");    // a folder where v2 puts a file
    write_file(f.mod / "mine.txt", "mine");
    write_file(f.mod / "console.log", "");
    write_file(f.mod / "legacy.gsc", "l");

    const FileMap map = installed_files_by_key(f.home, kId, f.mod);
    EXPECT_EQ(map.owned.size(), 3u);
    // Unchanged own files (mod.ff, old.gsc) and the log stay out of the plan. Moves come sorted by
    // path, each with its reason.
    FilePlan plan = plan_files(f.mod, v2, map, false);
    EXPECT_TRUE(plan.sure);
    const std::string foreign = "not part of Grelmoor 2.0.0";
    EXPECT_EQ(moves_of(plan), (std::vector<std::pair<std::string, std::string>>{
                                  {"dir.ff", "at a place the new version puts a file of its own"},
                                  {"dir.ff/inner", foreign},
                                  {"legacy.gsc", foreign},
                                  {"maps/a.ff", "changed since the app put it there"},
                                  {"mine.txt", foreign},
                                  {"new.gsc", "at a place the new version puts a file of its own"},
                              }));

    // Removal moves everything except own unchanged files, the log included, with one shared
    // reason.
    const FilePlan removal = plan_from_file_map(f.mod, map, true);
    std::vector<std::string> paths;
    for (const PlannedMove& m : removal.moves) {
        paths.push_back(m.path);
        EXPECT_EQ(m.why, "in the mod's folder when it was removed");
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"console.log", "dir.ff/inner", "legacy.gsc",
                                               "maps/a.ff", "mine.txt", "new.gsc"}));

    // With no releases given, the list holds what the record does not know, leaving out the log
    // and the changed maps/a.ff.
    auto listed = plan_from_install_record(f.home, kId, f.mod, {});
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed,
              (std::vector<std::string>{"dir.ff/inner", "legacy.gsc", "mine.txt", "new.gsc"}));
}

TEST(FilePlan, WithoutAnInstallRecordSameSizedFilesAreTakenOnTrust) {
    Folder f;
    Record v2 = make_record("Grelmoor", "2.0.0", "qm", {{"mod.ff", "m2"}, {"a.ff", "aa"}});
    write_file(f.mod / "mod.ff", "xx");  // same size, other content
    write_file(f.mod / "a.ff", "aaa");
    // Without an install record, a file of the right size is taken as the release's own. Here that
    // spares mod.ff, and the plan is marked not sure.
    FilePlan quick = plan_files(f.mod, v2, FileMap{}, false);
    EXPECT_FALSE(quick.sure);
    EXPECT_EQ(moves_of(quick), (std::vector<std::pair<std::string, std::string>>{
                                   {"a.ff", "at a place the new version puts a file of its own"}}));
    // Reading content catches mod.ff's different bytes, so both files move and the plan is sure.
    FilePlan full = plan_files(f.mod, v2, FileMap{}, true);
    EXPECT_TRUE(full.sure);
    EXPECT_EQ(full.moves.size(), 2u);
    EXPECT_TRUE(plan_files(f.dir / "missing", v2, FileMap{}, true).moves.empty());

    // A record without "owns" counts only as legacy: nothing to judge by on its own.
    Seen legacy{"1.0.0", {seen_of(f.mod, "a.ff")}, slot_text(f.mod), false, false, {}};
    ASSERT_TRUE(write_install_record(f.home, kId, legacy).ok());
    // A legacy record alone gives no list, but given the release it can be judged against v2's
    // keys.
    EXPECT_FALSE(plan_from_install_record(f.home, kId, f.mod, {}));
    EXPECT_TRUE(plan_from_install_record(f.home, kId, f.mod, {v2}));
    // Only an entry named mod.json at the top of the release, at the given index, counts. A nested
    // x/mod.json does not.
    EXPECT_TRUE(is_mod_json(make_record("G", "1.0.0", "qm", {{"a", ""}, {"mod.json", ""}}), 1));
    EXPECT_FALSE(is_mod_json(make_record("G", "1.0.0", "qm", {{"x/mod.json", ""}}), 0));
}

}  // namespace
}  // namespace vantrel
