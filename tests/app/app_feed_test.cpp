/*
 * Tests the self-update feed reading against a local test server. It covers fetch_update_file's
 * status, size-cap, offline and address checks, then check_app_feed's document checks, signature
 * checks and holding back, then the newest-seen record in app-newest.json. Each test gets a fresh
 * temporary app home. Looping cases delete log.txt first so that each case sees only its own
 * lines. Errors are compared field by field, and log lines, each starting with "self-update: ",
 * are compared exactly or by prefix.
 */
#include "app/app_feed.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/json_write.h"
#include "core/result_json.h"
#include "support/command_env.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

using testing::app_log_lines;
using testing::MinisignKey;
using testing::TempDir;
using testing::TestReply;
using testing::TestServer;
using testing::write_file;

constexpr std::string_view kUnreachable =
    "Couldn't check for a newer app: Vantrel can't be reached. Check your internet connection; "
    "this app works as it is.";
constexpr std::string_view kStopped =
    "Couldn't check for a newer app just now (the check didn't download completely). Try again "
    "later.";
constexpr std::string_view kJustNow =
    "Couldn't check for a newer app just now. This one works as it is.";
constexpr std::string_view kTooOld =
    "This app is too old to read Vantrel's list of versions. Get the newest app from the "
    "releases page.";
constexpr std::string_view kUnsigned =
    "A newer app may be out, but this app couldn't confirm it comes from Vantrel, so it won't "
    "update itself from it. Get the newest app from the releases page.";

class AppFeedTest : public ::testing::Test {
  protected:
    // Only paths are set here: no folder is made, and the record tests depend on that.
    void SetUp() override {
        paths.app_home = tmp / "apphome";
        paths.plutonium_root = tmp / "plutonium";
        paths.mod_info = &builtin_mod();
    }

    std::vector<std::string> log() const { return app_log_lines(paths.app_home / "log.txt"); }
    std::string feed_url() const { return server.url("/app/v1.json"); }
    std::string file_url(std::string_view name) const {
        return server.url("/app/0.2.0/" + std::string(name));
    }

    // A good feed naming `version`, with one file for this system.
    Json feed(std::string_view version = "0.2.0") const {
        Json file = Json::object();
        file["url"] = file_url("vantrel");
        file["size"] = 1000;
        file["sha256"] = std::string(64, 'c');
        Json newest = Json::object();
        newest["version"] = version;
        newest["edition"] = "public";
        newest["date"] = "2026-12-01";
        newest["summary"] = "Faster checks";
        newest["changes"] = Json::array({"one"});
        newest["files"] = Json::object({{"linux-x86_64", file}});
        return Json::object({{"schema", "vantrel-app/1"}, {"newest", newest}});
    }

    void serve_feed(const Json& document) {
        server.serve("/app/v1.json", to_pretty(document), "application/json");
    }

    TempDir tmp;
    AppPaths paths;
    TestServer server;
};

// Most feed errors carry no fix, aren't marked refused and have no details. The wrong-host refusal
// is the one that sets a fix and refused.
void expect_error(const AppError& error, std::string_view code, std::string_view message) {
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.message, message);
    EXPECT_EQ(error.fix, "");
    EXPECT_FALSE(error.refused);
    EXPECT_TRUE(error.details.is_null());
}

TEST_F(AppFeedTest, EachStatusHasItsCode) {
    struct Case {
        int status;
        std::string_view code;
        std::string message;
        std::string log;
    };
    const std::string url = feed_url();
    // Three kinds of outcome: 301, 204 and 206 are logged as "answered N"; 403, 404 and 410 are
    // read failures that map to not_found; other error statuses become server_error with the
    // status named in the message.
    const std::string failed = "reading the data file " + url + " failed: ";
    const Case cases[] = {
        {301, "not_found", std::string(kJustNow), "the data file " + url + " answered 301"},
        {204, "not_found", std::string(kJustNow), "the data file " + url + " answered 204"},
        {206, "not_found", std::string(kJustNow), "the data file " + url + " answered 206"},
        {403, "not_found", std::string(kJustNow), failed + "the server answered with status 403"},
        {404, "not_found", std::string(kJustNow), failed + "the server answered with status 404"},
        {410, "not_found", std::string(kJustNow), failed + "the server answered with status 410"},
        {405, "server_error",
         "Couldn't check for a newer app just now (Vantrel answered with error 405). This one "
         "works as it is.",
         failed + "the server answered with status 405"},
        {500, "server_error",
         "Couldn't check for a newer app just now (Vantrel answered with error 500). This one "
         "works as it is.",
         failed + "the server answered with status 500"},
        {503, "server_error",
         "Couldn't check for a newer app just now (Vantrel answered with error 503). This one "
         "works as it is.",
         failed + "the server answered with status 503"},
    };
    for (const Case& c : cases) {
        fs::remove(paths.app_home / "log.txt");
        TestReply reply;
        reply.status = c.status;
        // The Location header is on every reply, so a followed redirect would show up as a request
        // for v2 in the check after the loop.
        reply.headers = {{"Location", "/app/v2.json"}};
        // 70000 bytes is over the 65536-byte feed cap, so if the body were read the log would show
        // the size line instead of the status line.
        reply.body = std::string(70000, 'x');  // a large error page is never read
        server.reply("/app/v1.json", reply);
        auto result = fetch_update_file(paths, url, kFeedCap, "the data file");
        ASSERT_FALSE(result.ok()) << c.status;
        expect_error(result.error(), c.code, c.message);
        EXPECT_EQ(log(), std::vector<std::string>{"self-update: " + c.log}) << c.status;
    }
    // No redirect was followed.
    for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/app/v1.json");
}

