#include "commands/catalogue.h"

#include <gtest/gtest.h>

#include "core/result_json.h"
#include "support/command_env.h"

namespace vantrel {
namespace {

using testing::CommandEnv;

// The modes list holds "lan" and a repeated "online", so a test can show that lan modes are
// dropped while repeats are kept. "extra" and "shelf" check that they pass through unchanged.
// Under answers, "status" is a canned object and "remove" is an explicit null, which owner_call
// must return as a null success rather than as a missing answer; "play" has no key at all.
constexpr const char* kStandin = R"({
  "entry": {"id": "lanmap", "name": "Lan Map", "kind": "map", "owner": "standin",
            "game": "t6zm", "slot": "lan_map", "modes": ["lan", "online", "online"],
            "extra": {"x": 1}, "shelf": "Maps"},
  "answers": {"status": {"card": "canned"}, "remove": null}
})";

// Keeps the list's order, so a single comparison checks both which entries appear and where they
// appear.
std::vector<std::string> ids_of(const std::vector<Entry>& entries) {
    std::vector<std::string> ids;
    for (const Entry& e : entries) ids.push_back(e.id);
    return ids;
}

// Name, releases page and feed are copied from builtin_mod(), while kind, owner, slot and the
// single "online" mode are fixed. With nothing installed, installed stays empty, extra is null and
// shelf is unset.
TEST(Catalogue, WithoutTestEntryListsTheBuiltInModOnlineOnly) {
    CommandEnv env;
    auto entries = list_entries(app_paths());
    ASSERT_EQ(entries.size(), 1u);
    const Entry& e = entries[0];
    const ModInfo& mod = builtin_mod();
    EXPECT_EQ(e.id, "kirv");
    EXPECT_EQ(e.name, mod.name);
    EXPECT_EQ(e.kind, "release");
    EXPECT_EQ(e.owner, "core");
    EXPECT_EQ(e.slot, "qm_transit_vorvin");
    EXPECT_EQ(e.modes, std::vector<std::string>{"online"});
    EXPECT_FALSE(e.installed.has_value());
    EXPECT_EQ(e.releases_page, mod.releases_page);
    EXPECT_EQ(e.feed, mod.download_page);
    EXPECT_TRUE(e.extra.is_null());
    EXPECT_FALSE(e.shelf.has_value());
}

TEST(Catalogue, TestEntryIsAppendedWithOnlyItsOnlineModes) {
    CommandEnv env;
    env.write_standin(kStandin);
    auto entries = list_entries(app_paths());
    ASSERT_EQ(ids_of(entries), (std::vector<std::string>{"kirv", "lanmap"}));
    EXPECT_EQ(entries[1].modes, (std::vector<std::string>{"online", "online"}));
    EXPECT_EQ(entries[1].shelf, "Maps");
    EXPECT_EQ(entries[1].extra, Json::parse(R"({"x":1})"));
}

// Filtering can leave an entry with no modes at all, and it is still listed: there are 2 entries,
// not 1.
TEST(Catalogue, TestEntryWithOnlyLanModesHasNoModes) {
    CommandEnv env;
    env.write_standin(R"({"entry": {"id": "m", "name": "M", "kind": "k", "owner": "standin",
                          "game": "g", "slot": "s", "modes": ["lan"]}})");
    auto entries = list_entries(app_paths());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1].modes.empty());
}

TEST(Catalogue, DocumentsThatDontCountLeaveTheBuiltInEntryAlone) {
    const char* cases[] = {
        // the owner isn't "standin"
        R"({"entry": {"id": "m", "name": "M", "kind": "k", "owner": "core", "game": "g",
                      "slot": "s", "modes": []}})",
        // an array at the top level
        R"([{"entry": {"owner": "standin"}}])",
        // not JSON
        R"({"entry": {"id": "m", "owner": "standin",)",
        // the owner is right but the entry doesn't read (no name)
        R"({"entry": {"id": "m", "kind": "k", "owner": "standin", "game": "g", "slot": "s",
                      "modes": []}})",
        // the built-in id is never taken over
        R"({"entry": {"id": "kirv", "name": "Other", "kind": "k", "owner": "standin",
                      "game": "g", "slot": "s", "modes": ["online"]}})",
        // not UTF-8
        "{\"entry\": {\"owner\": \"standin\", \"id\": \"\xff\"}}",
    };
    for (const char* doc : cases) {
        CommandEnv env;
        env.write_standin(doc);
        auto entries = list_entries(app_paths());
        ASSERT_EQ(entries.size(), 1u) << doc;
        EXPECT_EQ(entries[0].name, builtin_mod().name) << doc;
    }
    // A VANTREL_STANDIN path that names no file counts as no document. The list is the built-in
    // entry alone, and read_standin returns nothing.
    CommandEnv env;
    ::setenv("VANTREL_STANDIN", (env.root() / "missing.json").c_str(), 1);
    EXPECT_EQ(list_entries(app_paths()).size(), 1u);
    EXPECT_FALSE(read_standin().has_value());
}

