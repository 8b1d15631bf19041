// The maker's release feed (/feed/v1.json): its address, the capped download it shares with the
// release notes, reading and checking it, and the last feed accepted in this process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"

namespace vantrel {

// How a caller of fetch_capped names what it fetches: a noun phrase for the log and three
// sentences for the player.
struct FetchTexts {
    std::string what;
    std::string not_there;
    std::string incomplete;
    std::string too_big;
};

// The largest body fetch_capped accepts.
inline constexpr std::uint64_t kFetchCap = 1'048'576;

// The feed's own texts.
const FetchTexts& feed_texts();

// VANTREL_FEED_URL when it is a loopback http address (longer than 16 characters, beginning
// "http://127.0.0.1:", no "@"), else the download server's /feed/v1.json.
std::string feed_url();

// One GET (5 redirects) whose body may not exceed kFetchCap bytes. Every failure is logged with
// "releases: " and comes back as "offline", "not_found", "server_error" or "too_big".
Expected<std::string, ErrorBrief> fetch_capped(const AppPaths& paths, const FetchTexts& texts,
                                               const std::string& url);

// Fetches, reads and checks the feed; on success it becomes the last feed of this process.
Expected<Feed, ErrorBrief> read_feed(const AppPaths& paths);

// The record fingerprint the last accepted feed gives for that release; empty when none.
std::string feed_record_sha256(std::string_view mod_id, std::string_view version);

}  // namespace vantrel