// The caps are inclusive: 65536 bytes pass and 65537 fail for the feed, and 4096 pass and 4097
// fail for a signature, each failing as invalid.
TEST_F(AppFeedTest, BodiesAreCappedAtExactlyTheirCap) {
    const std::string url = feed_url();
    server.serve("/app/v1.json", std::string(65536, 'a'));
    auto exact = fetch_update_file(paths, url, kFeedCap, "the data file");
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->size(), 65536u);
    EXPECT_TRUE(log().empty());

    server.serve("/app/v1.json", std::string(65537, 'a'));
    auto over = fetch_update_file(paths, url, kFeedCap, "the data file");
    ASSERT_FALSE(over.ok());
    expect_error(over.error(), "invalid", kJustNow);
    EXPECT_EQ(log(), std::vector<std::string>{"self-update: the data file " + url +
                                              " is over 65536 bytes"});

    const std::string sig_url = url + ".sig";
    server.serve("/app/v1.json.sig", std::string(4096, 's'));
    EXPECT_TRUE(fetch_update_file(paths, sig_url, kSignatureCap, "the signature").ok());
    server.serve("/app/v1.json.sig", std::string(4097, 's'));
    auto sig_over = fetch_update_file(paths, sig_url, kSignatureCap, "the signature");
    ASSERT_FALSE(sig_over.ok());
    EXPECT_EQ(sig_over.error().code, "invalid");
    EXPECT_EQ(log().back(), "self-update: the signature " + sig_url + " is over 4096 bytes");
}

TEST_F(AppFeedTest, NoAnswerAndABodyCutShortAreOffline) {
    // The inner server is destroyed at the end of its scope, which leaves an address nobody
    // answers on.
    std::string closed_url;
    {
        TestServer gone;
        closed_url = gone.url("/app/v1.json");
    }
    auto unreachable = fetch_update_file(paths, closed_url, kFeedCap, "the data file");
    ASSERT_FALSE(unreachable.ok());
    expect_error(unreachable.error(), "offline", kUnreachable);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_TRUE(
        log()[0].starts_with("self-update: reading the data file " + closed_url + " failed: "))
        << log()[0];

    // A body that stops partway is told apart from no answer by its "stopped:" log line and
    // kStopped, though both errors are offline.
    server.cut_short("/app/v1.json", "{\"schema\":", 500);
    auto cut = fetch_update_file(paths, feed_url(), kFeedCap, "the data file");
    ASSERT_FALSE(cut.ok());
    expect_error(cut.error(), "offline", kStopped);
    ASSERT_EQ(log().size(), 2u);
    EXPECT_TRUE(
        log()[1].starts_with("self-update: reading the data file " + feed_url() + " stopped: "))
        << log()[1];
}

