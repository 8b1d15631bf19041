/*
 * Checks the feed readers against small feeds built in place: the accepted schema, which releases
 * are listed for a mod's folder, which stable version counts as newest, which record hash a
 * version expects, when a release counts as pulled, and a row's channel and record address. The
 * helpers build one ModInfo and a Feed holding one mod under an id, so each test sets only what it
 * judges.
 */
#include "core/feed_format.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

ModInfo test_mod() {
    ModInfo mod;
    mod.id = "kirv";
    mod.name = "Grelmoor";
    mod.folder = "qm_transit_vorvin";
    mod.files_prefix = "https://dl.example/kirv/";
    return mod;
}

FeedRelease release(std::string version, std::string slot = "", std::string sha = "") {
    FeedRelease r;
    r.version = std::move(version);
    r.slot = std::move(slot);
    r.record_sha256 = std::move(sha);
    return r;
}

Feed feed_with(FeedMod mod, std::string id = "kirv") {
    Feed feed;
    feed.schema = "vantrel-feed/1";
    feed.mods[id] = std::move(mod);
    return feed;
}

std::vector<std::string> versions(const std::vector<FeedRelease>& releases) {
    std::vector<std::string> out;
    for (const auto& r : releases) out.push_back(r.version);
    return out;
}

TEST(FeedAccepted, TakesOnlyTheExactSchema) {
    // Any difference from the exact schema text, in case, number or a trailing space, is refused,
    // and so is an empty schema.
    for (std::string schema : {"", "vantrel-feed/2", "Vantrel-feed/1", "vantrel-feed/1 "}) {
        Feed feed;
        feed.schema = schema;
        EXPECT_FALSE(feed_accepted(feed)) << schema;
    }
    Feed feed;
    feed.schema = "vantrel-feed/1";
    EXPECT_TRUE(feed_accepted(feed));
}

TEST(ListedReleases, KeepsVersionsForThisFolderInTheMakersOrder) {
    FeedMod mod;
    // Of these, "3.0.0" is dropped for naming another folder and "v1.2.3" and "" are dropped as
    // well, while both "1.0.0" entries stay, duplicates included, in the order given.
    mod.releases = {release("1.0.0"),
                    release("2.0.0", "qm_transit_vorvin"),
                    release("3.0.0", "other_folder"),
                    release("v1.2.3"),
                    release(""),
                    release("0.9.0-rc.1"),
                    release("1.0.0", "", "second")};
    Feed feed = feed_with(mod);
    feed.mods["other"].releases = {release("9.0.0")};
    EXPECT_EQ(versions(listed_releases(feed, test_mod())),
              (std::vector<std::string>{"1.0.0", "2.0.0", "0.9.0-rc.1", "1.0.0"}));

    Feed without;
    without.schema = "vantrel-feed/1";
    // A feed with no entry for the mod gives an empty list.
    EXPECT_TRUE(listed_releases(without, test_mod()).empty());
}

TEST(FeedNewestVersion, NeedsAStableVersionThatAReleaseCarries) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> latest;
        std::vector<FeedRelease> releases;
        std::optional<std::string> newest;
    };
    // The stable entry of latest must match, text for text, a version that some release carries in
    // any folder; beta is never taken, and "latest" yields nothing even though a release carries
    // it.
    const Case cases[] = {
        {"stable named",
         {{"stable", "1.1.0"}, {"beta", "2.0.0"}},
         {release("2.0.0"), release("1.1.0")},
         "1.1.0"},
        {"other folder still counts",
         {{"stable", "1.1.0"}},
         {release("1.1.0", "elsewhere")},
         "1.1.0"},
        {"no stable", {{"beta", "2.0.0"}}, {release("2.0.0")}, std::nullopt},
        {"no release carries it", {{"stable", "1.2.0"}}, {release("1.1.0")}, std::nullopt},
        {"not exactly the text", {{"stable", "1.1.0"}}, {release("1.1.0 ")}, std::nullopt},
        {"not a version", {{"stable", "latest"}}, {release("latest")}, std::nullopt},
    };
    for (const auto& c : cases) {
        FeedMod mod;
        mod.latest = c.latest;
        mod.releases = c.releases;
        EXPECT_EQ(feed_newest_version(feed_with(mod), "kirv"), c.newest) << c.what;
    }
    FeedMod mod;
    mod.latest = {{"stable", "1.0.0"}};
    mod.releases = {release("1.0.0")};
    // The mod is looked up by id, so a feed holding it only under "other" gives no version.
    EXPECT_EQ(feed_newest_version(feed_with(mod, "other"), "kirv"), std::nullopt);
}

TEST(ExpectedRecordSha256, TakesTheFirstReleaseWithThatExactVersion) {
    FeedMod mod;
    mod.releases = {release("1.0.0", "elsewhere", "first"), release("1.0.0", "", "second"),
                    release("1.1.0", "", "")};
    Feed feed = feed_with(mod);
    // The first release with the version wins even though its slot names another folder; an empty
    // hash, an unknown version, an unknown mod and a null feed all give empty text.
    EXPECT_EQ(expected_record_sha256(&feed, "kirv", "1.0.0"), "first");
    EXPECT_EQ(expected_record_sha256(&feed, "kirv", "1.1.0"), "");
    EXPECT_EQ(expected_record_sha256(&feed, "kirv", "1.2.0"), "");
    EXPECT_EQ(expected_record_sha256(&feed, "other", "1.0.0"), "");
    EXPECT_EQ(expected_record_sha256(nullptr, "kirv", "1.0.0"), "");
}

TEST(ReleasePulled, OnlyNoneNullAndFalseLeaveTheReleaseStanding) {
    struct Case {
        std::optional<Json> pulled;
        bool taken_back;
    };
    // Only a missing value, JSON null and false leave a release standing; any other value, even 0,
    // "" or an empty container, marks it pulled.
    const Case cases[] = {
        {std::nullopt, false}, {Json(nullptr), false}, {Json(false), false},
        {Json(true), true},    {Json(0), true},        {Json(""), true},
        {Json("yes"), true},   {Json::object(), true}, {Json::array(), true},
    };
    for (const auto& c : cases) {
        FeedRelease r;
        r.pulled = c.pulled;
        EXPECT_EQ(release_pulled(r), c.taken_back) << (c.pulled ? c.pulled->dump() : "none");
    }
}

TEST(RowFields, ChannelAndRecordAddress) {
    FeedRelease r;
    // A release with no channel counts as stable.
    EXPECT_EQ(row_channel(r), "stable");
    r.channel = "beta";
    EXPECT_EQ(row_channel(r), "beta");
    // The address joins the mod's files_prefix, the version and release.json with slashes.
    EXPECT_EQ(record_address(test_mod(), "1.2.0-rc.1"),
              "https://dl.example/kirv/1.2.0-rc.1/release.json");
}

}  // namespace
}  // namespace vantrel
