/*
 * Tests the self-update finish at start, finish_update. It is called either by the new copy the
 * update launched, which passes the token and its own pid, or by any later start, which passes no
 * token. Each run reads the update record (State) in self-update.json under the app home. The
 * record names the application file, the downloaded new file, the old copy's second name, both
 * digests, a token and the pids of the updating window and the new copy. It moves through
 * "starting", "swapping" and "swapped" to "done", "failed" or "refused". The fixture puts the old
 * bytes at games/vantrel with the new bytes beside it. Failures are injected through the
 * file-change hook and the kill-point hook, including forked runs killed with SIGKILL. Every case
 * checks that the application file still holds one of the two checked versions and that the next
 * start settles the record.
 */
#include "app/app_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/self_update.h"
#include "app/update_state.h"
#include "core/files/change_points.h"
#include "core/files/file_io.h"
#include "core/files/spawn.h"
#include "core/files/working_names.h"
#include "core/fingerprint.h"
#include "core/json_write.h"
#include "core/kill_points.h"
#include "support/change_points.h"
#include "support/command_env.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::CommandEnv;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kOldBytes = "the app, version 0.1.0";
constexpr std::string_view kNewBytes = "the app, version 0.2.0";
// new_copy passes this token; a record holding another token makes the new copy do nothing (see
// ANewCopyWithAnotherTokenOrStateDoesNothing).
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
// These repair texts come back both as the "repaired" answer and, prefixed with "self-update: ",
// as log lines.
constexpr std::string_view kStoppedBefore =
    "The last update was stopped before it finished (the app was closed), so nothing was changed";
constexpr std::string_view kHalfway =
    "The last update was stopped halfway, so the app put 0.1.0 back as it was";
constexpr std::string_view kNotPlanned =
    "The new version found it wasn't the file the update had checked";
constexpr std::string_view kNoteNotSaved =
    "The new version couldn't save the app's update note before taking the old one's place";

// The id of a process that has ended and been reaped.
std::uint32_t gone_pid() {
    // Waiting reaps the child, so a record naming this id reads as an updater that has ended,
    // which is what lets starts recover.
    auto pid = spawn_program({"true"});
    EXPECT_TRUE(pid.ok());
    wait_child(*pid);
    return static_cast<std::uint32_t>(*pid);
}

class AppStart : public ::testing::Test {
  protected:
    void SetUp() override {
        paths = app_paths();
        folder = env.root() / "games";
        target = folder / "vantrel";
        new_file = folder / "vantrel-0.2.0.new";
        old_file = folder / "vantrel.old";
        write_file(target, kOldBytes);
        write_file(new_file, kNewBytes);
    }

    // The digests are taken from the same byte strings SetUp wrote, so the fixture files match the
    // record until a test changes them. A new_pid of 0 names no process (see
    // NothingIsRecoveredWhileAnUpdatersProcessRuns).
    State record(std::string_view state, std::uint32_t by_pid, std::uint32_t new_pid = 0) const {
        State s;
        s.state = std::string(state);
        s.from = "0.1.0";
        s.to = "0.2.0";
        s.edition = "public";
        s.target = target;
        s.new_path = new_file;
        s.old = old_file;
        s.sha256 = sha256_hex(kNewBytes);
        s.old_sha256 = sha256_hex(kOldBytes);
        s.token = std::string(kToken);
        s.by_pid = by_pid;
        s.new_pid = new_pid;
        return s;
    }

    void put(const State& s) { ASSERT_TRUE(write_update_state(paths, s).ok()); }
    // Raw text, so tests can check that a start left the record byte for byte unchanged.
    std::string state_text() const { return read_file(paths.app_home / "self-update.json"); }
    State on_disk() const { return read_update_state(paths).value(); }

    // A normal start of another process, running the new version from `app`.
    Json later_start(const fs::path& app, std::uint32_t pid = 1) const {
        // No token, so this is an ordinary start. Tests pass ids such as 77, 78 and 79 as
        // processes other than the updater and the new copy.
        return finish_update(paths, app, std::nullopt, "0.2.0", "public", pid);
    }
    // The new copy that the update started.
    Json new_copy(const fs::path& app, std::string_view version = "0.2.0",
                  std::string_view edition = "public") const {
        // The token plus this process's id, so the record's new_pid becomes this test process, as
        // TheNewCopyTakesTheApplicationFilesPlace checks.
        return finish_update(paths, app, std::string(kToken), version, edition,
                             static_cast<std::uint32_t>(::getpid()));
    }

