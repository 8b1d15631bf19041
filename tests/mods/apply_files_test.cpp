/*
 * Checks that applying a mod's 2.0.0 files over a messed-up 1.0.0 folder reaches the release
 * without losing any entry that is not provably the app's. Messy builds the folder and runs the
 * install steps in order (check, mark unfinished, open and recover keeps, apply, record);
 * expect_conserved and expect_done judge the result. Kill-point hooks, set through
 * set_kill_point_hook and fed by the g_ globals, swap the folder for a link, corrupt a copy, or
 * end a forked child at the k-th pass of a point. After each such stop, a second install must
 * converge. Each hook must be cleared before the next install in the same process.
 */
#include "mods/apply_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/json.h"
#include "core/kill_points.h"
#include "core/record_read.h"
#include "mods/file_checks.h"
#include "mods/install_record.h"
#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::make_record;
using testing::read_file;
using testing::ReleaseContent;
using testing::TempDir;
using testing::UndeletableEntries;
using testing::write_file;
using testing::write_release;

// kId keys the install record under home; kName names the mod's "Your files" folder and appears in
// the kept reasons ("not part of Grelmoor 2.0.0").
constexpr const char* kId = "kirv";
constexpr const char* kName = "Grelmoor";

// The release the app first placed; once it is recorded, its untouched files count as the app's
// own.
const ReleaseContent kOld = {
    {"mod.json", R"({"name":"Grelmoor","version":"1.0.0"})"},
    {"mod.ff", "v1 mod"},
    {"scripts/zm/old.gsc", "old script"},
    {"maps/a.ff", "map one"},
};
// Eight files, each missing or different in the messy folder, so a first install places all 8.
// zone/b.ff, sound/s.ff, link.ff and via/c.ff each land where Messy puts an obstacle.
const ReleaseContent kNew = {
    {"mod.json", R"({"name":"Grelmoor","version":"2.0.0"})"},
    {"mod.ff", "v2 mod fastfile"},
    {"maps/a.ff", "map two!"},
    {"scripts/zm/new.gsc", "new script"},
    {"zone/b.ff", "bee"},
    {"sound/s.ff", "sss"},
    {"link.ff", "lnk"},
    {"via/c.ff", "cee"},
};

// An entry as the test compares it: a file's content or a link's target.
using Snapshot = std::map<std::string, std::string>;

// Keys are paths relative to the folder. The "link:" and "file:" prefixes keep a link from
// comparing equal to a file that holds its target's text.
Snapshot snapshot(const fs::path& folder) {
    std::vector<WalkEntry> entries;
    walk_entries(folder, entries);
    Snapshot out;
    for (const WalkEntry& e : entries) {
        const std::string rel = e.path.lexically_relative(folder).string();
        out[rel] = e.kind == EntryKind::link ? "link:" + fs::read_symlink(e.path).string()
                                             : "file:" + read_file(e.path);
    }
    return out;
}

// A mod folder the app installed 1.0.0 into, then the player and an interrupted run messed up.
struct Messy {
    // Holds the mod folder and `outside`; with `there` set, home and staging live on the second
    // drive instead.
    TempDir here;
    std::optional<TempDir> there;  // a second drive for the app's folder, when asked for
    fs::path mod, outside, home, staging;
    Record old_release = make_record(kName, "1.0.0", "qm", kOld);
    Record release = make_record(kName, "2.0.0", "qm", kNew);
    Snapshot mod_before, outside_before;
    // Keeping the opened and held probe alive for the object's lifetime is what makes the run
    // leave .vantrel-write-test-1 in place.
    UniqueFd running_probe;  // its maker's lock, held while the test runs

