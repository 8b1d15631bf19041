// The rules an application feed must meet before any of it is used, and the JSON of a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/records.h"

namespace vantrel {

inline constexpr std::string_view kAppFeedSchema = "vantrel-app/1";
inline constexpr std::uint64_t kAppFeedMaxBytes = 65536;
inline constexpr std::uint64_t kAppFileMaxSize = 268435456;

// None when the newest version passes every rule, else the first broken rule's reason. The
// files' addresses are judged against the origin that the feed's own address gives. Rules go
// version, edition, notes, then each file in name order: its name, address, size, sha256.
std::optional<std::string> check_newest(const Newest& newest, std::string_view feed_url);

// {"url", "size", "sha256"} in this order.
Json app_file_to_json(const AppFile& file);

}  // namespace vantrel