    CommandEnv env;
    AppPaths paths;
    fs::path folder, target, new_file, old_file;
};

TEST_F(AppStart, AStartWithNothingPlannedAnswersEmpty) {
    // Without any record, neither entry point answers anything or logs.
    EXPECT_EQ(later_start(target), Json::object());
    EXPECT_EQ(finish_app_start(paths, std::nullopt), Json::object());
    EXPECT_TRUE(env.log_texts().empty());
}

TEST_F(AppStart, TheNewCopyTakesTheApplicationFilesPlace) {
    put(record("starting", gone_pid()));
    // The swap renames the target to the old name and the new file to the target, so the new
    // file's own name is gone afterwards.
    Json answer = new_copy(new_file);
    EXPECT_EQ(to_compact(answer), R"({"updated":{"from":"0.1.0","to":"0.2.0"}})");
    EXPECT_EQ(read_file(target), kNewBytes);
    EXPECT_EQ(read_file(old_file), kOldBytes);
    EXPECT_FALSE(fs::exists(new_file));
    State s = on_disk();
    EXPECT_EQ(s.state, "swapped");
    EXPECT_EQ(s.new_pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(env.log_texts(),
              std::vector<std::string>{"self-update: " + target.string() + " is now 0.2.0"});

    // Its own later calls (a reloaded page) change nothing.
    const std::string before = state_text();
    // The new copy's own id without the token counts as no later start, so the old copy stays and
    // the record is unchanged.
    EXPECT_EQ(finish_update(paths, target, std::nullopt, "0.2.0", "public",
                            static_cast<std::uint32_t>(::getpid())),
              Json::object());
    EXPECT_EQ(state_text(), before);
    EXPECT_TRUE(fs::exists(old_file));
}

TEST_F(AppStart, TheNewCopyRefusesWhatIsntThePlannedFile) {
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::function<Json()> act;
        std::string reason;
    };
    const fs::path elsewhere = env.root() / "elsewhere/vantrel-0.2.0.new";
    // Each case breaks one thing the new copy checks. For an edition mismatch the reason names
    // both editions. A non-empty directory at the old copy's name stands for an old copy still in
    // use.
    const std::vector<Case> cases = {
        {"other bytes", [&] { write_file(new_file, "something else"); },
         [&] { return new_copy(new_file); }, std::string(kNotPlanned)},
        {"run from elsewhere", [&] { write_file(elsewhere, kNewBytes); },
         [&] { return new_copy(elsewhere); }, std::string(kNotPlanned)},
        {"another version", [] {}, [&] { return new_copy(new_file, "0.3.0"); },
         std::string(kNotPlanned)},
        {"another edition", [] {}, [&] { return new_copy(new_file, "0.2.0", "beta"); },
         "The new version is the beta edition, not the public one the update was for"},
        {"old copy in use", [&] { fs::create_directories(old_file / "held"); },
         [&] { return new_copy(new_file); },
         "An older copy (" + old_file.string() + ") is still in use"},
    };
    for (const Case& c : cases) {
        // Reset each round, since a case may have left a directory at the old name or other bytes
        // in the new file.
        fs::remove_all(old_file);
        write_file(new_file, kNewBytes);
        put(record("starting", gone_pid()));
        c.arrange();
        Json answer = c.act();
        EXPECT_EQ(answer, Json::object({{"refused", c.reason}})) << c.what;
        State s = on_disk();
        EXPECT_EQ(s.state, "refused") << c.what;
        EXPECT_EQ(s.message, c.reason) << c.what;
        // A refusal leaves the old version in place and the downloaded file where it was.
        EXPECT_EQ(read_file(target), kOldBytes) << c.what;
        EXPECT_TRUE(fs::exists(new_file)) << c.what;
    }
    // Refusals are answered and recorded, but not logged.
    EXPECT_TRUE(env.log_texts().empty());
}