    explicit Messy(bool across) {
        // A TempDir under /dev/shm, so the app's folders may lie on another device than the mod
        // folder; apart() tells whether they do.
        if (across) there.emplace("/dev/shm");
        const fs::path app_side = there ? there->path() : here.path();
        mod = here / "Plutonium/storage/t6/mods/qm";
        outside = here / "outside";
        home = app_side / "home";
        staging = app_side / "staging";

        // The old release is written and recorded before any mess is made, so the record's files
        // are the 1.0.0 contents.
        write_release(mod, kOld);
        EXPECT_TRUE(record_placed_files(home, kId, mod, old_release).ok());
        write_file(mod / "maps/a.ff", "the player's map");       // own, edited
        write_file(mod / "mine/notes.txt", "notes");             // foreign
        write_file(mod / "Mine.GSC", "mine");                    // foreign
        write_file(mod / "zone", "a file where a folder goes");  // in the way
        write_file(mod / "sound/s.ff/inner.txt", "inner");       // a folder at a file
        write_file(outside / "target.txt", "target");
        // A link where 2.0.0 puts a file of its own; its target lies outside the mod folder and
        // must stay unchanged.
        fs::create_symlink(outside / "target.txt", mod / "link.ff");  // a link at a target
        write_file(outside / "dir/c.ff", "outside c");
        write_file(outside / "dir/keep.txt", "k");
        // A link to a folder on the path of via/c.ff: placing through it would change
        // outside/dir/c.ff.
        fs::create_directory_symlink(outside / "dir", mod / "via");      // a link on the way
        write_file(mod / ".mod.ff.vantrel-new", "half of ours");         // our leftover
        write_file(mod / "scripts/zm/.Old.gsc.vantrel-new", "capital");  // not ours
        write_file(mod / "maps/.vantrel-write-test-999999999", "");      // a stopped probe
        write_file(mod / ".vantrel-write-test-1", "");  // the probe of a copy still running
        // The result of hold_working_file is ignored; if the open fails, running_probe stays
        // empty.
        if (auto probe = open_regular_file(mod / ".vantrel-write-test-1", O_RDONLY)) {
            (void)hold_working_file(probe->get());
            running_probe = std::move(*probe);
        }
        // Neither file is the release's, ours or kept: expect_done requires both to stay where
        // they are with their content.
        write_file(mod / "console_zm.log", "log");
        write_file(mod / "scripts/zelk_dev_menu.gsc", "dev");
        // Both snapshots are taken after every plant, and expect_conserved compares against them
        // after each run.
        mod_before = snapshot(mod);
        outside_before = snapshot(outside);
    }

    fs::path your_files() const { return home / "Your files" / kName; }

    // What the install does around applying: check, mark, recover, apply, record.
    Result<ApplyCounts> install() const {
        write_release(staging, kNew);
        // Built from the recorded files and old_release on every call, even after an earlier run
        // recorded 2.0.0.
        FileMap known = release_files_by_key(installed_files_by_key(home, kId, mod), old_release);
        auto check = check_files(mod, release, true, {});
        if (!check) return fail(std::move(check).error());
        // Marked before anything in the folder changes; expect_done requires the mark cleared, and
        // stop_and_converge requires the record to stay readable after a kill.
        if (Status marked = mark_install_unfinished(home, kId, mod, release); !marked)
            return fail(std::move(marked).error());
        KeepSession keeps = open_keep(home, kName, mod);
        // Run before apply so that what a stopped run left in the keep folder is dealt with first.
        recover_keeps(keeps.folder);
        // Indices into release.files: the missing ones first, then the ones whose content differs.
        std::vector<std::size_t> to_place = check->missing;
        to_place.insert(to_place.end(), check->different.begin(), check->different.end());
        auto applied = apply_files(here / "Plutonium", mod, staging, release, to_place,
                                   check->others, known, keeps);
        if (!applied) return applied;
        // Recorded only after apply succeeds; a failed apply returns before this, leaving the
        // unfinished mark.
        if (Status recorded = record_placed_files(home, kId, mod, release); !recorded)
            return fail(std::move(recorded).error());
        return applied;
    }