TEST_F(AppFeedTest, AnAddressOffTheFileHostIsRefusedWithoutARequest) {
    const std::string download = std::string("https://") + config::download_host;
    struct Case {
        std::string url;
        std::string reason;
    };
    // Each case breaks one rule: a foreign host, the test server's own host under https, a path
    // outside /app/, and a query's '?'.
    const Case cases[] = {
        {"https://example.com/app/v1.json", "it isn't on " + download},
        {server.url("/app/v1.json").replace(0, 4, "https"), "it isn't on " + download},
        {server.url("/feed/v1.json"), "its path isn't a file under /app/"},
        {server.url("/app/v1.json?x=1"),
         "it has characters the app doesn't take (%, \\, @, ?, #, spaces or controls)"},
    };
    for (const Case& c : cases) {
        fs::remove(paths.app_home / "log.txt");
        auto result = fetch_update_file(paths, c.url, kFeedCap, "the data file");
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.error().code, "wrong_host");
        EXPECT_EQ(result.error().message,
                  "That address isn't Vantrel's own file host, so the app won't read it.");
        EXPECT_EQ(result.error().fix,
                  "Nothing to do: the app reads its own versions only from Vantrel.");
        EXPECT_TRUE(result.error().refused);
        EXPECT_EQ(log(), std::vector<std::string>{"self-update: refused the data file " + c.url +
                                                  ": " + c.reason});
    }
    // Every refusal happens before any request reaches the server.
    EXPECT_TRUE(server.requests().empty());
}

// Without a key, the feed is unsigned and app-newest.json is ignored: a recorded 9.0.0 doesn't
// hold back 0.2.0, and only the feed itself is requested.
TEST_F(AppFeedTest, AGoodUnsignedFeedGivesItsNewestVersion) {
    serve_feed(feed("0.2.0"));
    write_file(paths.app_home / "app-newest.json", R"({"version":"9.0.0"})");
    auto result = check_app_feed(paths, feed_url(), std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().debug_text();
    EXPECT_FALSE(result->is_signed);
    EXPECT_EQ(result->newest.version, "0.2.0");
    EXPECT_EQ(result->newest.files.at("linux-x86_64").url, file_url("vantrel"));
    // Without a key no signature is asked for, and nothing is held back.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/app/v1.json");
    EXPECT_TRUE(log().empty());
}

// Each case breaks one field of a good document. The message and log show which check failed
// first.
TEST_F(AppFeedTest, TheDocumentIsCheckedInOrder) {
    const std::string url = feed_url();
    const std::string sha(64, 'c');
    auto with = [&](std::function<void(Json&)> change) {
        Json doc = feed();
        change(doc);
        return to_compact(doc);
    };
    struct Case {
        const char* what;
        std::string body;
        std::string message;
        std::optional<std::string> log;
    };
    // A null log means the JSON-parse line, an empty string means no line at all, and any other
    // text is the exact line after the prefix.
    const Case cases[] = {
        {"not JSON", "{\"schema\":", std::string(kJustNow), std::nullopt},
        {"no schema", with([](Json& d) { d.erase("schema"); }), std::string(kTooOld),
         url + " is in the format \"\""},
        {"another schema", with([](Json& d) { d["schema"] = "vantrel-app/2\n\""; }),
         std::string(kTooOld), url + " is in the format \"vantrel-app/2\\n\\\"\""},
        {"no newest", with([](Json& d) { d.erase("newest"); }), std::string(kJustNow), ""},
        {"version", with([](Json& d) { d["newest"]["version"] = "v2"; }), std::string(kJustNow),
         url + ": the newest version \"v2\" isn't a version number"},
        {"edition", with([](Json& d) { d["newest"]["edition"] = "Public"; }), std::string(kJustNow),
         url + ": the edition \"Public\" isn't one"},
        {"summary", with([](Json& d) { d["newest"]["summary"] = std::string(401 * 2, 'a'); }),
         std::string(kJustNow), url + ": its notes are longer than the app shows"},
        {"system name", with([](Json& d) {
             d["newest"]["files"]["Linux"] = d["newest"]["files"]["linux-x86_64"];
         }),
         std::string(kJustNow), url + ": the system name \"Linux\" isn't one"},
        {"address", with([](Json& d) {
             d["newest"]["files"]["linux-x86_64"]["url"] = "https://example.com/app/x";
         }),
         std::string(kJustNow),
         url + ": the linux-x86_64 file's address https://example.com/app/x: it isn't on http://" +
             url.substr(7, url.find('/', 7) - 7)},
        {"31 changes",
         with([](Json& d) { d["newest"]["changes"] = Json(std::vector<std::string>(31, "x")); }),
         std::string(kJustNow), url + ": its notes are longer than the app shows"},
        {"size 0", with([](Json& d) { d["newest"]["files"]["linux-x86_64"]["size"] = 0; }),
         std::string(kJustNow), url + ": the linux-x86_64 file's size 0 is out of range"},
        {"size", with([](Json& d) { d["newest"]["files"]["linux-x86_64"]["size"] = 268435457; }),
         std::string(kJustNow), url + ": the linux-x86_64 file's size 268435457 is out of range"},
        {"sha256, by name order", with([&](Json& d) {
             d["newest"]["files"]["linux-x86_64"]["sha256"] = std::string(64, 'C');
             d["newest"]["files"]["mac"] = d["newest"]["files"]["linux-x86_64"];
             d["newest"]["files"]["mac"]["size"] = 0;
         }),
         std::string(kJustNow),
         url + ": the linux-x86_64 file's sha256 isn't 64 lowercase hex characters"},
    };
    for (const Case& c : cases) {
        fs::remove(paths.app_home / "log.txt");
        server.serve("/app/v1.json", c.body);
        auto result = check_app_feed(paths, url, std::nullopt);
        ASSERT_FALSE(result.ok()) << c.what;
        expect_error(result.error(), "invalid", c.message);
        const auto lines = log();
        if (!c.log) {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_TRUE(lines[0].starts_with("self-update: " + url + " isn't JSON the app reads: "))
                << lines[0];
        } else if (c.log->empty()) {
            EXPECT_TRUE(lines.empty()) << c.what;
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{"self-update: " + *c.log}) << c.what;
        }
    }
}