// Every change made in the app's own folder fails as on a full drive.
const fs::path* g_full_folder = nullptr;
// Fails only paths with the app home plus "/" as a prefix, so renames in the games folder still go
// through and only the record write fails.
int full_folder(FileChange, const fs::path& path) {
    const std::string inside = g_full_folder->native() + "/";
    return path.native().rfind(inside, 0) == 0 ? ENOSPC : 0;
}

// The app's folder is full when the new copy would mark the swap: it refuses and renames
// nothing, so the old version stays in its place.
TEST_F(AppStart, ANewCopyThatCantMarkTheSwapLeavesTheOldVersionInPlace) {
    put(record("starting", gone_pid()));
    g_full_folder = &paths.app_home;
    set_file_change_hook(full_folder);
    const Json answer = new_copy(new_file);
    // Cleared right after the call, so later writes of the record under the app home are not
    // failed as well.
    set_file_change_hook(nullptr);
    EXPECT_EQ(answer, Json::object({{"refused", std::string(kNoteNotSaved)}}));
    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_EQ(read_file(new_file), kNewBytes);
    // Checked with entry_exists rather than fs::exists, so that a dangling name left at the old
    // copy's place would also be caught.
    EXPECT_FALSE(entry_exists(old_file));
    // The failed record write leaves the previous record intact.
    EXPECT_EQ(on_disk().state, "starting");
}

// The swap tried at every change it makes, that change failed with EACCES or ENOSPC or the new
// copy stopped there: the app's file is always one of the two versions and the copy's answer
// says which; once the copy is gone, the next start says what is true and leaves nothing of the
// update behind.
TEST_F(AppStart, TheSwapHoldsAtEveryChangeItMakes) {
    // Rebuilds the planned update from scratch before every case, since each run may have swapped,
    // renamed or removed files.
    const auto arrange = [&] {
        fs::remove(old_file);
        write_file(target, kOldBytes);
        write_file(new_file, kNewBytes);
        put(record("starting", gone_pid()));
    };
    const std::string updated = R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})";
    const std::string halfway = to_compact(Json::object({{"repaired", std::string(kHalfway)}}));
    const std::string before =
        to_compact(Json::object({{"repaired", std::string(kStoppedBefore)}}));

    arrange();
    // A first, undisturbed run counts the change points the swap passes through. Each one then
    // becomes a case.
    const int count = testing::count_changes([&] { new_copy(new_file); });
    ASSERT_GT(count, 0);
    int held = 0;
    for (const testing::ChangeCase& at : testing::every_change(count)) {
        arrange();
        Json answer;
        std::vector<std::string> seen;
        // seen lists what the run did, so a failing case can be traced to its change in the trace
        // message.
        seen = testing::run_at_change(at, [&] { answer = new_copy(new_file); });
        SCOPED_TRACE(testing::change_case_text(at, count, seen));
        // Failures are counted from here so that `held` counts only the cases without a new
        // failure.
        const int failures_before = testing::failures_so_far();
        const std::string stands = read_file(target);
        ASSERT_TRUE(stands == kOldBytes || stands == kNewBytes) << "neither version in place";
        if (answer.contains("updated")) {
            EXPECT_EQ(stands, kNewBytes);
            EXPECT_EQ(read_file(old_file), kOldBytes);
        } else {
            ASSERT_TRUE(answer.contains("refused")) << to_compact(answer);
            EXPECT_EQ(stands, kOldBytes);
            EXPECT_EQ(read_file(new_file), kNewBytes);
            // At most a second name of the app's file, when the copy stopped before removing it.
            EXPECT_TRUE(!entry_exists(old_file) || same_inode(old_file, target));
        }

        // The copy is gone; the next start is of the version in place.
        State s = on_disk();
        // Swapped for a reaped id, because this test process is still running and a live new_pid
        // makes any start leave the record alone.
        s.new_pid = gone_pid();
        put(s);
        // The start reports the version that actually stands at the target, as a real start of
        // that file would.
        const std::string version = stands == kNewBytes ? "0.2.0" : "0.1.0";
        const std::string next =
            to_compact(finish_update(paths, target, std::nullopt, version, "public", 78));
        const std::string now = read_file(target);
        // Three outcomes: the new bytes remain and the start finishes the update; the new bytes
        // stood but the old ones are back, which is a halfway repair; or the old version was never
        // replaced, which gives the stopped-before repair or nothing when the copy had already
        // refused.
        if (now == kNewBytes) {
            EXPECT_EQ(next, updated);
            EXPECT_EQ(on_disk().state, "done");
        } else if (stands == kNewBytes) {
            EXPECT_EQ(next, halfway);
        } else {
            EXPECT_TRUE(next == before || next == "{}") << next;
        }
        EXPECT_TRUE(now == kOldBytes || now == kNewBytes) << "neither version in place";
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(folder))
            beside.push_back(entry.path().filename().string());
        // Only the application file may remain: no .old, no .new and no working names.
        EXPECT_EQ(beside, std::vector<std::string>{"vantrel"});
        EXPECT_FALSE(entry_exists(paths.app_home / "self-update.json.part"));
        // It is over: the start after changes nothing.
        const std::string settled = state_text();
        EXPECT_EQ(finish_update(paths, target, std::nullopt, now == kNewBytes ? "0.2.0" : "0.1.0",
                                "public", 79),
                  Json::object());
        EXPECT_EQ(state_text(), settled);
        // RecordProperty below writes these counts into the test report, so a run shows how many
        // cases held.
        if (testing::failures_so_far() == failures_before) ++held;
    }
    RecordProperty("change_points", count);
    RecordProperty("cases_tried", static_cast<int>(testing::every_change(count).size()));
    RecordProperty("cases_held", held);
}

