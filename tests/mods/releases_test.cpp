/*
 * Tests build_release_list, which merges the release feed, the newest version named by the
 * download link and the installed mod.json into one JSON list of rows. It also covers
 * get_release_notes, row_state, apply_notes and list_releases for an entry without a feed. The
 * Releases fixture serves both hosts over loopback TLS, keeps app data and a game folder in a temp
 * dir, and writes mod.json into the mod's folder to mark a version as installed. Each list carries
 * a problem per source, a complete flag and the addresses it read. Some tests compare whole dumps,
 * which fixes key order as well as values.
 */
#include "mods/releases.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "core/result_json.h"
#include "mods/release_feed.h"
#include "support/command_env.h"
#include "support/release_files.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::TestReply;
using testing::TestServer;

// Server paths of the feed and the download link.
constexpr const char* kFeedPath = "/feed/v1.json";
constexpr const char* kLinkPath = "/kirv/download";

// A reply with only a status and body, for a link or record that should fail.
TestReply status_reply(int status, std::string body = "") {
    TestReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// One feed release: version, and the other keys given as a JSON object text.
Json release(std::string_view version, std::string_view rest = "{}") {
    // The version is set after parsing, so it overrides any version key in rest.
    Json r = Json::parse(rest);
    r["version"] = std::string(version);
    return r;
}

// Puts releases and an optional latest object under mods.kirv in a schema-1 feed with a fixed
// updated date; latest carries the stable id that names the newest when the link fails.
std::string feed_doc(const Json& releases, const Json& latest = Json::object()) {
    Json kirv = Json::object();
    kirv["latest"] = latest;
    kirv["releases"] = releases;
    Json doc = Json::object();
    doc["schema"] = "vantrel-feed/1";
    doc["updated"] = "2026-05-01";
    doc["mods"] = Json::object();
    doc["mods"]["kirv"] = kirv;
    return doc.dump();
}

std::string record_doc(std::string_view version, const Json& changelog) {
    return testing::one_file_record_text(version, changelog);
}

// Holds one added, no changed, two fixed and one known issue, the counts the notes tests expect.
const Json kChangelog = Json::parse(
    R"({"summary":"Buses run again.","added":["a bus"],"changed":[],"fixed":["x","y"],"known_issues":["z"]})");

// Versions of the list's rows, in row order.
std::vector<std::string> versions_of(const Json& list) {
    std::vector<std::string> out;
    for (const Json& row : list["releases"]) out.push_back(row["version"].get<std::string>());
    return out;
}

// Returns a pointer into list, valid while list lives, or null when no row has that version.
const Json* row_of(const Json& list, std::string_view version) {
    for (const Json& row : list["releases"]) {
        if (row["version"] == version) return &row;
    }
    return nullptr;
}

// The maker's site and download server served from loopback TLS under their names; a
// Plutonium folder whose mod may be installed at a version.
class Releases : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("VANTREL_FEED_URL");
        set_http_test_transport(server.transport());
        paths.app_home = dir / "apphome";
        paths.plutonium_root = dir / "plutonium";
        paths.mod_info = &builtin_mod();
    }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    // Writes mod.json with a name and version into the mod's folder under storage/t6/mods, which
    // is where the installed version is read from.
    void install(std::string_view version) {
        Json mod = {{"name", "Grelmoor"}, {"version", version}};
        testing::write_file(paths.plutonium_root / "storage/t6/mods/qm_transit_vorvin/mod.json",
                            mod.dump());
    }
    // Makes the download link redirect to this version's zip on the download host, so it names
    // that version as newest.
    void link_to(std::string_view version) {
        server.redirect(kLinkPath,
                        "https://dl.vantrel.ai/t6/kirv-" + std::string(version) + ".zip");
    }
    // A failed build is flagged as a test failure and returns null JSON, so the caller's checks
    // still run.
    Json list() {
        auto built = build_release_list(paths, builtin_mod());
        EXPECT_TRUE(built.ok());
        return built ? *built : Json();
    }
    // Counts requests for one path, to show how often the feed, the link or a record was fetched.
    std::size_t requests_for(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& request : server.requests()) n += request.target == path;
        return n;
    }
    std::vector<std::string> log() const {
        return testing::app_log_lines(paths.app_home / "log.txt");
    }

    TestServer server{TestServer::Scheme::https, {"dl.vantrel.ai", "vantrel.ai"}};
    testing::TempDir dir;
    AppPaths paths;
};