    // Each batch folder under Your files/<kName> has a kept.json with a "kept" list. A batch that
    // fails to parse fails the test and is skipped; no Your files folder gives an empty list.
    std::vector<Kept> kept_lists() const {
        std::vector<Kept> all;
        if (!fs::exists(your_files())) return all;
        for (const auto& batch : fs::directory_iterator(your_files())) {
            auto doc = parse_json_bytes(read_file(batch.path() / "kept.json"));
            EXPECT_TRUE(doc.ok()) << batch.path();
            if (!doc) continue;
            auto list = read_kept_list_value((*doc)["kept"]);
            EXPECT_TRUE(list.ok());
            if (list) all.insert(all.end(), list->begin(), list->end());
        }
        return all;
    }

    // Every entry not provably ours is, byte for byte, where it was or in a batch of "Your
    // files" listed in its kept.json; nothing outside the mod folder changed.
    void expect_conserved() const {
        EXPECT_EQ(snapshot(outside), outside_before);
        // The 1.0.0 files still as placed, the app's own leftover and the stopped probe: the only
        // entries allowed to vanish. maps/a.ff is left out because the player edited it.
        const std::set<std::string> ours = {"mod.json", "mod.ff", "scripts/zm/old.gsc",
                                            ".mod.ff.vantrel-new",
                                            "maps/.vantrel-write-test-999999999"};
        const Snapshot now = snapshot(mod);
        const std::vector<Kept> kept = kept_lists();
        for (const auto& [rel, desc] : mod_before) {
            if (ours.count(rel) != 0) continue;
            if (auto here_now = now.find(rel); here_now != now.end() && here_now->second == desc)
                continue;
            bool found = false;
            for (const Kept& k : kept) {
                fs::path at;
                if (k.from == rel) {
                    at = k.to;
                } else if (rel.starts_with(k.from + "/")) {
                    at = k.to / rel.substr(k.from.size() + 1);
                } else {
                    continue;
                }
                // lstat, not stat, so a kept link is compared by its own target rather than by
                // what it points at.
                struct stat st {};
                if (::lstat(at.c_str(), &st) != 0) continue;
                const std::string there_now = S_ISLNK(st.st_mode)
                                                  ? "link:" + fs::read_symlink(at).string()
                                                  : "file:" + read_file(at);
                if (there_now == desc) found = true;
            }
            EXPECT_TRUE(found) << rel << " was lost";
        }
    }

    // The folder is the release's, the record complete, and no working copy is left anywhere.
    void expect_done() const {
        // Every release file must be good and `others` empty, although console_zm.log and the dev
        // menu stay, so check_files must not count those two as others.
        auto check = check_files(mod, release, true, {});
        ASSERT_TRUE(check.ok());
        EXPECT_EQ(check->good.size(), release.files.size());
        EXPECT_TRUE(check->others.empty());
        auto seen = read_install_record(home, kId);
        ASSERT_TRUE(seen);
        EXPECT_FALSE(seen->unfinished);
        EXPECT_EQ(seen->version, "2.0.0");
        EXPECT_EQ(read_file(mod / "console_zm.log"), "log");
        EXPECT_EQ(read_file(mod / "scripts/zelk_dev_menu.gsc"), "dev");
        // Partial copies are banned in both folders; a ".vantrel-new" working file is banned only
        // in the mod folder.
        for (const fs::path& folder : {mod, home}) {
            std::vector<WalkEntry> entries;
            walk_entries(folder, entries);
            for (const WalkEntry& e : entries) {
                const std::string name = e.path.filename();
                EXPECT_FALSE(name.ends_with(".vantrel-part")) << e.path;
                EXPECT_FALSE(name.ends_with(".part")) << e.path;
                if (folder == mod) {
                    EXPECT_FALSE(name.ends_with(".vantrel-new")) << e.path;
                }
            }
        }
    }

