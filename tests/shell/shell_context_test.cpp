// Serving the embedded page: every path of the asset table, content types, the policy and its
// script hash sources made from the embedded bytes.
#include "shell/shell_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/json.h"
#include "support/temp_dir.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
// Source copies of the page files, used when the build did not generate its own version of a
// served path.
const fs::path kUi = fs::path(VANTREL_SOURCE_DIR) / "ui";
// Build output where the page, the fonts and the edition note are generated. When a file exists
// here, file_of prefers it over the copy in ui/.
const fs::path kBuilt = fs::path(VANTREL_BINARY_DIR) / "generated/page";

// Where the build took a served file from: what it made (the page, the fonts, the edition
// note) or ui/ as it is.
fs::path file_of(const std::string& path) {
    // substr(1) drops the leading '/', so "/fonts/OFL.txt" becomes the relative path
    // "fonts/OFL.txt" under either root.
    fs::path built = kBuilt / path.substr(1);
    return fs::exists(built) ? built : kUi / path.substr(1);
}

// Flattens the response's header list into a map for lookup by name. If a name repeats, the last
// value wins, and looking up an absent name yields "".
std::map<std::string, std::string> headers_of(const AssetResponse& r) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : r.headers) out[k] = v;
    return out;
}

TEST(Serving, EveryTablePathWithItsTypeAndTheEmbeddedBytes) {
    ShellContext context = build_shell_context();
    const std::map<std::string, std::string> types = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/edition.json", "application/json"},
        {"/views/registry.js", "text/javascript; charset=utf-8"},
        {"/views/common.js", "text/javascript; charset=utf-8"},
        {"/views/library.js", "text/javascript; charset=utf-8"},
        {"/views/home_public.js", "text/javascript; charset=utf-8"},
        {"/views/releases.js", "text/javascript; charset=utf-8"},
        {"/views/doctor.js", "text/javascript; charset=utf-8"},
        {"/views/about.js", "text/javascript; charset=utf-8"},
        {"/fonts/plex-cond-600.woff2", "font/woff2"},
        {"/fonts/plex-cond-700.woff2", "font/woff2"},
        {"/fonts/plex-sans-var.woff2", "font/woff2"},
        {"/fonts/plex-mono-400.woff2", "font/woff2"},
        {"/fonts/OFL.txt", "text/plain; charset=utf-8"},
        {"/art/grelmoor-hero.webp", "image/webp"},
        {"/art/grelmoor-depot.webp", "image/webp"},
    };
    // Equal sizes, together with the per-path check below, make the table and the expected list
    // match one to one, so a path added to the table without a type here fails the test.
    ASSERT_EQ(asset_table().size(), types.size());
    for (const AssetKind& kind : asset_table()) {
        std::string path(kind.path);
        ASSERT_EQ(types.count(path), 1u) << path;
        AssetResponse r = serve_asset(context, path);
        fs::path file = file_of(path);
        // A path whose source file is absent from both roots must still be answered with 404, not
        // with an empty 200.
        if (!fs::exists(file)) {
            EXPECT_EQ(r.status, 404) << path;  // not embedded in this build
            continue;
        }
        EXPECT_EQ(r.status, 200) << path;
        auto headers = headers_of(r);
        EXPECT_EQ(headers["Content-Type"], types.at(path)) << path;
        EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff") << path;
        // Only the page carries the policy header; scripts, fonts and images are served without
        // it.
        EXPECT_EQ(headers.count("Content-Security-Policy"), path == "/index.html" ? 1u : 0u);
        // The served body must equal the file on disk byte for byte, so the embedded bytes are the
        // ones the build picked.
        EXPECT_EQ(r.body, testing::read_file(file)) << path;
    }
    // The page itself and its core are always embedded.
    EXPECT_EQ(serve_asset(context, "/index.html").status, 200);
    EXPECT_EQ(serve_asset(context, "/app.js").status, 200);
}

