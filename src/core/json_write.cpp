/*
 * Turns texts, paths and lists into JSON values, and values into text. Only paths can fail, when
 * their bytes aren't valid UTF-8, and a list fails at its first such path.
 */
#include "core/json_write.h"

namespace vantrel {

std::string to_pretty(const Json& value) {
    // The replace error handler keeps dump from throwing on invalid UTF-8 in stored texts.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string to_compact(const Json& value) {
    // An indent of -1 selects the compact form.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json text_to_json(std::string_view text) {
    return Json(std::string(text));
}

WriteResult<Json> path_to_json(const fs::path& path) {
    const std::string& text = path.native();
    if (!is_valid_utf8(text)) return fail(std::string(kBadPathText));
    return Json(text);
}

Json texts_to_json(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const auto& t : texts) out.push_back(t);
    return out;
}

WriteResult<Json> paths_to_json(const std::vector<fs::path>& paths) {
    return list_to_json(paths, path_to_json);
}

WriteStatus put_path_list(Json& object, std::string_view key, const std::vector<fs::path>& paths) {
    auto list = paths_to_json(paths);
    if (!list) return fail(std::move(list).error());
    object[std::string(key)] = std::move(*list);
    return {};
}

std::vector<Json> clone_json_list(const std::vector<Json>& values) {
    return values;
}

}  // namespace vantrel
