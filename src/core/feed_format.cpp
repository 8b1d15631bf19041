/*
 * Reads a parsed Feed for one mod: entries are looked up by mod id, a release's version must pass
 * is_version, and when several releases share a version the first in the feed's order is the one
 * used for the stable version check and the record fingerprint.
 */
#include "core/feed_format.h"

#include "core/text_rules.h"

namespace vantrel {

namespace {

constexpr std::string_view kStableChannel = "stable";
constexpr std::string_view kRecordFileName = "/release.json";

const FeedRelease* first_with_version(const FeedMod& mod, std::string_view version) {
    for (const FeedRelease& release : mod.releases) {
        if (release.version == version) return &release;
    }
    return nullptr;
}

}  // namespace

bool feed_accepted(const Feed& feed) {
    return feed.schema == kFeedSchema;
}

const FeedMod* find_feed_mod(const Feed& feed, std::string_view mod_id) {
    const auto it = feed.mods.find(std::string(mod_id));
    return it == feed.mods.end() ? nullptr : &it->second;
}

bool pick_release(const FeedRelease& release, std::string_view folder) {
    return is_version(release.version) && (release.slot.empty() || release.slot == folder);
}

std::vector<FeedRelease> listed_releases(const Feed& feed, const ModInfo& mod) {
    std::vector<FeedRelease> listed;
    const FeedMod* entry = find_feed_mod(feed, mod.id);
    if (entry == nullptr) return listed;
    for (const FeedRelease& release : entry->releases) {
        if (pick_release(release, mod.folder)) listed.push_back(release);
    }
    return listed;
}

std::optional<std::string> feed_newest_version(const Feed& feed, std::string_view mod_id) {
    const FeedMod* entry = find_feed_mod(feed, mod_id);
    if (entry == nullptr) return std::nullopt;
    const auto stable = entry->latest.find(std::string(kStableChannel));
    if (stable == entry->latest.end()) return std::nullopt;
    const std::string& version = stable->second;
    // Example: latest {"stable": "2.1.0"} gives none unless some release of the mod has version
    // exactly "2.1.0".
    if (first_with_version(*entry, version) == nullptr || !is_version(version)) {
        return std::nullopt;
    }
    return version;
}

std::string expected_record_sha256(const Feed* feed, std::string_view mod_id,
                                   std::string_view version) {
    // A null feed, an unknown mod or an unknown version all give the empty text, the same as a
    // release whose record_sha256 is empty.
    if (feed == nullptr) return {};
    const FeedMod* entry = find_feed_mod(*feed, mod_id);
    if (entry == nullptr) return {};
    const FeedRelease* release = first_with_version(*entry, version);
    return release == nullptr ? std::string() : release->record_sha256;
}

bool release_pulled(const FeedRelease& release) {
    if (!release.pulled) return false;
    const Json& value = *release.pulled;
    if (value.is_null()) return false;
    // Any non-null, non-boolean value, such as a text or a number, counts as pulled.
    if (value.is_boolean()) return value.get<bool>();
    return true;
}

std::string row_channel(const FeedRelease& release) {
    return release.channel.empty() ? std::string(kStableChannel) : release.channel;
}

std::string record_address(const ModInfo& mod, std::string_view version) {
    // The prefix is used as given, with no separator added: prefix "P/" and version "1.0" give
    // "P/1.0/release.json".
    std::string address = mod.files_prefix;
    address.append(version);
    address.append(kRecordFileName);
    return address;
}

}  // namespace vantrel
