// Starting programs: posix_spawn with an argument vector, never a shell.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace vantrel {

struct SpawnOptions {
    // Environment to set on top of ours (name, value); empty: inherit ours unchanged.
    std::vector<std::pair<std::string, std::string>> set_env;
    // Names taken out of the environment the child inherits (exact, case-sensitive).
    std::vector<std::string> unset_env;
    // Working folder of the child; none: ours.
    std::optional<std::string> cwd;
    // Send the child's standard output and error to /dev/null.
    bool quiet = true;
    // Start the child in a session of its own (setsid), detached from ours.
    bool new_session = false;
    // A descriptor of ours that becomes the child's standard input (a pipe's read end, say);
    // -1: as `quiet` says.
    int stdin_fd = -1;
    // A descriptor of ours that becomes the child's standard error (a pipe's write end, say);
    // -1: as `quiet` says. Open it with O_CLOEXEC: the child gets its own copy as descriptor 2,
    // and no other child gets it.
    int stderr_fd = -1;
};

// Starts `argv[0]` (searched on PATH when it holds no "/"). Every descriptor above 2 is closed
// in the child and signal handling is back to the defaults. The IoError is the spawn's errno.
Expected<pid_t, IoError> spawn_program(const std::vector<std::string>& argv,
                                       const SpawnOptions& options = {});

// How a child ended: its exit status, or the signal that stopped it.
struct ChildEnd {
    bool exited = false;
    int code = -1;  // exit status when exited, else the signal (-1: couldn't wait)
};
ChildEnd wait_child_end(pid_t pid);
// The same without waiting: none while the child still runs (or when it can't be looked at).
std::optional<ChildEnd> child_end_now(pid_t pid);
// "exit status: N", or "signal: N (SIGNAME)" for a child a signal ended.
std::string child_end_text(const ChildEnd& end);

// Waits for a child and gives its exit status (128 + signal for a killed child).
int wait_child(pid_t pid);

// Reaps the child on a detached thread, so a lingering child can't hold the caller, then calls
// `then` (when given) on that thread with how it ended. Without a thread to be had the child is
// left unreaped rather than waited for here.
void reap_in_background(pid_t pid, std::function<void(const ChildEnd&)> then = {});

}  // namespace vantrel
