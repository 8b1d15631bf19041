// Plain JSON values from whole documents.
#include "core/json.h"

#include "core/json_pull.h"

namespace vantrel {

std::string ReadError::text() const {
    if (!has_position) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

ReadResult<Json> parse_json_text(std::string_view text) {
    return parse_json_bytes(text);
}

ReadResult<Json> parse_json_bytes(std::string_view bytes) {
    JsonPull p(bytes);
    Json out;
    // Any text after the value other than white space fails in end_document.
    if (!p.value(out) || !p.end_document()) return fail(p.take_error());
    return out;
}

}  // namespace vantrel
