/*
 * Reads JSON from a byte buffer one step at a time: the cursor i_ moves over p_[0..n_) and value()
 * builds Json values, skip_value() walks past a value without keeping it, and invalid_type()
 * reports what stands where another type was expected. On a fault a step stores one ReadError in
 * error_ and returns false, and the shown callers return false at once; fail_at derives that
 * error's line and column from a byte count. Strings come back as views into the document or, when
 * they hold escapes, into the shared scratch_ buffer, which the next escaped string overwrites.
 * Nested value() calls spend remaining_depth_, while skip_value() keeps its own stack_, and the
 * describe_* and *_text helpers build the wording of type and value errors.
 */
#include "core/json_pull.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

namespace vantrel {

namespace {

// Fixed wording for each kind of read failure, turned into std::string by str and handed to the
// fail_* calls below; the position is kept apart in ReadError, never inside these texts.
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Makes an owned string from a view, so the constants above can be passed where a std::string is
// taken and joined with operator+.
std::string str(std::string_view s) {
    return std::string(s);
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Bytes that need no attention inside a string: not a quote, a backslash, a control
// character or the start of a multi-byte sequence.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain() {
        // Only printable ASCII other than the quote and backslash is plain (0x7F included); bytes
        // 0x80 and up leave the fast loop in scan_string so that utf8_step can check each
        // multi-byte sequence.
        for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
};
// Built at compile time; scan_string indexes it with an unsigned char byte, so every index is
// within the 256 entries.
constexpr PlainTable kPlain;

// The value of one hex digit in either case, or -1 for any other byte, which hex4 turns into an
// invalid escape.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the key/value pair; a key already there keeps its place and takes the new value.
class ObjectBuilder {
  public:
    explicit ObjectBuilder(Json::object_t& object) : object_(object) {}
    // Up to 16 entries a duplicate is found by a linear scan; from then on through index_, which
    // maps each key to its position in object_. Either way a repeated key overwrites the value in
    // place, so {"a":1,"b":2,"a":3} ends as a:3, b:2 in that order.
    void put(std::string&& key, Json&& value) {
        constexpr std::size_t kIndexFrom = 16;
        if (object_.size() < kIndexFrom) {
            for (auto& entry : object_) {
                if (entry.first == key) {
                    entry.second = std::move(value);
                    return;
                }
            }
            object_.emplace_back(std::move(key), std::move(value));
            // When the 16th entry goes in, every key so far is indexed once; the keys are unique
            // at that point because the scan above merged duplicates.
            if (object_.size() == kIndexFrom) {
                for (std::size_t k = 0; k < object_.size(); ++k)
                    index_.emplace((object_.begin() + static_cast<std::ptrdiff_t>(k))->first, k);
            }
            return;
        }
        // One emplace both looks the key up and reserves its position: a new key gets
        // object_.size(), which is exactly where the emplace_back below puts it.
        auto [it, inserted] = index_.emplace(key, object_.size());
        if (!inserted) {
            (object_.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(value);
            return;
        }
        object_.emplace_back(std::move(key), std::move(value));
    }

  private:
    // The object being filled, owned by the Json value in value(); the builder keeps only a
    // reference to it.
    Json::object_t& object_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

// ---- Descriptions ----

std::string describe_float(double value) {
    // Writes a double the way the error texts show it: the shortest digits that read back as the
    // same value, placed with a decimal point or an exponent depending on size. NaN, the
    // infinities and both zeros are handled first because the digit arithmetic below needs a
    // nonzero finite value.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    // Without a precision, to_chars gives the shortest round-trip digits in the form d.ddde±XX,
    // e.g. 123.45 as "1.2345e+02".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    // digits keeps only the significant digits with the point removed: "1.2345" becomes "12345".
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exp10 = 0;
    std::string_view es = sci.substr(e + 1);
    if (!es.empty() && es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);
    // The digits d1 d2 ... dn stand for 0.d1d2...dn x 10^kk.
    const int length = static_cast<int>(digits.size());
    // kk is where the decimal point falls counted from the left of digits, and k is how many zeros
    // must follow the digits for a whole number; 123.45 gives kk = 3 and k = -2.
    const int kk = exp10 + 1;
    const int k = kk - length;
    // Whole numbers of up to 16 digits: 1e15 gives digits "1", kk = 16, k = 15, so
    // "1000000000000000.0"; 1e16 has kk = 17 and goes to the exponent form "1e16".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// The found part of an invalid-type message for a number read by number(), e.g. "integer `-3`" or
// "floating point `0.5`".
std::string describe_number(const JsonNumber& number) {
    switch (number.kind) {
        case JsonNumber::Kind::unsigned_int:
            return "integer `" + std::to_string(number.u) + "`";
        case JsonNumber::Kind::negative_int:
            return "integer `" + std::to_string(number.i) + "`";
        case JsonNumber::Kind::floating:
            break;
    }
    return "floating point `" + describe_float(number.f) + "`";
}

std::string describe_string(std::string_view text) {
    return "string " + quote_text(text);
}

std::string quote_text(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t from = i;
        const std::optional<char32_t> decoded = next_code_point(text, i);
        // A byte that is not part of a valid UTF-8 sequence is copied raw, one byte per pass.
        if (!decoded) {  // not UTF-8: shown as it is
            out.push_back(text[i++]);
            continue;
        }
        const char32_t cp = *decoded;
        switch (cp) {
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
            case 0:
                out += "\\0";
                break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    out += "\\u{";
                    // The high nibble is left out below 0x10, so no leading zero appears.
                    if (cp >= 0x10) out.push_back(kHex[cp >> 4]);
                    out.push_back(kHex[cp & 0xF]);
                    out += '}';
                } else {
                    out.append(text.substr(from, i - from));
                }
        }
    }
    out += '"';
    return out;
}

// The found part of an invalid-type message for a value already built, worded like describe_number
// and invalid_type so the same value reads the same whichever path reports it.
std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + describe_float(value.get<double>()) + "`";
        case Json::value_t::string:
            return describe_string(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        // The remaining value types of nlohmann::json (binary among them) are all named a byte
        // array.
        default:
            return "byte array";
    }
}

// e.g. invalid_type_text("null", "a string") gives "invalid type: null, expected a string".
std::string invalid_type_text(std::string_view found, std::string_view expected) {
    return "invalid type: " + str(found) + ", expected " + str(expected);
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
    return "invalid value: " + str(found) + ", expected " + str(expected);
}

// e.g. invalid_length_text(3, "2 elements") gives "invalid length 3, expected 2 elements".
std::string invalid_length_text(std::uint64_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + str(expected);
}

std::string missing_field_text(std::string_view key) {
    return "missing field `" + str(key) + "`";
}

std::string duplicate_field_text(std::string_view key) {
    return "duplicate field `" + str(key) + "`";
}

// ---- The reader ----

bool JsonPull::fail_at(std::size_t count, std::string message) {
    std::size_t start_of_line = 0;
    std::uint64_t line = 1;
    for (std::size_t k = 0; k < count; ++k) {
        if (p_[k] == '\n') {
            ++line;
            start_of_line = k + 1;
        }
    }
    error_ = ReadError{std::move(message), true, line, count - start_of_line};
    return false;
}

// Each opening bracket spends one unit of remaining_depth_ and the one that brings it to zero
// fails, so with n units left at most n - 1 further levels can open. value() calls it while the
// cursor is still on the bracket.
bool JsonPull::enter() {
    if (--remaining_depth_ == 0) return fail_peek(str(kRecursionLimit));
    return true;
}

// Between array elements: returns 0 at ']' (left for end_seq to eat), 1 with the cursor on the
// next element, and -1 after storing an error. first is true only before the first element; a
// comma is accepted only once it is false.
int JsonPull::next_element(bool& first) {
    int c = peek_ws();
    if (c == ']') return 0;
    // A leading comma, as in "[,1]", is not taken here: it falls to the next branch as the first
    // element and then fails in value() as expected value.
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c >= 0) {
        if (!first) {
            fail_peek(str(kExpectedListCommaOrEnd));
            return -1;
        }
        first = false;
    } else {
        fail_peek(str(kEofList));
        return -1;
    }
    // A comma straight before the closing bracket, as in "[1,]", is a trailing comma.
    if (c == ']') {
        fail_peek(str(kTrailingComma));
        return -1;
    }
    if (c < 0) {
        fail_peek(str(kEofValue));
        return -1;
    }
    return 1;
}

// The object counterpart of next_element: 0 at '}' (not eaten), 1 with the cursor on the opening
// quote of the next key, -1 after an error such as a trailing comma before '}' or a key that is
// not a string, as in {1:2}.
int JsonPull::next_key(bool& first) {
    int c = peek_ws();
    if (c == '}') return 0;
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c >= 0) {
        if (!first) {
            fail_peek(str(kExpectedObjectCommaOrEnd));
            return -1;
        }
        first = false;
    } else {
        fail_peek(str(kEofObject));
        return -1;
    }
    if (c == '"') return 1;
    if (c == '}') {
        fail_peek(str(kTrailingComma));
        return -1;
    }
    if (c < 0) {
        fail_peek(str(kEofValue));
        return -1;
    }
    fail_peek(str(kKeyMustBeString));
    return -1;
}

