// The page's files as the window serves them, and the policy the page runs under.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// The scheme and origin under which the page is served.
inline constexpr std::string_view kAppScheme = "vantrel";
inline constexpr std::string_view kAppOrigin = "vantrel://app";
inline constexpr std::string_view kAppAddressPrefix = "vantrel://app/";
inline constexpr std::string_view kStartPage = "vantrel://app/index.html";

// One file of the asset table: the path the page requests, the content type it is sent with
// and, when it is embedded, its bytes.
struct Asset {
    std::string path;
    std::string content_type;
    std::string bytes;
};

struct ShellContext {
    std::vector<Asset> assets;               // only the files that are embedded
    std::vector<std::string> script_hashes;  // one hash source per script, sorted by text
    std::string csp;                         // the page's policy, script-src included
};

// The paths and content types of every file the page is made of.
struct AssetKind {
    std::string_view path;
    std::string_view content_type;
};
const std::vector<AssetKind>& asset_table();

// "'sha256-<base64 of the SHA-256 of bytes>'".
std::string script_hash_source(std::string_view bytes);

// The policy as configured, followed by "script-src 'self'" and the hash sources.
std::string page_policy(const std::vector<std::string>& script_hashes);

// Computes the script hashes (of every ".js" asset) and the policy.
ShellContext make_shell_context(std::vector<Asset> assets);

// Makes the compiled-in files (the page and the window icon) known to GLib; once per process.
void register_embedded_files();

// The context of the files compiled into the program.
ShellContext build_shell_context();

// What the scheme answers for one request path ("/index.html").
struct AssetResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view body;
};
AssetResponse serve_asset(const ShellContext& context, std::string_view path);

// True for an address of the page's own origin ("vantrel://app/...").
bool is_app_address(std::string_view uri);

}  // namespace vantrel
