// Decoding UTF-8 one sequence at a time: the one decoder the reader, the writers and the path
// texts share.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel {

// How the bytes at the front of a text decode.
struct Utf8Step {
    std::size_t length = 0;  // the well-formed sequence's length (1 for ASCII); 0 when broken
    std::size_t bad = 0;     // when broken: the bytes of its longest start that could have been
                             // valid (at least 1), the part a replacement character stands for
    bool truncated = false;  // when broken: the text ends inside what could still be one
};

// `bytes` must not be empty.
Utf8Step utf8_step(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace vantrel