// Eats the opening quote next_key stopped on; out may point into scratch_, so it must be copied
// before another escaped string is read.
bool JsonPull::key(std::string_view& out) {
    eat();
    return scan_string(out);
}

bool JsonPull::colon() {
    int c = peek_ws();
    if (c == ':') {
        eat();
        return true;
    }
    if (c < 0) return fail_peek(str(kEofObject));
    return fail_peek(str(kExpectedColon));
}

// Eats ']' or reports what came instead: a comma followed by ']' is a trailing comma, anything
// else trailing characters. After the loop in value() the cursor is always on ']', so only the
// first branch runs there.
bool JsonPull::end_seq() {
    int c = peek_ws();
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        if (peek_ws() == ']') return fail_peek(str(kTrailingComma));
        return fail_peek(str(kTrailingCharacters));
    }
    if (c < 0) return fail_peek(str(kEofList));
    return fail_peek(str(kTrailingCharacters));
}

// Only whitespace may follow the top-level value.
bool JsonPull::end_document() {
    if (peek_ws() >= 0) return fail_peek(str(kTrailingCharacters));
    return true;
}

// The caller has eaten the opening quote; the text is copied so that it outlives scratch_.
bool JsonPull::string(std::string& out) {
    std::string_view view;
    if (!scan_string(view)) return false;
    out.assign(view.data(), view.size());
    return true;
}

