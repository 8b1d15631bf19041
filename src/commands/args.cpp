/*
 * Implements ArgReader's key-by-key reads over a command's JSON arguments. Every read starts with
 * find, which yields nothing once error_ holds a text, so the first failure is kept and later
 * reads return empty values without adding errors. A missing key is reported through missing and a
 * wrong type through invalid, and both build their text with invalid_args_text.
 */
#include "commands/args.h"

#include "core/json_pull.h"

namespace vantrel {

namespace {

// The expected-type words passed to invalid_type_text for the detail of a wrong-type error.
constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedBool = "a boolean";
constexpr std::string_view kExpectedSequence = "a sequence";

}  // namespace

// For example, command "play", key "mod" and detail "d" give "invalid args `mod` for command
// `play`: d".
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
    if (error_ || !args_.is_object()) return nullptr;
    // The key is copied into a std::string for the Json lookup.
    auto it = args_.find(std::string(key));
    if (it == args_.end()) return nullptr;
    return &*it;
}

// For command "play" and key "mod" the detail is "command play missing required key mod".
void ArgReader::missing(std::string_view key) {
    if (error_) return;
    std::string detail = "command " + command_ + " missing required key ";
    detail += key;
    error_ = invalid_args_text(command_, key, detail);
}

// Needs no check of error_: it is reached only after find returned a value, and find returns none
// once error_ is set.
void ArgReader::invalid(std::string_view key, const Json& found, std::string_view expected) {
    error_ = invalid_args_text(command_, key, invalid_type_text(describe_value(found), expected));
}

bool ArgReader::required_bool(std::string_view key) {
    const Json* value = find(key);
    if (value == nullptr) {
        missing(key);
        return false;
    }
    if (!value->is_boolean()) {
        invalid(key, *value, kExpectedBool);
        return false;
    }
    return value->get<bool>();
}

std::string ArgReader::required_text(std::string_view key) {
    const Json* value = find(key);
    if (value == nullptr) {
        missing(key);
        return {};
    }
    if (!value->is_string()) {
        invalid(key, *value, kExpectedString);
        return {};
    }
    return value->get<std::string>();
}

std::optional<std::string> ArgReader::optional_text(std::string_view key) {
    const Json* value = find(key);
    // An absent key and a null value both give none without an error; only a value of another type
    // fails.
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) {
        invalid(key, *value, kExpectedString);
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::vector<std::string> ArgReader::required_texts(std::string_view key) {
    const Json* value = find(key);
    if (value == nullptr) {
        missing(key);
        return {};
    }
    if (!value->is_array()) {
        invalid(key, *value, kExpectedSequence);
        return {};
    }
    std::vector<std::string> out;
    // The first item that isn't a string fails the whole key, with that item's type in the detail,
    // and the items read before it are dropped.
    for (const Json& item : *value) {
        if (!item.is_string()) {
            invalid(key, item, kExpectedString);
            return {};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

Json ArgReader::optional_value(std::string_view key) {
    const Json* value = find(key);
    // Never fails and sets no error; an absent key gives a null Json.
    if (value == nullptr) return nullptr;
    return *value;
}

}  // namespace vantrel
