/*
 * Tests the release record layer. version_from_zip_name reads a version out of a zip link's file
 * name. resolve_download_link reads the download link's redirect, without following it, to learn
 * the newest release. fetch_record downloads and checks one version's release.json. The fixture
 * serves the site and the download host from one loopback TLS server through the test transport
 * and clears that hook in TearDown. Errors are checked down to their code, message, fix, refused
 * flag and "cause" detail.
 */
#include "mods/release_record.h"

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "support/release_files.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::TestReply;
using testing::TestServer;

// A reply with a status, optional headers such as Location, and an optional body.
TestReply status_reply(int status, testing::HeaderList headers = {}, std::string body = "") {
    TestReply reply;
    reply.status = status;
    reply.headers = std::move(headers);
    reply.body = std::move(body);
    return reply;
}

// A one-file release record that states the given version; AGoodRecordIsReadAndChecked shows its
// zip size is 100.
std::string record_doc(std::string_view version) {
    return testing::one_file_record_text(version);
}

// The maker's site and download server, both served from loopback TLS under their names.
class ReleaseRecord : public ::testing::Test {
  protected:
    void SetUp() override { set_http_test_transport(server.transport()); }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    TestServer server{TestServer::Scheme::https, {"vantrel.ai", "dl.vantrel.ai"}};
    const ModInfo& mod = builtin_mod();
};

// A name matches only as the mod id, a hyphen, a three-part version with an optional pre-release,
// and a lower-case ".zip" that ends the path. Query and fragment are ignored, so in the last case
// the zip name inside the query is skipped and 0.1.4 is read. Upper-case ".ZIP", "latest",
// two-part versions, another mod's name, an empty version and a trailing slash all give no
// version.
TEST(VersionFromZipName, ReadsOnlyTheModsZipNames) {
    const ModInfo& mod = builtin_mod();
    struct Case {
        const char* link;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"https://vantrel.ai/kirv/kirv-0.1.4.zip?x=1", "0.1.4"},
        {"https://vantrel.ai/kirv/kirv-0.1.4.zip#top", "0.1.4"},
        {"kirv-0.2.0-beta.1.zip", "0.2.0-beta.1"},
        {"https://x/y/kirv-0.1.4.ZIP", std::nullopt},
        {"https://x/kirv-latest.zip", std::nullopt},
        {"https://x/kirv-0.2.zip", std::nullopt},
        {"https://x/other-0.2.0.zip", std::nullopt},
        {"https://x/kirv-.zip", std::nullopt},
        {"https://x/kirv-0.1.4.zip/", std::nullopt},
        {"https://x/kirv-0.1.4.zip?y=/kirv-0.2.0.zip", "0.1.4"},
    };
    for (const auto& c : cases) EXPECT_EQ(version_from_zip_name(mod, c.link), c.version) << c.link;
}

// A relative 302 Location is made absolute against the site host. An absolute 301 Location on
// another host is kept exactly as given, query included.
TEST_F(ReleaseRecord, TheDownloadLinksRedirectNamesTheNewestRelease) {
    server.redirect("/kirv/download", "/kirv/kirv-0.2.0.zip", 302);
    auto link = resolve_download_link(mod);
    ASSERT_TRUE(link.ok()) << link.error().message;
    EXPECT_EQ(link->version, "0.2.0");
    EXPECT_EQ(link->url, "https://vantrel.ai/kirv/kirv-0.2.0.zip");

    const std::string elsewhere = "https://files.objects-storage.net/a/kirv-0.3.0-rc.1.zip?sig=1";
    server.redirect("/kirv/download", elsewhere, 301);
    link = resolve_download_link(mod);
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(link->version, "0.3.0-rc.1");
    EXPECT_EQ(link->url, elsewhere);
    // The link's answer alone was read, never followed.
    for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/kirv/download");
}

// Every answer except a redirect whose Location names this mod's zip with a three-part version is
// site_changed, with no fix and not refused. That covers a 200 even with a Location header, a
// redirect without Location, a two-part version, another mod's zip, a 500 and a 404.
TEST_F(ReleaseRecord, AnyOtherAnswerMeansTheSiteChanged) {
    const std::string site_changed =
        "Vantrel's download link answered in a way this app doesn't understand. Get the newest "
        "app from Vantrel/kirv.";
    const TestReply replies[] = {
        status_reply(200, {{"Location", "/kirv/kirv-0.2.0.zip"}}, "page"),
        status_reply(302),
        status_reply(302, {{"Location", "/kirv/kirv-0.2.zip"}}),
        status_reply(302, {{"Location", "/kirv/other-0.2.0.zip"}}),
        status_reply(500, {}, "down"),
        status_reply(404),
    };
    for (const auto& reply : replies) {
        server.reply("/kirv/download", reply);
        auto link = resolve_download_link(mod);
        ASSERT_FALSE(link.ok()) << reply.status;
        EXPECT_EQ(link.error().code, "site_changed");
        EXPECT_EQ(link.error().message, site_changed);
        EXPECT_EQ(link.error().fix, "");
        EXPECT_FALSE(link.error().refused);
    }
}