TEST(Catalogue, FindEntryRefusesAnUnknownIdNamingTheLibrary) {
    CommandEnv env;
    auto missing = find_entry(app_paths(), "KIRV");
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        app_error_to_json(missing.error()),
        Json::parse(
            R"({"code":"no_such_mod","message":"There is no mod \"KIRV\" in the library.","fix":"Use one of: kirv.","refused":true})"));

    env.write_standin(kStandin);
    auto again = find_entry(app_paths(), "nope");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().fix, "Use one of: kirv, lanmap.");
    auto found = find_entry(app_paths(), "lanmap");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Lan Map");
}

// An absent id, an empty id and "kirv" all give the built-in target, whose paths point at
// builtin_mod() itself (compared as pointers). "lanmap" gives an owned target carrying its owner
// and id, and "Kirv" is refused because matching is case-sensitive.
TEST(Catalogue, ResolveModRoutesByIdAndOwner) {
    CommandEnv env;
    env.write_standin(kStandin);
    AppPaths paths = app_paths();
    for (const std::optional<std::string>& id :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"kirv"}}) {
        auto target = resolve_mod(paths, id);
        ASSERT_TRUE(target);
        ASSERT_TRUE(target->is_builtin());
        EXPECT_EQ(target->paths().mod_info, &builtin_mod());
    }
    auto owned = resolve_mod(paths, std::string("lanmap"));
    ASSERT_TRUE(owned);
    ASSERT_FALSE(owned->is_builtin());
    EXPECT_EQ(owned->owned().owner, "standin");
    EXPECT_EQ(owned->owned().id, "lanmap");

    auto capital = resolve_mod(paths, std::string("Kirv"));
    ASSERT_FALSE(capital);
    EXPECT_EQ(capital.error().code, "no_such_mod");
    EXPECT_EQ(capital.error().message, "There is no mod \"Kirv\" in the library.");
}

// The stored answer comes back whatever arguments are passed. An explicit null answer is a success
// holding null, and an operation with no key is refused as not_supported, with the operation named
// in the message.
TEST(Catalogue, OwnerCallAnswersFromTheTestDocument) {
    CommandEnv env;
    env.write_standin(kStandin);
    auto status = owner_call("standin", "status", "lanmap", Json::parse(R"({"online":true})"));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, Json::parse(R"({"card":"canned"})"));

    auto removed = owner_call("standin", "remove", "lanmap", nullptr);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->is_null());

    auto play = owner_call("standin", "play", "lanmap", nullptr);
    ASSERT_FALSE(play);
    EXPECT_EQ(
        app_error_to_json(play.error()),
        Json::parse(
            R"({"code":"not_supported","message":"The stand-in entry has no answer for \"play\".","fix":"Add one under answers in its file.","refused":true})"));
}

// Any owner except "standin" goes to the area router. "lan" is no area, and the error lists the
// known ones (only "guard" here). "guard" exists but doesn't know the verb, so the answer is
// unknown_verb.
TEST(Catalogue, OtherOwnersGoToTheAreaRouter) {
    CommandEnv env;
    auto lan = owner_call("lan", "status", "m", Json::parse(R"({"mod":"other"})"));
    ASSERT_FALSE(lan);
    EXPECT_EQ(
        app_error_to_json(lan.error()),
        Json::parse(
            R"({"code":"no_such_area","message":"There is no area \"lan\".","fix":"Use one of: guard.","refused":true})"));
    auto guard = owner_call("guard", "mod-verb", "m", nullptr);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().code, "unknown_verb");
}

}  // namespace
}  // namespace vantrel