    // True only when both stats succeed and the devices differ; the across-drives test skips when
    // it is false.
    bool apart() const {
        struct stat a {
        }, b{};
        return ::stat(here.path().c_str(), &a) == 0 &&
               ::stat(home.parent_path().c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }
};

TEST(ApplyFiles, BringsAMessyFolderToTheReleaseWithoutLosingAnything) {
    Messy m(false);
    auto applied = m.install();
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    // All 8 files of 2.0.0 are placed, and the old.gsc of 1.0.0 is the one extra removed.
    EXPECT_EQ(applied->placed, 8u);
    EXPECT_EQ(applied->removed_extras, 1u);  // the unchanged old.gsc of 1.0.0
    m.expect_conserved();
    m.expect_done();

    std::map<std::string, std::string> why;
    for (const Kept& k : m.kept_lists()) why[k.from] = k.why;
    const std::string foreign = "not part of Grelmoor 2.0.0";
    // Nine kept entries with their reasons: foreign entries, the player's edited map, and what sat
    // where 2.0.0 puts its own files.
    EXPECT_EQ(why, (std::map<std::string, std::string>{
                       {"Mine.GSC", foreign},
                       {"link.ff", "at a place the new version puts a file of its own"},
                       {"maps/a.ff", "changed since the app put it there"},
                       {"mine/notes.txt", foreign},
                       {"scripts/zm/.Old.gsc.vantrel-new", foreign},
                       {"sound/s.ff", "at a place the new version puts a file of its own"},
                       {"sound/s.ff/inner.txt", foreign},
                       {"via", foreign},
                       {"zone", foreign},
                   }));
    // The player's folder stays where it was, though its file went into Your files.
    EXPECT_TRUE(fs::is_directory(m.mod / "mine"));
    // The app's probes are never kept: a stopped one is cleared, a running one left alone.
    EXPECT_FALSE(fs::exists(m.mod / "maps/.vantrel-write-test-999999999"));
    // Left because running_probe holds its lock for the test's whole run.
    EXPECT_TRUE(fs::exists(m.mod / ".vantrel-write-test-1"));

    // A second run has nothing left to do.
    auto again = m.install();
    ASSERT_TRUE(again.ok());
    // The kept count is still 9, so the second run kept nothing more.
    EXPECT_EQ(again->placed, 0u);
    EXPECT_EQ(m.kept_lists().size(), 9u);
}

// Swaps the mod's folder for a link into the player's folder once the first file is in place.
const Messy* g_swapped = nullptr;
// Renames the real folder aside and puts a folder link at its path, so the folder the app opened
// and the path now differ.
void swap_after_first_place(KillPoint point, const fs::path&) {
    if (point != KillPoint::after_place || g_swapped == nullptr) return;
    const Messy* m = std::exchange(g_swapped, nullptr);
    fs::rename(m->mod, m->here / "aside");
    fs::create_directory_symlink(m->here / "player", m->mod);
}

// The mod's folder swapped for a link while files go into place: the run stops at the next file,
// names the link, and nothing lands in the folder it leads to; what was placed stays in the
// folder that was opened.
TEST(ApplyFiles, AModFolderSwappedWhileFilesGoInStopsAndWritesNothingThrough) {
    Messy m(false);
    write_file(m.here / "player/letter.txt", "the player's");
    const auto player = testing::entries_below(m.here / "player");
    g_swapped = &m;
    set_kill_point_hook(swap_after_first_place);
    auto applied = m.install();
    set_kill_point_hook(nullptr);
    EXPECT_EQ(g_swapped, nullptr);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().code, "mod_folder_changed");
    EXPECT_EQ(applied.error().message,
              m.mod.string() + " became a link to " + (m.here / "player").string() +
                  " after the app checked it, so the app stopped and wrote nothing through the "
                  "link. Put the mod's folder back, or press again to check the folder the link "
                  "leads to.");
    // Neither the link's folder nor `outside` may change.
    EXPECT_EQ(testing::entries_below(m.here / "player"), player);
    EXPECT_EQ(snapshot(m.outside), m.outside_before);
    // The first file placed is in the folder opened, the next one still staged.
    std::size_t staged = 0;
    // Placing takes a file out of staging: exactly one of the 8 left it before the run stopped.
    for (const auto& [rel, content] : kNew) staged += fs::exists(m.staging / rel) ? 1 : 0;
    EXPECT_EQ(staged, kNew.size() - 1);
}