// Sixty releases are reduced to the 50 highest in descending order. The installed 0.6.0 is
// appended after them although it falls below the cut. Rows above the newest are "later", the
// newest is "newest", the rows below are "earlier" and the installed one is "installed". That row
// keeps listed_by "feed" and its summary because the feed lists it.
TEST_F(Releases, SixtyReleasesGiveTheFiftyHighestAndTheInstalledOne) {
    // Versions 0.1.0 to 0.60.0, listed lowest first; the newest is the 3rd highest, the
    // installed version the 55th highest.
    Json releases = Json::array();
    for (int i = 1; i <= 60; ++i)
        releases.push_back(release("0." + std::to_string(i) + ".0",
                                   R"({"summary":"number )" + std::to_string(i) + R"("})"));
    server.serve(kFeedPath, feed_doc(releases));
    link_to("0.58.0");
    install("0.6.0");

    Json got = list();
    ASSERT_EQ(got["releases"].size(), 51u);
    std::vector<std::string> want;
    // i runs from 60 down to 11, which is 50 versions; with 0.6.0 that makes 51.
    for (int i = 60; i >= 11; --i) want.push_back("0." + std::to_string(i) + ".0");
    want.push_back("0.6.0");
    EXPECT_EQ(versions_of(got), want);
    EXPECT_EQ(got["releases"][0]["state"], "later");
    EXPECT_EQ(got["releases"][1]["state"], "later");
    EXPECT_EQ(got["releases"][2]["state"], "newest");
    EXPECT_EQ(got["releases"][2]["newest"], true);
    EXPECT_EQ(got["releases"][3]["state"], "earlier");
    EXPECT_EQ(got["releases"][49]["state"], "earlier");
    const Json& installed = got["releases"][50];
    EXPECT_EQ(installed["state"], "installed");
    EXPECT_EQ(installed["installed"], true);
    EXPECT_EQ(installed["listed_by"], "feed");
    EXPECT_EQ(installed["summary"], "number 6");
    EXPECT_EQ(got["installed"], "0.6.0");
    EXPECT_EQ(got["newest"], "0.58.0");
    EXPECT_EQ(got["newest_from"], "page");
    EXPECT_EQ(got["update_available"], true);
    EXPECT_EQ(got["complete"], true);
    // Both problems are null when both the feed and the page were read.
    EXPECT_EQ(got["problems"].dump(), R"({"feed":null,"page":null})");
    EXPECT_EQ(
        got["sources"].dump(),
        R"({"releases":"https://dl.vantrel.ai/feed/v1.json","feed_updated":"2026-05-01","notes":"https://dl.vantrel.ai/t6/kirv-<version>/release.json","newest":"https://vantrel.ai/kirv/download","page":"https://vantrel.ai/kirv/releases"})");
    // Building the list fetches the feed and the link once each and no release record.
    EXPECT_EQ(requests_for(kFeedPath), 1u);
    EXPECT_EQ(requests_for(kLinkPath), 1u);
    EXPECT_EQ(server.requests().size(), 2u);  // no notes fetched
}

// A one-row list compared whole. An empty channel becomes "stable", and a non-empty pulled text
// becomes true. A zip_size of 0 gives a null size. Notes stay "pending" with zero counts because
// no record is fetched, the record address is built from the version, and media is empty.
TEST_F(Releases, AFullListHasItsKeysAndRowsInOrder) {
    server.serve(kFeedPath,
                 feed_doc(Json::array({release("1.0.0", R"({"channel":"","published":"2026-04-01",
                                  "summary":"Hi","zip_size":0,"pulled":"broken saves",
                                  "id":"r1"})")})));
    link_to("1.0.0");
    Json got = list();
    EXPECT_EQ(
        got.dump(),
        R"({"mod":{"id":"kirv","name":"Grelmoor"},"feed":true,"installed":null,"newest":"1.0.0","newest_from":"page","update_available":false,"releases":[{"version":"1.0.0","published":"2026-04-01","channel":"stable","state":"newest","newest":true,"installed":false,"pulled":true,"summary":"Hi","notes_state":"pending","notes":null,"counts":{"added":0,"changed":0,"fixed":0,"known_issues":0},"notes_error":null,"size":null,"listed_by":"feed","record":"https://dl.vantrel.ai/t6/kirv-1.0.0/release.json","media":[]}],"complete":true,"problems":{"feed":null,"page":null},"sources":{"releases":"https://dl.vantrel.ai/feed/v1.json","feed_updated":"2026-05-01","notes":"https://dl.vantrel.ai/t6/kirv-<version>/release.json","newest":"https://vantrel.ai/kirv/download","page":"https://vantrel.ai/kirv/releases"}})");
}

TEST_F(Releases, FeedAndPageUnreachableLeaveOnlyTheInstalledVersion) {
    install("0.3.0");
    // Both host names lead to a port nobody listens on.
    HttpTestTransport nowhere = server.transport();
    // A server is started only to take a port and is destroyed at the end of the block, so its
    // port is expected to be closed.
    std::uint16_t closed = 0;
    {
        TestServer gone;
        closed = gone.port();
    }
    // Each connect_to entry keeps everything up to its last colon and gets the closed port, so
    // both hosts fail to connect.
    for (std::string& line : nowhere.connect_to)
        line = line.substr(0, line.rfind(':') + 1) + std::to_string(closed);
    set_http_test_transport(nowhere);

    // With both sources unreachable the list is incomplete, has no newest version and offers no
    // update. The installed version is still listed, by "installed", with channel "stable".
    Json got = list();
    EXPECT_EQ(got["complete"], false);
    EXPECT_EQ(
        got["problems"].dump(),
        R"({"feed":{"code":"offline","message":"Couldn't reach Vantrel."},"page":{"code":"offline","message":"Couldn't reach Vantrel."}})");
    EXPECT_TRUE(got["newest"].is_null());
    EXPECT_EQ(got["newest_from"], "none");
    EXPECT_TRUE(got["sources"]["feed_updated"].is_null());
    EXPECT_EQ(got["update_available"], false);
    ASSERT_EQ(got["releases"].size(), 1u);
    EXPECT_EQ(got["releases"][0]["version"], "0.3.0");
    EXPECT_EQ(got["releases"][0]["state"], "installed");
    EXPECT_EQ(got["releases"][0]["listed_by"], "installed");
    EXPECT_EQ(got["releases"][0]["channel"], "stable");

    // One log line per source; only the page's line is checked for its wording.
    auto lines = log();
    ASSERT_EQ(lines.size(), 2u);
    bool page_line = false;
    for (const std::string& line : lines) {
        page_line |= line.starts_with(
            "releases: the releases page's Download link: Couldn't "
            "reach Vantrel. (offline)");
    }
    EXPECT_TRUE(page_line);
}

// A feed with no entry for kirv is accepted. It raises no feed problem, and feed_updated is an
// empty string rather than null. The page's pre-release becomes a bare row listed by "page" and is
// sorted above the installed 0.4.0.
TEST_F(Releases, APageVersionOutsideTheFeedIsABareRowSortedIntoPlace) {
    // The feed is accepted but has no entry for the mod.
    server.serve(kFeedPath, R"({"schema":"vantrel-feed/1","mods":{"other":{}}})");
    link_to("0.9.0-rc.1");
    install("0.4.0");
    Json got = list();
    EXPECT_EQ(got["complete"], true);
    EXPECT_TRUE(got["problems"]["feed"].is_null());
    EXPECT_EQ(got["sources"]["feed_updated"], "");
    EXPECT_EQ(versions_of(got), (std::vector<std::string>{"0.9.0-rc.1", "0.4.0"}));
    EXPECT_EQ(got["releases"][0]["listed_by"], "page");
    EXPECT_EQ(got["releases"][0]["state"], "newest");
    EXPECT_EQ(got["releases"][1]["listed_by"], "installed");
    EXPECT_EQ(got["releases"][1]["state"], "installed");
    EXPECT_EQ(got["update_available"], true);
}

// When the link answers 404, the newest comes from the release whose id equals latest.stable. The
// page problem is "invalid", and the list still counts as complete.
TEST_F(Releases, WithoutThePageTheFeedsStableIdNamesTheNewest) {
    server.reply(kLinkPath, status_reply(404));
    const Json releases =
        Json::array({release("0.2.0", R"({"id":"r11"})"),
                     release("0.3.0", R"({"id":"r12","slot":"elsewhere"})"),
                     release("0.2.5", R"({"id":"r12"})"), release("bad", R"({"id":"r13"})")});
    struct Case {
        const char* stable;
        Json newest;
        const char* from;
    };
    // The first release with id r12 is 0.3.0 in another slot, and it is the newest although it is
    // not listed. r13's version "bad" is not a version, so there is no newest. An unknown id, or a
    // version used as the id, also gives none. In the final list 0.3.0 is left out for its slot
    // and "bad" for its text, leaving 0.2.5 and 0.2.0.
    const Case cases[] = {
        {"r12", "0.3.0", "feed"},  // the first release with that id, whatever its slot
        {"r11", "0.2.0", "feed"}, {"r13", nullptr, "none"},    // its version isn't one
        {"r99", nullptr, "none"}, {"0.2.0", nullptr, "none"},  // a version is not an id
    };
    for (const Case& c : cases) {
        server.serve(kFeedPath, feed_doc(releases, Json{{"stable", c.stable}}));
        Json got = list();
        EXPECT_EQ(got["newest"], c.newest) << c.stable;
        EXPECT_EQ(got["newest_from"], c.from) << c.stable;
        EXPECT_EQ(
            got["problems"]["page"].dump(),
            R"({"code":"invalid","message":"Vantrel's download link answered in a way this app doesn't understand. Get the newest app from Vantrel/kirv."})");
        EXPECT_EQ(got["complete"], true);
    }
    // The release of another folder is not listed even when it is the newest.
    EXPECT_EQ(versions_of(list()), (std::vector<std::string>{"0.2.5", "0.2.0"}));
}

// "1.2" is dropped for having only two parts, and a repeated version keeps its first row, so the
// summary is "first". A release for another slot is dropped, while one naming the mod's own folder
// stays. Parts compare as numbers, so 1.10.0 ranks above 1.9.0, and pre-releases sort below their
// release. Both pulled false and pulled null give false, and zip_size becomes size.
TEST_F(Releases, PicksSortsAndDropsRepeatedVersions) {
    server.serve(kFeedPath, feed_doc(Json::array({
                                release("1.0.0-beta.1"),
                                release("1.0.0", R"({"summary":"first"})"),
                                release("1.2", R"({})"),
                                release("1.0.0", R"({"summary":"second"})"),
                                release("1.1.0", R"({"slot":"other_mod"})"),
                                release("0.9.0", R"({"slot":"qm_transit_vorvin","pulled":false})"),
                                release("0.8.0", R"({"pulled":null,"zip_size":1234})"),
                                release("1.10.0"),
                                release("1.9.0"),
                                release("1.0.0-rc.10"),
                                release("1.0.0-rc.9"),
                            })));
    link_to("1.9.0");
    Json got = list();
    EXPECT_EQ(versions_of(got),
              (std::vector<std::string>{"1.10.0", "1.9.0", "1.0.0", "1.0.0-rc.9", "1.0.0-rc.10",
                                        "1.0.0-beta.1", "0.9.0", "0.8.0"}));
    EXPECT_EQ((*row_of(got, "1.0.0"))["summary"], "first");
    EXPECT_EQ((*row_of(got, "1.10.0"))["state"], "later");
    EXPECT_EQ((*row_of(got, "0.9.0"))["pulled"], false);
    EXPECT_EQ((*row_of(got, "0.8.0"))["pulled"], false);
    EXPECT_EQ((*row_of(got, "0.8.0"))["size"], 1234);
}

// A version equal to the newest is "newest" even when it is also installed. Otherwise one equal to
// the installed version is "installed", and one above the newest is "later". Everything else is
// "earlier", including when no newest is known. The newest and installed flags are set
// independently of state, and the record address is always built from the version.
TEST(RowState, MarksEachRowAgainstTheNewestAndInstalledVersions) {
    const ModInfo& mod = builtin_mod();
    struct Case {
        const char* version;
        std::optional<std::string> newest;
        std::optional<std::string> installed;
        const char* state;
        bool is_newest;
        bool is_installed;
    };
    const Case cases[] = {
        {"1.0.0", "1.0.0", "1.0.0", "newest", true, true},
        {"0.9.0", "1.0.0", "0.9.0", "installed", false, true},
        {"1.1.0-rc.1", "1.0.0", std::nullopt, "later", false, false},
        {"0.5.0", "1.0.0", "0.9.0", "earlier", false, false},
        {"2.0.0", std::nullopt, std::nullopt, "earlier", false, false},
        {"2.0.0", std::nullopt, "2.0.0", "installed", false, true},
    };
    for (const Case& c : cases) {
        // Only the version of an otherwise empty feed release is set, listed by "feed".
        ReleaseCandidate candidate{FeedRelease{}, "feed"};
        candidate.release.version = c.version;
        ReleaseRow row = row_state(candidate, c.newest, c.installed, mod);
        EXPECT_EQ(row.state, c.state) << c.version;
        EXPECT_EQ(row.newest, c.is_newest) << c.version;
        EXPECT_EQ(row.installed, c.is_installed) << c.version;
        EXPECT_EQ(row.record,
                  "https://dl.vantrel.ai/t6/kirv-" + std::string(c.version) + "/release.json");
    }
}

// An update is offered only when an installed version is below the newest, compared part by part
// as numbers, so 1.2.0 < 1.10.0 is true. An equal or higher installed version, none installed, or
// a failed link with an empty feed all give false.
TEST_F(Releases, UpdateAvailableOnlyWhenTheInstalledVersionIsBelowTheNewest) {
    server.serve(kFeedPath, feed_doc(Json::array()));
    struct Case {
        const char* installed;
        const char* newest;
        bool update;
    };
    const Case cases[] = {
        {"1.2.0", "1.10.0", true},
        {"1.10.0", "1.10.0", false},
        {"1.10.0", "1.2.0", false},
        {nullptr, "1.2.0", false},
    };
    for (const Case& c : cases) {
        // Removing the game folder leaves no installed version unless the case writes one.
        fs::remove_all(paths.plutonium_root);
        if (c.installed) install(c.installed);
        link_to(c.newest);
        EXPECT_EQ(list()["update_available"], c.update) << c.newest;
    }
    fs::remove_all(paths.plutonium_root);
    install("1.2.0");
    server.reply(kLinkPath, status_reply(500));
    EXPECT_EQ(list()["update_available"], false);  // no newest version known
}

// An entry other than the built-in mod is answered without any request or paths. It has feed
// false, no releases, no newest, complete true and a no_feed note.
TEST(ShortReleaseList, AnotherEntryHasNoFeed) {
    Entry entry;
    entry.id = "lanmap";
    entry.name = "Lan Map";
    entry.installed = "2.0";
    AppPaths paths;
    auto got = list_releases(paths, entry);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(
        got->dump(),
        R"({"mod":{"id":"lanmap","name":"Lan Map"},"feed":false,"installed":"2.0","newest":null,"releases":[],"complete":true,"no_feed":"It wasn't published by Vantrel, so it has no list of releases."})");
}

// ---- Notes ----

TEST_F(Releases, NotesAreRefusedForAnotherModOrATextThatIsntAVersion) {
    // Passing false as the feed flag is refused with no_feed. A two-part version is refused with
    // bad_version. Both are marked refused with a fix, and neither reaches the server.
    auto other = get_release_notes(paths, false, "1.0.0");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(
        error_to_json(other.error()).dump(),
        R"({"code":"no_feed","message":"That mod has no list of releases.","fix":"Only a mod published by Vantrel has release notes.","refused":true})");
    auto bad = get_release_notes(paths, true, "0.1");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(
        error_to_json(bad.error()).dump(),
        R"({"code":"bad_version","message":"0.1 is not a version number like 0.1.4.","fix":"Use a version from the list.","refused":true})");
    EXPECT_TRUE(server.requests().empty());
}

// With no feed read in this test there is no fingerprint to match, so the notes are shown but each
// of the two calls fetches the record again. The counts come from the lengths of the changelog's
// lists.
TEST_F(Releases, NotesWithoutAFingerprintAreShownButFetchedEachTime) {
    server.serve("/t6/kirv-3.0.0/release.json", record_doc("3.0.0", kChangelog));
    for (int i = 0; i < 2; ++i) {
        auto got = get_release_notes(paths, true, "3.0.0");
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(
            got->dump(),
            R"({"version":"3.0.0","notes_state":"ok","notes":{"summary":"Buses run again.","added":["a bus"],"changed":[],"fixed":["x","y"],"known_issues":["z"]},"counts":{"added":1,"changed":0,"fixed":2,"known_issues":1},"summary":"Buses run again.","notes_error":null})");
    }
    EXPECT_EQ(requests_for("/t6/kirv-3.0.0/release.json"), 2u);
}

// Once a feed is read, a record whose SHA-256 equals the feed's lower-case record_sha256 is
// fetched once and kept for three calls. 4.2.0 is listed with 4.0.0's digest, so it is a mismatch:
// reported as missing, fetched on every call and logged with the expected digest.
TEST_F(Releases, NotesMatchingTheFeedsFingerprintAreKeptAndOthersAreFetchedAgain) {
    const std::string good = record_doc("4.0.0", kChangelog);
    const std::string other = record_doc("4.1.0", kChangelog);
    // 4.1.0's correct digest in upper case, so it differs only in letter case.
    std::string upper = sha256_hex(other);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    server.serve(kFeedPath,
                 feed_doc(Json::array(
                     {release("4.0.0", R"({"record_sha256":")" + sha256_hex(good) + R"("})"),
                      release("4.1.0", R"({"record_sha256":")" + upper + R"("})"),
                      release("4.2.0", R"({"record_sha256":")" + sha256_hex(good) + R"("})")})));
    link_to("4.0.0");
    // Builds the list only so that the feed, and with it the fingerprints, has been read; the
    // result is unused.
    list();
    server.serve("/t6/kirv-4.0.0/release.json", good);
    server.serve("/t6/kirv-4.1.0/release.json", other);
    server.serve("/t6/kirv-4.2.0/release.json", record_doc("4.2.0", kChangelog));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((*get_release_notes(paths, true, "4.0.0"))["notes_state"], "ok");
    EXPECT_EQ(requests_for("/t6/kirv-4.0.0/release.json"), 1u);

    const std::string mismatch =
        R"({"version":"4.2.0","notes_state":"missing","notes":null,"counts":{"added":0,"changed":0,"fixed":0,"known_issues":0},"summary":"","notes_error":{"code":"mismatch","message":"Its notes don't match Vantrel's list of releases, so they aren't shown."}})";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(get_release_notes(paths, true, "4.2.0")->dump(), mismatch);
    EXPECT_EQ(requests_for("/t6/kirv-4.2.0/release.json"), 2u);
    EXPECT_EQ(log().back(),
              "releases: the record of 4.2.0 doesn't match the feed's sha256 " + sha256_hex(good));

    // An upper-case fingerprint never matches the lower-case digest.
    EXPECT_EQ((*get_release_notes(paths, true, "4.1.0"))["notes_error"]["code"], "mismatch");
}

// Each notes failure still returns ok, with notes_state "missing", null notes, a brief and a log
// line. A record stating another version and broken JSON are invalid, 410 is not_found, 503 is
// server_error, a body over kFetchCap is too_big and a cut body is offline.
TEST_F(Releases, NotesFailuresAreAnsweredAsMissing) {
    // A changelog with an empty summary, to show the summary stays empty while the counts still
    // come from its lists.
    Json empty_summary = kChangelog;
    empty_summary["summary"] = "";
    server.serve("/t6/kirv-5.0.0/release.json", record_doc("5.0.1", kChangelog));
    server.serve("/t6/kirv-5.1.0/release.json", "{\"schema\":");
    server.reply("/t6/kirv-5.2.0/release.json", status_reply(410));
    server.reply("/t6/kirv-5.3.0/release.json", status_reply(503));
    server.serve("/t6/kirv-5.4.0/release.json", std::string(kFetchCap + 1, ' '));
    server.cut_short("/t6/kirv-5.5.0/release.json", "{\"sch", 500);
    server.serve("/t6/kirv-5.6.0/release.json", record_doc("5.6.0", empty_summary));
    struct Case {
        const char* version;
        const char* code;
        const char* message;
        std::string log_start;
    };
    const Case cases[] = {
        {"5.0.0", "invalid", "Its notes couldn't be read.",
         "releases: the record of 5.0.0: The release information for 5.0.0 "},
        {"5.1.0", "invalid", "Its notes couldn't be read.",
         "releases: the record of 5.1.0 couldn't be read: "},
        {"5.2.0", "not_found", "Its notes aren't on Vantrel.",
         "releases: reading a release's notes (https://dl.vantrel.ai/t6/kirv-5.2.0/release.json) "
         "failed: "},
        {"5.3.0", "server_error", "Vantrel answered with an error (503).",
         "releases: reading a release's notes"},
        {"5.4.0", "too_big", "Its notes are larger than the app reads.",
         "releases: a release's notes (https://dl.vantrel.ai/t6/kirv-5.4.0/release.json) is over "
         "1048576 bytes"},
        {"5.5.0", "offline", "Its notes didn't download completely.",
         "releases: reading a release's notes (https://dl.vantrel.ai/t6/kirv-5.5.0/release.json) "
         "stopped: "},
    };
    for (const Case& c : cases) {
        auto got = get_release_notes(paths, true, c.version);
        ASSERT_TRUE(got.ok()) << c.version;
        EXPECT_EQ((*got)["notes_state"], "missing") << c.version;
        EXPECT_EQ((*got)["notes_error"]["code"], c.code) << c.version;
        EXPECT_EQ((*got)["notes_error"]["message"], c.message) << c.version;
        EXPECT_TRUE((*got)["notes"].is_null());
        EXPECT_TRUE(log().back().starts_with(c.log_start)) << log().back();
    }
    auto plain = get_release_notes(paths, true, "5.6.0");
    EXPECT_EQ((*plain)["summary"], "");
    EXPECT_EQ((*plain)["counts"].dump(), R"({"added":1,"changed":0,"fixed":2,"known_issues":1})");
}

// A failure sets "missing" and the error but keeps the feed's summary. Notes clear the error, set
// "ok" and take their counts, and they replace the summary only when their own summary is
// non-empty.
TEST(ApplyNotes, AFailureKeepsTheRowsSummaryAndNotesReplaceIt) {
    ReleaseRow row;
    row.summary = "from the feed";
    apply_notes(row, fail(ErrorBrief{"offline", "Couldn't reach Vantrel."}));
    EXPECT_EQ(row.notes_state, "missing");
    EXPECT_EQ(row.summary, "from the feed");
    ASSERT_TRUE(row.notes_error);
    EXPECT_EQ(row.notes_error->code, "offline");

    Changelog notes;
    notes.added = {"a", "b"};
    apply_notes(row, notes);
    EXPECT_EQ(row.notes_state, "ok");
    EXPECT_EQ(row.summary, "from the feed");
    EXPECT_FALSE(row.notes_error);
    EXPECT_EQ(row.counts.added, 2u);
    notes.summary = "from the notes";
    apply_notes(row, notes);
    EXPECT_EQ(row.summary, "from the notes");
}

}  // namespace
}  // namespace vantrel
