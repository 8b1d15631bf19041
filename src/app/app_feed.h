// The application feed: fetched from the download server with its caps and host rule, its
// newest-version record checked, its signature verified when the build carries an update key,
// and "app-newest.json", the highest version seen in a signed feed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/update_check.h"
#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kFeedCap = 65536;
inline constexpr std::uint64_t kSignatureCap = 4096;

// A feed that passed every check; signed exactly when an update key was given.
struct FeedCheck {
    Newest newest;
    bool is_signed = false;  // "signed"
};

// One GET without redirects of an address on the app's file host, its body capped (a body of
// exactly `cap` bytes is taken). `name` names the file in log lines. Fails "wrong_host" (no
// request made), "offline", "not_found", "server_error" or "invalid".
Result<std::string> fetch_update_file(const AppPaths& paths, std::string_view url,
                                      std::uint64_t cap, std::string_view name);

// Fetches and checks the feed; with an update key also its ".sig". The first failure ends it.
Result<FeedCheck> check_app_feed(const AppPaths& paths, std::string_view feed_url,
                                 const std::optional<std::string>& update_key);

// The "version" text of "app-newest.json" when it is a version; none in every other case.
std::optional<std::string> read_newest_seen(const fs::path& app_home);

// The seen version when a signed feed names a version below it (the feed is held back).
std::optional<std::string> held_back_version(const std::optional<std::string>& seen, bool is_signed,
                                             std::string_view newest);

// After a signed check without a problem, records its newest version when it is above the one
// recorded (through "app-newest.json.part" and a rename). Never fails, logs nothing.
void remember_newest_seen(const AppPaths& paths, const UpdateCheck& check);

}  // namespace vantrel
