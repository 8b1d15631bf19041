// Plain JSON documents: the page's calls, the Plutonium folder choice, the test document.
// A value that reads writes, and what it writes reads back as the same value.
// Dictionary: json.dict
#include "core/json.h"
#include "core/json_pull.h"
#include "core/utf8.h"
#include "fuzz_support.h"

using namespace vantrel;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytes_of(data, size);
    auto value = parse_json_bytes(bytes);
    if (is_valid_utf8(bytes)) {
        auto as_text = parse_json_text(bytes);
        require(bool(value) == bool(as_text), "text and bytes read alike");
    }
    if (!value) {
        (void)value.error().text();
        return 0;
    }
    (void)describe_value(*value);
    const std::string text = fuzz::written(*value);
    auto again = parse_json_text(text);
    require(bool(again), "what the writer writes reads again");
    require(*again == *value, "what the writer writes reads as the same value");
    return 0;
}
