/*
 * Checks how the game's processes are found and tied to a Plutonium folder. game_pids_in picks
 * candidate pids by their comm name, and read_game_process_in reads one process's program, working
 * folder and dedicated flag. any_from_folder_in and is_game_running_in then decide whether any of
 * those processes belongs to a given folder. FakeProc builds /proc-like trees by hand,
 * RealProcesses spawns a copy of /bin/sh under the game's name and reads the real /proc, and
 * UnderWine runs test programs in a real Wine prefix, skipping where Wine is missing.
 */
#include "game/game_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wine_prefix.h"

// Passed to posix_spawn so that each child gets the test's environment.
extern char** environ;

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

// A /proc-like tree with one folder per process.
struct FakeProcess {
    // Stays 0 until with_pid or a test sets it; it names the process's folder.
    std::uint32_t pid = 0;
    std::string comm = "t6zm.exe";
    std::optional<std::string> stat;  // none: "<pid> (<comm>) S 1 1"
    std::vector<std::string> args;
    std::optional<std::string> maps;
    std::optional<fs::path> cwd;
};

FakeProcess process(std::vector<std::string> args, std::optional<fs::path> cwd = std::nullopt,
                    std::optional<std::string> maps = std::nullopt,
                    std::optional<std::string> stat = std::nullopt) {
    FakeProcess p;
    p.args = std::move(args);
    p.cwd = std::move(cwd);
    p.maps = std::move(maps);
    p.stat = std::move(stat);
    return p;
}

// Writes the files a process folder holds: stat, comm, cmdline, maps only when given, and cwd as a
// folder link only when given.
void add_process(const fs::path& proc, const FakeProcess& p) {
    fs::path dir = proc / std::to_string(p.pid);
    fs::create_directories(dir);
    write_file(dir / "stat",
               p.stat.value_or(std::to_string(p.pid) + " (" + p.comm + ") S 1 1 1 0 -1\n"));
    write_file(dir / "comm", p.comm + "\n");
    std::string cmdline;
    // Each argument ends with a NUL byte, as in the kernel's cmdline; no arguments give an empty
    // file.
    for (const std::string& a : p.args) cmdline += a + '\0';
    write_file(dir / "cmdline", cmdline);
    if (p.maps) write_file(dir / "maps", *p.maps);
    if (p.cwd) fs::create_directory_symlink(*p.cwd, dir / "cwd");
}

FakeProcess with_pid(std::uint32_t pid, FakeProcess p) {
    p.pid = pid;
    return p;
}

// One maps record whose last field is the file's path, so the reader must take the path from the
// end of the line.
std::string maps_line(const fs::path& file) {
    return "7f0000000000-7f0000001000 r--p 00000000 08:01 1234                       " +
           file.native() + "\n";
}

// Prefixes the drive and turns every slash into a backslash: "/t/a.exe" with "Z:" gives
// "Z:\t\a.exe".
std::string windows_form(const fs::path& path, std::string_view drive) {
    std::string out(drive);
    for (char c : path.native()) out += c == '/' ? '\\' : c;
    return out;
}

class FakeProc : public ::testing::Test {
  protected:
    // Builds a prefix whose drive_c holds windows/system32/kernel32.dll and a Plutonium folder
    // with bin/t6zm.exe, and a second t6zm.exe outside it, in tmp/other.
    void SetUp() override {
        proc = tmp / "proc";
        fs::create_directories(proc);
        prefix = tmp / "pfx";
        plutonium = prefix / "drive_c/users/me/AppData/Local/Plutonium";
        game = plutonium / "bin/t6zm.exe";
        write_file(game, "MZ");
        write_file(prefix / "drive_c/windows/system32/kernel32.dll", "MZ");
        other = tmp / "other";
        write_file(other / "bin/t6zm.exe", "MZ");
    }

    TempDir tmp;
    fs::path proc, prefix, plutonium, game, other;
};

TEST_F(FakeProc, CandidatesByTheirKernelName) {
    struct Case {
        std::uint32_t pid;
        std::string comm;
        bool candidate;
    };
    // The comm matches without regard to case or surrounding blanks. "plutonium-boots" is the
    // bootstrapper's name cut to the kernel's 15 characters and counts, while "plutonium-laun"
    // does not.
    const std::vector<Case> cases = {
        {11, "T6ZM.EXE", true},        {12, "t6zmv41.exe", true},     {13, "t6mp.exe", false},
        {14, "plutonium-boots", true}, {15, "plutonium-laun", false}, {16, "", false},
        {17, "  t6zm.exe  ", true},    {18, "bash", false},
    };
    for (const Case& c : cases) {
        FakeProcess p;
        p.pid = c.pid;
        p.comm = c.comm;
        add_process(proc, p);
    }
    // "self" and a number too big for 32 bits are skipped, though their comm names the game.
    fs::create_directories(proc / "self");
    write_file(proc / "self/comm", "t6zm.exe\n");
    fs::create_directories(proc / "99999999999");  // over 32 bits
    write_file(proc / "99999999999/comm", "t6zm.exe\n");

    std::vector<std::uint32_t> pids = game_pids_in(proc);
    // Sorted because the order of folder entries is unspecified.
    std::sort(pids.begin(), pids.end());
    std::vector<std::uint32_t> expected;
    for (const Case& c : cases)
        if (c.candidate) expected.push_back(c.pid);
    EXPECT_EQ(pids, expected);

    EXPECT_FALSE(is_game_process_name(""));
    EXPECT_TRUE(is_game_process_name("PLUTONIUM-BOOTSTRAPPER-WIN32.EXE"));
}

