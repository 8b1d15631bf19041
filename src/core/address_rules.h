// What the app may open in the player's browser, and where its own files may come from.
// Pure checks over texts: nothing here opens or fetches anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The folder on the download server that holds the application's own files.
inline constexpr std::string_view kAppFilesRoot = "app";

// Where the application's own files must come from: scheme, and host with its port if any.
struct FileOrigin {
    std::string scheme;
    std::string host;
};

// The pieces of an address, as views into it.
struct UrlParts {
    std::string_view scheme;  // before the first "://"
    std::string_view host;    // after it, up to the next "/"
    std::string_view path;    // from that "/" on; empty when there is none
};

// True when the address starts with one of the sites the app opens ("https://<host>/")
// and holds no white space or control character.
bool is_allowed_link(std::string_view address);

// None for an empty address, a byte outside 33..126, any of # % ? @ \, or no "://".
std::optional<UrlParts> split_url(std::string_view address);
// The host ("127.0.0.1:<1-5 digits>") of a plain-HTTP loopback address; none otherwise.
std::optional<std::string> loopback_origin(std::string_view address);
// True when a piece is ".", ".." or empty.
bool has_bad_segment(const std::vector<std::string_view>& pieces);
// The loopback origin of a loopback address, else HTTPS on the download server.
FileOrigin file_host_origin(std::string_view address);
// None when the address may serve one of the app's files from the origin, else the reason.
std::optional<std::string> check_file_url(std::string_view address, const FileOrigin& origin);

}  // namespace vantrel
