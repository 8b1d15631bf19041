/*
 * Tests check_for_update and write_app_version against a local feed server. Each test builds an
 * app folder and an app file in a temporary directory, and may serve a feed JSON, a minisign
 * signature of it, or a self-update state file. It then checks the UpdateCheck result or the JSON
 * answer built from it. The cases cover when no request is made at all, what an unreachable server
 * yields, when a newer version is taken in place or fetched from the releases page, the answer's
 * key order, and how the state file becomes the "last" entry. The final test runs the app_version
 * command against the fixed download host over an HTTPS test transport.
 */
#include "app/update_check.h"

#include <gtest/gtest.h>

#include "app/app_feed.h"
#include "core/fingerprint.h"
#include "core/json_write.h"
#include "support/command_env.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "vantrel/config.h"

namespace vantrel {
namespace {

using testing::MinisignKey;
using testing::TempDir;
using testing::TestServer;
using testing::write_file;

// Message carried by a stale copy's facts; the stale-copy test expects it back unchanged as the
// problem message, with its own separate fix text.
constexpr std::string_view kOldWindow =
    "This window is an older copy of the app, still open from before the app was updated, so "
    "it can't update anything: close this window, then open Vantrel again.";
// Expected reason whenever the check gets no public key: the answer points to the releases page
// instead of updating in place, as in the "no key" case and the key-order test.
constexpr std::string_view kNoKeyWhy =
    "This copy has no update key built in, so it can't check that an update really comes from "
    "Vantrel: get the new version from the releases page.";
// Reason carried by packaged copy facts; for a newer version the test expects it back unchanged as
// why, but an offline result drops it.
constexpr std::string_view kPackagedWhy =
    "This copy was installed by a package or an installer, so update it the way it was "
    "installed.";

// Every test gets a fresh temporary folder, paths and test server. The app file holds the text
// "version 0.1.0" so its fingerprint can be compared with a sha256 recorded in a state file.
class UpdateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // app_home is where self-update.json is written by write_state and read back during check
        // and write_app_version.
        paths.app_home = tmp / "apphome";
        paths.plutonium_root = tmp / "plutonium";
        // The key-order test expects this mod's releases page as the answer's page.
        paths.mod_info = &builtin_mod();
        app_file = tmp / "games/vantrel";
        write_file(app_file, "version 0.1.0");
    }

    // Every check asks this one path, so serve_feed must register its body at the same path.
    std::string feed_url() const { return server.url("/app/v1.json"); }

    // Builds a vantrel-app/1 feed whose newest entry has the given version and edition. with_file
    // false drops the linux-x86_64 entry, which the "no file" case relies on. The body is kept in
    // feed_body so a test can sign exactly those bytes.
    void serve_feed(std::string_view version, std::string_view edition = "public",
                    bool with_file = true) {
        Json newest = Json::object();
        newest["version"] = version;
        newest["edition"] = edition;
        newest["date"] = "2026-12-01";
        newest["summary"] = "Faster checks";
        newest["changes"] = Json::array({"one", "two"});
        Json files = Json::object();
        if (with_file) {
            // Size 1000 and the 64 'c' digits are what the same-version and key-order tests read
            // back from the chosen file.
            files["linux-x86_64"] = Json::object({{"url", server.url("/app/new/vantrel")},
                                                  {"size", 1000},
                                                  {"sha256", std::string(64, 'c')}});
        }
        // The windows entry is in every feed; the "no file" case shows a check for linux-x86_64
        // doesn't fall back to it.
        files["windows"] = Json::object({{"url", server.url("/app/new/vantrel.exe")},
                                         {"size", 2000},
                                         {"sha256", std::string(64, 'd')}});
        newest["files"] = files;
        feed_body = to_pretty(Json::object({{"schema", "vantrel-app/1"}, {"newest", newest}}));
        server.serve("/app/v1.json", feed_body);
    }

    // The defaults describe a public player copy with no update key. An unmodified call is
    // therefore unsigned, and against a newer feed it gives how "page" with kNoKeyWhy.
    UpdateCheck check(CopyKindFacts copy = {CopyKind::player, std::nullopt},
                      std::string_view edition = "public",
                      const std::optional<std::string>& key = std::nullopt) {
        return check_for_update(paths, app_file, copy, feed_url(), "linux-x86_64", edition, key);
    }