// After the opening quote. Without escapes the view points into the document; with them
// the text is decoded into the scratch buffer.
bool JsonPull::scan_string(std::string_view& out) {
    // start marks the first byte of the run not yet copied; copied turns true at the first escape,
    // after which every run is appended to scratch_.
    std::size_t start = i_;
    bool copied = false;
    for (;;) {
        while (i_ < n_ && kPlain.plain[p_[i_]]) ++i_;
        // Input that ends inside a string is reported at the end of the document.
        if (i_ >= n_) return fail_at(n_, str(kEofString));
        unsigned char c = p_[i_];
        if (c == '"') {
            // A string with no escapes is returned as a view into the document, with no copy.
            if (!copied) {
                out = std::string_view(reinterpret_cast<const char*>(p_) + start, i_ - start);
            } else {
                scratch_.append(reinterpret_cast<const char*>(p_) + start, i_ - start);
                // This view into scratch_ holds only until the next escaped string clears the
                // buffer.
                out = scratch_;
            }
            ++i_;
            return true;
        }
        if (c == '\\') {
            if (!copied) {
                // scratch_ is cleared only at a string's first escape, so it then holds this
                // string alone.
                scratch_.clear();
                copied = true;
            }
            scratch_.append(reinterpret_cast<const char*>(p_) + start, i_ - start);
            ++i_;
            if (!escape()) return false;
            start = i_;
            continue;
        }
        // Raw bytes below 0x20 may not appear inside a JSON string; the cursor moves past the byte
        // before the error is stored.
        if (c < 0x20) {
            ++i_;
            return fail_here(str(kControlCharacter));
        }
        // A byte of 0x80 or above starts a multi-byte sequence: one cut off by the end of input is
        // an end-of-string fault, an invalid one is reported with the column of its first byte,
        // and a valid one is skipped whole and stays in the current run.
        const Utf8Step step =
            utf8_step(std::string_view(reinterpret_cast<const char*>(p_ + i_), n_ - i_));
        if (step.truncated) return fail_at(n_, str(kEofString));
        if (step.length == 0) return fail_at(i_ + 1, str(kInvalidCodePoint));
        i_ += step.length;
    }
}

