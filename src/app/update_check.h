// Whether a newer version of the application is out, and whether this copy may replace itself
// with it ("here") or sends the player to the releases page ("page"), for app_version and the
// update run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/copy_kind.h"
#include "core/address_rules.h"
#include "core/app_paths.h"
#include "core/error.h"
#include "core/json.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// Facts of this build.
inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kAppEdition = "public";
inline constexpr std::string_view kSystemName = "linux-x86_64";
// This build carries no update key: every feed check is unsigned and every newer version is
// got from the releases page.
inline constexpr std::optional<std::string_view> kUpdateKey = std::nullopt;

// The application feed's fixed address on the download server.
std::string app_feed_url();

struct UpdateCheck {
    fs::path exe;
    FileOrigin file_host;
    CopyKind copy = CopyKind::missing;
    std::optional<Newest> newest;
    bool is_signed = false;  // "signed"
    bool newer = false;
    std::optional<AppFile> file;
    std::optional<std::string> how;  // "here" or "page", only when newer
    std::optional<std::string> why;  // only with "page"
    std::optional<AppError> problem;
};

// Never fails: what went wrong is in `problem`. A stale copy, or a window left running the
// old version after an update swapped the files, is answered "old_window" before any request.
UpdateCheck check_for_update(const AppPaths& paths, const fs::path& app_file,
                             const CopyKindFacts& copy, std::string_view feed_url,
                             std::string_view system_name, std::string_view edition,
                             const std::optional<std::string>& update_key);

// The AppVersion object: have, edition, update_key, system, exe, copy, newest, newer, signed,
// problem, how, why, file, page, last; absent values are null.
Json write_app_version(const AppPaths& paths, const UpdateCheck& check);

// The work of app_version: the running file, the check against the fixed feed, the record of
// a signed newest version, and the AppVersion object. Never fails.
Json check_app_version(const AppPaths& paths);

}  // namespace vantrel
