#include "core/desktop_open.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace vantrel {

namespace {

constexpr const char* kOpener = "xdg-open";
constexpr std::string_view kCouldNotStart = "Couldn't start the desktop opener";
constexpr std::string_view kNotATarget = "There is nothing the desktop opener could open there.";

class SpawnActions {
  public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

class SpawnAttr {
  public:
    SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttr() {
        if (ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_;
    bool ok_ = false;
};

std::string ended_text(int status) {
    if (WIFEXITED(status)) {
        return "The desktop opener couldn't open it (xdg-open ended with status " +
               std::to_string(WEXITSTATUS(status)) + ").";
    }
    return "The desktop opener couldn't open it (xdg-open was stopped by signal " +
           std::to_string(WTERMSIG(status)) + ").";
}

}  // namespace

Status open_with_desktop(std::string_view target) {
    if (target.empty() || target.front() == '-')
        return fail(make_error("open", std::string(kNotATarget)));
    SpawnActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok()) {
        return fail(error_from_io("open", kCouldNotStart, IoError::from_errno(ENOMEM)));
    }
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(attr.get(), &all);
    posix_spawnattr_setsigmask(attr.get(), &none);
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string arg(target);
    char* argv[] = {const_cast<char*>(kOpener), arg.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, kOpener, actions.get(), attr.get(), argv, environ);
    if (rc != 0) return fail(error_from_io("open", kCouldNotStart, IoError::from_errno(rc)));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return fail(error_from_io("open", kCouldNotStart, IoError::from_errno(errno)));
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return fail(make_error("open", ended_text(status)));
}

}  // namespace vantrel