TEST_F(FakeProc, WhichProcessesCountForThePlutoniumFolder) {
    const std::string c_path = "C:\\users\\me\\AppData\\Local\\Plutonium\\bin\\t6zm.exe";
    // A system Wine library outside any prefix, so this mapping names no prefix.
    const std::string wine_lib =
        maps_line("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll");
    struct Case {
        const char* what;
        FakeProcess process;
        bool counts;
    };
    std::vector<Case> cases = {
        {"C: path, prefix from Wine's windows folder",
         process({c_path}, tmp.path(), maps_line(prefix / "drive_c/windows/system32/kernel32.dll")),
         true},
        {"C: path, Wine's libraries from the system: the program's own mapping names the prefix",
         process({c_path}, tmp.path(), wine_lib + maps_line(game) + wine_lib), true},
        {"C: path without a prefix: no program", process({c_path}, tmp.path(), wine_lib), false},
        {"Z: path without a prefix maps onto the root",
         process({windows_form(game, "Z:"), "+set", "fs_game"}, tmp.path()), true},
        {"D: path without a prefix: no program", process({"D:\\Plutonium\\t6zm.exe"}), false},
        {"working folder inside counts without a program",
         process({"D:\\Plutonium\\t6zm.exe"}, plutonium / "bin"), true},
        {"a Unix path as the first argument", process({game.native()}, tmp.path()), true},
        {"-Dedicated anywhere never counts",
         process({game.native(), "+set", "-Dedicated", "x"}, plutonium), false},
        {"zombie", process({game.native()}, plutonium, std::nullopt, "1 (t6zm.exe) Z 1 1"), false},
        {"dead", process({game.native()}, plutonium, std::nullopt, "1 (t6zm.exe) X 1 1"), false},
        {"dead, lower case",
         process({game.native()}, std::nullopt, std::nullopt, "1 (t6zm.exe) x 1"), false},
        {"a name holding \")\" and a zombie-like letter",
         process({game.native()}, std::nullopt, std::nullopt, "1 (t6zm) Z (x) S 1 1"), true},
        {"stat ending at \")\"",
         process({game.native()}, std::nullopt, std::nullopt, "1 (t6zm.exe)"), false},
        {"stat ending one byte after \")\": alive",
         process({game.native()}, std::nullopt, std::nullopt, "1 (t6zm.exe) "), true},
        {"running from another Plutonium folder",
         process({(other / "bin/t6zm.exe").native()}, other), false},
        {"a prefix whose path holds a space isn't found",
         process({c_path}, tmp.path(),
                 maps_line(tmp / "my pfx/drive_c/windows/system32/kernel32.dll")),
         false},
    };
    std::uint32_t pid = 100;
    for (Case& c : cases) {
        // Pids run from 101 in case order, so 101 is the first case, 108 the "-Dedicated" one and
        // 109 the zombie.
        c.process.pid = ++pid;
        if (c.process.stat) {
            std::string& s = *c.process.stat;
            // Puts the pid over the given stat's leading "1": "1 (t6zm.exe) Z 1 1" becomes "109
            // (t6zm.exe) Z 1 1".
            s.replace(0, 1, std::to_string(pid));
        }
        add_process(proc, c.process);
        // Each call asks about the pid just added, so earlier cases don't sway the answer.
        EXPECT_EQ(any_from_folder_in(proc, {pid}, plutonium), c.counts) << c.what;
    }
    // A pid with no folder simply doesn't count.
    EXPECT_FALSE(any_from_folder_in(proc, {100000}, plutonium)) << "a process that is gone";

    // The facts behind two of the answers.
    auto first = read_game_process_in(proc, 101);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pid, 101u);
    // Pid 101's C: path resolves through the prefix that the kernel32.dll mapping revealed, giving
    // the game's Unix path.
    ASSERT_TRUE(first->program);
    EXPECT_EQ(*first->program, game);
    // The working folder comes from the cwd link, here tmp.
    EXPECT_EQ(first->cwd, tmp.path());
    EXPECT_FALSE(first->dedicated);
    auto dedicated = read_game_process_in(proc, 108);
    ASSERT_TRUE(dedicated);
    EXPECT_TRUE(dedicated->dedicated);
    // A zombie yields no process at all, not one that is marked.
    EXPECT_FALSE(read_game_process_in(proc, 109)) << "zombie";
}

