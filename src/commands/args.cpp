#include "commands/args.h"

#include <charconv>
#include <cstdio>

namespace vantrel {

namespace {

constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedBool = "a boolean";
constexpr std::string_view kExpectedSequence = "a sequence";

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string float_text(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, ec == std::errc() ? end : buf);
    std::string out;
    for (char c : text) {
        if (c != '+') out += c;  // 1e+21 -> 1e21
    }
    if (out.find_first_of(".eninf") == std::string::npos) out += ".0";
    return out;
}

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

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + quoted(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "map";
    }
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
    std::string detail = "invalid type: " + describe_json_value(found) + ", expected ";
    detail += expected;
    return invalid_args_text(command_, key, detail);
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
