/*
 * Starts a program through posix_spawnp with its own environment, descriptors and signal state,
 * and collects how its children end. spawn_program sets up the spawn attributes and file actions,
 * copies the arguments and a filtered environment into nullptr-ended char* arrays that live until
 * the spawn call returns, then frees the attributes whatever the result. The waiting helpers
 * decode a waitpid status through end_of_status into a ChildEnd and retry when a signal interrupts
 * the wait; wait_child and reap_in_background build on wait_child_end. Each pid should be reaped
 * through only one of them, since a reaped child can't be waited for again.
 */
#include "core/files/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vantrel {

namespace {

// True only when the entry is for exactly this name: the size check and the '=' test keep
// "PATHX=1" from matching "PATH", while "PATH=/bin" has size 9 > 4, the same first four characters
// and '=' at index 4.
bool entry_is(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

// Environment for the child: ours without the names taken out, with the given names replaced
// or added.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& set_env,
    const std::vector<std::string>& unset_env) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool dropped = false;
        // A name being set is dropped here and appended once at the end, so the child never sees
        // two entries for it.
        for (const auto& [name, value] : set_env) {
            if (entry_is(entry, name)) dropped = true;
        }
        for (const std::string& name : unset_env) {
            if (entry_is(entry, name)) dropped = true;
        }
        if (!dropped) out.push_back(std::move(entry));
    }
    // Added after the filtering, so a name in both set_env and unset_env is still set; a name
    // given twice in set_env appears twice.
    for (const auto& [name, value] : set_env) out.push_back(name + "=" + value);
    return out;
}

// The pointers point into the strings' own buffers, so `texts` must outlive the result and not
// change size; it is non-const because posix_spawnp takes char*. The final nullptr ends the array.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Expected<pid_t, IoError> spawn_program(const std::vector<std::string>& argv,
                                       const SpawnOptions& options) {
    // An empty argv has no program to search for, so it fails with EINVAL before anything is
    // initialised.
    if (argv.empty()) return fail(IoError::from_errno(EINVAL));
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    // SETSIGDEF with the full set puts every signal back to its default action, and SETSIGMASK
    // with the empty set unblocks them all, so this process's handlers and mask don't carry over.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);

    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // File actions run in the order added, so these dup2s replace the /dev/null opens above; with
    // quiet false and no descriptor given, the child shares ours.
    if (options.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
    if (options.stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stderr_fd, STDERR_FILENO);
    // Nothing of ours above 2 reaches the child: a lock file inherited by a long-lived child
    // would keep the lock held after we exit.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

    // A copy, because c_strings needs writable strings and argv is const.
    std::vector<std::string> args(argv);
    std::vector<char*> cargs = c_strings(args);
    std::vector<std::string> env = child_environment(options.set_env, options.unset_env);
    std::vector<char*> cenv = c_strings(env);

    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno; pid means something only
    // when rc is 0.
    int rc = posix_spawnp(&pid, cargs[0], &actions, &attr, cargs.data(), cenv.data());
    // Destroyed whichever way the spawn went.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(IoError::from_errno(rc));
    return pid;
}

namespace {

// Any other status gives the default ChildEnd: exited false, code -1.
ChildEnd end_of_status(int status) {
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    if (WIFSIGNALED(status)) return {false, WTERMSIG(status)};
    return {};
}

}  // namespace

ChildEnd wait_child_end(pid_t pid) {
    int status = 0;
    // Only EINTR is retried; any other failure, such as ECHILD for a pid already reaped, gives the
    // default end with code -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {};
    }
    return end_of_status(status);
}

std::optional<ChildEnd> child_end_now(pid_t pid) {
    int status = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    // 0 means the child still runs and a negative value is a failure other than EINTR; both give
    // none.
    if (got <= 0) return std::nullopt;
    return end_of_status(status);
}

std::string child_end_text(const ChildEnd& end) {
    if (end.exited) return "exit status: " + std::to_string(end.code);
    std::string text = "signal: " + std::to_string(end.code);
    // sigabbrev_np gives null for a number it doesn't know, and then only the number is shown;
    // code 9 gives "signal: 9 (SIGKILL)".
    if (const char* name = sigabbrev_np(end.code)) text += std::string(" (SIG") + name + ")";
    return text;
}

int wait_child(pid_t pid) {
    ChildEnd end = wait_child_end(pid);
    // E.g. exit 3 gives 3, while SIGTERM (15) gives 128 + 15 = 143.
    if (end.code < 0) return -1;
    return end.exited ? end.code : 128 + end.code;
}

void reap_in_background(pid_t pid, std::function<void(const ChildEnd&)> then) {
    try {
        // The callback is moved into the thread, and nothing joins the detached thread: it lasts
        // as long as the wait and the callback.
        std::thread([pid, then = std::move(then)] {
            const ChildEnd end = wait_child_end(pid);
            if (!then) return;
            try {
                then(end);
            } catch (...) {
                // What is done with the end never reaches the caller, which is gone.
            }
        }).detach();
    } catch (...) {
        // No thread: the child stays a zombie until the app ends, which is better than a wait.
    }
}

}  // namespace vantrel