TEST_F(AppFeedTest, NotesAndSizesAtTheirLimitsPass) {
    Json doc = feed();
    std::string summary;
    // These are exactly at the limits: a 400-character summary, 30 changes and a size of
    // 268435456.
    for (int i = 0; i < 400; ++i) summary += "\xE2\x82\xAC";  // 400 characters of 3 bytes
    doc["newest"]["summary"] = summary;
    doc["newest"]["changes"] = Json(std::vector<std::string>(30, summary));
    doc["newest"]["files"]["linux-x86_64"]["size"] = 268435456;
    serve_feed(doc);
    auto result = check_app_feed(paths, feed_url(), std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().debug_text();
    EXPECT_EQ(result->newest.changes.size(), 30u);
    EXPECT_EQ(result->newest.files.at("linux-x86_64").size, 268435456u);
}

// With a key, the signature is fetched from the feed URL plus ".sig" after the feed, and a good
// one marks the check signed.
TEST_F(AppFeedTest, ASignedFeedIsVerifiedWithTheKey) {
    MinisignKey key(tmp.path());
    const std::string body = to_pretty(feed("0.2.0"));
    server.serve("/app/v1.json", body);
    server.serve("/app/v1.json.sig", key.sign(body));
    auto good = check_app_feed(paths, feed_url(), key.public_line());
    ASSERT_TRUE(good.ok()) << good.error().debug_text();
    EXPECT_TRUE(good->is_signed);
    EXPECT_EQ(server.requests().back().target, "/app/v1.json.sig");

    // A signature of other bytes.
    server.serve("/app/v1.json.sig", key.sign(body + " "));
    auto tampered = check_app_feed(paths, feed_url(), key.public_line());
    ASSERT_FALSE(tampered.ok());
    expect_error(tampered.error(), "unsigned", kUnsigned);
    EXPECT_EQ(log(), std::vector<std::string>{"self-update: " + feed_url() +
                                              ": the signature doesn't check (the data doesn't "
                                              "match it)"});

    // A signature that can't be had is unsigned too; its own log line stays.
    fs::remove(paths.app_home / "log.txt");
    TestReply missing;
    missing.status = 404;
    // A signature that can't be fetched gives the same unsigned error, with only the fetch's
    // failure line in the log.
    server.reply("/app/v1.json.sig", missing);
    auto no_sig = check_app_feed(paths, feed_url(), key.public_line());
    ASSERT_FALSE(no_sig.ok());
    expect_error(no_sig.error(), "unsigned", kUnsigned);
    EXPECT_EQ(log(), std::vector<std::string>{"self-update: reading the signature " + feed_url() +
                                              ".sig failed: the server answered with status 404"});
}

// A signed 0.2.0 below a recorded 0.3.0 is refused as held_back. Once the record says 0.2.0, the
// same feed passes, so an equal version isn't held back.
TEST_F(AppFeedTest, ASignedFeedBelowTheVersionSeenIsHeldBack) {
    MinisignKey key(tmp.path());
    const std::string body = to_pretty(feed("0.2.0"));
    server.serve("/app/v1.json", body);
    server.serve("/app/v1.json.sig", key.sign(body));
    write_file(paths.app_home / "app-newest.json", R"({"version":"0.3.0"})");
    auto held = check_app_feed(paths, feed_url(), key.public_line());
    ASSERT_FALSE(held.ok());
    expect_error(held.error(), "held_back",
                 "Couldn't check for a newer app just now: Vantrel's list names 0.2.0, older "
                 "than 0.3.0, which this app has already seen. Try again later, or get the "
                 "newest app from the releases page.");
    EXPECT_EQ(log(), std::vector<std::string>{"self-update: " + feed_url() +
                                              " names 0.2.0, older than 0.3.0, seen signed "
                                              "before: held back"});

    write_file(paths.app_home / "app-newest.json", R"({"version":"0.2.0"})");
    EXPECT_TRUE(check_app_feed(paths, feed_url(), key.public_line()).ok());
}

// The arguments are the seen version, whether the feed is signed, and the feed's version. The seen
// version is returned only when signed and the feed's version is lower. 0.3.0-rc.1 counts as lower
// than 0.3.0, and 0.10.0 compares as higher because the parts are compared as numbers.
TEST(HeldBack, OnlyASignedFeedBelowTheSeenVersion) {
    EXPECT_EQ(held_back_version("0.3.0", true, "0.2.0"), "0.3.0");
    EXPECT_EQ(held_back_version("0.3.0", true, "0.3.0-rc.1"), "0.3.0");
    EXPECT_EQ(held_back_version("0.3.0", false, "0.2.0"), std::nullopt);
    EXPECT_EQ(held_back_version("0.3.0", true, "0.3.0"), std::nullopt);
    EXPECT_EQ(held_back_version("0.3.0", true, "0.10.0"), std::nullopt);
    EXPECT_EQ(held_back_version(std::nullopt, true, "0.2.0"), std::nullopt);
}

// Arrays, a numeric or non-version string, another key, truncated JSON, an empty file and a
// missing file all read as nothing seen.
TEST(NewestSeen, OnlyAVersionTextInAnObjectCounts) {
    TempDir tmp;
    const fs::path file = tmp / "app-newest.json";
    struct Case {
        std::string content;
        std::optional<std::string> seen;
    };
    const Case cases[] = {
        {R"({"version":"0.3.0"})", "0.3.0"},
        {R"({"other":1,"version":"1.2.3-rc.1"})", "1.2.3-rc.1"},
        {R"(["0.3.0"])", std::nullopt},
        {R"({"version":3})", std::nullopt},
        {R"({"version":"three"})", std::nullopt},
        {R"({"seen":"0.3.0"})", std::nullopt},
        {R"({"version":"0.3.0")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        write_file(file, c.content);
        EXPECT_EQ(read_newest_seen(tmp.path()), c.seen) << c.content;
    }
    fs::remove(file);
    EXPECT_EQ(read_newest_seen(tmp.path()), std::nullopt);
}

// The record rises only for a signed check with no problem. app_home sits two levels under tmp, so
// its absence shows that nothing was written before then.
TEST(NewestSeen, OnlyASignedCheckWithoutAProblemRaisesTheRecord) {
    TempDir tmp;
    AppPaths paths;
    paths.app_home = tmp / "deep/apphome";
    const fs::path file = paths.app_home / "app-newest.json";
    UpdateCheck check;
    check.newest = Newest{};
    check.newest->version = "0.2.0";

    remember_newest_seen(paths, check);  // unsigned
    EXPECT_FALSE(fs::exists(paths.app_home));

    check.is_signed = true;
    check.problem = make_error("offline", "x");
    remember_newest_seen(paths, check);
    EXPECT_FALSE(fs::exists(paths.app_home));

    check.problem.reset();
    remember_newest_seen(paths, check);
    EXPECT_EQ(testing::read_file(file), R"({"version":"0.2.0"})");
    // No ".part" file is left behind once the record is written.
    EXPECT_FALSE(fs::exists(paths.app_home / "app-newest.json.part"));

    // The same or a lower version leaves the record as it is.
    write_file(file, "{ \"version\": \"0.2.0\" }");
    remember_newest_seen(paths, check);
    EXPECT_EQ(testing::read_file(file), "{ \"version\": \"0.2.0\" }");
    check.newest->version = "0.1.9";
    remember_newest_seen(paths, check);
    EXPECT_EQ(testing::read_file(file), "{ \"version\": \"0.2.0\" }");

    // 0.10.0 is higher than 0.2.0 as numbers, so the record is rewritten in compact form.
    check.newest->version = "0.10.0";
    remember_newest_seen(paths, check);
    EXPECT_EQ(testing::read_file(file), R"({"version":"0.10.0"})");
}

}  // namespace
}  // namespace vantrel