// A record holding another token belongs to another update, so the new copy ignores it.
TEST_F(AppStart, ANewCopyWithAnotherTokenOrStateDoesNothing) {
    State s = record("starting", gone_pid());
    s.token = std::string(32, 'f');
    put(s);
    std::string before = state_text();
    EXPECT_EQ(new_copy(new_file), Json::object());
    EXPECT_EQ(state_text(), before);

    // A record past "starting", with a running updater, is likewise left alone and the target
    // stays old.
    put(record("swapping", static_cast<std::uint32_t>(::getpid())));
    before = state_text();
    EXPECT_EQ(new_copy(new_file), Json::object());
    EXPECT_EQ(state_text(), before);
    EXPECT_EQ(read_file(target), kOldBytes);
}

TEST_F(AppStart, AnUpdateStoppedAtStartingChangesNothingAndDropsTheNewFile) {
    put(record("starting", gone_pid()));
    // The updater is gone and the record never left "starting", so the start marks it failed. It
    // deletes the new file because it matches the recorded digest.
    Json answer = later_start(target, 77);
    EXPECT_EQ(answer, Json::object({{"repaired", std::string(kStoppedBefore)}}));
    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_FALSE(fs::exists(old_file));
    State s = on_disk();
    EXPECT_EQ(s.state, "failed");
    EXPECT_EQ(s.message, kStoppedBefore);
    // The token is kept in the failed record.
    EXPECT_EQ(s.token, kToken);
    EXPECT_EQ(env.log_texts(),
              std::vector<std::string>{"self-update: " + std::string(kStoppedBefore)});

    // A new file that isn't the verified one stays where it is.
    write_file(new_file, "not ours");
    put(record("starting", gone_pid()));
    EXPECT_EQ(later_start(target, 77), Json::object({{"repaired", std::string(kStoppedBefore)}}));
    EXPECT_EQ(read_file(new_file), "not ours");
}

TEST_F(AppStart, AnUpdateStoppedBetweenTheRenamesPutsTheOldCopyBack) {
    // Stopped between the two renames: nothing is at the target, and this start runs from the old
    // copy's second name.
    fs::rename(target, old_file);
    put(record("swapping", gone_pid(), gone_pid()));
    Json answer = later_start(old_file, 77);
    EXPECT_EQ(answer, Json::object({{"repaired", std::string(kHalfway)}}));
    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_EQ(on_disk().state, "failed");
    EXPECT_EQ(env.log_texts(), (std::vector<std::string>{"self-update: " + target.string() +
                                                             " was missing: 0.1.0 put back",
                                                         "self-update: " + std::string(kHalfway)}));
}