// Reads exactly four hex digits into out; with fewer than four bytes left the cursor jumps to the
// end and the error is end of string. Each digit is consumed before it is checked, so the cursor
// is already past a bad digit when the error is stored.
bool JsonPull::hex4(std::uint32_t& out) {
    if (n_ - i_ < 4) {
        i_ = n_;
        return fail_at(n_, str(kEofString));
    }
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        int d = hex_value(p_[i_]);
        ++i_;
        if (d < 0) return fail_here(str(kInvalidEscape));
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    out = v;
    return true;
}

// After the backslash: decodes one escape into the scratch buffer.
bool JsonPull::escape() {
    if (i_ >= n_) return fail_at(n_, str(kEofString));
    unsigned char c = p_[i_++];
    switch (c) {
        case '"':
            scratch_.push_back('"');
            return true;
        case '\\':
            scratch_.push_back('\\');
            return true;
        case '/':
            scratch_.push_back('/');
            return true;
        case 'b':
            scratch_.push_back('\b');
            return true;
        case 'f':
            scratch_.push_back('\f');
            return true;
        case 'n':
            scratch_.push_back('\n');
            return true;
        case 'r':
            scratch_.push_back('\r');
            return true;
        case 't':
            scratch_.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return fail_here(str(kInvalidEscape));
    }
    std::uint32_t n1 = 0;
    if (!hex4(n1)) return false;
    // A trailing half (DC00-DFFF) with no leading half before it fails.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here(str(kLoneLeadingSurrogate));
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        append_utf8(scratch_, n1);
        return true;
    }
    // A leading surrogate: its trailing half must follow as another \u escape.
    if (i_ >= n_) return fail_at(n_, str(kEofString));
    if (p_[i_++] != '\\') return fail_here(str(kUnexpectedEndOfHex));
    if (i_ >= n_) return fail_at(n_, str(kEofString));
    if (p_[i_++] != 'u') return fail_here(str(kUnexpectedEndOfHex));
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    // The second half must be a trailing surrogate, so two leading halves in a row fail too.
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(str(kLoneLeadingSurrogate));
    append_utf8(scratch_, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
}

// Checks the rest of a literal after its first letter was eaten: "nul" at the end of input fails
// as EOF while parsing a value, "nulx" as expected ident.
bool JsonPull::ident(std::string_view rest) {
    for (char expected : rest) {
        if (i_ >= n_) return fail_here(str(kEofValue));
        if (p_[i_++] != static_cast<unsigned char>(expected)) return fail_here(str(kExpectedIdent));
    }
    return true;
}

