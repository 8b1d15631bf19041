/*
 * Starts and watches child processes for tests. spawn and wait_pid underlie two classes. Child
 * sends a program's output to files and kills and reaps it on destruction, unless wait_for already
 * reaped it. XServer starts Xvfb and reads its display number from a pipe. run_program and
 * start_stand_in_game build on Child, and eventually polls any condition until a deadline.
 */
#include "support/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vantrel::testing {

namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions) {
    std::vector<char*> args;
    // posix_spawnp takes non-const char pointers. The strings outlive the call, and each array
    // ends in the null pointer that exec needs.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
    return pid;
}

std::optional<int> wait_pid(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A child ended by a signal is reported as a shell reports it, so SIGKILL (9) gives
            // 137.
            return 128 + WTERMSIG(status);
        }
        // r == 0 means the child is still running; a negative r, for instance for a pid already
        // reaped, gives -1.
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

std::map<std::string, std::string> current_environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        // Only the first '=' splits, so a value holding '=' stays whole; entries without any '='
        // are dropped.
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return env;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::filesystem::path& out_dir, const std::optional<std::filesystem::path>& cwd)
    : out_dir_(out_dir) {
    std::filesystem::create_directories(out_dir);
    std::string out = (out_dir / "stdout.txt").string();
    std::string err = (out_dir / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so the output files open relative to our working folder before
    // the child changes to cwd.
    if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
    std::vector<std::string> flat;
    // Flattened as KEY=VALUE in the map's key order; the child gets no other variables.
    for (const auto& [k, v] : env) flat.push_back(k + "=" + v);
    pid_ = spawn(argv, flat, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    // The blocking waitpid after SIGKILL leaves no zombie. reaped_ stops this from signalling a
    // pid that may since belong to another process.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    std::optional<int> status = wait_pid(pid_, limit);
    if (status) reaped_ = true;
    return status;
}

std::string Child::stdout_text() const {
    return slurp(out_dir_ / "stdout.txt");
}
std::string Child::stderr_text() const {
    return slurp(out_dir_ / "stderr.txt");
}

int run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::filesystem::path& out_dir, std::chrono::milliseconds limit) {
    Child child(argv, env, out_dir);
    std::optional<int> status = child.wait_for(limit);
    // -2 means the limit passed; the Child's destructor then kills the program.
    return status ? *status : -2;
}

XServer::XServer() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // dup2 leaves the copy on 3 without close-on-exec, so only this end of the pipe reaches Xvfb,
    // which writes its display number and a newline there.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> env;
    for (const auto& [k, v] : current_environment()) env.push_back(k + "=" + v);
    pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                 env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Our write end was closed above, so a read returns 0 if Xvfb exits early, which ends the
    // loop. After 20 seconds without a newline, display_ stays empty and ok() is false.
    std::string number;
    if (pid_ > 0) {
        pollfd p{fds[0], POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (::poll(&p, 1, 200) <= 0) continue;
            char c;
            if (::read(fds[0], &c, 1) != 1) break;
            if (c == '\n') {
                display_ = ":" + number;
                break;
            }
            number.push_back(c);
        }
    }
    ::close(fds[0]);
}

XServer::~XServer() {
    stop();
}

void XServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_pid(pid_, std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Cleared so that the destructor's call does nothing after an explicit stop.
    pid_ = -1;
}

std::unique_ptr<Child> start_stand_in_game(const std::filesystem::path& folder,
                                           const std::filesystem::path& cwd) {
    namespace fs = std::filesystem;
    const fs::path exe = folder / "t6zm.exe";
    fs::create_directories(folder);
    fs::copy_file("/bin/sh", exe);
    // copy_file throws when the file already exists, so each folder serves one start. owner_all
    // replaces the copied mode so the owner can run the copy.
    fs::permissions(exe, fs::perms::owner_all);
    return std::make_unique<Child>(
        std::vector<std::string>{exe.native(), "-c", "while :; do sleep 1; done"},
        std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}, folder / "output", cwd);
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // One more look at the deadline, so a condition that came true during the last sleep still
        // counts.
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

std::vector<std::string> sorted_lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    // A missing file reads as an empty string, which gives no lines.
    std::istringstream in(slurp(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace vantrel::testing