TEST_F(FakeProc, AProgramSeenOnlyInsideTheProcesssRoot) {
    // The program's path exists only under proc/7/root, so it can be resolved only inside the
    // process's root.
    add_process(proc, with_pid(7, process({"/opt/boxed/game/t6zm.exe"})));
    write_file(proc / "7/root/opt/boxed/game/t6zm.exe", "MZ");
    auto process = read_game_process_in(proc, 7);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->program, proc / "7/root/opt/boxed/game/t6zm.exe");
    EXPECT_FALSE(process->cwd);
    EXPECT_TRUE(any_from_folder_in(proc, {7}, proc / "7/root/opt/boxed"));
    // The resolved program lies under the root folder, outside the Plutonium folder.
    EXPECT_FALSE(any_from_folder_in(proc, {7}, plutonium));
}

TEST_F(FakeProc, AnUnreadableProcessDropsOut) {
    add_process(proc, with_pid(5, process({game.native()}, plutonium)));
    // Without comm, like without stat, the process isn't read.
    fs::remove(proc / "5/comm");
    EXPECT_FALSE(read_game_process_in(proc, 5));
    add_process(proc, with_pid(6, process({game.native()}, plutonium)));
    fs::remove(proc / "6/stat");
    EXPECT_FALSE(read_game_process_in(proc, 6));
    // No cmdline, no maps, no cwd: there, but with nothing known.
    add_process(proc, with_pid(8, process({})));
    // A missing cmdline still gives a process, just with no program.
    fs::remove(proc / "8/cmdline");
    auto bare = read_game_process_in(proc, 8);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->program);
    EXPECT_FALSE(bare->cwd);
}

TEST_F(FakeProc, AnEmptyOrMissingProcMeansNoGame) {
    // An empty or missing proc folder gives false rather than an error.
    EXPECT_FALSE(is_game_running_in(proc, plutonium));
    EXPECT_FALSE(is_game_running_in(tmp / "missing", plutonium));
    // A Unix path to the game in cmdline is enough, with no cwd.
    add_process(proc, with_pid(3, process({game.native()})));
    EXPECT_TRUE(is_game_running_in(proc, plutonium));
    EXPECT_FALSE(is_game_running_in(proc, other));
}

// ---- Real processes ----