TEST(Serving, BuiltFilesThePageWithItsHostsFontsAndTheEditionNote) {
    ShellContext context = build_shell_context();
    std::string page(serve_asset(context, "/index.html").body);
    // The served page must contain no '@' character at all.
    EXPECT_EQ(page.find('@'), std::string::npos);
    EXPECT_NE(
        page.find(std::string("data-url=\"https://") + config::site_host + "/kirv#report\""),
        std::string::npos);
    EXPECT_NE(page.find(std::string("data-url=\"https://") + config::chat_invite_host + "/"),
              std::string::npos);

    AssetResponse note = serve_asset(context, "/edition.json");
    ASSERT_EQ(note.status, 200);
    Json edition = Json::parse(note.body);
    EXPECT_EQ(edition["edition"], "public");
    std::string made_by = edition["made_by"];
    EXPECT_FALSE(made_by.empty());
    // made_by must not be an absolute path and must not contain the source directory anywhere in
    // it.
    EXPECT_NE(made_by.front(), '/');
    EXPECT_EQ(made_by.find(VANTREL_SOURCE_DIR), std::string::npos);
    std::string fp = edition["ui_source_fp"];
    // A 64-character fingerprint of lowercase hex, which is the length of a SHA-256 digest written
    // in hex.
    EXPECT_EQ(fp.size(), 64u);
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Compared as dumped text, so both the order of the entries and the serialisation must match
    // exactly.
    EXPECT_EQ(edition["views"].dump(), R"(["library.js","releases.js","doctor.js","about.js"])");
    EXPECT_EQ(edition["imported"].dump(), R"(["common.js","home_public.js"])");

    // The fonts, when this build has them, are WOFF2 files, and their licence is the OFL.
    for (const char* font : {"/fonts/plex-cond-600.woff2", "/fonts/plex-cond-700.woff2",
                             "/fonts/plex-sans-var.woff2", "/fonts/plex-mono-400.woff2"}) {
        AssetResponse r = serve_asset(context, font);
        // Fonts are optional per build, so a 404 skips the font instead of failing. A served font
        // must start with the WOFF2 signature.
        if (r.status == 404) continue;
        EXPECT_EQ(r.body.substr(0, 4), "wOF2") << font;
    }
    AssetResponse licence = serve_asset(context, "/fonts/OFL.txt");
    if (licence.status == 200) {
        EXPECT_NE(licence.body.find("SIL Open Font License, Version 1.1"), std::string::npos);
    }
    for (const char* picture : {"/art/grelmoor-hero.webp", "/art/grelmoor-depot.webp"}) {
        AssetResponse r = serve_asset(context, picture);
        // Unlike the fonts, both pictures must always be served. A WebP file starts with "RIFF",
        // then a 4-byte size, then "WEBP" at offset 8.
        ASSERT_EQ(r.status, 200) << picture;
        EXPECT_EQ(r.body.substr(0, 4), "RIFF") << picture;
        EXPECT_EQ(r.body.substr(8, 4), "WEBP") << picture;
    }
}

TEST(Serving, PathsOutsideTheTableAreNotFound) {
    ShellContext context = build_shell_context();
    // Lookup is exact: no index for "/", no case folding, no resolving of "..", and the leading
    // '/' is required.
    for (const char* path : {"/", "", "/index.htm", "/INDEX.HTML", "/views/", "/views/../app.js",
                             "/../index.html", "/icon.png", "index.html"}) {
        AssetResponse r = serve_asset(context, path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_TRUE(r.body.empty()) << path;
    }
}

TEST(Policy, DirectivesInOrderWithSortedHashesOfTheEmbeddedScripts) {
    ShellContext context = build_shell_context();
    std::vector<std::string> expected;
    for (const AssetKind& kind : asset_table()) {
        std::string path(kind.path);
        // The size guard comes first because substr(size - 3) on a shorter string throws
        // std::out_of_range.
        if (path.size() < 3 || path.substr(path.size() - 3) != ".js") continue;
        fs::path file = file_of(path);
        if (fs::exists(file)) expected.push_back(script_hash_source(testing::read_file(file)));
    }
    // Eight scripts are expected, app.js plus the seven under views/, so every script in the table
    // must be present in this build.
    ASSERT_EQ(expected.size(), 8u);
    // The context keeps its hashes in sorted order, so the expected list is sorted before the
    // comparison.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(context.script_hashes, expected);
    std::string policy =
        "default-src 'self'; frame-src 'none'; img-src 'self' data:; "
        "style-src 'self' 'unsafe-inline'; script-src 'self'";
    // Each hash source is appended to script-src, after 'self', separated by single spaces.
    for (const auto& hash : expected) policy += " " + hash;
    EXPECT_EQ(context.csp, policy);
    EXPECT_EQ(headers_of(serve_asset(context, "/index.html"))["Content-Security-Policy"], policy);
}

TEST(Policy, HashSourceIsQuotedBase64OfTheSha256) {
    EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // 53 characters: two quotes plus "sha256-" make 9, and the 32 digest bytes in base64 make 44.
    EXPECT_EQ(script_hash_source("x").size(), 53u);
}

TEST(Addresses, OnlyThePagesOwnOrigin) {
    EXPECT_TRUE(is_app_address("vantrel://app/index.html"));
    // A query and a fragment after the path are still accepted.
    EXPECT_TRUE(is_app_address("vantrel://app/views/x.js?y#z"));
    // Rejected: no path, a similar or different host, another scheme, an uppercase scheme, and the
    // empty string.
    for (const char* uri : {"vantrel://app", "vantrel://apps/index.html", "vantrel://other/",
                            "https://app/index.html", "about:blank", "file:///etc/passwd",
                            "VANTREL://app/index.html", ""}) {
        EXPECT_FALSE(is_app_address(uri)) << uri;
    }
}

}  // namespace
}  // namespace vantrel