TEST_F(AppStart, AnUpdateStoppedAfterTheRenamesAtSwappingPutsTheOldCopyBack) {
    // Both renames done but the record never reached "swapped", so a start puts the old version
    // back over the new one.
    fs::rename(target, old_file);
    fs::rename(new_file, target);
    put(record("swapping", gone_pid(), gone_pid()));
    Json answer = later_start(target, 77);
    EXPECT_EQ(answer, Json::object({{"repaired", std::string(kHalfway)}}));
    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_EQ(env.log_texts(), (std::vector<std::string>{"self-update: 0.1.0 put back over 0.2.0",
                                                         "self-update: " + std::string(kHalfway)}));
}

// What an earlier build's put-back left when it was killed between its two renames: no file at
// the application file's place. Whichever checked copy is left takes it again.
TEST_F(AppStart, AStartPutsACheckedCopyWhereTheApplicationFileIsMissing) {
    fs::rename(target, old_file);
    put(record("swapped", gone_pid(), gone_pid()));
    // Even at "swapped", a missing target is filled from whichever checked copy remains, the old
    // one first.
    EXPECT_EQ(later_start(old_file, 77), Json::object({{"repaired", std::string(kHalfway)}}));
    EXPECT_EQ(read_file(target), kOldBytes);
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_FALSE(fs::exists(new_file));

    // With no old version left, the new one keeps the place.
    fs::remove(target);
    write_file(new_file, kNewBytes);
    put(record("swapped", gone_pid(), gone_pid()));
    EXPECT_EQ(later_start(new_file, 77),
              Json::object({{"repaired",
                             "The last update was stopped halfway, so the app put 0.2.0 in its "
                             "place"}}));
    EXPECT_EQ(read_file(target), kNewBytes);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_EQ(on_disk().state, "failed");
}

TEST_F(AppStart, NothingIsRecoveredWhileAnUpdatersProcessRuns) {
    // A running updater, whether the window or the new copy, blocks any recovery and any cleanup
    // of the new file.
    for (auto [by, by_new] : {std::pair<std::uint32_t, std::uint32_t>{::getpid(), 0},
                              {gone_pid(), static_cast<std::uint32_t>(::getpid())}}) {
        put(record("starting", by, by_new));
        const std::string before = state_text();
        EXPECT_EQ(later_start(target, 77), Json::object());
        EXPECT_EQ(state_text(), before);
        EXPECT_TRUE(fs::exists(new_file));
    }
    // Ids that can't be a process never count as running.
    for (std::uint32_t id : {0u, 4294967295u, 2147483648u}) {
        put(record("starting", id, id));
        EXPECT_EQ(later_start(target, 77),
                  Json::object({{"repaired", std::string(kStoppedBefore)}}));
        // The repair deleted the new file, so it is written again for the next id.
        write_file(new_file, kNewBytes);
    }
}

TEST_F(AppStart, ALaterStartOfTheNewVersionRemovesTheOldCopy) {
    write_file(target, kNewBytes);
    write_file(old_file, kOldBytes);
    fs::remove(new_file);
    const std::uint32_t by = gone_pid();
    const std::uint32_t by_new = gone_pid();
    put(record("swapped", by, by_new));
    const std::string swapped = state_text();

    // Not yet: the updating window, the new copy, another file or another version.
    EXPECT_EQ(later_start(target, by), Json::object());
    EXPECT_EQ(later_start(target, by_new), Json::object());
    write_file(env.root() / "elsewhere/vantrel", kNewBytes);
    EXPECT_EQ(later_start(env.root() / "elsewhere/vantrel", 77), Json::object());
    EXPECT_EQ(finish_update(paths, target, std::nullopt, "0.3.0", "public", 77), Json::object());
    // An old copy that can't be removed is tried again next time.
    fs::remove(old_file);
    // A non-empty directory at the old name can't be removed, so the record stays "swapped" for a
    // later start.
    fs::create_directories(old_file / "held");
    EXPECT_EQ(later_start(target, 77), Json::object());
    EXPECT_EQ(state_text(), swapped);
    fs::remove_all(old_file);
    write_file(old_file, kOldBytes);

    Json answer = later_start(target, 77);
    EXPECT_EQ(to_compact(answer),
              R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})");
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_EQ(read_file(target), kNewBytes);
    EXPECT_EQ(on_disk().state, "done");
    // A normal finish answers but logs nothing.
    EXPECT_TRUE(env.log_texts().empty());

    // Already gone: the same answer.
    put(record("swapped", by, by_new));
    EXPECT_EQ(to_compact(later_start(target, 77)),
              R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})");
}