TEST_F(ReleaseRecord, NoAnswerIsOfflineWithTheCause) {
    auto transport = server.transport();
    // Both hosts are mapped to loopback port 1, so neither the link nor the record can connect.
    transport.connect_to = {"vantrel.ai:443:127.0.0.1:1", "dl.vantrel.ai:443:127.0.0.1:1"};
    set_http_test_transport(transport);
    auto link = resolve_download_link(mod);
    auto record = fetch_record(mod, "0.2.0");
    ASSERT_FALSE(link.ok());
    ASSERT_FALSE(record.ok());
    // Copying each error into an optional lets one set of checks cover both calls.
    for (const std::optional<AppError> result : {link.error(), record.error()}) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->code, "offline");
        EXPECT_EQ(result->message, "Couldn't reach Vantrel.");
        EXPECT_EQ(result->fix,
                  "Check that this PC is online (open any website), then try again. Nothing was "
                  "changed.");
        // An unreachable host yields exactly one detail, a non-empty "cause" carrying the
        // transport's reason.
        ASSERT_TRUE(result->details.is_object());
        EXPECT_EQ(result->details.size(), 1u);
        EXPECT_TRUE(result->details["cause"].is_string());
        EXPECT_FALSE(result->details["cause"].get<std::string>().empty());
    }
}

// The record's one file and its zip size of 100 come from the helper's text.
TEST_F(ReleaseRecord, AGoodRecordIsReadAndChecked) {
    server.serve("/t6/kirv-0.2.0/release.json", record_doc("0.2.0"));
    auto record = fetch_record(mod, "0.2.0");
    ASSERT_TRUE(record.ok()) << record.error().message;
    EXPECT_EQ(record->files.size(), 1u);
    EXPECT_EQ(record->zip.size, 100u);
}

// 404 means the version does not exist. 403 and 500 count as offline with the status in "cause". A
// record stating another version, broken JSON and a body one byte over 64 MiB are record_invalid.
// A cut-short body is offline.
TEST_F(ReleaseRecord, RecordFailures) {
    const std::string path = "/t6/kirv-0.2.0/release.json";
    struct Case {
        std::function<void()> arrange;
        std::string code;
        std::string message;
        std::string cause;  // the "cause" detail, when there is one
    };
    const Case cases[] = {
        {[&] { server.reply(path, status_reply(404)); }, "no_such_version",
         "There is no Grelmoor 0.2.0 on Vantrel.", ""},
        {[&] { server.reply(path, status_reply(403)); }, "offline", "Couldn't reach Vantrel.",
         "the server answered with status 403"},
        {[&] { server.reply(path, status_reply(500)); }, "offline", "Couldn't reach Vantrel.",
         "the server answered with status 500"},
        {[&] { server.serve(path, record_doc("0.3.0")); }, "record_invalid",
         "The release information for 0.2.0 looks wrong (it says version 0.3.0). Try again "
         "later, or get the newest app from Vantrel/kirv.",
         ""},
        {[&] { server.serve(path, "[1,2"); }, "record_invalid", "", ""},
        {[&] { server.serve(path, std::string(64 * 1024 * 1024 + 1, ' ')); }, "record_invalid", "",
         ""},
        {[&] { server.cut_short(path, "{\"schema\":", 1000); }, "offline", "", ""},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto record = fetch_record(mod, "0.2.0");
        ASSERT_FALSE(record.ok()) << c.code;
        const AppError& e = record.error();
        EXPECT_EQ(e.code, c.code);
        // An empty expected message marks wording that comes from the parser or transport, so it
        // is checked by prefix and ending further down.
        if (!c.message.empty()) {
            EXPECT_EQ(e.message, c.message);
        }
        if (!c.cause.empty()) {
            EXPECT_EQ(e.details["cause"], c.cause);
        } else {
            EXPECT_TRUE(e.details.is_null()) << e.message;
            EXPECT_EQ(e.fix, "");
        }
        if (c.code == "record_invalid" && c.message.empty()) {
            EXPECT_TRUE(
                e.message.starts_with("The release information for 0.2.0 couldn't be read ("))
                << e.message;
        }
        if (c.code == "offline" && c.message.empty()) {
            EXPECT_TRUE(e.message.starts_with(
                "The release information for 0.2.0 didn't download completely ("))
                << e.message;
            EXPECT_TRUE(e.message.ends_with("). Try again.")) << e.message;
        }
    }
}

// "0.1" has only two parts, so it is refused by format and no request reaches the server.
TEST_F(ReleaseRecord, ATextThatIsNoVersionIsRefusedBeforeAnyRequest) {
    auto record = fetch_record(mod, "0.1");
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error().code, "bad_version");
    EXPECT_EQ(record.error().message, "0.1 is not a version number like 0.1.4.");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vantrel
