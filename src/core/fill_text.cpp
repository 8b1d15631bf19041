/*
 * Copies the pattern, putting each value in turn where a "{}" stands; once the values run out, the
 * rest is copied unchanged.
 */
#include "core/fill_text.h"

namespace vantrel {

std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size());
    auto next = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (next != values.end() && pattern.compare(i, 2, "{}") == 0) {
            out += *next++;
            // Steps over the closing brace just filled.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace vantrel