    // Writes self-update.json in the record's field layout. token, the pids and old_sha256 are
    // fixed, new is derived from target's folder, and only state, from, to, target, old, sha256
    // and message vary per call.
    void write_state(std::string_view state, std::string_view from, std::string_view to,
                     const fs::path& target, const fs::path& old, const std::string& sha256,
                     std::string_view message = "") {
        Json s = Json::object();
        s["state"] = state;
        s["from"] = from;
        s["to"] = to;
        s["edition"] = "public";
        s["target"] = target.string();
        s["new"] = (target.parent_path() / "vantrel-0.2.0.new").string();
        s["old"] = old.string();
        s["sha256"] = sha256;
        s["old_sha256"] = "";
        s["token"] = std::string(32, 'a');
        s["by_pid"] = 1;
        s["new_pid"] = 2;
        s["message"] = message;
        write_file(paths.app_home / "self-update.json", to_pretty(s));
    }

    TempDir tmp;
    AppPaths paths;
    fs::path app_file;
    TestServer server;
    std::string feed_body;
};

// A stale copy is refused before any network use: the feed is served, yet the server sees no
// request and newest stays empty.
TEST_F(UpdateCheckTest, AStaleCopyIsAnOldWindowWithoutARequest) {
    serve_feed("0.2.0");
    UpdateCheck result = check({CopyKind::stale, std::string(kOldWindow)});
    EXPECT_EQ(result.copy, CopyKind::stale);
    ASSERT_TRUE(result.problem);
    EXPECT_EQ(result.problem->code, "old_window");
    EXPECT_EQ(result.problem->message, kOldWindow);
    EXPECT_EQ(result.problem->fix, "Close this window, then open Vantrel again.");
    EXPECT_TRUE(result.problem->refused);
    EXPECT_FALSE(result.newest);
    EXPECT_TRUE(server.requests().empty());
}

// The state file alone can mark this window as the old side of an update, even when the copy facts
// say player.
TEST_F(UpdateCheckTest, AWindowLeftOverByAnUpdateIsAnOldWindow) {
    serve_feed("0.2.0");
    const fs::path moved_aside = tmp / "games/vantrel.old";
    write_file(moved_aside, "version 0.1.0");
    const std::string new_sha = sha256_hex("version 0.2.0");

    // This window's file was moved aside under the old name.
    write_state("swapped", "0.1.0", "0.2.0", app_file, app_file, new_sha);
    // State swapped with old naming this app file means this window runs from the moved-aside
    // name, so the check reports old_window.
    EXPECT_EQ(check().problem->code, "old_window");
    // old is spelled games/../games/vantrel but resolves to the app file, so the match isn't
    // textual; state done counts like swapped.
    write_state("done", "0.1.0", "0.2.0", app_file, tmp / "games/../games/vantrel", new_sha);
    EXPECT_EQ(check().copy, CopyKind::stale);

    // The new version sits at this window's path while it still runs the old one.
    write_file(app_file, "version 0.2.0");
    // The app file's bytes now match sha256 and from matches this copy's 0.1.0. Although old names
    // another file, the new build sits at this window's path, so the window is old.
    write_state("swapped", "0.1.0", "0.2.0", app_file, moved_aside, new_sha);
    UpdateCheck old = check();
    ASSERT_TRUE(old.problem);
    EXPECT_EQ(old.problem->code, "old_window");
    EXPECT_EQ(old.copy, CopyKind::stale);
    // None of the old-window checks above reached the feed server.
    EXPECT_TRUE(server.requests().empty());

    // Any other state, or a file that isn't the new version, goes on to the feed.
    for (std::string_view state : {"starting", "swapping", "failed", "refused"}) {
        // These states don't count, even with old naming this very file, so each check goes on to
        // the feed without a problem.
        write_state(state, "0.1.0", "0.2.0", app_file, app_file, new_sha);
        EXPECT_FALSE(check().problem) << state;
    }
    // The file at target doesn't hash to the recorded sha256, so it isn't the new version and the
    // record is ignored.
    write_state("done", "0.1.0", "0.2.0", app_file, moved_aside, sha256_hex("other"));
    EXPECT_FALSE(check().problem);
    // from 0.0.9 differs from this copy's 0.1.0, so the record belongs to another update and is
    // ignored.
    write_state("done", "0.0.9", "0.1.0", app_file, moved_aside, new_sha);
    EXPECT_FALSE(check().problem);
}

