/*
 * Loads the page's files from the compiled-in GResource bundle into a ShellContext, hashes each
 * script into a policy source and answers requests for those files by path. build_shell_context
 * registers the bundle once and looks up each asset-table entry under the resource root, skipping
 * entries this build lacks. make_shell_context then hashes the .js assets, sorts the hashes and
 * builds the policy. serve_asset only reads the finished context, and its body points into an
 * asset's bytes, so the context must outlive every response.
 */
#include "shell/shell_context.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <stdexcept>

extern "C" GResource* vantrel_ui_get_resource(void);
extern "C" void vantrel_ui_register_resource(void);

namespace vantrel {

namespace {

constexpr std::string_view kResourceRoot = "/ai/vantrel/app/ui";
// script-src is left out here because page_policy appends it together with the hashes.
constexpr std::string_view kPolicy =
    "default-src 'self'; frame-src 'none'; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'";

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kScript = "text/javascript; charset=utf-8";
constexpr std::string_view kCss = "text/css; charset=utf-8";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kFont = "font/woff2";
constexpr std::string_view kWebp = "image/webp";

bool is_script(std::string_view path) {
    // Only the extension counts: "/app.js" is a script, and a path shorter than three characters
    // never is.
    return path.size() >= 3 && path.substr(path.size() - 3) == ".js";
}

}  // namespace

const std::vector<AssetKind>& asset_table() {
    static const std::vector<AssetKind> table = {
        {"/index.html", kHtml},
        {"/app.js", kScript},
        {"/style.css", kCss},
        {"/edition.json", kJson},
        {"/views/registry.js", kScript},
        {"/views/common.js", kScript},
        {"/views/library.js", kScript},
        {"/views/home_public.js", kScript},
        {"/views/releases.js", kScript},
        {"/views/doctor.js", kScript},
        {"/views/about.js", kScript},
        {"/fonts/plex-cond-600.woff2", kFont},
        {"/fonts/plex-cond-700.woff2", kFont},
        {"/fonts/plex-sans-var.woff2", kFont},
        {"/fonts/plex-mono-400.woff2", kFont},
        {"/fonts/OFL.txt", kText},
        {"/art/grelmoor-hero.webp", kWebp},
        {"/art/grelmoor-depot.webp", kWebp},
    };
    return table;
}

std::string script_hash_source(std::string_view bytes) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    // A SHA-256 digest is 32 bytes. length goes in as the buffer size and comes back as the count
    // written.
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    gchar* encoded = g_base64_encode(digest, length);
    // This gives the quoted form the policy takes, for example 'sha256-' followed by 44 base64
    // characters.
    std::string source = "'sha256-" + std::string(encoded) + "'";
    g_free(encoded);
    return source;
}

std::string page_policy(const std::vector<std::string>& script_hashes) {
    std::string policy(kPolicy);
    // With no scripts embedded, the policy ends at "script-src 'self'".
    policy += "; script-src 'self'";
    for (const std::string& hash : script_hashes) policy += " " + hash;
    return policy;
}

ShellContext make_shell_context(std::vector<Asset> assets) {
    ShellContext context;
    context.assets = std::move(assets);
    for (const Asset& asset : context.assets) {
        if (is_script(asset.path)) context.script_hashes.push_back(script_hash_source(asset.bytes));
    }
    // Sorting makes the policy text the same whatever order the assets came in.
    std::sort(context.script_hashes.begin(), context.script_hashes.end());
    context.csp = page_policy(context.script_hashes);
    return context;
}

void register_embedded_files() {
    // A function-local static is initialised once even when called from several threads, so the
    // bundle is registered only once.
    static const bool registered = [] {
        vantrel_ui_register_resource();
        return true;
    }();
    (void)registered;
}

ShellContext build_shell_context() {
    register_embedded_files();
    GResource* resource = vantrel_ui_get_resource();
    if (resource == nullptr) throw std::runtime_error("the page's files aren't compiled in");
    std::vector<Asset> assets;
    for (const AssetKind& kind : asset_table()) {
        std::string name = std::string(kResourceRoot) + std::string(kind.path);
        GBytes* data =
            g_resource_lookup_data(resource, name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        // An entry missing from the bundle simply leaves no asset, and serve_asset then answers
        // 404 for that path.
        if (data == nullptr) continue;  // not embedded in this build
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(data, &size));
        assets.push_back(Asset{std::string(kind.path), std::string(kind.content_type),
                               std::string(bytes ? bytes : "", size)});
        g_bytes_unref(data);
    }
    return make_shell_context(std::move(assets));
}

AssetResponse serve_asset(const ShellContext& context, std::string_view path) {
    AssetResponse response;
    // A linear scan in which the first asset with an equal path wins. There are about twenty
    // entries.
    for (const Asset& asset : context.assets) {
        if (asset.path != path) continue;
        response.status = 200;
        response.headers.emplace_back("Content-Type", asset.content_type);
        response.headers.emplace_back("X-Content-Type-Options", "nosniff");
        // Only the HTML document carries the policy, which then applies to the scripts it loads.
        if (asset.path == "/index.html") {
            response.headers.emplace_back("Content-Security-Policy", context.csp);
        }
        response.body = asset.bytes;
        return response;
    }
    // An unknown path keeps the default status 404 and an empty body.
    response.headers.emplace_back("Content-Type", std::string(kText));
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
}

bool is_app_address(std::string_view uri) {
    return uri.substr(0, kAppAddressPrefix.size()) == kAppAddressPrefix;
}

}  // namespace vantrel
