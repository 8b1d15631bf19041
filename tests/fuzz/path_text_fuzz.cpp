// Path texts from outside: Windows paths that Plutonium and the game write under Wine (and
// that /proc shows), mapped to Linux paths, and the components every path key is made of.
#include <filesystem>

#include "core/path_keys.h"
#include "core/utf8.h"
#include "core/windows_paths.h"
#include "fuzz_support.h"

using namespace vantrel;
using fuzz::require;

// The input is used three ways: split into path components, walked code point by code point when
// it is valid UTF-8, and mapped as a Windows path under a reference folder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes_of(data, size);
    std::vector<std::string> parts = split_path_text(text);
    // split_path_text drops empty components and any "." or "/" after the first, so only the first
    // component can be "/" or "."; lower-casing must give as many bytes as the component's shown
    // text.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        require(!parts[i].empty(), "no component is empty");
        require(i == 0 || parts[i] != ".", "a \".\" after the first component is dropped");
        require(i == 0 || parts[i] != "/", "only the first component is the root");
        std::string shown = component_text(parts[i]);
        require(is_valid_utf8(shown), "a component's shown text is UTF-8");
        require(lowercase_component(parts[i]).size() == shown.size(),
                "lower-casing keeps the length");
    }
    // count_code_points and next_code_point must agree on valid text: taking the counted number of
    // code points gives back the whole text.
    if (is_valid_utf8(text)) {
        std::size_t count = count_code_points(text);
        require(first_code_points(text, count) == text, "all code points are the whole text");
        std::size_t pos = 0;
        std::size_t seen = 0;
        // The loop depends on next_code_point moving pos past each code point it decodes; seen
        // counts those steps.
        while (pos < text.size()) {
            require(next_code_point(text, pos).has_value(), "valid text decodes throughout");
            ++seen;
        }
        require(seen == count, "the decoder and the counter agree");
    }
    // Neither the mapped path nor the two helper calls after it are checked; they only have to
    // return without aborting or letting an exception escape.
    const std::filesystem::path reference = "/nonexistent/fuzz/prefix/drive_c/users";
    std::filesystem::path mapped = linux_path_from_windows(reference, text);
    (void)split_path(mapped);
    (void)prefix_above_drive_c(std::filesystem::path(std::string(text)));
    return 0;
}