TEST_F(UpdateCheckTest, WithoutANetworkTheProblemIsKeptAndTheRestIsEmpty) {
    std::string closed;
    {
        // The URL outlives its server, which is destroyed at the end of this block, so the request
        // finds nothing listening.
        TestServer gone;
        closed = gone.url("/app/v1.json");
    }
    // A packaged copy offline: copy still reports packaged, but why is null along with how, file
    // and newest.
    UpdateCheck result =
        check_for_update(paths, app_file, {CopyKind::packaged, std::string(kPackagedWhy)}, closed,
                         "linux-x86_64", "public", std::nullopt);
    Json version = write_app_version(paths, result);
    // The offline problem is written with code and message only, since the expected object has
    // just those two keys.
    EXPECT_EQ(version["problem"],
              Json::object({{"code", "offline"},
                            {"message",
                             "Couldn't check for a newer app: Vantrel can't be reached. Check "
                             "your internet connection; this app works as it is."}}));
    EXPECT_TRUE(version["newest"].is_null());
    EXPECT_EQ(version["newer"], false);
    EXPECT_TRUE(version["how"].is_null());
    EXPECT_TRUE(version["why"].is_null());
    EXPECT_TRUE(version["file"].is_null());
    EXPECT_EQ(version["copy"], "packaged");
}

// At the same version, newer is false and how and why are empty, yet newest and file are still
// filled from the feed.
TEST_F(UpdateCheckTest, TheSameVersionIsntNewerButItsFactsShow) {
    serve_feed("0.1.0");
    UpdateCheck result = check();
    EXPECT_FALSE(result.problem);
    EXPECT_FALSE(result.newer);
    EXPECT_FALSE(result.how);
    EXPECT_FALSE(result.why);
    ASSERT_TRUE(result.newest);
    EXPECT_EQ(result.newest->version, "0.1.0");
    ASSERT_TRUE(result.file);
    EXPECT_EQ(result.file->size, 1000u);
}

// Each case changes one thing from the "here" case. Any reason makes how "page", and only a case
// with no reason gives how "here".
TEST_F(UpdateCheckTest, ANewerVersionSaysWhereToGetIt) {
    MinisignKey key(tmp.path());
    // Signs exactly the served bytes, so a check given the matching public line can verify them.
    auto signed_feed = [&](std::string_view version, std::string_view edition, bool with_file) {
        serve_feed(version, edition, with_file);
        server.serve("/app/v1.json.sig", key.sign(feed_body));
    };
    // keyed decides whether the check gets the public key line; since every feed here is signed,
    // is_signed must equal keyed.
    struct Case {
        const char* what;
        std::string_view feed_edition;
        bool with_file;
        CopyKindFacts copy;
        std::string_view edition;
        bool keyed;
        std::optional<std::string> why;
    };
    // why holds the expected reason text; an empty why means the copy may replace itself in place.
    const Case cases[] = {
        {"not public",
         "public",
         true,
         {CopyKind::player, std::nullopt},
         "insider",
         true,
         "This copy never replaces itself: get the new version from the releases page."},
        {"packaged",
         "public",
         true,
         {CopyKind::packaged, std::string(kPackagedWhy)},
         "public",
         true,
         std::string(kPackagedWhy)},
        {"no key",
         "public",
         true,
         {CopyKind::player, std::nullopt},
         "public",
         false,
         std::string(kNoKeyWhy)},
        {"other edition",
         "beta",
         true,
         {CopyKind::player, std::nullopt},
         "public",
         true,
         "Vantrel's newest app is the beta edition, not this one (public): get it from the "
         "releases page."},
        {"no file",
         "public",
         false,
         {CopyKind::player, std::nullopt},
         "public",
         true,
         "Vantrel has no file of 0.2.0 for this system (linux-x86_64) for the app to take, so "
         "get it from the releases page."},
        {"here", "public", true, {CopyKind::player, std::nullopt}, "public", true, std::nullopt},
    };
    // Feed and signature are re-served on each pass, so each case reads its own edition and file
    // set.
    for (const Case& c : cases) {
        signed_feed("0.2.0", c.feed_edition, c.with_file);
        std::optional<std::string> k;
        if (c.keyed) k = key.public_line();
        UpdateCheck result = check(c.copy, c.edition, k);
        // A problem would mean the check failed outright; debug_text puts its details into the
        // failure output.
        ASSERT_FALSE(result.problem) << c.what << ": " << result.problem->debug_text();
        EXPECT_TRUE(result.newer) << c.what;
        EXPECT_EQ(result.is_signed, c.keyed) << c.what;
        EXPECT_EQ(result.how, c.why ? "page" : "here") << c.what;
        EXPECT_EQ(result.why, c.why) << c.what;
    }
}

