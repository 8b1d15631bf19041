/*
 * Tests the address rules applied to links the app opens and to files it downloads.
 * is_allowed_link accepts https addresses on a fixed set of hosts and refuses spaces, controls and
 * invalid UTF-8. split_url breaks an address into scheme, host and path. file_host_origin picks
 * the origin that file addresses are measured against. check_file_url returns the first broken
 * rule as text, or nullopt when every rule passes, and has_bad_segment judges split path pieces.
 */
#include "core/address_rules.h"

#include <gtest/gtest.h>

#include "vantrel/config.h"

namespace vantrel {
namespace {

const std::string kSite = std::string("https://") + config::site_host + "/";
const std::string kDownload = std::string("https://") + config::download_host;

const std::string kBadCharacters =
    "it has characters the app doesn't take (%, \\, @, ?, #, spaces or controls)";
const std::string kBadPath = "its path isn't a file under /app/";
const std::string kNotOnDownload = std::string("it isn't on https://") + config::download_host;

TEST(IsAllowedLink, TakesOnlyTheFourSitesWithoutSpacesOrControls) {
    struct Case {
        std::string address;
        bool allowed;
    };
    const Case cases[] = {
        {kSite, true},
        {kSite + "guide/start", true},
        {std::string("https://") + config::plutonium_site_host + "/", true},
        {std::string("https://") + config::plutonium_forum_host + "/topic/1", true},
        {std::string("https://") + config::chat_invite_host + "/abc", true},
        {std::string("http://") + config::site_host + "/", false},
        {std::string("https://") + config::site_host, false},  // no slash after the host
        {std::string("HTTPS://") + config::site_host + "/", false},
        {std::string("https://") + config::download_host + "/", false},
        {std::string("https://") + config::site_host + ".evil.example/", false},
        {kSite + "a\tb", false},
        {kSite + "a\nb", false},
        {kSite + "a b", false},
        {kSite + "a\xC2\xA0"
                 "b",
         false},  // no-break space
        {kSite + "a\xE2\x80\xA8"
                 "b",
         false},  // line separator
        {kSite + "a\xE3\x80\x80"
                 "b",
         false},  // ideographic space
        {kSite + "a\xC2\x85"
                 "b",
         false},  // next line, a C1 control
        {kSite + "a\x7F"
                 "b",
         false},
        {kSite + "a\xFF"
                 "b",
         false},  // not UTF-8
        {kSite + "caf\xC3\xA9", true},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed_link(c.address), c.allowed) << c.address;
    }
}

// Host matching is case-sensitive: upper-casing the ASCII letters of the site host gets the link
// refused.
TEST(IsAllowedLink, RefusesOtherLetterCaseOfAHost) {
    std::string host = config::site_host;
    for (char& ch : host) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    EXPECT_FALSE(is_allowed_link("https://" + host + "/"));
}

// The cut is at the first "://" and the first slash after it, so a later "://" stays in the path
// and a port stays in the host. With nothing after the host, the path is empty. Percent signs,
// spaces, query, fragment, user info, backslash, controls and non-ASCII bytes all make the split
// fail. An accented path refused here is accepted by is_allowed_link.
TEST(SplitUrl, CutsAtTheFirstSchemeMarkAndTheFirstSlashAfterIt) {
    auto parts = split_url("https://host:8/a/b://c");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, "host:8");
    EXPECT_EQ(parts->path, "/a/b://c");

    auto bare = split_url("x://only");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host, "only");
    EXPECT_EQ(bare->path, "");

    for (std::string_view bad : {"", "https//host/app/x", "https://h/a b", "https://h/a%20",
                                 "https://h/a?x", "https://h/a#x", "https://u@h/a",
                                 "https://h\\a/x", "https://h/\x01", "https://h/caf\xC3\xA9"}) {
        EXPECT_FALSE(split_url(bad)) << bad;
    }
}

