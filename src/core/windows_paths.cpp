/*
 * Maps a path written on the Windows side to one on Linux through the Wine prefix found above a
 * reference path. prefix_above_drive_c finds that prefix. linux_path_from_windows turns
 * backslashes into slashes, splits off a drive letter, and tries the prefix's dosdevices link for
 * that drive first.
 */
#include "core/windows_paths.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/path_keys.h"
#include "core/text_rules.h"

namespace vantrel {

namespace {

constexpr std::string_view kDriveC = "drive_c";

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<fs::path> prefix_above_drive_c(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    // Scanning from the deepest component makes the nearest "drive_c" win: /a/drive_c/b/drive_c/x
    // gives /a/drive_c/b.
    for (std::size_t count = parts.size(); count > 0; --count) {
        if (parts[count - 1] == kDriveC) return join_components(parts, count - 1);
    }
    return std::nullopt;
}

fs::path linux_path_from_windows(const fs::path& reference, std::string_view windows_text) {
    if (windows_text.empty()) return fs::path();
    std::string s(windows_text);
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
    // For example, "C:\Games\x" has become "C:/Games/x" here; its letter is 'c' and its rest is
    // "Games/x".
    if (s.size() < 2 || s[1] != ':' || !is_ascii_letter(s[0])) return fs::path(s);

    const char letter = ascii_lower(s[0]);
    std::size_t start = 2;
    while (start < s.size() && s[start] == '/') ++start;
    const std::string rest = s.substr(start);

    if (std::optional<fs::path> prefix = prefix_above_drive_c(reference)) {
        fs::path link = *prefix / "dosdevices" / (std::string(1, letter) + ":");
        struct stat st {};
        // stat follows the link, so a dosdevices entry counts only when its target exists.
        if (::stat(link.c_str(), &st) == 0) return link / rest;
        if (letter == 'c') return *prefix / kDriveC / rest;
    }
    return fs::path("/") / rest;
}

}  // namespace vantrel