// The default check against feed 0.2.0 gives newer true but how "page" with kNoKeyWhy, and the
// answer keeps a fixed key order.
TEST_F(UpdateCheckTest, TheAnswerHasEveryKeyInOrder) {
    serve_feed("0.2.0");
    UpdateCheck result = check();
    Json version = write_app_version(paths, result);
    std::vector<std::string> keys;
    // Keys are collected in iteration order, so the comparison below also checks their order.
    for (auto it = version.begin(); it != version.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"have", "edition", "update_key", "system", "exe",
                                              "copy", "newest", "newer", "signed", "problem", "how",
                                              "why", "file", "page", "last"}));
    // newest keeps the feed's fields in feed order without files; this system's file appears
    // separately under file.
    EXPECT_EQ(to_compact(version["newest"]),
              R"({"version":"0.2.0","edition":"public","date":"2026-12-01",)"
              R"("summary":"Faster checks","changes":["one","two"]})");
    EXPECT_EQ(version["have"], "0.1.0");
    EXPECT_EQ(version["edition"], "public");
    EXPECT_EQ(version["update_key"], false);
    EXPECT_EQ(version["system"], "linux-x86_64");
    // exe is the app file path passed to the check, unchanged.
    EXPECT_EQ(version["exe"], app_file.string());
    EXPECT_EQ(version["copy"], "player");
    EXPECT_EQ(version["newer"], true);
    EXPECT_EQ(version["signed"], false);
    EXPECT_EQ(version["how"], "page");
    EXPECT_EQ(version["why"], kNoKeyWhy);
    EXPECT_EQ(to_compact(version["file"]), R"({"url":")" + server.url("/app/new/vantrel") +
                                               R"(","size":1000,"sha256":")" +
                                               std::string(64, 'c') + R"("})");
    EXPECT_EQ(version["page"], builtin_mod().releases_page);
    // With no state file, last is null.
    EXPECT_TRUE(version["last"].is_null());
}

// last comes from self-update.json alone, so one result object is reused while only the file
// changes.
TEST_F(UpdateCheckTest, TheLastUpdateComesFromTheStateFile) {
    serve_feed("0.1.0");
    const UpdateCheck result = check();
    struct Case {
        std::string_view state;
        std::string last;
    };
    // swapped and done both become "updated" without a message; failed and refused become "failed"
    // and keep the message; starting and swapping give null.
    const Case cases[] = {
        {"swapped", R"({"state":"updated","from":"0.0.9","to":"0.1.0"})"},
        {"done", R"({"state":"updated","from":"0.0.9","to":"0.1.0"})"},
        {"failed", R"({"state":"failed","from":"0.0.9","to":"0.1.0","message":"It closed."})"},
        {"refused", R"({"state":"failed","from":"0.0.9","to":"0.1.0","message":"It closed."})"},
        {"starting", "null"},
        {"swapping", "null"},
    };
    for (const Case& c : cases) {
        // target and old point elsewhere and sha256 is empty, so last doesn't depend on this
        // copy's file.
        write_state(c.state, "0.0.9", "0.1.0", tmp / "elsewhere/vantrel", tmp / "x.old", "",
                    "It closed.");
        EXPECT_EQ(to_compact(write_app_version(paths, result)["last"]), c.last) << c.state;
    }
    // A record without from and to gives a null last rather than a partial one.
    write_file(paths.app_home / "self-update.json", "{\"state\":\"done\"}");
    EXPECT_TRUE(write_app_version(paths, result)["last"].is_null());
}

// Runs the app_version command with HTTP routed to an HTTPS test server answering as
// config::download_host, so the command's own feed URL is exercised.
TEST(AppVersionCommand, AsksTheFixedFeedOnTheDownloadServer) {
    testing::CommandEnv env;
    TestServer server(TestServer::Scheme::https, {config::download_host});
    set_http_test_transport(server.transport());
    const std::string download = std::string("https://") + config::download_host;
    Json newest = Json::object(
        {{"version", "0.2.0"},
         {"edition", "public"},
         {"files",
          Json::object({{"linux-x86_64", Json::object({{"url", download + "/app/x"},
                                                       {"size", 5},
                                                       {"sha256", std::string(64, 'e')}})}})}});
    server.serve("/app/v1.json",
                 to_compact(Json::object({{"schema", "vantrel-app/1"}, {"newest", newest}})));

    Answer answer = testing::call_command("app_version");
    // Cleared right after the call so the transport doesn't outlive this test's server.
    set_http_test_transport(std::nullopt);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["newest"]["version"], "0.2.0");
    EXPECT_EQ(answer.value["newer"], true);
    EXPECT_EQ(answer.value["how"], "page");
    EXPECT_TRUE(answer.value["problem"].is_null());
    std::error_code ec;
    // exe comes from the running binary's own path, here the test executable.
    EXPECT_EQ(answer.value["exe"], fs::canonical("/proc/self/exe", ec).string());
    const auto requests = server.requests();
    // Only the feed itself was requested, once.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/app/v1.json");
    // Nothing is recorded after an unsigned check.
    EXPECT_FALSE(fs::exists(env.app_home() / "app-newest.json"));
}

}  // namespace
}  // namespace vantrel