TEST(FileHostOrigin, UsesTheLoopbackOriginOnlyForPlainHttpWithAShortPort) {
    struct Case {
        std::string address;
        std::string scheme;
        std::string host;
    };
    const std::string dl = config::download_host;
    const Case cases[] = {
        {"http://127.0.0.1:8080/app/v1.json", "http", "127.0.0.1:8080"},
        {"http://127.0.0.1:1/", "http", "127.0.0.1:1"},
        {"http://127.0.0.1:99999", "http", "127.0.0.1:99999"},
        {"http://127.0.0.1/app/x", "https", dl},
        {"http://127.0.0.1:/app/x", "https", dl},
        {"http://127.0.0.1:123456/app/x", "https", dl},
        {"http://127.0.0.1:80a/app/x", "https", dl},
        {"HTTP://127.0.0.1:8080/app/x", "https", dl},
        {"https://127.0.0.1:8080/app/x", "https", dl},
        {"http://localhost:8080/app/x", "https", dl},
        {kDownload + "/app/v1.json", "https", dl},
    };
    for (const auto& c : cases) {
        FileOrigin origin = file_host_origin(c.address);
        EXPECT_EQ(origin.scheme, c.scheme) << c.address;
        EXPECT_EQ(origin.host, c.host) << c.address;
    }
    EXPECT_EQ(loopback_origin("http://127.0.0.1:8080/anything/at/all"), "127.0.0.1:8080");
    EXPECT_EQ(loopback_origin("http://127.0.0.1"), std::nullopt);
}

// Character rules come first, so "/app/%2e%2e/x" fails on % before its path is looked at. The path
// must be /app/ followed by non-empty pieces, none of them "." or "..". An explicit :443 counts as
// a different origin, and a bare download host fails the path rule.
TEST(CheckFileUrl, GivesTheFirstBrokenRulesReason) {
    const FileOrigin download = file_host_origin(kDownload + "/app/v1.json");
    struct Case {
        std::string address;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {kDownload + "/app/x", std::nullopt},
        {kDownload + "/app/linux/x", std::nullopt},
        {kDownload + "/app", kBadPath},
        {kDownload + "/app/", kBadPath},
        {kDownload + "/app//x", kBadPath},
        {kDownload + "/app/./x", kBadPath},
        {kDownload + "/app/x/../y", kBadPath},
        {kDownload + "/app/x/..", kBadPath},
        {kDownload + "/apps/x", kBadPath},
        {kDownload + "/APP/x", kBadPath},
        {kDownload + "//app/x", kBadPath},
        {kDownload, kBadPath},
        {kDownload + ":443/app/x", kNotOnDownload},
        {std::string("http://") + config::download_host + "/app/x", kNotOnDownload},
        {"https://elsewhere.example/app/x", kNotOnDownload},
        {"http://127.0.0.1/app/x", kNotOnDownload},
        {"http://127.0.0.1:123456/app/x", kNotOnDownload},
        {"HTTP://127.0.0.1:8080/app/x", kNotOnDownload},
        {kDownload + "/app/x?y", kBadCharacters},
        {kDownload + "/app/x y", kBadCharacters},
        {kDownload + "/app/%2e%2e/x", kBadCharacters},
        {"no scheme here", kBadCharacters},
        {"", kBadCharacters},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_file_url(c.address, download), c.reason) << c.address;
    }
}

// A loopback origin accepts only its own port. Another port fails with that origin named in the
// reason.
TEST(CheckFileUrl, MeasuresALoopbackAddressAgainstItsOwnOrigin) {
    const std::string address = "http://127.0.0.1:8080/app/x";
    EXPECT_EQ(check_file_url(address, file_host_origin(address)), std::nullopt);
    EXPECT_EQ(check_file_url("http://127.0.0.1:8081/app/x", file_host_origin(address)),
              "it isn't on http://127.0.0.1:8080");
}

// Only pieces that are empty, "." or ".." are flagged; names that merely start with dots pass.
TEST(HasBadSegment, FlagsDotsAndEmptyPieces) {
    EXPECT_FALSE(has_bad_segment({"app", "x", "..x", ".y"}));
    EXPECT_TRUE(has_bad_segment({"app", ""}));
    EXPECT_TRUE(has_bad_segment({"app", "."}));
    EXPECT_TRUE(has_bad_segment({"..", "x"}));
}

}  // namespace
}  // namespace vantrel