// Post-increment makes only the first during_copy pass append garbage; every later copy is left
// alone.
int g_bad_copies = 0;
void corrupt_first_copy(KillPoint point, const fs::path& path) {
    if (point != KillPoint::during_copy || g_bad_copies++ != 0) return;
    std::ofstream(path, std::ios::app) << "garbage";
}

TEST(ApplyFiles, AcrossDrivesABadCopyAndAStuckSourceLoseNothing) {
    Messy m(true);
    // Without separate devices, the app-side folders would not be on another drive, and the test
    // would show nothing.
    if (!m.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";

    set_kill_point_hook(corrupt_first_copy);
    auto bad = m.install();
    set_kill_point_hook(nullptr);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, "keep");
    // The copy that failed to match leaves Mine.GSC in place, and the run fails with code "keep".
    EXPECT_EQ(bad.error().message,
              "Couldn't move Mine.GSC out of the mod's folder into Your files (the copy of " +
                  (m.mod / "Mine.GSC").string() +
                  " didn't match it, so it was left where it was). Nothing of yours was deleted.");
    EXPECT_EQ(read_file(m.mod / "Mine.GSC"), "mine");
    m.expect_conserved();

    UndeletableEntries stuck(m.mod / "mine");
    if (!stuck.held()) GTEST_SKIP() << "can't keep a source from being deleted";
    auto blocked = m.install();
    stuck.release();
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().code, "keep");
    EXPECT_EQ(read_file(m.mod / "mine/notes.txt"), "notes");
    m.expect_conserved();

    auto done = m.install();
    ASSERT_TRUE(done.ok()) << done.error().message;
    m.expect_conserved();
    m.expect_done();
}

// Set only in the forked child before its install; the parent never reads them.
KillPoint g_point = KillPoint::after_keep;
int g_kill_at = 0;
int g_hits = 0;
void kill_here(KillPoint point, const fs::path&) {
    // Exit code 77 marks a kill at the chosen pass, apart from the child's 0 for success or 1 for
    // failure.
    if (point == g_point && ++g_hits == g_kill_at) ::_exit(77);
}

// Stops a run at the k-th pass of the point, for k = 1, 2, ... until a run passes it no more;
// after each stop a second run must converge without losing anything.
void stop_and_converge(KillPoint point) {
    // A throwaway Messy finds out once whether /dev/shm is on another drive; every later Messy is
    // built with the result.
    const bool across = Messy(true).apart();
    {
        int stops = 0;
        for (int k = 1; k < 100; ++k) {
            Messy m(across);
            // The child exits with _exit, so no destructor of its copy of m runs, and the folders
            // it left are what the parent then checks.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                g_point = point;
                g_kill_at = k;
                set_kill_point_hook(kill_here);
                ::_exit(m.install().ok() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            // Any code but 77 means the k-th pass never came. That run must have succeeded, and
            // the loop ends.
            if (WEXITSTATUS(status) != 77) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                break;
            }
            ++stops;
            SCOPED_TRACE("stopped at point " + std::to_string(static_cast<int>(point)) + ", hit " +
                         std::to_string(k));
            auto seen = read_install_record(m.home, kId);
            ASSERT_TRUE(seen);  // old or new, never torn
            // With k below 8, some of the release is still unplaced, and mod.json must still hold
            // the 1.0.0 text.
            if (point == KillPoint::after_place && k < static_cast<int>(kNew.size())) {
                // mod.json goes last: a stop before the end leaves the old declaration.
                EXPECT_EQ(read_file(m.mod / "mod.json"), kOld[0].second);
            }
            m.expect_conserved();
            auto again = m.install();
            ASSERT_TRUE(again.ok()) << again.error().message;
            m.expect_conserved();
            m.expect_done();
        }
        // For during_copy, more than one stop is required only when the folders are on separate
        // drives.
        if (point != KillPoint::during_copy || across) {
            EXPECT_GT(stops, 1);
        }
    }
}

