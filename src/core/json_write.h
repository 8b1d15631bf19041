// Writing JSON: pretty and compact text, and the writer helpers the records share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

namespace fs = std::filesystem;

// A write fails only on a path that isn't valid UTF-8; the error is the failure text.
template <class T>
using WriteResult = Expected<T, std::string>;
using WriteStatus = Expected<void, std::string>;

inline constexpr std::string_view kBadPathText = "path contains invalid UTF-8 characters";

// Pretty: one entry per line, two spaces per level, ": " after keys, no final line feed.
// Texts that aren't valid UTF-8 never throw here; paths are checked where they are put in.
std::string to_pretty(const Json& value);
// Compact: no white space at all.
std::string to_compact(const Json& value);

Json text_to_json(std::string_view text);
WriteResult<Json> path_to_json(const fs::path& path);
Json texts_to_json(const std::vector<std::string>& texts);
WriteResult<Json> paths_to_json(const std::vector<fs::path>& paths);
// Adds key -> paths_to_json(paths) at the end of the object.
WriteStatus put_path_list(Json& object, std::string_view key, const std::vector<fs::path>& paths);
std::vector<Json> clone_json_list(const std::vector<Json>& values);

// An array of the items, each written by `write` (which gives a WriteResult<Json>), in order;
// the first item that can't be written fails the whole.
template <class T, class Write>
WriteResult<Json> list_to_json(const std::vector<T>& items, Write write) {
    Json out = Json::array();
    for (const T& item : items) {
        auto written = write(item);
        if (!written) return fail(std::move(written).error());
        out.push_back(std::move(*written));
    }
    return out;
}

}  // namespace vantrel
