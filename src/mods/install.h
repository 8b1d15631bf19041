// Install, Update and Repair of the mod that an AppPaths names: the install command's operation.
// With Plutonium there it hands over to the install core; when Plutonium's program is missing
// from a folder the app found or chose itself, it downloads and checks the release into the
// app's own folder and waits for Plutonium to be installed, so that the mod goes into place by
// itself once it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

namespace fs = std::filesystem;

// The wait for Plutonium's ticks: a pass looks for install-stop every `look` for `pass`, then
// looks at Plutonium's launcher twice, `settle` apart.
struct PlutoniumWaitTicks {
    std::chrono::milliseconds pass{2000};
    std::chrono::milliseconds look{200};
    std::chrono::milliseconds settle{2000};
};

// `version`: none for the newest release. `files`: extra folders that may hold right copies of
// release files. Waits for Plutonium up to `wait_limit` when the app found or chose its folder.
Result<InstallReport> install_mod(const AppPaths& paths, const std::optional<std::string>& version,
                                  const std::vector<std::string>& files,
                                  std::chrono::seconds wait_limit, const OpenSiteFn& open_site,
                                  const ProgressFn& progress, const PlutoniumWaitTicks& ticks = {});

// Whether a busy label is the one an Install holds while it waits for Plutonium: only then does
// it take install-stop.
bool is_install_wait_label(std::string_view what);

// The paths built anew for the same application folder and mod, so that a Plutonium folder
// installed meanwhile is found.
AppPaths fresh_paths(const AppPaths& paths);

// The size and modification time of Plutonium's launcher in that folder.
struct LauncherStamp {
    std::uint64_t size = 0;
    std::optional<std::int64_t> mtime_ns;  // none when the system gives no time

    bool operator==(const LauncherStamp&) const = default;
};
std::optional<LauncherStamp> launcher_stamp(const fs::path& plutonium_root);

// Whether the folder, or any folder below it, holds anything that is not a folder. False when
// it can't be read or holds only empty folders. Links are never followed.
bool folder_has_files(const fs::path& folder);

Progress with_doing(Progress progress, std::string doing);

// Reports "done" with the message and gives the report of an install that ended before
// Plutonium was there (or left the mod's folder as it was).
InstallReport finish_before_plutonium(const ProgressFn& progress, const Record& record,
                                      const FetchCounts& counts, bool waiting, std::string message);

}  // namespace vantrel
