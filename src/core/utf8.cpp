/*
 * Decodes and encodes UTF-8 around utf8_step, which classifies the sequence at the front of a byte
 * view by its lead byte and checks each continuation byte against a range. is_valid_utf8 walks a
 * text step by step, and next_code_point uses the step's length to assemble one code point.
 * count_code_points and first_code_points don't validate: they treat every byte outside 0x80 to
 * 0xBF as the start of a code point.
 */
#include "core/utf8.h"

namespace vantrel {

Utf8Step utf8_step(std::string_view bytes) {
    // Reads bytes[0], so callers must pass at least one byte.
    const unsigned char c = static_cast<unsigned char>(bytes[0]);
    if (c < 0x80) return {1, 0, false};
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // Narrowed second-byte ranges refuse overlong forms after E0 and F0, UTF-16 surrogates
        // after ED and code points past U+10FFFF after F4; C0, C1 and F5 upward never lead a
        // sequence.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k < len; ++k) {
        // Running out of bytes mid-sequence sets the third value, with k the bytes present, so it
        // is told apart from a wrong continuation byte.
        if (k >= bytes.size()) return {0, k, true};
        const unsigned char d = static_cast<unsigned char>(bytes[k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (d < l || d > h) return {0, k, false};
    }
    return {len, 0, false};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Utf8Step step = utf8_step(bytes);
        if (step.length == 0) return false;
        bytes.remove_prefix(step.length);
    }
    return true;
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    const Utf8Step step = utf8_step(text.substr(pos));
    if (step.length == 0) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + pos);
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t cp = step.length == 1 ? p[0] : p[0] & (0xFF >> (step.length + 1));
    for (std::size_t k = 1; k < step.length; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    // pos moves only on success; on failure it stays on the bad byte.
    pos += step.length;
    return cp;
}

namespace {
// Every byte that doesn't continue a sequence starts a code point.
bool starts_code_point(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}
}  // namespace

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += starts_code_point(c) ? 1 : 0;
    return count;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_code_point(text[i])) continue;
        // Stops at the start byte of code point count + 1: "aé" with count 1 ends before 0xC3 and
        // gives "a".
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

}  // namespace vantrel
