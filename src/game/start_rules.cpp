/*
 * Decides whether a planned start may go ahead, by checks over paths, file names and file bytes.
 * Each private reason function tests its rules in a fixed order and returns the text for the first
 * one broken. The public check_* functions wrap that text into a refusal with a fixed message and
 * fix. Name rules compare the Unicode lower case of the last path component. The costlier checks,
 * which read the file for a mark or a fingerprint, run only after the path checks pass.
 */
#include "game/start_rules.h"

#include <fcntl.h>
#include <unicode/ucasemap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/files/file_io.h"
#include "core/fingerprint.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

// Compared against lower_file_name output, so every entry is lower case; names with and without
// ".exe" are both listed.
constexpr std::string_view kGameProgramNames[] = {
    "t6zm",     "t6mp",        "t6zm.exe",    "t6mp.exe",
    "t6sp.exe", "t6zmv41.exe", "t6mpv43.exe", "blackops2.exe",
};
constexpr std::string_view kLauncherName = "plutonium-launcher-win32.exe";
constexpr std::string_view kBootstrapperName = "plutonium-bootstrapper-win32.exe";
constexpr std::string_view kSteamAppIds[] = {"202970", "202990", "212910"};
constexpr std::string_view kSteamEnvNames[] = {"SteamAppId", "SteamGameId", "SteamOverlayGameId",
                                               "STEAM_COMPAT_APP_ID"};
constexpr std::string_view kPlayAddress = "plutonium://play/t6zm";
constexpr std::string_view kFinishUpdate = "--finish-update";
constexpr std::string_view kDefaultStem = "vantrel";
// One read takes 1 MiB.
constexpr std::size_t kMarkChunk = 1 << 20;

constexpr std::string_view kNotPlutoniumMessage =
    "The app starts only Plutonium's own programs, so nothing was started: ";
constexpr std::string_view kNotPlutoniumFix =
    "Choose your Plutonium folder again on This app (the one that holds "
    "bin\\plutonium-launcher-win32.exe), or reinstall Plutonium.";
constexpr std::string_view kNotOwnUpdateMessage =
    "The app starts only its own checked new version, so nothing was started: ";
constexpr std::string_view kNotOwnUpdateFix =
    "Try the update again from This app, or get the new version from the releases page.";

// Exact match only, so the caller must pass a name already lowered.
bool is_game_program_name(std::string_view name) {
    return std::find(std::begin(kGameProgramNames), std::end(kGameProgramNames), name) !=
           std::end(kGameProgramNames);
}

// Full Unicode lower case of valid UTF-8 text (ICU's root rules, the final sigma included);
// the text unchanged should ICU fail.
std::string unicode_lower(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale selects root rules; the unique_ptr closes the map on every return path.
    std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &status),
                                                       &ucasemap_close);
    if (U_FAILURE(status) || !map) return text;
    // Starts with 16 bytes of slack, since lower case can take more bytes than the input.
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t length =
            ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
        // On overflow ICU reports the full length needed, so the buffer is resized to exactly that
        // and the second attempt fits; two overflows fall through to the unchanged text.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return text;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return text;
}

// The parent folder by components; the empty path for a single component or none.
fs::path parent_of(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    if (parts.size() <= 1) return {};
    return join_components(parts, parts.size() - 1);
}

