#include "commands/args.h"

#include "core/json_pull.h"

namespace vantrel {

namespace {

constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedBool = "a boolean";
constexpr std::string_view kExpectedSequence = "a sequence";

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += detail;
    return text;
}

const Json* ArgReader::find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(key));
    if (it == args_.end()) return nullptr;
    return &*it;
}

std::string ArgReader::missing(std::string_view key) const {
    std::string detail = "command " + command_ + " missing required key ";
    detail += key;
    return invalid_args_text(command_, key, detail);
}

std::string ArgReader::invalid(std::string_view key, const Json& found,
                               std::string_view expected) const {
    return invalid_args_text(command_, key, invalid_type_text(describe_value(found), expected));
}

ArgResult<bool> ArgReader::required_bool(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return fail(missing(key));
    if (!value->is_boolean()) return fail(invalid(key, *value, kExpectedBool));
    return value->get<bool>();
}

ArgResult<std::string> ArgReader::required_text(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return fail(missing(key));
    if (!value->is_string()) return fail(invalid(key, *value, kExpectedString));
    return value->get<std::string>();
}

ArgResult<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return fail(invalid(key, *value, kExpectedString));
    return std::optional<std::string>{value->get<std::string>()};
}

ArgResult<std::vector<std::string>> ArgReader::required_texts(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return fail(missing(key));
    if (!value->is_array()) return fail(invalid(key, *value, kExpectedSequence));
    std::vector<std::string> out;
    for (const Json& item : *value) {
        if (!item.is_string()) return fail(invalid(key, item, kExpectedString));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Json ArgReader::optional_value(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return nullptr;
    return *value;
}

}  // namespace vantrel