// Reads one number from its first digit (the minus already eaten when positive is false) as an
// unsigned integer, a negative integer or a double. Integers that fit 64 bits stay exact; anything
// with a fraction, an exponent or too many digits is parsed as a double from the original text,
// and start is set so that text includes the minus.
bool JsonPull::number(bool positive, JsonNumber& out) {
    const std::size_t start = positive ? i_ : i_ - 1;
    if (i_ >= n_) return fail_here(str(kEofValue));
    unsigned char c = p_[i_++];
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t significand = 0;
    bool is_float = false;
    bool nonzero = false;         // a digit other than 0 was seen
    std::int64_t int_digits = 0;  // digits of the integer part, leading zero excluded
    std::int64_t frac_zeros = 0;  // zeros after the point before the first other digit
    // A leading zero must stand alone: "01" fails, while "0" and "0.1" do not.
    if (c == '0') {
        if (i_ < n_ && is_digit(p_[i_])) return fail_peek(str(kInvalidNumber));
    } else if (c >= '1' && c <= '9') {
        significand = c - '0';
        nonzero = true;
        int_digits = 1;
        while (i_ < n_ && is_digit(p_[i_])) {
            std::uint64_t d = p_[i_] - '0';
            // Overflow is caught before multiplying: kMax / 10 is 1844674407370955161 and kMax %
            // 10 is 5, so "18446744073709551615" still fits while "18446744073709551616" switches
            // to floating point, and later digits are only counted in int_digits.
            if (!is_float && significand >= kMax / 10 &&
                (significand > kMax / 10 || d > kMax % 10)) {
                is_float = true;  // too long for 64 bits: read as floating point
            }
            if (!is_float) significand = significand * 10 + d;
            ++int_digits;
            ++i_;
        }
    } else {
        return fail_here(str(kInvalidNumber));
    }
    if (i_ < n_ && p_[i_] == '.') {
        is_float = true;
        ++i_;
        std::size_t digits_from = i_;
        // Zeros are counted only until the first other digit; they feed the underflow estimate
        // below when the integer part is 0.
        while (i_ < n_ && is_digit(p_[i_])) {
            if (!nonzero) {
                if (p_[i_] == '0') {
                    ++frac_zeros;
                } else {
                    nonzero = true;
                }
            }
            ++i_;
        }
        // A point must be followed by a digit: "1." fails as invalid number, or as EOF while
        // parsing a value when it ends the input.
        if (i_ == digits_from) {
            return fail_peek(str(i_ < n_ ? kInvalidNumber : kEofValue));
        }
    }
    std::int64_t exponent = 0;
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
        is_float = true;
        ++i_;
        bool positive_exp = true;
        if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) {
            positive_exp = p_[i_] == '+';
            ++i_;
        }
        if (i_ >= n_) return fail_here(str(kEofValue));
        unsigned char e = p_[i_++];
        if (!is_digit(e)) return fail_here(str(kInvalidNumber));
        std::int64_t exp = e - '0';
        constexpr std::int64_t kExpMax = std::numeric_limits<std::int32_t>::max();
        while (i_ < n_ && is_digit(p_[i_])) {
            std::int64_t d = p_[i_] - '0';
            ++i_;
            // The exponent is kept within int32. Past that, a nonzero number with a positive
            // exponent is out of range ("1e9999999999"), while any other becomes a zero with the
            // number's sign after its remaining digits are skipped ("-1e-9999999999" reads as
            // -0.0).
            if (exp * 10 + d > kExpMax) {
                // An exponent beyond 32 bits: infinite unless the number is zero or tiny.
                if (nonzero && positive_exp) return fail_here(str(kNumberOutOfRange));
                while (i_ < n_ && is_digit(p_[i_])) ++i_;
                out.kind = JsonNumber::Kind::floating;
                out.f = positive ? 0.0 : -0.0;
                return true;
            }
            exp = exp * 10 + d;
        }
        exponent = positive_exp ? exp : -exp;
    }
    if (!is_float) {
        if (positive) {
            out.kind = JsonNumber::Kind::unsigned_int;
            out.u = significand;
        } else {
            // Negation in unsigned arithmetic: "-9223372036854775808" wraps to the int64 minimum
            // and stays an integer; "-9223372036854775809" gives a nonnegative int64 and becomes a
            // double, and "-0" gives 0 and becomes -0.0.
            auto neg = static_cast<std::int64_t>(0 - significand);
            if (neg >= 0) {  // below the 64-bit range, or -0
                out.kind = JsonNumber::Kind::floating;
                out.f = -static_cast<double>(significand);
            } else {
                out.kind = JsonNumber::Kind::negative_int;
                out.i = neg;
            }
        }
        return true;
    }
    const char* first = reinterpret_cast<const char*>(p_) + start;
    const char* last = reinterpret_cast<const char*>(p_) + i_;
    double value = 0;
    // from_chars reads the whole text from start, so the minus and every digit count toward the
    // value.
    auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the range at the top is a fault; below it the number reads as zero.
        std::int64_t magnitude =
            int_digits > 0 ? int_digits - 1 + exponent : exponent - frac_zeros - 1;
        if (magnitude > 0) return fail_here(str(kNumberOutOfRange));
        value = positive ? 0.0 : -0.0;
    } else if (res.ec != std::errc() || res.ptr != last) {
        return fail_here(str(kInvalidNumber));
    }
    out.kind = JsonNumber::Kind::floating;
    out.f = value;
    return true;
}

