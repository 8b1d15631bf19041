// A fresh Wine prefix for one test, made in the test's own temporary folder, for running the
// cross-built Windows stand-ins (t6zm.exe, plutonium-launcher-win32.exe) under the real Wine.
//
// The prefix lies in <folder>/wine with HOME at <folder>/home, so nothing is written into the
// real home; Wine runs with WINEDEBUG=-all, without Mono, Gecko or menu entries, and without a
// display. The server is kept up for the test (wineserver -p) and ended with wineserver -k and
// wineserver -w, after which the prefix is removed. When wine or the stand-ins are missing,
// `missing()` says why and the test skips.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/processes.h"

namespace vantrel::testing {

// The folder of the cross-built stand-ins; none when they weren't built.
std::optional<std::filesystem::path> wine_programs_folder();

class WinePrefix {
  public:
    explicit WinePrefix(const std::filesystem::path& folder);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Empty when the prefix is ready; otherwise why it couldn't be made.
    const std::string& missing() const { return missing_; }
    const std::filesystem::path& path() const { return prefix_; }
    std::filesystem::path drive_c() const { return prefix_ / "drive_c"; }
    // The environment Wine runs with: ours with HOME, WINEPREFIX, WINEDEBUG and
    // WINEDLLOVERRIDES set, and no DISPLAY or WAYLAND_DISPLAY.
    std::map<std::string, std::string> environment() const;
    // The C: form of a path under drive_c ("C:\users\...").
    std::string windows_path(const std::filesystem::path& under_drive_c) const;
    // Starts `wine` with the arguments, working in `cwd`.
    std::unique_ptr<Child> start(const std::vector<std::string>& args,
                                 const std::filesystem::path& cwd) const;
    // Ends every program of the prefix and waits until the server is gone.
    void stop_all();

  private:
    std::filesystem::path folder_;
    std::filesystem::path prefix_;
    std::string missing_;
    mutable int runs_ = 0;
};

}  // namespace vantrel::testing
