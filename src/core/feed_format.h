// How the release feed is interpreted: which feed is accepted, which releases are listed,
// the newest version, the record fingerprints and what a listed release passes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"
#include "core/records.h"

namespace vantrel {

inline constexpr std::string_view kFeedSchema = "vantrel-feed/1";

// True only for the schema "vantrel-feed/1", byte for byte.
bool feed_accepted(const Feed& feed);

// The feed's entry for a mod id; null when the feed has none.
const FeedMod* find_feed_mod(const Feed& feed, std::string_view mod_id);

// A release that may be listed for a mod whose folder is named so: its version is a version,
// and its slot is empty or that folder name exactly.
bool pick_release(const FeedRelease& release, std::string_view folder);

// The mod's releases that pick_release accepts, in the maker's order.
std::vector<FeedRelease> listed_releases(const Feed& feed, const ModInfo& mod);

// The "stable" version of "latest" when a release of the mod carries exactly that text and it
// is a version; none otherwise.
std::optional<std::string> feed_newest_version(const Feed& feed, std::string_view mod_id);

// The "record_sha256" of the first release of the mod with exactly that version; empty when
// there is none or when no feed was accepted (null feed).
std::string expected_record_sha256(const Feed* feed, std::string_view mod_id,
                                   std::string_view version);

// False when "pulled" is absent, null or false; true for every other value.
bool release_pulled(const FeedRelease& release);

// The release's channel, the empty text counting as "stable".
std::string row_channel(const FeedRelease& release);

// The address of a release's record: the mod's files prefix, the version, "/release.json".
std::string record_address(const ModInfo& mod, std::string_view version);

}  // namespace vantrel
