// The JSON value type and the entry points of the record reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/utf8.h"

namespace vantrel {

// Objects keep their keys in document order.
using Json = nlohmann::ordered_json;

// A read failure: the message, and for text or bytes the line and column of the fault.
struct ReadError {
    std::string message;
    bool has_position = false;
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    // "<message> at line <L> column <C>", or the message alone when read from a JSON value.
    std::string text() const;
};

template <class T>
using ReadResult = Expected<T, ReadError>;

// A whole document, already valid UTF-8 text.
ReadResult<Json> parse_json_text(std::string_view text);
// A whole document as bytes (a file's or a download's contents); strings must be valid UTF-8.
ReadResult<Json> parse_json_bytes(std::string_view bytes);

}  // namespace vantrel
