/*
 * Holds stateless text helpers. Byte counts are rendered in decimal units, and size_texts_apart
 * falls back to exact digit groups when rounding would blur two counts' order. Version texts are
 * split at the first "-" and at dots; is_version checks them and compare_versions orders them
 * through parse_version. Paths get sort keys from their modification time or from a numbered last
 * name, and the ASCII case and Unicode white-space rules decode through next_code_point.
 */
#include "core/text_rules.h"

#include <sys/stat.h>

#include <charconv>
#include <limits>
#include <map>
#include <optional>

#include "core/utf8.h"

namespace vantrel {

namespace {

constexpr std::string_view mod_profile_name = "Grelmoor";
constexpr std::string_view normal_profile_name = "normal";

// Rounds to the nearest digit of the double's exact binary value, ties to even, as the player
// sees it (1,500 bytes give "2 KB", 2,500 bytes give "2 KB"). std::to_chars never looks at the
// locale, so the decimal mark stays "." whatever locale the window set.
std::string format_quotient(double value, int decimals, std::string_view unit) {
    char buf[64];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // When to_chars reports an error no digits are kept, so only the unit remains.
    std::string out(buf, ec == std::errc() ? end : buf);
    out += ' ';
    out += unit;
    return out;
}

// An unsigned decimal with an optional leading "+"; none when it is anything else or overflows.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    // Only one "+" is removed, so "++1" and a lone "+" give none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        T digit = static_cast<T>(c - '0');
        // Refuses the digit before multiplying would pass the maximum: for uint32 after 429496729,
        // digit 5 gives (4294967295 - 5) / 10 = 429496729 and is taken, while digit 6 gives
        // 429496728 and fails.
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

struct VersionParts {
    std::string_view core;
    std::optional<std::string_view> pre;  // none when there is no "-"
};

VersionParts split_version(std::string_view text) {
    auto dash = text.find('-');
    // Only the first "-" splits: in "1.2.3-rc-1" the pre-release is "rc-1".
    if (dash == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, dash), text.substr(dash + 1)};
}

std::vector<std::string_view> split_dots(std::string_view core) {
    std::vector<std::string_view> parts;
    // Every dot yields a part, so "1..2" and "1.2." give empty parts and an empty core gives one
    // empty part.
    for (;;) {
        auto dot = core.find('.');
        parts.push_back(core.substr(0, dot));
        if (dot == std::string_view::npos) break;
        core.remove_prefix(dot + 1);
    }
    return parts;
}

bool has_profile(const std::vector<std::string>& profiles, std::string_view name) {
    for (const auto& p : profiles)
        if (p == name) return true;
    return false;
}

std::optional<struct timespec> modified_time(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // st_mtim keeps nanoseconds, so newer_first can order files written in the same second.
    return st.st_mtim;
}

// The last part of a path as the folder sort reads it: "." parts and repeated or trailing "/"
// are skipped; a path that ends in ".." or names no part gives the empty text.
std::string_view last_part(std::string_view path) {
    std::string_view last;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") last = part;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    // Only a final ".." is dropped: "a/../b" still gives "b", and "a/b/./" gives "b".
    if (last == "..") return {};
    return last;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1'000) return std::to_string(bytes) + " bytes";
    const double value = static_cast<double>(bytes);
    // Rounding can reach the next unit's worth: 999,999 bytes are 999.999 KB and print as "1000
    // KB".
    if (bytes < 1'000'000) return format_quotient(value / 1e3, 0, "KB");
    if (bytes < 1'000'000'000) return format_quotient(value / 1e6, 0, "MB");
    // Gigabytes keep one decimal, so 1,250,000,000 bytes give exactly 1.25 and print as "1.2 GB"
    // under ties to even.
    return format_quotient(value / 1e9, 1, "GB");
}

std::string exact_size_text(std::uint64_t bytes) {
    const std::string digits = std::to_string(bytes);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that leaves a multiple of three digits to the end: for
        // "1234", i = 1 leaves 3, giving "1,234".
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out + " bytes";
}

std::pair<std::string, std::string> size_texts_apart(std::uint64_t a, std::uint64_t b) {
    std::string a_text = size_text(a);
    std::string b_text = size_text(b);
    // What each text reads as: its number in its unit ("1000 KB" reads as much as "1 MB").
    auto shown = [](const std::string& text) {
        double number = 0;
        const char* end = text.data() + text.size();
        const auto [rest, ec] = std::from_chars(text.data(), end, number);
        const std::string_view unit = ec == std::errc() ? std::string_view(rest, end) : "";
        // The unit is whatever follows the parsed number, space included; " bytes" falls through
        // with the number as it is.
        if (unit == " KB") return number * 1e3;
        if (unit == " MB") return number * 1e6;
        if (unit == " GB") return number * 1e9;
        return number;
    };
    const double a_shown = shown(a_text);
    const double b_shown = shown(b_text);
    // For 999,999 and 1,000,000 the texts are "1000 KB" and "1 MB", both shown as 1e6, so the
    // order check fails and both switch to exact digits.
    const bool same_order = a == b || (a < b ? a_shown < b_shown : a_shown > b_shown);
    if (same_order) return {std::move(a_text), std::move(b_text)};
    return {exact_size_text(a), exact_size_text(b)};
}

std::string list_file_names(const std::vector<std::string>& paths) {
    auto short_name = [](const std::string& path) {
        auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    std::map<std::string, std::size_t> uses;
    // Short names are counted first, so every path that shares a short name is written in full,
    // not just the later ones.
    for (const auto& p : paths) ++uses[short_name(p)];

    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The last name is joined by " and " and earlier ones by ", "; an empty list gives an
        // empty text.
        if (i > 0) out += (i + 1 == paths.size()) ? " and " : ", ";
        std::string name = short_name(paths[i]);
        out += uses[name] > 1 ? paths[i] : name;
    }
    return out;
}

bool is_version(std::string_view text) {
    VersionParts parts = split_version(text);
    auto numbers = split_dots(parts.core);
    if (numbers.size() != 3) return false;
    for (auto n : numbers) {
        if (n.empty() || n.size() > 6) return false;
        for (char c : n)
            if (c < '0' || c > '9') return false;
    }
    if (parts.pre) {
        if (parts.pre->empty() || parts.pre->size() > 24) return false;
        for (char c : *parts.pre) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.';
            if (!ok) return false;
        }
    }
    return true;
}

ParsedVersion parse_version(std::string_view text) {
    VersionParts parts = split_version(text);
    ParsedVersion out;
    for (auto n : split_dots(parts.core))
        out.numbers.push_back(parse_unsigned<std::uint64_t>(n).value_or(0));
    // A text ending in "-" has an empty pre-release and so counts as a release.
    out.pre = std::string(parts.pre.value_or(std::string_view{}));
    out.is_release = out.pre.empty();
    return out;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
    ParsedVersion pa = parse_version(a);
    ParsedVersion pb = parse_version(b);
    // Vectors compare element by element, and a shorter list that is a prefix is less, so "1.2"
    // sorts below "1.2.0".
    if (auto c = pa.numbers <=> pb.numbers; c != 0) return c;
    if (pa.is_release != pb.is_release)
        return pa.is_release ? std::strong_ordering::greater : std::strong_ordering::less;
    // Byte order: std::char_traits<char> compares as unsigned char.
    int c = std::string_view(pa.pre).compare(pb.pre);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// Two unreadable times give false either way round, so such paths compare as equal among
// themselves and the rule stays a strict weak order.
bool newer_first(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ta = modified_time(a);
    if (!ta) return false;
    auto tb = modified_time(b);
    if (!tb) return true;
    if (ta->tv_sec != tb->tv_sec) return ta->tv_sec > tb->tv_sec;
    return ta->tv_nsec > tb->tv_nsec;
}

std::pair<std::uint64_t, std::uint32_t> name_number_key(const std::filesystem::path& path) {
    // Bytes that are not UTF-8 could never be part of a number, so the name is read as bytes.
    std::string_view name = last_part(path.native());
    std::string_view number_text = name;
    std::optional<std::string_view> counter_text;
    // Splits at the first " (" and strips every trailing ")": "1712 (2)" gives (1712, 2), "1712"
    // gives (1712, 1) and "old" gives (0, 1).
    if (auto open = name.find(" ("); open != std::string_view::npos) {
        number_text = name.substr(0, open);
        std::string_view rest = name.substr(open + 2);
        while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
        counter_text = rest;
    }
    std::uint64_t number = parse_unsigned<std::uint64_t>(number_text).value_or(0);
    std::uint32_t counter =
        counter_text ? parse_unsigned<std::uint32_t>(*counter_text).value_or(1) : 1;
    return {number, counter};
}

bool has_mod_profile(const std::vector<std::string>& profiles) {
    return has_profile(profiles, mod_profile_name);
}

bool has_normal_profile(const std::vector<std::string>& profiles) {
    return has_profile(profiles, normal_profile_name);
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_sha256_text(std::string_view text) {
    // Upper-case hex digits are refused even at the right length.
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    return parse_unsigned<std::uint32_t>(text);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t white_space_length(std::string_view text) {
    std::size_t pos = 0;
    // Checked before decoding because next_code_point hands utf8_step a view whose first byte it
    // reads.
    if (text.empty()) return 0;
    std::optional<char32_t> c = next_code_point(text, pos);
    // A sequence that isn't valid UTF-8 decodes to none and so counts as no white space.
    return c && is_white_space(*c) ? pos : 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = white_space_length(text)) text.remove_prefix(n);
    // From the back: a white-space character is one to three bytes long, so try each length.
    bool cut = true;
    while (cut && !text.empty()) {
        cut = false;
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            std::string_view tail = text.substr(text.size() - n);
            // The length must equal n, so a tail that only starts with white space stays: for text
            // ending " a", n = 2 decodes a one-byte space and is refused, and a tail starting with
            // a continuation byte never decodes.
            if (white_space_length(tail) == n) {
                text.remove_suffix(n);
                cut = true;
                break;
            }
        }
    }
    return text;
}

}  // namespace vantrel
