#include "core/watched_child.h"

#include <fcntl.h>
#include <poll.h>
#if __has_include(<sys/pidfd.h>)
// C library versions whose header doesn't declare its functions as C.
extern "C" {
#include <sys/pidfd.h>
}
#define VANTREL_HAS_PIDFD 1
#endif
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/files/file_io.h"
#include "core/path_keys.h"
#include "core/utf8.h"

namespace vantrel {

struct WatchedChild::State {
    pid_t pid = -1;
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<WatchedEnd> end;
};

namespace {

// How often the end is looked for where the kernel can't tell it (no pidfd).
constexpr int kLookMs = 100;
constexpr std::size_t kReadSize = 65536;
constexpr int kEndReads = 16;

// The last bytes of a stream, kept up to `most`.
class Tail {
  public:
    explicit Tail(std::size_t most) : most_(most) {}
    void add(std::string_view bytes) {
        kept_.append(bytes);
        if (kept_.size() > 2 * most_ + kReadSize) trim();
    }
    // The whole lines kept, as text.
    std::string text() {
        trim();
        std::string_view view = kept_;
        if (cut_) {
            const std::size_t lf = view.find('\n');
            if (lf == std::string_view::npos) return {};
            view.remove_prefix(lf + 1);
        }
        return is_valid_utf8(view) ? std::string(view) : component_text(view);
    }

  private:
    void trim() {
        if (kept_.size() <= most_) return;
        kept_.erase(0, kept_.size() - most_);
        cut_ = true;
    }
    std::size_t most_;
    std::string kept_;
    bool cut_ = false;
};

// A descriptor that becomes readable when the child ends (close-on-exec); -1 when the kernel
// has none to give.
int open_pidfd(pid_t pid) {
#ifdef VANTREL_HAS_PIDFD
    return ::pidfd_open(pid, 0);
#else
    (void)pid;
    return -1;
#endif
}

// Reads once from the pipe into the tail (when given) and on to our standard error; false once
// the pipe is at its end or can't be read.
bool read_once(int fd, std::string& buffer, Tail* tail) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
    if (tail) tail->add(got);
    (void)write_all(STDERR_FILENO, got);
    return true;
}

// Whether the pipe has something to read (or is at its end) within `timeout_ms`.
bool readable(int fd, int timeout_ms) {
    pollfd one{fd, POLLIN, 0};
    int n = 0;
    do {
        n = ::poll(&one, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

void watch(WatchedChild::State& state, UniqueFd pipe, std::size_t tail_bytes,
           const std::function<void(const WatchedEnd&)>& on_end) {
    const UniqueFd pidfd(open_pidfd(state.pid));
    Tail tail(tail_bytes);
    std::string buffer(kReadSize, '\0');
    bool open = true;
    std::optional<ChildEnd> end;
    // Until it ends: what it writes is read as it comes, so a full pipe never holds it up.
    while (!end) {
        pollfd fds[2] = {{open ? pipe.get() : -1, POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
        const int timeout = pidfd.valid() ? -1 : kLookMs;
        if (!open && !pidfd.valid()) {
            end = wait_child_end(state.pid);
            break;
        }
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) ::usleep(kLookMs * 1000);
        if (open && fds[0].revents != 0) open = read_once(pipe.get(), buffer, &tail);
        // A pidfd that can be read tells that the child has ended: the wait is over at once.
        if (pidfd.valid() && fds[1].revents != 0) end = wait_child_end(state.pid);
        if (!pidfd.valid()) end = child_end_now(state.pid);
    }
    // Everything it wrote is in the pipe by now: at most a pipe's size, taken in a few reads
    // however fast the programs it started go on writing.
    for (int read = 0; read < kEndReads && open && readable(pipe.get(), 0); ++read) {
        open = read_once(pipe.get(), buffer, &tail);
    }

    WatchedEnd result{*end, tail.text()};
    if (on_end) {
        try {
            on_end(result);
        } catch (...) {
            // What is done with the end never reaches whoever started the child.
        }
    }
    {
        std::lock_guard<std::mutex> hold(state.mutex);
        state.end = std::move(result);
    }
    state.ended.notify_all();

    // Programs it started may still write into the pipe: it is read until the last one goes.
    while (open) open = readable(pipe.get(), -1) && read_once(pipe.get(), buffer, nullptr);
}

}  // namespace

pid_t WatchedChild::pid() const {
    return state_->pid;
}

std::optional<WatchedEnd> WatchedChild::end() const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->end;
}

std::optional<WatchedEnd> WatchedChild::wait_end(std::chrono::milliseconds most) const {
    std::unique_lock<std::mutex> hold(state_->mutex);
    state_->ended.wait_for(hold, most, [this] { return state_->end.has_value(); });
    return state_->end;
}

Expected<WatchedChild, IoError> spawn_watched(const std::vector<std::string>& argv,
                                              SpawnOptions options, std::size_t tail_bytes,
                                              std::function<void(const WatchedEnd&)> on_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(IoError::from_errno(errno));
    UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);
    auto state = std::make_shared<WatchedChild::State>();

    // The thread is there before the child: a child is never left without its watcher.
    std::promise<bool> go;
    std::thread watcher;
    try {
        watcher = std::thread([state, started = go.get_future(), pipe = std::move(read_end),
                               tail_bytes, on_end = std::move(on_end)]() mutable {
            try {
                if (started.get()) watch(*state, std::move(pipe), tail_bytes, on_end);
            } catch (...) {
                // Nothing reaches the caller, which has moved on.
            }
        });
    } catch (...) {
        return fail(IoError::from_errno(EAGAIN));
    }
    watcher.detach();

    Expected<pid_t, IoError> started = fail(IoError::from_errno(ENOMEM));
    try {
        options.stderr_fd = write_end.get();
        started = spawn_program(argv, options);
    } catch (...) {
        // Out of memory while making the start line: nothing was started.
    }
    if (started) state->pid = *started;
    go.set_value(started.ok());
    if (!started) return fail(std::move(started).error());
    return WatchedChild(std::move(state));
}

}  // namespace vantrel
