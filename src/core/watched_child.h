// A started program watched on a thread of its own: reaped the moment it ends, whoever started
// it may have stopped looking by then, with the last of what it wrote on its standard error
// kept to tell why it failed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files/spawn.h"

namespace vantrel {

struct WatchedEnd {
    ChildEnd end;
    // The last whole lines it wrote on its standard error before it ended, no more than the
    // bytes asked for, as UTF-8 text (broken sequences replaced). Lines only partly kept are
    // left out.
    std::string stderr_tail;
};

class WatchedChild {
  public:
    pid_t pid() const;
    // How it ended, once it has and what was to be done then has been done; none while it runs.
    std::optional<WatchedEnd> end() const;
    // The same, waiting up to `most` for the end.
    std::optional<WatchedEnd> wait_end(std::chrono::milliseconds most) const;

    struct State;  // shared with the thread that watches it

  private:
    explicit WatchedChild(std::shared_ptr<State> state) : state_(std::move(state)) {}
    friend Expected<WatchedChild, IoError> spawn_watched(
        const std::vector<std::string>& argv, SpawnOptions options, std::size_t tail_bytes,
        std::function<void(const WatchedEnd&)> on_end);

    std::shared_ptr<State> state_;
};

// Starts `argv` as spawn_program does (its `stderr_fd` is ours to set), with its standard error
// going into a pipe. A thread of its own reads that pipe (passing it on to our standard error,
// where the child's would have gone), keeps its last `tail_bytes`, and reaps the child as soon
// as it ends; there it calls `on_end` with the end and the tail, and only then does `end()`
// give them. The thread goes on reading until no process holds the pipe any more (programs the
// child started may keep it), so none of them writes into a pipe nobody reads while we run.
// Nothing waits for that thread: the app may end at any time. The IoError is the pipe's, the
// thread's or the spawn's.
Expected<WatchedChild, IoError> spawn_watched(const std::vector<std::string>& argv,
                                              SpawnOptions options, std::size_t tail_bytes,
                                              std::function<void(const WatchedEnd&)> on_end);

}  // namespace vantrel