// Builds the value at the cursor into out, recursing for arrays and objects; the first fault stops
// the whole read.
bool JsonPull::value(Json& out) {
    int c = peek_ws();
    switch (c) {
        case -1:
            return fail_peek(str(kEofValue));
        case 'n':
            eat();
            if (!ident("ull")) return false;
            out = nullptr;
            return true;
        case 't':
            eat();
            if (!ident("rue")) return false;
            out = true;
            return true;
        case 'f':
            eat();
            if (!ident("alse")) return false;
            out = false;
            return true;
        case '"': {
            eat();
            std::string_view view;
            if (!scan_string(view)) return false;
            out = std::string(view);
            return true;
        }
        case '[': {
            if (!enter()) return false;
            eat();
            out = Json::array();
            auto& array = out.get_ref<Json::array_t&>();
            bool first = true;
            for (;;) {
                int r = next_element(first);
                if (r < 0) return false;
                if (r == 0) break;
                // Each element is parsed straight into its slot, so no Json is moved afterwards.
                array.emplace_back();
                if (!value(array.back())) return false;
            }
            leave();
            return end_seq();
        }
        case '{': {
            if (!enter()) return false;
            eat();
            out = Json::object();
            // Repeated keys only overwrite: the builder keeps the first position and the last
            // value.
            ObjectBuilder builder(out.get_ref<Json::object_t&>());
            bool first = true;
            for (;;) {
                int r = next_key(first);
                if (r < 0) return false;
                if (r == 0) break;
                std::string_view key_view;
                if (!key(key_view)) return false;
                // The key is copied before the value is read because key_view may point into
                // scratch_, which an escaped string in the value would overwrite.
                std::string name(key_view);
                if (!colon()) return false;
                Json item;
                if (!value(item)) return false;
                builder.put(std::move(name), std::move(item));
            }
            leave();
            // next_key stopped at '}' without eating it.
            eat();  // the closing brace
            return true;
        }
        default:
            break;
    }
    // A leading minus is eaten here and passed on through positive: "-12" becomes the integer -12
    // and "12" the unsigned 12.
    if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
        bool positive = c != '-';
        if (!positive) eat();
        JsonNumber num;
        if (!number(positive, num)) return false;
        switch (num.kind) {
            case JsonNumber::Kind::unsigned_int:
                out = num.u;
                break;
            case JsonNumber::Kind::negative_int:
                out = num.i;
                break;
            case JsonNumber::Kind::floating:
                out = num.f;
                break;
        }
        return true;
    }
    return fail_peek(str(kExpectedValue));
}

// Checks a number's grammar without computing it, so no range fault arises: "1e99999" and 25-digit
// integers pass. Unlike number(), the end of input right after '-', '.', 'e' or the exponent sign
// is reported as invalid number.
bool JsonPull::skip_number() {
    if (i_ >= n_) return fail_here(str(kInvalidNumber));
    unsigned char c = p_[i_++];
    if (c == '0') {
        if (i_ < n_ && is_digit(p_[i_])) return fail_peek(str(kInvalidNumber));
    } else if (c >= '1' && c <= '9') {
        while (i_ < n_ && is_digit(p_[i_])) ++i_;
    } else {
        return fail_here(str(kInvalidNumber));
    }
    if (i_ < n_ && p_[i_] == '.') {
        ++i_;
        std::size_t from = i_;
        while (i_ < n_ && is_digit(p_[i_])) ++i_;
        if (i_ == from) return fail_peek(str(kInvalidNumber));
    }
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
        ++i_;
        if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
        if (i_ >= n_) return fail_here(str(kInvalidNumber));
        if (!is_digit(p_[i_++])) return fail_here(str(kInvalidNumber));
        while (i_ < n_ && is_digit(p_[i_])) ++i_;
    }
    return true;
}

