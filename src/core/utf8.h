// Decoding UTF-8 one sequence at a time: the one decoder the reader, the writers and the path
// texts share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// Appends the code point's UTF-8 bytes (one to four).
void append_utf8(std::string& out, char32_t code_point);

// The code point of the sequence at `pos`, moving `pos` past it; none for a broken sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

// For valid UTF-8 text: how many code points it holds, and the bytes of its first `count`.
std::size_t count_code_points(std::string_view text);
std::string_view first_code_points(std::string_view text, std::size_t count);

}  // namespace vantrel