// What earlier windows left beside the app's file: unfinished downloads, a downloaded version
// no record needs (vantrel-0.2.0.new) and the write test of a process that ended.
TEST_F(AppStart, UnfinishedDownloadsGoAtANormalStartUnlessAnUpdateRuns) {
    write_file(folder / "vantrel-0.2.0.new.partial", "cut");
    write_file(folder / "vantrel-0.3.0-rc.1.new.partial", "cut");
    write_file(folder / "other-0.2.0.new.partial", "not ours");
    write_file(folder / "vantrel-notes.new", "the player's, not a version");
    // A directory with a matching name is not a download and must survive.
    fs::create_directories(folder / "vantrel-0.4.0.new.partial");
    const std::string ended_test = ".vantrel-write-test-" + std::to_string(gone_pid());
    // The write test of a process that still runs holds its lock (this one's parent's id, and
    // the lock held here): it is its own. The id alone says nothing after a restart.
    const std::string running_test = ".vantrel-write-test-" + std::to_string(::getppid());
    write_file(folder / ended_test, "");
    write_file(folder / running_test, "");
    // This lock is held for the rest of the test, marking the write test as its owner's.
    auto running_lock = open_regular_file(folder / running_test, O_RDONLY);
    ASSERT_TRUE(running_lock && hold_working_file(running_lock->get()));

    {
        // While the update lock is held an update is running, so a start removes nothing beside
        // the app's file.
        Result<UniqueFd> held = hold_update_lock(paths, 1);
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(later_start(target), Json::object());
        EXPECT_TRUE(fs::exists(folder / "vantrel-0.2.0.new.partial"));
    }
    EXPECT_EQ(later_start(target), Json::object());
    EXPECT_FALSE(fs::exists(folder / "vantrel-0.2.0.new.partial"));
    EXPECT_FALSE(fs::exists(folder / "vantrel-0.3.0-rc.1.new.partial"));
    // Only names starting with the app's file name and ending in a version plus .new or
    // .new.partial are removed, and only when they are regular files.
    EXPECT_TRUE(fs::exists(folder / "other-0.2.0.new.partial"));
    EXPECT_TRUE(fs::is_directory(folder / "vantrel-0.4.0.new.partial"));
    EXPECT_TRUE(fs::exists(folder / "vantrel-notes.new"));
    // vantrel-0.2.0.new goes too, since no record names it.
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_FALSE(fs::exists(folder / ended_test));
    EXPECT_TRUE(fs::exists(folder / running_test));
    std::vector<std::string> lines = env.log_texts();
    // Sorted, because the order in which leftovers are found is not fixed.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "self-update: removed " + ended_test + ", a write test an earlier window left",
                  "self-update: removed vantrel-0.2.0.new, a new version an earlier update didn't "
                  "start",
                  "self-update: removed vantrel-0.2.0.new.partial, a download an earlier window "
                  "didn't finish",
                  "self-update: removed vantrel-0.3.0-rc.1.new.partial, a download an earlier "
                  "window didn't finish"}));
}

// A downloaded version stays while a record of an update that hasn't ended names it, and goes
// once the record has ended.
TEST_F(AppStart, ANewVersionStaysWhileAnUpdateRecordNeedsIt) {
    const std::uint32_t running = static_cast<std::uint32_t>(::getpid());
    // A record of an update that hasn't ended keeps its new file while the updater runs.
    for (const char* state : {"starting", "swapping"}) {
        put(record(state, running));
        EXPECT_EQ(later_start(target, 77), Json::object()) << state;
        EXPECT_TRUE(fs::exists(new_file)) << state;
    }
    // Once the record has failed and both processes are gone, the downloaded file is removed and
    // the old version stays.
    put(record("failed", gone_pid(), gone_pid()));
    EXPECT_EQ(later_start(target, 77), Json::object());
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_EQ(read_file(target), kOldBytes);
}