TEST(ApplyFiles, StoppedAfterAnyKeepTheNextRunConverges) {
    stop_and_converge(KillPoint::after_keep);
}
TEST(ApplyFiles, StoppedInAnyCopyTheNextRunConverges) {
    stop_and_converge(KillPoint::during_copy);
}
TEST(ApplyFiles, StoppedAfterAnyPlacementTheNextRunConverges) {
    stop_and_converge(KillPoint::after_place);
}
TEST(ApplyFiles, StoppedBeforeTheRecordIsWrittenTheNextRunConverges) {
    stop_and_converge(KillPoint::before_record);
}

TEST(ApplyFiles, SlotRulesAndBlockersOfAFolder) {
    TempDir dir;
    KeepSession keeps = open_keep(dir / "home", kName, dir / "mods/qm");
    // Three slots are refused: one with a space, one 65 characters long, and "qq", which differs
    // from the folder qm. Each must leave no mods folder behind.
    for (const std::string& slot : {std::string("q m"), std::string(65, 'q'), std::string("qq")}) {
        Record record = make_record(kName, "1.0.0", slot, {{"mod.ff", "m"}});
        auto refused =
            apply_files(dir.path(), dir / "mods/qm", dir / "stage", record, {0}, {}, {}, keeps);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, "bad_slot");
        EXPECT_EQ(refused.error().message, "Refusing to write outside the mod's own folder.");
    }
    EXPECT_FALSE(fs::exists(dir / "mods"));

    Record record = make_record(kName, "1.0.0", "qm",
                                {{"mod.json", "j"}, {"scripts/zm/a.gsc", "a"}, {"mod.ff", "m"}});
    write_release(dir / "stage", {{"mod.json", "j"}, {"scripts/zm/a.gsc", "a"}, {"mod.ff", "m"}});
    // A file at the path of the scripts folder: it is kept as "in the way", and scripts/zm/a.gsc
    // goes in below it.
    write_file(dir / "mods/qm/scripts", "a file named like the folder");
    // A working-file name the app doesn't know as its own: left untouched.
    write_file(dir / "mods/qm/.unknown.vantrel-new", "not ours");
    write_file(dir / "outside.txt", "o");
    // `others` holds a file outside the mod folder, which must stay, and a path that no longer
    // exists, which must not fail the run.
    auto applied = apply_files(dir.path(), dir / "mods/qm", dir / "stage", record, {0, 1, 2},
                               {dir / "outside.txt", dir / "mods/qm/vanished"}, {}, keeps);
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    EXPECT_EQ(applied->placed, 3u);
    // The same keeps session is reused, so kept holds only the scripts file from this call.
    ASSERT_EQ(keeps.kept.size(), 1u);
    EXPECT_EQ(keeps.kept[0].from, "scripts");
    EXPECT_EQ(keeps.kept[0].why, "in the way of the mod's own files");
    EXPECT_EQ(read_file(dir / "mods/qm/scripts/zm/a.gsc"), "a");
    EXPECT_EQ(read_file(dir / "mods/qm/.unknown.vantrel-new"), "not ours");
    EXPECT_EQ(read_file(dir / "outside.txt"), "o");

    // A failure names the file that couldn't be placed; what was placed before stays.
    Record more = make_record(kName, "1.0.0", "qm", {{"x.ff", "x"}, {"y.ff", "y"}});
    // Only x.ff is staged, so y.ff fails with the OS error, and x.ff, placed before it, stays.
    write_file(dir / "stage/x.ff", "x");
    auto failed =
        apply_files(dir.path(), dir / "mods/qm", dir / "stage", more, {0, 1}, {}, {}, keeps);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "apply");
    EXPECT_EQ(failed.error().message,
              "Couldn't put y.ff in place (No such file or directory (os error 2)).");
    EXPECT_EQ(read_file(dir / "mods/qm/x.ff"), "x");
}

}  // namespace
}  // namespace vantrel
