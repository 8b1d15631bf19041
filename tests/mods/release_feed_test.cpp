/*
 * Tests the release feed reader. feed_url picks either a fixed HTTPS address or a loopback
 * override taken from VANTREL_FEED_URL. read_feed fetches and checks the feed through the HTTP
 * test transport. feed_record_sha256 answers from the last feed that was read successfully in this
 * process. The FeedTest fixture routes the HTTP layer to a loopback TLS server that answers under
 * the download host's name, and it removes that hook after each test. Failures are checked both as
 * an error code and message and as the single line each one writes to log.txt under app_home.
 */
#include "mods/release_feed.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/command_env.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::TestServer;

// The default feed address; feed_url falls back to it whenever the override is absent or not
// accepted.
constexpr const char* kFeedAddress = "https://dl.vantrel.ai/feed/v1.json";

// The download server served from loopback TLS under its real name.
class FeedTest : public ::testing::Test {
  protected:
    // Clearing the variable first stops an override left by another test from sending read_feed to
    // a server other than this fixture's.
    void SetUp() override {
        ::unsetenv("VANTREL_FEED_URL");
        set_http_test_transport(server.transport());
        paths.app_home = dir / "apphome";
        // builtin_mod() is the mod whose id, kirv, is the one feed_doc lists.
        paths.mod_info = &builtin_mod();
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    // Returns the app log's lines; tests delete log.txt beforehand when they need to count only
    // new lines.
    std::vector<std::string> log() const {
        return testing::app_log_lines(paths.app_home / "log.txt");
    }

    TestServer server{TestServer::Scheme::https, {"dl.vantrel.ai"}};
    testing::TempDir dir;
    AppPaths paths;
};

// A reply with only a status and a body, for making the feed address answer with an error code.
testing::TestReply status_reply(int status, std::string body = "") {
    testing::TestReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// A schema-1 feed with one mod, kirv, holding two 0.2.0 entries with different record_sha256
// values and one 0.1.0 entry with none; extra is spliced in before the final brace so a test can
// add top-level keys.
std::string feed_doc(std::string_view extra = "") {
    return R"({"schema":"vantrel-feed/1","updated":"2026-01-02","mods":{"kirv":{"releases":[)"
           R"({"version":"0.2.0","record_sha256":"first"},{"version":"0.2.0","record_sha256":"second"},)"
           R"({"version":"0.1.0"}]}})" +
           std::string(extra) + "}";
}

TEST(FeedUrl, TakesOnlyALoopbackHttpAddress) {
    struct Case {
        const char* value;
        bool used;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/feed.json", true},
        {"http://127.0.0.1:", true},
        {"http://127.0.0.1", false},
        {"http://localhost:8080/x", false},
        {"https://127.0.0.1:8080/x", false},
        {"http://127.0.0.10:8080/x", false},
        {"http://127.0.0.1:8080/a@b", false},
        {"http://127.0.0.1:80\xff/x", false},
    };
    for (const auto& c : cases) {
        ::setenv("VANTREL_FEED_URL", c.value, 1);
        // A used value comes back unchanged, otherwise the fixed address does; the streamed value
        // names the failing case.
        EXPECT_EQ(feed_url(), c.used ? std::string(c.value) : kFeedAddress) << c.value;
    }
    ::unsetenv("VANTREL_FEED_URL");
    EXPECT_EQ(feed_url(), kFeedAddress);
}

TEST_F(FeedTest, AGoodFeedIsKeptAndAFailedOneLeavesItInPlace) {
    EXPECT_EQ(feed_record_sha256("kirv", "0.2.0"), "");  // nothing read yet in this process
    server.serve("/feed/v1.json", feed_doc());
    auto feed = read_feed(paths);
    ASSERT_TRUE(feed.ok()) << feed.error().message;
    EXPECT_EQ(feed->updated, "2026-01-02");
    // Of the two 0.2.0 entries the first one's fingerprint is kept. A version without
    // record_sha256, an unlisted version and an unknown mod all give an empty string.
    EXPECT_EQ(feed_record_sha256("kirv", "0.2.0"), "first");
    EXPECT_EQ(feed_record_sha256("kirv", "0.1.0"), "");
    EXPECT_EQ(feed_record_sha256("kirv", "0.3.0"), "");
    EXPECT_EQ(feed_record_sha256("other", "0.2.0"), "");
    // A successful read writes nothing to the log.
    EXPECT_TRUE(log().empty());

    // A 500 reply and then a body without a schema both fail.
    server.reply("/feed/v1.json", status_reply(500, "down"));
    EXPECT_FALSE(read_feed(paths).ok());
    server.serve("/feed/v1.json", "{}");
    EXPECT_FALSE(read_feed(paths).ok());
    // The fingerprints from the earlier good read survive both failures, so a failed read does not
    // replace the stored feed.
    EXPECT_EQ(feed_record_sha256("kirv", "0.2.0"), "first");
}

// 403 and 410 both map to not_found, and 500 maps to server_error with the status in the message.
// A body one byte over kFetchCap is too_big, and the log gives the limit as 1048576 bytes. A
// missing or unknown schema is invalid, and the log names the schema found, empty when absent. A
// non-string schema gets the general could-not-be-read wording.
TEST_F(FeedTest, FailuresAreBriefsWithTheirLogLines) {
    struct Case {
        std::function<void()> arrange;
        std::string code;
        std::string message;
        std::string log;
    };
    // The address in parentheses, as log lines embed it.
    const std::string at = std::string(" (") + kFeedAddress + ")";
    const Case cases[] = {
        {[&] { server.reply("/feed/v1.json", status_reply(410, "")); }, "not_found",
         "Vantrel's list of releases isn't there.",
         "releases: reading the list of releases" + at +
             " failed: the server answered with status 410"},
        {[&] { server.reply("/feed/v1.json", status_reply(403, "")); }, "not_found",
         "Vantrel's list of releases isn't there.",
         "releases: reading the list of releases" + at +
             " failed: the server answered with status 403"},
        {[&] { server.reply("/feed/v1.json", status_reply(500, "oops")); }, "server_error",
         "Vantrel answered with an error (500).",
         "releases: reading the list of releases" + at +
             " failed: the server answered with status 500"},
        {[&] { server.serve("/feed/v1.json", std::string(kFetchCap + 1, ' ')); }, "too_big",
         "Vantrel's list of releases is larger than the app reads.",
         "releases: the list of releases" + at + " is over 1048576 bytes"},
        {[&] { server.serve("/feed/v1.json", "{}"); }, "invalid",
         "Vantrel's list of releases is in a format this app doesn't know. Get the newest app.",
         "releases: the feed's format is "},
        {[&] { server.serve("/feed/v1.json", R"({"schema":"vantrel-feed/2"})"); }, "invalid",
         "Vantrel's list of releases is in a format this app doesn't know. Get the newest app.",
         "releases: the feed's format is vantrel-feed/2"},
        {[&] { server.serve("/feed/v1.json", R"({"schema":1})"); }, "invalid",
         "Vantrel's list of releases couldn't be read.", ""},
    };
    for (const auto& c : cases) {
        // Deleting the log before each case makes the one-line count hold per case.
        fs::remove(paths.app_home / "log.txt");
        c.arrange();
        auto feed = read_feed(paths);
        ASSERT_FALSE(feed.ok()) << c.code;
        EXPECT_EQ(feed.error().code, c.code);
        EXPECT_EQ(feed.error().message, c.message);
        auto lines = log();
        ASSERT_EQ(lines.size(), 1u) << c.code;
        // An empty expected log marks the case whose wording comes from the JSON parser, so only
        // its prefix is fixed.
        if (!c.log.empty()) {
            EXPECT_EQ(lines[0], c.log);
        } else {
            EXPECT_TRUE(lines[0].starts_with("releases: the feed couldn't be read: ")) << lines[0];
        }
    }
}

// Spaces are inserted just before the final closing brace so the document stays valid JSON. If
// feed_doc is N bytes long, kFetchCap minus N spaces bring it to exactly kFetchCap bytes, which
// shows the limit is inclusive.
TEST_F(FeedTest, ABodyOfExactlyTheCapIsRead) {
    std::string doc = feed_doc();
    doc.insert(doc.size() - 1, std::string(kFetchCap - doc.size(), ' '));
    ASSERT_EQ(doc.size(), kFetchCap);
    server.serve("/feed/v1.json", doc);
    EXPECT_TRUE(read_feed(paths).ok());
}

// Both cases give code offline, but a cut body logs "stopped" and says the download was
// incomplete, while a failed connection logs "failed" and says the server couldn't be reached.
TEST_F(FeedTest, NoAnswerAndABodyCutShortAreOffline) {
    server.cut_short("/feed/v1.json", "{\"schema\"", 500);
    // The lower fetch layer is called directly with the feed's wording and the default address.
    auto cut = fetch_capped(paths, feed_texts(), kFeedAddress);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().code, "offline");
    EXPECT_EQ(cut.error().message, "Vantrel's list of releases didn't download completely.");
    auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("releases: reading the list of releases (" +
                                     std::string(kFeedAddress) + ") stopped: "))
        << lines[0];

    auto transport = server.transport();
    // Maps the host on port 443 to loopback port 1, so the connection attempt fails.
    transport.connect_to = {"dl.vantrel.ai:443:127.0.0.1:1"};
    set_http_test_transport(transport);
    auto none = read_feed(paths);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, "offline");
    EXPECT_EQ(none.error().message, "Couldn't reach Vantrel.");
    lines = log();
    // The log was not cleared, so the connection failure's line is the second one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("releases: reading the list of releases (" +
                                     std::string(kFeedAddress) + ") failed: "))
        << lines[1];
}

// With an accepted loopback override the feed comes from the plain HTTP server, and the TLS server
// receives no request.
TEST_F(FeedTest, TheLoopbackFeedOfTheEnvironmentIsRead) {
    TestServer plain;
    plain.serve("/feed.json", feed_doc());
    ::setenv("VANTREL_FEED_URL", plain.url("/feed.json").c_str(), 1);
    auto feed = read_feed(paths);
    ::unsetenv("VANTREL_FEED_URL");
    ASSERT_TRUE(feed.ok()) << feed.error().message;
    EXPECT_EQ(plain.requests().size(), 1u);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vantrel
