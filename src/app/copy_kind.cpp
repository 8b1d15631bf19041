/*
 * Classifies the running application file into a copy kind with the reason shown to the player.
 * The checks run in a fixed order and the first match wins: missing, managed, source, stale,
 * packaged, and otherwise player. current_app_file resolves the process's own executable link,
 * canonicalizes it and classifies the result.
 */
#include "app/copy_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "app/update_state.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

constexpr std::string_view kMissingStart = "There's no app file at ";
constexpr std::string_view kMissingEnd = ".";
constexpr std::string_view kManagedReason =
    "This copy was built on this PC by bin/vantrel (its build.json is beside it), so it is "
    "brought up to date by building it again, never by itself.";
constexpr std::string_view kSourceReason =
    "This copy was built from source (it is in a build folder), so build it again to bring it "
    "up to date.";
constexpr std::string_view kStaleReason =
    "This window is an older copy of the app, still open from before the app was updated, so "
    "it can't update anything: close this window, then open Vantrel again.";
constexpr std::string_view kPackagedReason =
    "This copy was installed by a package or an installer, so update it the way it was "
    "installed.";

constexpr const char* kSelfExe = "/proc/self/exe";
constexpr const char* kBuildNote = "build.json";
constexpr const char* kCacheTag = "CACHEDIR.TAG";
constexpr std::string_view kOldEnding = ".old";
constexpr std::array<const char*, 3> kPackageVariables = {"APPIMAGE", "FLATPAK_ID", "SNAP"};
constexpr std::array<const char*, 4> kSystemRoots = {"/usr", "/opt", "/nix", "/snap"};

CopyKindFacts kind_with(CopyKind kind, std::string_view reason) {
    return CopyKindFacts{kind, std::string(reason)};
}

fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The file's folder and every folder above it up to the root, nearest first.
bool cache_tag_above(const fs::path& file) {
    std::error_code ec;
    // Making the folder absolute lets the walk climb all the way to "/". If that fails, the
    // relative folder is used, and its walk stops at the relative path's first part.
    fs::path folder = fs::absolute(folder_of(file), ec);
    if (ec) folder = folder_of(file);
    while (true) {
        if (is_regular_file_at(folder / kCacheTag)) return true;
        fs::path up = folder.parent_path();
        // An empty parent ends a relative walk, and a parent equal to itself ends the walk at "/".
        if (up.empty() || up == folder) return false;
        folder = std::move(up);
    }
}

bool set_package_variable() {
    for (const char* name : kPackageVariables) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts the same as an unset one.
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

bool under_system_root(const fs::path& path) {
    // The depth is computed once for the path. Together with the prefix test, this means a path
    // that starts with a system root but has two parts or fewer is not packaged.
    const std::size_t depth = split_path(path).size();
    for (const char* root : kSystemRoots) {
        if (depth > 2 && path_starts_with(path, root)) return true;
    }
    return false;
}

}  // namespace

AppFileFacts current_app_file() {
    std::error_code ec;
    fs::path path = fs::read_symlink(kSelfExe, ec);
    // A link that can't be read leaves an empty path, which detect_copy_kind then reports as
    // missing.
    if (ec) path.clear();
    path = canonical_or_given(path);
    CopyKindFacts copy = detect_copy_kind(path);
    return AppFileFacts{std::move(path), std::move(copy)};
}

CopyKindFacts detect_copy_kind(const fs::path& path) {
    if (path.empty() || !is_regular_file_at(path)) {
        std::string reason(kMissingStart);
        reason += path_text(path);
        reason += kMissingEnd;
        return CopyKindFacts{CopyKind::missing, std::move(reason)};
    }
    // Managed is tested before source, so a copy inside a tagged cache folder that has build.json
    // beside it is still managed.
    if (is_regular_file_at(folder_of(path) / kBuildNote)) {
        return kind_with(CopyKind::managed, kManagedReason);
    }
    if (cache_tag_above(path)) return kind_with(CopyKind::source, kSourceReason);
    // Only the file name is tested, so for example "vantrel.old" is stale while a ".old" folder
    // above the file doesn't count.
    if (path_text(path.filename()).ends_with(kOldEnding)) {
        return kind_with(CopyKind::stale, kStaleReason);
    }
    if (set_package_variable() || under_system_root(path)) {
        return kind_with(CopyKind::packaged, kPackagedReason);
    }
    // Player is the only kind returned without a reason.
    return CopyKindFacts{CopyKind::player, std::nullopt};
}

// Only the success of probe_write is kept; its error is dropped.
bool can_write_beside(const fs::path& folder) {
    return probe_write(folder).ok();
}

}  // namespace vantrel
