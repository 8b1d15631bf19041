// Running programs from tests: a child with its own environment and captured output, and a
// private X server for tests that need a display.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

// A started program. Its standard output and error go to files in `out_dir`.
class Child {
  public:
    // `env` replaces the whole environment; stdin is /dev/null; `cwd`: the child's working
    // folder (ours when none).
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::filesystem::path& out_dir,
          const std::optional<std::filesystem::path>& cwd = std::nullopt);
    ~Child();  // kills and reaps a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (or 128 + signal), or none when it is still running after `limit`.
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    std::string stdout_text() const;
    std::string stderr_text() const;

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::filesystem::path out_dir_;
};

// Runs a program to its end (bounded) and answers its exit status.
int run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::filesystem::path& out_dir,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// An Xvfb server on a free display, for the life of the object. `display()` is ":N".
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // Ends the server now, as a logout ends it (SIGTERM), and waits for its end: every client's
    // connection is gone then. Close this process's own connections first.
    void stop();

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Looks every 25 ms until `done` answers true or `limit` passes; answers the last look.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// The file's lines, sorted (none when there is no file): what programs started in the
// background wrote, in whatever order they ran.
std::vector<std::string> sorted_lines(const std::filesystem::path& file);

// The current environment as a map, for starting children with a few changes.
std::map<std::string, std::string> current_environment();

// A stand-in game: a shell copied as `<folder>/t6zm.exe`, looping with `cwd` as its working
// folder until the Child goes.
std::unique_ptr<Child> start_stand_in_game(const std::filesystem::path& folder,
                                           const std::filesystem::path& cwd);

}  // namespace vantrel::testing