// Walks one value with a stack of its own open brackets, so that any depth is fine.
bool JsonPull::skip_value() {
    // stack_ holds the brackets of the containers still open around the token being read,
    // outermost first; the innermost is popped into frame while its comma or close is handled and
    // pushed back before its next element.
    stack_.clear();
    std::string_view ignored;
    for (;;) {
        int c = peek_ws();
        char opened = 0;
        switch (c) {
            case -1:
                return fail_peek(str(kEofValue));
            case 'n':
                eat();
                if (!ident("ull")) return false;
                break;
            case 't':
                eat();
                if (!ident("rue")) return false;
                break;
            case 'f':
                eat();
                if (!ident("alse")) return false;
                break;
            case '-':
                eat();
                if (!skip_number()) return false;
                break;
            case '"':
                eat();
                if (!scan_string(ignored)) return false;
                break;
            case '[':
            case '{':
                eat();
                opened = static_cast<char>(c);
                break;
            default:
                if (!is_digit(static_cast<unsigned char>(c))) return fail_peek(str(kExpectedValue));
                if (!skip_number()) return false;
        }
        bool accept_comma;
        char frame;
        // A container just opened may close at once but takes no comma yet; after a finished
        // scalar the innermost open container resumes and needs a comma or its close.
        if (opened) {
            accept_comma = false;
            frame = opened;
        } else {
            if (stack_.empty()) return true;
            frame = stack_.back();
            stack_.pop_back();
            accept_comma = true;
        }
        // Close every container that ends here.
        for (;;) {
            int d = peek_ws();
            // A comma means another element follows; the same container's closing bracket right
            // after it is a trailing comma.
            if (d == ',' && accept_comma) {
                eat();
                int e = peek_ws();
                if ((e == ']' && frame == '[') || (e == '}' && frame == '{')) {
                    return fail_peek(str(kTrailingComma));
                }
                break;
            }
            // A matching close pops outward, so several containers can end at one spot, as in
            // "[[1]]"; closing the outermost ends the skip.
            if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
                eat();
                if (stack_.empty()) return true;
                frame = stack_.back();
                stack_.pop_back();
                accept_comma = true;
                continue;
            }
            if (d < 0) return fail_peek(str(frame == '[' ? kEofList : kEofObject));
            if (accept_comma) {
                return fail_peek(
                    str(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
            }
            // Reached only right after an opening bracket, where the first element starts; a wrong
            // close such as the brace in "[}" is then read as a value and fails as expected value.
            break;
        }
        // Inside an object each element is a string key and a colon before its value.
        if (frame == '{') {
            int d = peek_ws();
            if (d < 0) return fail_peek(str(kEofObject));
            if (d != '"') return fail_peek(str(kKeyMustBeString));
            eat();
            if (!scan_string(ignored)) return false;
            if (!colon()) return false;
        }
        // Trace for "[1,[]]": '[' opens and is pushed; 1 pops it, eats the comma and pushes it
        // back; the inner '[' closes at once on ']' and pops the outer frame, whose ']' empties
        // the stack and returns true.
        stack_.push_back(frame);
    }
}

// Stores the invalid-type error for the value at the cursor: scalars and strings are read so they
// can be shown, as in invalid type: string "abc", expected ..., while an array or object is named
// only by its kind and its bracket is not consumed. A value that is itself malformed reports that
// fault instead.
bool JsonPull::invalid_type(std::string_view expected) {
    int c = peek_ws();
    std::string found;
    switch (c) {
        case -1:
            return fail_peek(str(kEofValue));
        case 'n':
            eat();
            if (!ident("ull")) return false;
            found = "null";
            break;
        case 't':
            eat();
            if (!ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            eat();
            if (!ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            eat();
            std::string_view text;
            if (!scan_string(text)) return false;
            found = describe_string(text);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default: {
            if (c != '-' && !is_digit(static_cast<unsigned char>(c))) {
                return fail_peek(str(kExpectedValue));
            }
            bool positive = c != '-';
            if (!positive) eat();
            JsonNumber num;
            if (!number(positive, num)) return false;
            found = describe_number(num);
        }
    }
    return fail_here(invalid_type_text(found, expected));
}

}  // namespace vantrel