// 1 to 32 ASCII letters, digits, '-' or '.', for example "2.1.0-rc"; no '/' can reach the copy
// name built from it.
bool is_version_word(std::string_view version) {
    if (version.empty() || version.size() > 32) return false;
    return std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

// 1 to 64 ASCII letters or digits, with no separators.
bool is_token(std::string_view token) {
    if (token.empty() || token.size() > 64) return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// ["a", "b"]: each argument quoted, a quote or a back-slash inside escaped.
std::string args_debug_text(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        for (char c : args[i]) {
            // For example a"b becomes "a\"b", so the shown list stays readable.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

// Rules run in order and the first one broken names the reason. The game-name test comes before
// the launcher-name test, so "t6mp.exe" gets the specific reason rather than the generic one.
std::optional<std::string> plutonium_start_reason(const PlutoniumStart& start) {
    const std::string program = path_text(start.program);
    const std::string name = lower_file_name(start.program);
    if (is_game_program_name(name)) {
        return program + " is Black Ops II's own program, which plays without Plutonium";
    }
    if (name != kLauncherName) {
        return program + " isn't Plutonium's " + std::string(kLauncherName);
    }
    if (start.bo2_folder && is_inside(start.program, *start.bo2_folder)) {
        return program + " is inside Black Ops II's own folder";
    }
    // The launcher must sit directly in launcher_folder; a copy one folder deeper is refused.
    if (!same_place(parent_of(start.program), start.launcher_folder)) {
        return program + " isn't in " + path_text(start.launcher_folder) +
               ", where Plutonium keeps it";
    }
    if (!is_regular_file_at(start.program)) return program + " isn't there";
    if (!has_plutonium_mark(start.program)) {
        return program + " doesn't carry Plutonium's own mark, so it isn't Plutonium's program";
    }
    auto argument_reason = [](const std::string& text) -> std::optional<std::string> {
        if (auto steam = steam_start_reason(text)) return "the start carries " + *steam;
        if (text.find("://") != std::string::npos && text != kPlayAddress) {
            return "the start carries the address " + text + ", which isn't one the app passes";
        }
        return std::nullopt;
    };
    for (const std::string& address : start.play_addresses) {
        if (auto reason = argument_reason(address)) return reason;
    }
    for (const std::string& arg : start.args) {
        if (auto reason = argument_reason(arg)) return reason;
    }
    // Variable names match the list exactly, with case; other variables still have their values
    // scanned for Steam signs.
    for (const auto& [env_name, value] : start.env) {
        if (std::find(std::begin(kSteamEnvNames), std::end(kSteamEnvNames), env_name) !=
            std::end(kSteamEnvNames)) {
            return "the start sets " + env_name + ", Steam's app id";
        }
        if (auto steam = steam_start_reason(value)) {
            return "the start's " + env_name + " carries " + *steam;
        }
    }
    return std::nullopt;
}

std::optional<std::string> update_start_reason(const UpdateStart& start) {
    const std::string program = path_text(start.program);
    const std::string name = lower_file_name(start.program);
    // A file named like a game or launcher is refused before its version is looked at.
    if (is_game_program_name(name) || name == kLauncherName || name == kBootstrapperName) {
        return program + " is a game's program, not the app's";
    }
    // The expected name is derived from the running app and lowered the same way: running
    // "/opt/Vantrel.AppImage" with version "2.1" expects "vantrel-2.1.new.appimage".
    if (!is_version_word(start.version) ||
        name != unicode_lower(new_copy_name(start.running_app, start.version))) {
        return program + " isn't the app's new version " + start.version;
    }
    if (!same_place(parent_of(start.program), parent_of(start.running_app))) {
        return program + " isn't beside the app (" + path_text(start.running_app) + ")";
    }
    if (!is_regular_file_at(start.program)) return program + " isn't there";
    bool same = false;
    // A fingerprint that isn't 64 characters leaves same false, and so does a file that can't be
    // hashed; both are refused.
    if (start.sha256.size() == 64) {
        auto computed = sha256_file(start.program);
        same = computed && same_fingerprint(start.sha256, *computed);
    }
    if (!same) {
        return program + " isn't the file the update checked (its fingerprint differs)";
    }
    // Exactly two arguments: the finish-update switch, then a token.
    if (start.args.size() != 2 || start.args[0] != kFinishUpdate || !is_token(start.args[1])) {
        return "its start line is " + args_debug_text(start.args) + ", not the update's own";
    }
    return std::nullopt;
}

}  // namespace

std::string lower_file_name(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    if (parts.empty()) return {};
    const std::string& last = parts.back();
    // A bare root, "." or ".." gives the empty name, which matches no listed program.
    if (last == "/" || last == "." || last == "..") return {};
    return unicode_lower(component_text(last));
}

bool same_fingerprint(std::string_view expected, std::string_view computed) {
    return expected.size() == 64 && computed.size() == 64 &&
           equal_ignoring_ascii_case(expected, computed);
}

std::optional<std::string> steam_start_reason(std::string_view value) {
    const std::string lower = unicode_lower(component_text(value));
    if (lower.find("steam://") != std::string::npos) {
        return "a Steam address (" + std::string(value) + ")";
    }
    if (lower == "-applaunch" || lower == "+applaunch") return std::string("Steam's launch switch");
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Splits the value at every non-digit, and i == size closes the last run. For example
    // "app=212910&x=7" gives "212910" and "7", while "1202970" stays one piece and matches no id.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] < '0' || value[i] > '9') {
            if (i > start) pieces.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::string_view id : kSteamAppIds) {
        if (std::find(pieces.begin(), pieces.end(), id) != pieces.end()) {
            return "Black Ops II's Steam app id " + std::string(id);
        }
    }
    return std::nullopt;
}

bool has_plutonium_mark(const fs::path& file) {
    const std::string_view mark = config::plutonium_site_host;
    // An empty mark would match any file, so it counts as none.
    if (mark.empty()) return false;
    auto fd = open_regular_file(file, O_RDONLY);
    if (!fd) return false;
    // The mark may lie across two reads: each read is searched together with the mark's length
    // less one byte of what came before it.
    std::string window;
    std::string chunk(kMarkChunk, '\0');
    while (true) {
        ssize_t got = ::read(fd->get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // End of file with no match found.
        if (got == 0) return false;
        window.append(chunk.data(), static_cast<std::size_t>(got));
        if (window.find(mark) != std::string::npos) return true;
        // Keeps only the last mark.size()-1 bytes. For a 10-byte mark, 9 bytes carry over: enough
        // for a match split across two reads, yet the window never holds more than one chunk plus
        // 9.
        window.erase(0, window.size() - std::min(window.size(), mark.size() - 1));
    }
}

std::string new_copy_name(const fs::path& running_app, std::string_view version) {
    std::string stem(kDefaultStem);
    std::optional<std::string> ext;
    std::vector<std::string> parts = split_path(running_app);
    if (!parts.empty() && parts.back() != "/" && parts.back() != "." && parts.back() != "..") {
        const std::string name = component_text(parts.back());
        std::size_t dot = name.rfind('.');
        // A leading dot, as in ".vantrel", keeps the whole name as the stem with no extension;
        // "a.b.c" gives stem "a.b" and extension "c".
        if (dot == std::string::npos || dot == 0) {
            stem = name;
        } else {
            stem = name.substr(0, dot);
            ext = name.substr(dot + 1);
        }
    }
    // For example "app.exe" with "1.2" gives "app-1.2.new.exe".
    std::string out = stem + "-" + std::string(version) + ".new";
    if (ext) out += "." + *ext;
    return out;
}

Status check_plutonium_start(const PlutoniumStart& start) {
    if (auto reason = plutonium_start_reason(start)) {
        return fail(make_refusal("not_plutonium", std::string(kNotPlutoniumMessage) + *reason + ".",
                                 std::string(kNotPlutoniumFix)));
    }
    // The empty Status is the ok result.
    return {};
}

Status check_update_start(const UpdateStart& start) {
    if (auto reason = update_start_reason(start)) {
        return fail(make_refusal("not_own_update",
                                 std::string(kNotOwnUpdateMessage) + *reason + ".",
                                 std::string(kNotOwnUpdateFix)));
    }
    return {};
}

}  // namespace vantrel