TEST_F(AppStart, ARecordNamingOtherFilesMovesAndRemovesNothing) {
    // A record whose old copy is one of the player's files, and the target missing.
    write_file(folder / "save.dat", kOldBytes);
    fs::remove(target);
    State s = record("swapping", gone_pid(), gone_pid());
    s.old = folder / "save.dat";
    put(s);
    const std::string before = state_text();
    // Called twice, so the log check below can show the line is written only once.
    EXPECT_EQ(later_start(target, 77), Json::object());
    EXPECT_EQ(later_start(target, 77), Json::object());
    EXPECT_TRUE(fs::exists(folder / "save.dat"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::exists(new_file));
    EXPECT_EQ(state_text(), before);
    // put_back_old_copy refuses to move a file the record wrongly names.
    EXPECT_FALSE(put_back_old_copy(paths, s));
    // One line, however often it is met.
    EXPECT_EQ(env.log_texts(),
              std::vector<std::string>{"self-update: self-update.json names " + new_file.string() +
                                       " and " + (folder / "save.dat").string() +
                                       ", not the files kept beside " + target.string() +
                                       "; nothing of it is moved or removed"});

    // The new copy refuses such a record.
    s.state = "starting";
    write_file(target, kOldBytes);
    put(s);
    // The record's old name isn't the one kept beside the target, so the new copy refuses and
    // renames nothing.
    EXPECT_EQ(new_copy(new_file), Json::object({{"refused", std::string(kNotPlanned)}}));
    EXPECT_EQ(read_file(folder / "save.dat"), kOldBytes);
    EXPECT_EQ(read_file(target), kOldBytes);
}

// What happens beside the swap once the old version has its second name.
void (*g_meanwhile)() = nullptr;
// Runs the case's interference at the moment the old version has its second name, just before the
// new file is moved in.
void meanwhile_at_halfway(KillPoint point, const fs::path&) {
    if (point == KillPoint::update_halfway && g_meanwhile) g_meanwhile();
}

TEST_F(AppStart, TheSwapReplacesOnlyWhatTheOldNameStillHolds) {
    struct Case {
        std::string what;
        void (*meanwhile)();
        std::string reason;
        std::string_view stands;
    };
    // The case actions are plain function pointers and can't capture, so the paths they need are
    // copied into statics.
    static fs::path s_target, s_new;
    s_target = target;
    s_new = new_file;
    const std::vector<Case> cases = {
        {"another file put at the app's place",
         [] {
             // Renaming another file over the target gives it another file at the same name, so
             // the swap must see the change and refuse.
             write_file(s_target.string() + ".other", "the player's own file");
             fs::rename(s_target.string() + ".other", s_target);
         },
         "The new version couldn't take the old one's place (the app's file changed meanwhile)",
         "the player's own file"},
        {"the new file gone", [] { fs::remove(s_new); },
         "The new version couldn't take the old one's place (No such file or directory (os error "
         "2))",
         kOldBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(old_file);
        write_file(target, kOldBytes);
        write_file(new_file, kNewBytes);
        put(record("starting", gone_pid()));
        g_meanwhile = c.meanwhile;
        set_kill_point_hook(meanwhile_at_halfway);
        Json answer = new_copy(new_file);
        set_kill_point_hook(nullptr);
        EXPECT_EQ(answer, Json::object({{"refused", c.reason}}));
        EXPECT_EQ(read_file(target), c.stands);
        EXPECT_EQ(on_disk().state, "refused");
        // The old version's second name goes only while it is the app's file.
        if (c.stands == kOldBytes) {
            EXPECT_FALSE(entry_exists(old_file));
        } else {
            EXPECT_EQ(read_file(old_file), kOldBytes);
            EXPECT_EQ(read_file(new_file), kNewBytes);
        }
    }
}

// Where a forked run is killed, and the application file it must find there first.
KillPoint g_kill_at = KillPoint::after_keep;
fs::path g_app_file;
std::string g_old_sha, g_new_sha;

// Kills the process at the chosen point; ends it with 3 instead when no checked copy stands
// at the application file's place at that moment.
void kill_at_point(KillPoint point, const fs::path&) {
    if (point != g_kill_at) return;
    auto digest = sha256_file(g_app_file);
    // Exit code 3 tells the parent that neither checked version stood at the application file when
    // the kill point was reached.
    if (!digest.ok() || (*digest != g_old_sha && *digest != g_new_sha)) ::_exit(3);
    ::kill(::getpid(), SIGKILL);
}

TEST_F(AppStart, AKillAtAnyStepOfTheSwapOrThePutBackLeavesACheckedCopyInPlace) {
    g_app_file = target;
    g_old_sha = sha256_hex(kOldBytes);
    g_new_sha = sha256_hex(kNewBytes);
    const std::string updated = R"({"updated":{"from":"0.1.0","to":"0.2.0"},"old_removed":true})";
    const std::string halfway = to_compact(Json::object({{"repaired", std::string(kHalfway)}}));
    const std::string before =
        to_compact(Json::object({{"repaired", std::string(kStoppedBefore)}}));

    // What the killed process was doing.
    enum class Run { swap, window_puts_back, start_puts_back };
    struct Case {
        std::string what;
        Run run;
        KillPoint point;
        std::string answer;  // of the next start
        std::string_view stands;
    };
    // Each case names the run that is killed, the kill point, what the next start answers and
    // which bytes remain. A put-back killed at a later point can leave the old version fully
    // restored, so the next start then answers as if nothing had been changed.
    const std::vector<Case> cases = {
        {"swap, update_swapping", Run::swap, KillPoint::update_swapping, before, kOldBytes},
        {"swap, update_halfway", Run::swap, KillPoint::update_halfway, before, kOldBytes},
        {"swap, update_placed", Run::swap, KillPoint::update_placed, halfway, kOldBytes},
        {"swap, update_swapped", Run::swap, KillPoint::update_swapped, updated, kNewBytes},
        {"window's put-back, put_back_linked", Run::window_puts_back, KillPoint::put_back_linked,
         halfway, kOldBytes},
        {"window's put-back, put_back_placed", Run::window_puts_back, KillPoint::put_back_placed,
         halfway, kOldBytes},
        {"window's put-back, put_back_done", Run::window_puts_back, KillPoint::put_back_done,
         halfway, kOldBytes},
        {"start's put-back, put_back_linked", Run::start_puts_back, KillPoint::put_back_linked,
         halfway, kOldBytes},
        {"start's put-back, put_back_placed", Run::start_puts_back, KillPoint::put_back_placed,
         before, kOldBytes},
        {"start's put-back, put_back_done", Run::start_puts_back, KillPoint::put_back_done, before,
         kOldBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(old_file);
        if (c.run == Run::swap) {
            write_file(target, kOldBytes);
            write_file(new_file, kNewBytes);
            put(record("starting", gone_pid()));
        } else {
            // The new version took the place; the updating window (after "swapped") or a start
            // (after "swapping") puts the old one back.
            write_file(target, kNewBytes);
            write_file(old_file, kOldBytes);
            fs::remove(new_file);
            put(record(c.run == Run::window_puts_back ? "swapped" : "swapping", gone_pid(),
                       gone_pid()));
        }
        const State planned = on_disk();

        // A forked child is killed with SIGKILL, so no cleanup in the run can happen. The parent
        // then sees exactly what a crash leaves.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The hook is set only in the child, so the parent's own later starts are not killed.
            g_kill_at = c.point;
            set_kill_point_hook(kill_at_point);
            if (c.run == Run::swap) new_copy(new_file);
            if (c.run == Run::window_puts_back) {
                fail_update(paths, "The new version closed right after it started (exit status: 1)",
                            std::nullopt, planned);
            }
            if (c.run == Run::start_puts_back) later_start(target, 77);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3)
            << "no checked copy at the application file's place when it was killed";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "never got there";

        // The next start, of whichever version stands at the application file's place.
        const std::string version = read_file(target) == kNewBytes ? "0.2.0" : "0.1.0";
        Json answer = finish_update(paths, target, std::nullopt, version, "public", 78);
        EXPECT_EQ(to_compact(answer), c.answer);
        EXPECT_EQ(read_file(target), c.stands);
        EXPECT_EQ(on_disk().state, c.stands == kNewBytes ? "done" : "failed");
        // After the next start nothing of the update remains: neither the old copy's second name
        // nor the downloaded file.
        EXPECT_FALSE(entry_exists(old_file));
        EXPECT_FALSE(entry_exists(new_file));
        // It is over: the start after changes nothing.
        const std::string settled = state_text();
        EXPECT_EQ(finish_update(paths, target, std::nullopt, version, "public", 79),
                  Json::object());
        EXPECT_EQ(state_text(), settled);
    }
    set_kill_point_hook(nullptr);
}

}  // namespace
}  // namespace vantrel
