/*
 * Builds the JSON objects for kept and moved entries. Each path is converted by path_to_json
 * before the object is built, so a path that can't be written fails the whole entry; a kept list
 * is written entry by entry through list_to_json.
 */
#include "core/record_write.h"

namespace vantrel {

WriteResult<Json> kept_to_json(const Kept& kept) {
    auto to = path_to_json(kept.to);
    if (!to) return fail(std::move(to).error());
    Json out = Json::object();
    out["from"] = kept.from;
    out["to"] = std::move(*to);
    out["bytes"] = kept.bytes;
    out["why"] = kept.why;
    out["moving"] = kept.moving;
    return out;
}

WriteResult<Json> kept_list_to_json(const std::vector<Kept>& list) {
    return list_to_json(list, kept_to_json);
}

WriteResult<Json> moved_to_json(const Moved& moved) {
    auto from = path_to_json(moved.from);
    if (!from) return fail(std::move(from).error());
    auto to = path_to_json(moved.to);
    if (!to) return fail(std::move(to).error());
    Json out = Json::object();
    out["from"] = std::move(*from);
    out["to"] = std::move(*to);
    return out;
}

}  // namespace vantrel
