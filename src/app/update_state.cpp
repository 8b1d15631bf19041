#include "app/update_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/json.h"
#include "core/record_read.h"

namespace vantrel {

namespace {

constexpr const char* kStateFile = "self-update.json";

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::optional<std::string> read_whole_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string bytes;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) return std::nullopt;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

std::optional<State> read_update_state(const AppPaths& paths) {
    std::optional<std::string> bytes = read_whole_file(paths.app_home / kStateFile);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    ReadResult<State> state = read_state_text(*bytes);
    if (!state) return std::nullopt;
    return std::move(state).value();
}

}  // namespace vantrel
