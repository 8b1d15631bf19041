/*
 * Works through the text one line at a time and lowercases each line into a scratch copy of equal
 * length, so offsets found there index the original line. The line is cut at the earliest end
 * among the first hits of the secret words, stretched over any ASCII word characters that follow,
 * and the marker is appended.
 */
#include "core/secret_lines.h"

#include <algorithm>
#include <array>

#include "core/text_rules.h"

namespace vantrel {

namespace {

// Searched in this order; the first occurrence of each counts.
constexpr std::array<std::string_view, 6> kSecretWords = {"password",      "token",  "bearer",
                                                          "authorization", "secret", "rcon"};

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string hide_secret_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string lower;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const bool has_lf = lf != std::string_view::npos;
        const std::string_view line =
            text.substr(pos, has_lf ? lf - pos : std::string_view::npos);  // without its LF
        pos = has_lf ? lf + 1 : text.size();

        lower.assign(line);
        for (char& c : lower) c = ascii_lower(c);
        std::size_t cut = std::string_view::npos;
        for (std::string_view word : kSecretWords) {
            const std::size_t at = lower.find(word);
            // Takes the smallest end: in "Bearer token", bearer ends at 6 and token at 12, so the
            // cut is at 6 and the line becomes "Bearer [hidden by the app]".
            if (at != std::string::npos) cut = std::min(cut, at + word.size());
        }
        if (cut == std::string_view::npos) {
            out.append(line);
        } else {
            while (cut < line.size() && is_word_char(line[cut])) ++cut;
            out.append(line.substr(0, cut)).append(kHiddenMarker);
        }
        // Only lines that ended in LF get one back, so a trailing LF adds no empty line and a last
        // line without LF stays without one.
        if (has_lf) out.push_back('\n');
    }
    return out;
}

}  // namespace vantrel
