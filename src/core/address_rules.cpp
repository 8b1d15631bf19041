#include "core/address_rules.h"

#include <array>
#include <cstdint>

#include "core/utf8.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

// Given for every address split_url refuses, which also covers an empty address and one without
// "://".
constexpr std::string_view kBadCharactersReason =
    "it has characters the app doesn't take (%, \\, @, ?, #, spaces or controls)";
constexpr std::string_view kWrongOriginReason = "it isn't on ";
constexpr std::string_view kBadPathReason = "its path isn't a file under /";

// Links of 18 bytes or less are never opened, whatever the hosts.
constexpr std::size_t kShortestLink = 19;

// True for C0 controls, DEL and the C1 range, and for the Unicode white-space characters: the
// space, the no-break spaces, 0x2000..0x200A, the line and paragraph separators and the others
// listed.
bool is_space_or_control(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case U' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the whole text, so one bad UTF-8 sequence anywhere makes it unfit just as a space would.
bool has_space_or_control(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Text that doesn't decode can't be judged: treat it as unfit.
        std::optional<char32_t> c = next_code_point(text, pos);
        if (!c || is_space_or_control(*c)) return true;
    }
    return false;
}

// Always gives at least one piece: "" gives [""], "app/a/b" gives ["app","a","b"], and "app/"
// gives ["app",""], whose empty last piece has_bad_segment refuses.
std::vector<std::string_view> cut_at_slashes(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

}  // namespace

bool is_allowed_link(std::string_view address) {
    if (address.size() < kShortestLink) return false;
    const std::array<std::string_view, 4> hosts = {config::site_host, config::plutonium_site_host,
                                                   config::plutonium_forum_host,
                                                   config::chat_invite_host};
    bool known = false;
    for (std::string_view host : hosts) {
        // The trailing slash stops a host from matching a longer host name that merely begins with
        // it.
        std::string prefix = "https://";
        prefix.append(host);
        prefix.push_back('/');
        if (address.starts_with(prefix)) {
            known = true;
            break;
        }
    }
    // Passing the host test isn't enough: white space, a control or undecodable text anywhere in
    // the link still refuses it.
    return known && !has_space_or_control(address);
}

std::optional<UrlParts> split_url(std::string_view address) {
    if (address.empty()) return std::nullopt;
    for (char ch : address) {
        const auto b = static_cast<unsigned char>(ch);
        // Bytes 33..126 are printable ASCII without the space, so any non-ASCII byte refuses the
        // address.
        if (b < 33 || b > 126) return std::nullopt;
        if (ch == '#' || ch == '%' || ch == '?' || ch == '@' || ch == '\\') return std::nullopt;
    }
    const std::size_t sep = address.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    UrlParts parts;
    parts.scheme = address.substr(0, sep);
    std::string_view rest = address.substr(sep + 3);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        parts.host = rest;
    } else {
        parts.host = rest.substr(0, slash);
        parts.path = rest.substr(slash);
    }
    return parts;
}

std::optional<std::string> loopback_origin(std::string_view address) {
    const auto parts = split_url(address);
    if (!parts || parts->scheme != "http") return std::nullopt;
    constexpr std::string_view kLoopback = "127.0.0.1:";
    if (!parts->host.starts_with(kLoopback)) return std::nullopt;
    const std::string_view port = parts->host.substr(kLoopback.size());
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::string(parts->host);
}

// An empty piece comes from a doubled or trailing slash.
bool has_bad_segment(const std::vector<std::string_view>& pieces) {
    for (std::string_view piece : pieces) {
        if (piece.empty() || piece == "." || piece == "..") return true;
    }
    return false;
}

// A loopback address keeps its own host and port under plain http. Any other address, wherever it
// points, is judged against https on the download host.
FileOrigin file_host_origin(std::string_view address) {
    if (auto host = loopback_origin(address)) return FileOrigin{"http", std::move(*host)};
    return FileOrigin{"https", config::download_host};
}

// Characters, then origin, then path are checked, and only the first failure's reason is given.
std::optional<std::string> check_file_url(std::string_view address, const FileOrigin& origin) {
    const auto parts = split_url(address);
    if (!parts) return std::string(kBadCharactersReason);
    if (parts->scheme != origin.scheme || parts->host != origin.host) {
        return std::string(kWrongOriginReason) + origin.scheme + "://" + origin.host;
    }
    std::string_view path;
    // Only one leading slash is dropped, so "//app/f" keeps an empty first piece and fails.
    if (parts->path.starts_with('/')) path = parts->path.substr(1);
    const auto pieces = cut_at_slashes(path);
    // Example: "/app/v2/x.zip" gives ["app","v2","x.zip"] and passes. "/app" has one piece and
    // "/app/" ends in an empty one, so both fail, as does an address with no path, whose only
    // piece is empty.
    if (pieces.size() < 2 || pieces.front() != kAppFilesRoot || has_bad_segment(pieces)) {
        return std::string(kBadPathReason) + std::string(kAppFilesRoot) + "/";
    }
    return std::nullopt;
}

}  // namespace vantrel