bool listed(std::uint32_t pid) {
    // Reads the real /proc.
    auto pids = game_pids();
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// A shell copied under the game's name, so that the kernel names the process "t6zm.exe"; it
// waits in a loop so that it never replaces itself with the command it runs.
class RealProcesses : public ::testing::Test {
  protected:
    // The copy of /bin/sh gets owner read, write and run rights so that it can be spawned as
    // t6zm.exe.
    void SetUp() override {
        plutonium = tmp / "plutonium";
        fs::create_directories(plutonium / "bin");
        fs::create_directories(tmp / "away");
        game = plutonium / "bin/t6zm.exe";
        fs::copy_file("/bin/sh", game);
        fs::permissions(game, fs::perms::owner_all);
    }
    void TearDown() override {
        // Kills and reaps every started process, the unreaped zombie included, so none outlives
        // the test.
        for (pid_t pid : started) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

    // Starts the copy with argv[0] as given, in `cwd`, running `script`.
    pid_t start(const std::string& argv0, const fs::path& cwd, const std::string& script,
                std::vector<std::string> extra = {}) {
        // "t6zm" becomes the script's $0 and any extras its $1 onward. argv0 is cmdline's first
        // entry, so it can be a Z: path while the file run is still `game`.
        std::vector<std::string> argv = {argv0, "-c", script, "t6zm"};
        for (auto& e : extra) argv.push_back(std::move(e));
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child starts in `cwd`, a glibc extension to posix_spawn.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, game.c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        // Recorded before the wait so that TearDown kills it even when the wait times out.
        started.push_back(pid);
        // The spawn may come back before the exec: wait until the kernel names it the game.
        for (int i = 0; i < 500 && !listed(static_cast<std::uint32_t>(pid)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Returned after about 5 seconds even if the kernel never listed it.
        return pid;
    }

    TempDir tmp;
    fs::path plutonium, game;
    std::vector<pid_t> started;
};

constexpr const char* kWait = "while :; do sleep 1; done";

TEST_F(RealProcesses, AGameCopyInsideThePlutoniumFolder) {
    // Started from tmp/away, so only the program's path ties it to the Plutonium folder.
    pid_t pid = start(game.native(), tmp / "away", kWait);
    EXPECT_TRUE(listed(static_cast<std::uint32_t>(pid)));
    EXPECT_TRUE(any_from_folder({static_cast<std::uint32_t>(pid)}, plutonium));
    EXPECT_FALSE(any_from_folder({static_cast<std::uint32_t>(pid)}, tmp / "away/elsewhere"));
    EXPECT_TRUE(is_game_running(plutonium));
}

TEST_F(RealProcesses, ADedicatedServerDoesntCount) {
    // A "-dedicated" argument marks it dedicated, and it doesn't count even with its working
    // folder inside Plutonium.
    pid_t pid = start(game.native(), plutonium, kWait, {"-dedicated"});
    auto process = read_game_process(static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->dedicated);
    EXPECT_FALSE(is_game_running(plutonium));
}

TEST_F(RealProcesses, AZDrivePathAsTheFirstArgument) {
    // A Z: path in argv0 is read back as the Unix path of the game.
    pid_t pid = start(windows_form(game, "Z:"), tmp / "away", kWait);
    auto process = read_game_process(static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(process);
    EXPECT_EQ(process->program, game);
    EXPECT_EQ(process->cwd, tmp / "away");
    EXPECT_TRUE(is_game_running(plutonium));
}

TEST_F(RealProcesses, AZombieDoesntCount) {
    // The shell exits at once and stays a zombie because it is not waited for.
    pid_t pid = start(game.native(), plutonium, "exit 0");
    // Not reaped: it stays a zombie until the test ends.
    fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    // Waits up to about 5 seconds for stat's state field to read Z.
    for (int i = 0; i < 500; ++i) {
        std::string text = testing::read_file(stat);
        if (text.find(") Z ") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(read_game_process(static_cast<std::uint32_t>(pid)));
    EXPECT_FALSE(any_from_folder({static_cast<std::uint32_t>(pid)}, plutonium));
}

// ---- The real Wine ----

// Waits up to 20 s (a cold prefix is slow) for the answer to become `wanted`.
bool running_becomes(const fs::path& folder, bool wanted) {
    // 200 tries at 100 ms make the 20 seconds.
    for (int i = 0; i < 200; ++i) {
        if (is_game_running(folder) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class UnderWine : public ::testing::Test {
  protected:
    void SetUp() override {
        wine = std::make_unique<testing::WinePrefix>(tmp.path());
        // missing() names what Wine lacks here, and a non-empty answer skips the test.
        if (!wine->missing().empty()) GTEST_SKIP() << "No Wine here: " << wine->missing();
        plutonium = wine->drive_c() / "users/player/AppData/Local/Plutonium";
        other = wine->drive_c() / "users/player/AppData/Local/Other";
        fs::create_directories(plutonium / "bin");
        fs::create_directories(other);
        // Copies the test programs for the game and the launcher from wine_programs_folder into
        // the Plutonium folder's bin.
        for (const char* program : {"t6zm.exe", "plutonium-launcher-win32.exe"})
            fs::copy_file(*testing::wine_programs_folder() / program, plutonium / "bin" / program);
    }

    TempDir tmp;
    std::unique_ptr<testing::WinePrefix> wine;
    fs::path plutonium, other;
};

TEST_F(UnderWine, AGameStartedFromACDrivePath) {
    // Working outside the Plutonium folder: only the program's own path can tell.
    auto game = wine->start({wine->windows_path(plutonium / "bin/t6zm.exe")}, tmp.path());
    EXPECT_TRUE(running_becomes(plutonium, true));
    // Another folder in the same prefix doesn't match the game.
    EXPECT_FALSE(is_game_running(other));
    wine->stop_all();
    // Checked straight after stop_all, without polling.
    EXPECT_FALSE(is_game_running(plutonium));
}

TEST_F(UnderWine, TheLauncherStandInStartsTheGame) {
    auto launcher = wine->start({wine->windows_path(plutonium / "bin/plutonium-launcher-win32.exe"),
                                 "plutonium://play/t6zm"},
                                plutonium);
    EXPECT_TRUE(running_becomes(plutonium, true));
    // The launcher writes its argument, its working folder as a C: path and its environment into
    // this record.
    std::string record = testing::read_file(plutonium / "bin/launcher-record.txt");
    EXPECT_NE(record.find(
                  "arg plutonium://play/t6zm\ncwd C:\\users\\player\\AppData\\Local\\Plutonium\n"),
              std::string::npos)
        << record;
    // The environment must hold WINEDEBUG=-all.
    EXPECT_NE(record.find("\nenv WINEDEBUG=-all\n"), std::string::npos) << record;
    wine->stop_all();
    EXPECT_FALSE(is_game_running(plutonium));
}

}  // namespace
}  // namespace vantrel
