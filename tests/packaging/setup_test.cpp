// The set-up scripts when another package manager is at work: scripts/run waits while a
// process holds one of dpkg's or apt's locks, says so once, and goes on to apt once the lock is
// free; a lock still held after the bound stops it with the holder named and apt never run.
// The locks are files of the test's own, locked the way apt locks its own (a POSIX write lock);
// apt, dpkg-query and sudo are stand-ins on PATH that record their calls and install nothing.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A lock on a file as apt takes it: fcntl's write lock over the whole file, held by this
// process until `release`.
class HeldLock {
  public:
    explicit HeldLock(const fs::path& file) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &lock) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        held_ = false;
    }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// How the scripts name this test program as the lock's holder: "<comm> (process <pid>)".
std::string this_process_named() {
    std::string comm = read_file("/proc/self/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm + " (process " + std::to_string(::getpid()) + ")";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SetupScripts : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path bin = tmp / "bin";
        // Every package is missing, so the scripts go to apt; apt records each call and stops
        // scripts/run at the install, before it builds anything.
        write_program(bin / "dpkg-query", "#!/bin/sh\nexit 1\n");
        write_program(bin / "apt-get",
                      "#!/bin/sh\n"
                      "echo \"apt-get $*\" >>\"$CALLS\"\n"
                      "case \" $* \" in *\" install \"*) exit 3 ;; esac\n");
        write_program(bin / "sudo", "#!/bin/sh\nexec \"$@\"\n");
        write_file(frontend, "");
        write_file(lists, "");
        env = current_environment();
        env["PATH"] = bin.string() + ":" + env["PATH"];
        env["CALLS"] = calls.string();
        env["VANTREL_PACKAGE_LOCKS"] = frontend.string() + ":" + lists.string();
        env.erase("VANTREL_PACKAGE_LOCK_WAIT");
        env.erase("VANTREL_PACKAGE_LOCK_TABLE");
    }

    std::vector<std::string> run_argv() const {
        return {std::string(VANTREL_SOURCE_DIR) + "/scripts/run"};
    }

    TempDir tmp;
    const fs::path frontend = tmp / "locks" / "frontend";
    const fs::path lists = tmp / "locks" / "lists";
    const fs::path calls = tmp / "calls";
    std::map<std::string, std::string> env;
};

TEST_F(SetupScripts, RunWaitsForTheLockSaysSoOnceAndGoesOnToAptWhenItIsFree) {
    HeldLock lock(frontend);
    ASSERT_TRUE(lock.held());
    const std::string waiting =
        "Waiting up to 600 s for another package manager to finish: " + this_process_named() +
        " holds " + frontend.string() + ".";

    Child run(run_argv(), env, tmp / "run");
    ASSERT_TRUE(
        eventually([&] { return run.stdout_text().find(waiting) != std::string::npos; }, 120s))
        << run.stdout_text() << run.stderr_text();
    // The lock is let go: the calls file shows whether apt ran before or after.
    write_file(calls, "released\n");
    lock.release();

    ASSERT_EQ(run.wait_for(120s), 3) << run.stdout_text() << run.stderr_text();
    const std::vector<std::string> called = lines_of(read_file(calls));
    ASSERT_EQ(called.size(), 3u) << read_file(calls);
    EXPECT_EQ(called[0], "released");
    EXPECT_EQ(called[1], "apt-get -o DPkg::Lock::Timeout=600 update -qq");
    EXPECT_TRUE(
        called[2].starts_with("apt-get -o DPkg::Lock::Timeout=600 install -y -qq "
                              "--no-install-recommends build-essential "))
        << called[2];

    // One line said it, between the list of what is missing and apt's end.
    const std::vector<std::string> said = lines_of(run.stdout_text());
    ASSERT_EQ(said.size(), 2u) << run.stdout_text();
    EXPECT_TRUE(said[0].starts_with("Installing: build-essential ")) << said[0];
    EXPECT_EQ(said[1], waiting);
}

TEST_F(SetupScripts, RunStopsNamingTheHolderWhenTheLockOutlastsTheWait) {
    HeldLock lock(lists);
    ASSERT_TRUE(lock.held());
    env["VANTREL_PACKAGE_LOCK_WAIT"] = "1";

    Child run(run_argv(), env, tmp / "run");
    ASSERT_EQ(run.wait_for(120s), 1) << run.stdout_text() << run.stderr_text();
    EXPECT_EQ(run.stderr_text(), "Another package manager still holds " + lists.string() +
                                     " after 1 s: " + this_process_named() +
                                     ". Let it finish, then run this again.\n");
    EXPECT_EQ(lines_of(run.stdout_text()).back(),
              "Waiting up to 1 s for another package manager to finish: " + this_process_named() +
                  " holds " + lists.string() + ".");
    EXPECT_FALSE(fs::exists(calls)) << read_file(calls);
}

TEST_F(SetupScripts, RunStopsAtOnceOnALockWaitThatIsNotWholeSeconds) {
    HeldLock lock(frontend);
    ASSERT_TRUE(lock.held());
    for (const char* wait : {"5m", "1.5", "-1", "ten", " 5", "1000000000"}) {
        env["VANTREL_PACKAGE_LOCK_WAIT"] = wait;
        Child run(run_argv(), env, tmp / "run");
        ASSERT_EQ(run.wait_for(120s), 1) << wait << run.stdout_text() << run.stderr_text();
        EXPECT_EQ(run.stderr_text(), "VANTREL_PACKAGE_LOCK_WAIT is \"" + std::string(wait) +
                                         "\": it takes a whole number of seconds from 0 to "
                                         "999999999, such as 600.\n")
            << wait;
        EXPECT_EQ(run.stdout_text(), "") << wait;
        EXPECT_FALSE(fs::exists(calls)) << wait << read_file(calls);
    }
}

// A system without the kernel's table of locks: the scripts can't see who holds a lock, so they
// say nothing of it and leave the wait to apt's own lock timeout, in whole seconds.
TEST_F(SetupScripts, RunLeavesTheWaitToAptWithoutTheTableOfLocks) {
    HeldLock lock(frontend);
    ASSERT_TRUE(lock.held());
    env["VANTREL_PACKAGE_LOCK_TABLE"] = (tmp / "no-table").string();
    env["VANTREL_PACKAGE_LOCK_WAIT"] = "08";

    Child run(run_argv(), env, tmp / "run");
    ASSERT_EQ(run.wait_for(120s), 3) << run.stdout_text() << run.stderr_text();
    EXPECT_EQ(run.stderr_text(), "");
    const std::vector<std::string> said = lines_of(run.stdout_text());
    ASSERT_EQ(said.size(), 1u) << run.stdout_text();
    EXPECT_TRUE(said[0].starts_with("Installing: build-essential ")) << said[0];
    const std::vector<std::string> called = lines_of(read_file(calls));
    ASSERT_EQ(called.size(), 2u) << read_file(calls);
    EXPECT_EQ(called[0], "apt-get -o DPkg::Lock::Timeout=8 update -qq");
    EXPECT_TRUE(called[1].starts_with("apt-get -o DPkg::Lock::Timeout=8 install -y -qq "))
        << called[1];
}

}  // namespace
}  // namespace vantrel::testing
