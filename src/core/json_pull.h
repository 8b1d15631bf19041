// The JSON pull reader: walks a whole document held in memory, token by token, and words
// every fault with the position where it was noticed. Record readers (core/record_reader.h)
// and the plain value reader (core/json.h) are built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// A number as the document wrote it: a non-negative integer that fits 64 bits, a negative
// one that fits, or else a floating-point number.
struct JsonNumber {
    enum class Kind { unsigned_int, negative_int, floating };
    Kind kind = Kind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

// The found part of "invalid type: <found>, expected <kind>".
std::string describe_number(const JsonNumber& number);
std::string describe_float(double value);
std::string describe_string(std::string_view text);
// The text in double quotes, escaped as in a string literal: a backslash before a quote or a
// backslash, \n \r \t \0, other control characters as \u{..}.
std::string quote_text(std::string_view text);
std::string describe_value(const Json& value);

std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_value_text(std::string_view found, std::string_view expected);
std::string invalid_length_text(std::uint64_t length, std::string_view expected);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);

inline constexpr std::string_view kFewerElementsText = "fewer elements in array";

// Every function that can fail returns false after recording the failure; the first failure
// ends the read and later calls are not made.
class JsonPull {
  public:
    explicit JsonPull(std::string_view document)
        : p_(reinterpret_cast<const unsigned char*>(document.data())), n_(document.size()) {}

    // Skips white space; gives the next byte, or -1 at the end of the document.
    int peek_ws() {
        while (i_ < n_) {
            unsigned char c = p_[i_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
            ++i_;
        }
        return -1;
    }
    void eat() { ++i_; }
    std::size_t index() const { return i_; }

    // Failure positioned after the first `count` bytes of the document.
    bool fail_at(std::size_t count, std::string message);
    // After the bytes read so far.
    bool fail_here(std::string message) { return fail_at(i_, std::move(message)); }
    // After the next byte (the one that is at fault), or at the end of the document.
    bool fail_peek(std::string message) {
        return fail_at(i_ < n_ ? i_ + 1 : n_, std::move(message));
    }
    ReadError take_error() { return std::move(error_); }

    // Containers. At "[" or "{" (not yet eaten): counts one more open container.
    bool enter();
    void leave() { ++remaining_depth_; }
    // 1: an element follows (white space skipped); 0: at "]" (not eaten); -1: failed.
    int next_element(bool& first);
    // 1: a key follows, at its opening quote; 0: at "}" (not eaten); -1: failed.
    int next_key(bool& first);
    // At a key's opening quote: reads it. The view lives until the next string is read.
    bool key(std::string_view& out);
    bool colon();
    // After a list's elements: eats its "]", or fails on what stands there instead.
    bool end_seq();
    bool end_document();

    // After the opening quote.
    bool string(std::string& out);
    // After the first letter of true, false or null: the rest of it.
    bool ident(std::string_view rest);
    // At the first digit (after the "-" of a negative number).
    bool number(bool positive, JsonNumber& out);
    // Any value, built into `out`; open containers count towards the limit.
    bool value(Json& out);
    // Any well-formed value, kept nowhere; nesting is not counted.
    bool skip_value();

    // The fault when a value of another kind was expected: reads the value that is there to
    // describe it, or fails on its own fault.
    bool invalid_type(std::string_view expected);
    bool invalid_value(std::string_view found, std::string_view expected) {
        return fail_here(invalid_value_text(found, expected));
    }

  private:
    bool scan_string(std::string_view& out);
    bool escape();
    bool hex4(std::uint32_t& out);
    bool skip_number();

    const unsigned char* p_;
    std::size_t n_;
    std::size_t i_ = 0;
    int remaining_depth_ = 128;
    std::string scratch_;
    std::string stack_;
    ReadError error_;
};

}  // namespace vantrel
