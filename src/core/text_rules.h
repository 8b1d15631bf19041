// Small text rules shared across the app: sizes for the player, lists of file names, version
// texts and their order, and the sort keys of files and numbered folders.
// None of them keeps state or fails; all may run on any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// A byte count as the player reads it, in decimal units: "999 bytes", "2 KB", "15 MB", "1.2 GB".
std::string size_text(std::uint64_t bytes);
// The count in digits with a "," between every three from the right and " bytes":
// "12,345,678 bytes".
std::string exact_size_text(std::uint64_t bytes);
// Two byte counts the player reads side by side ("needs {a} and has {b}"): `size_text` of each
// when the figures shown keep the counts' order (equal only when the counts are), else
// `exact_size_text` of each, so two counts that differ never read the same or the wrong way round.
std::pair<std::string, std::string> size_texts_apart(std::uint64_t a, std::uint64_t b);

// One English phrase naming the files: "a", "a and b", "a, b and c". Each is shown by the text
// after its last "/", or by its whole text when another path of the list has the same short name.
std::string list_file_names(const std::vector<std::string>& paths);

// True when the text is a version: three dot-separated runs of 1 to 6 digits, optionally followed
// by "-" and 1 to 24 characters out of 0-9, a-z and ".".
bool is_version(std::string_view text);

// ASCII letters A to Z turned into a to z; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// An unsigned decimal of at most 32 bits: digits only after an optional leading "+"; none when
// it is anything else or overflows.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// Whether the code point has the Unicode White_Space property (tab to carriage return, space,
// next line, no-break space and the other Unicode spaces and separators).
bool is_white_space(char32_t c);
// The text without white space at either end. Bytes that aren't UTF-8 are never white space,
// so any bytes may be trimmed; the result is a view into `text`.
std::string_view trim_white_space(std::string_view text);
// The length of the white-space character at the front of `text`, 0 when it begins otherwise.
std::size_t white_space_length(std::string_view text);

// A fingerprint as the maker writes it: exactly 64 characters of 0-9 and a-f.
bool is_sha256_text(std::string_view text);

// A version split for comparing; any text parses (unreadable numbers count as 0).
struct ParsedVersion {
    std::vector<std::uint64_t> numbers;
    bool is_release = true;
    std::string pre;  // everything after the first "-"
};

ParsedVersion parse_version(std::string_view text);

// Orders two version texts: numbers first, then a release above its pre-releases, then the
// pre-release texts byte by byte (so "rc.10" is below "rc.9").
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// The "newest first" sort rule: true when a's modification time is later than b's. A path whose
// time can't be read sorts after every path that has one.
bool newer_first(const std::filesystem::path& a, const std::filesystem::path& b);

// The sort key (number, counter) of a folder named "1712" or "1712 (2)". Unreadable numbers give
// 0, an unreadable counter 1. Callers sort with the greatest key first.
std::pair<std::uint64_t, std::uint32_t> name_number_key(const std::filesystem::path& path);

// True when one of the profile names is exactly the mod's profile name ("Grelmoor").
bool has_mod_profile(const std::vector<std::string>& profiles);
// True when one of the profile names is exactly "normal".
bool has_normal_profile(const std::vector<std::string>& profiles);

}  // namespace vantrel
