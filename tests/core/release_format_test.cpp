/*
 * Tests the release-record rules. check_release_path maps a listed path to its part inside
 * mods/<folder>, and is_file_host decides which download addresses are accepted.
 * record_rule_failure returns the first broken rule, either as a short reason or as an AppError
 * from the path check, and check_record turns that into the user-facing status. Each rule case
 * starts from good_record, changes one field and compares the exact reason text. changelog_to_json
 * is checked for its null and full forms.
 */
#include "core/release_format.h"

#include <functional>

#include <gtest/gtest.h>

#include "vantrel/config.h"

namespace vantrel {
namespace {

const std::string kFolder = "qm_transit_vorvin";
const std::string kVersion = "1.2.0";
// 64 lower-case hex digits pass the fingerprint rule; the sha cases show that 63 or 65 characters,
// or upper-case 'A', fail it.
const std::string kSha(64, 'a');
// Read from config, so the address cases follow whatever domains the build sets; good file and zip
// addresses are built on these.
const std::string kMaker = config::maker_domain;
const std::string kStorage = config::storage_domain;

// Builds a record that passes every rule for kVersion and kFolder: mod.ff sits directly in the
// folder with no address, a second file has an https address on a sub-domain of kMaker, and the
// zip has a nonzero size.
Record good_record() {
    Record r;
    r.schema = "vantrel-release/1";
    r.id = "kirv-1.2.0";
    r.version = kVersion;
    r.slot = kFolder;
    r.fs_game = "mods/" + kFolder;
    // files[0] must stay exactly <folder>/mod.ff, since the 'Mod.ff' and 'x/mod.ff' cases fail
    // with "no mod.ff"; most other cases alter files[1].
    r.files = {
        FileEntry{"mods/" + kFolder + "/mod.ff", 10, kSha, std::nullopt},
        FileEntry{"mods/" + kFolder + "/sound/a.wav", 5, kSha,
                  "https://files." + kMaker + "/kirv/1.2.0/a.wav"},
    };
    r.zip = ZipInfo{"https://dl." + kMaker + "/kirv/kirv-1.2.0.zip", 100, kSha};
    return r;
}

// Flattens the rule result to one comparable string: nullopt when every rule passes, the AppError
// message prefixed "error: " when the path check failed, else the plain reason.
std::optional<std::string> reason_of(const Record& record) {
    auto fault = record_rule_failure(record, kVersion, kFolder);
    if (!fault) return std::nullopt;
    if (auto* error = std::get_if<AppError>(&*fault)) return "error: " + error->message;
    return std::get<std::string>(*fault);
}

// Every failure must carry code record_bad_path, an empty fix, refused false and null details;
// only the message text differs between cases.
TEST(CheckReleasePath, GivesThePathInsideTheModFolder) {
    struct Case {
        std::string folder;
        std::string path;
        std::string inside;  // empty: the path fails with `message`
        std::string message;
    };
    const std::string bad_name = "The release lists a file with a bad name: ";
    const std::string outside = "The release lists a file outside the mod folder: ";
    const std::string p = "mods/" + kFolder + "/";
    // Accepted: non-ASCII letters and names that merely start with dots, like "..x". Bad names:
    // the bare folder, empty, "." or ".." segments, a trailing slash, a colon, backslash, * ? " <
    // > |, and a control byte. Outside: anything not under "mods/<folder>/" in exact letter case,
    // including the folder without its slash. A folder that is empty, holds a dot or has 65
    // characters fails before the path is looked at; 64 characters pass.
    const Case cases[] = {
        {kFolder, p + "mod.ff", "mod.ff", ""},
        {kFolder, p + "maps/x/é.gsc", "maps/x/é.gsc", ""},
        {kFolder, p + "..x/.y", "..x/.y", ""},
        {kFolder, p, "", bad_name + p},
        {kFolder, p + "a//b", "", bad_name + p + "a//b"},
        {kFolder, p + "a/", "", bad_name + p + "a/"},
        {kFolder, p + "./a", "", bad_name + p + "./a"},
        {kFolder, p + "a/../../b", "", bad_name + p + "a/../../b"},
        {kFolder, p + "c:x", "", bad_name + p + "c:x"},
        {kFolder, p + "a\\b", "", bad_name + p + "a\\b"},
        {kFolder, p + "a*", "", bad_name + p + "a*"},
        {kFolder, p + "a?", "", bad_name + p + "a?"},
        {kFolder, p + "a\"", "", bad_name + p + "a\""},
        {kFolder, p + "<a>", "", bad_name + p + "<a>"},
        {kFolder, p + "a|b", "", bad_name + p + "a|b"},
        {kFolder,
         p + "a\x1F"
             "b",
         "",
         bad_name + p +
             "a\x1F"
             "b"},
        {kFolder, "mods/" + kFolder, "", outside + "mods/" + kFolder},
        {kFolder, "mods/other/mod.ff", "", outside + "mods/other/mod.ff"},
        {kFolder, "MODS/" + kFolder + "/mod.ff", "", outside + "MODS/" + kFolder + "/mod.ff"},
        {kFolder, "/mods/" + kFolder + "/mod.ff", "", outside + "/mods/" + kFolder + "/mod.ff"},
        {"", "mods//mod.ff", "", "The release names a bad mod folder: "},
        {"a.b", "mods/a.b/x", "", "The release names a bad mod folder: a.b"},
        {std::string(65, 'f'), "x", "",
         "The release names a bad mod folder: " + std::string(65, 'f')},
        {std::string(64, 'f'), "mods/" + std::string(64, 'f') + "/x", "x", ""},
    };
    for (const auto& c : cases) {
        auto result = check_release_path(c.folder, c.path);
        if (c.inside.empty()) {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error().code, "record_bad_path");
            EXPECT_EQ(result.error().message, c.message);
            EXPECT_EQ(result.error().fix, "");
            EXPECT_FALSE(result.error().refused);
            EXPECT_TRUE(result.error().details.is_null());
        } else {
            // gtest builds the streamed message only when the assertion fails, so result.error()
            // is read only on a failed result.
            ASSERT_TRUE(result) << c.path << ": " << result.error().message;
            EXPECT_EQ(result.value(), c.inside);
        }
    }
}

// Accepted: lower-case https, the maker domain itself or any sub-domain in any letter case, and
// sub-domains of the storage domain but not that domain itself. Refused: any explicit port, http,
// an upper-case scheme, an empty host, look-alike hosts, and texts where a query, fragment,
// backslash, user info, percent escape or space would put the real host elsewhere.
TEST(IsFileHost, TakesTheMakersDomainAndStorageSubDomainsOverHttps) {
    struct Case {
        std::string address;
        bool ok;
    };
    const Case cases[] = {
        {"https://" + kMaker + "/x", true},
        {"https://" + kMaker, true},
        {"https://dl." + kMaker + "/x", true},
        {"https://DL." + kMaker + "/x", true},
        {"https://bucket." + kStorage + "/x", true},
        {"https://" + kStorage + "/x", false},
        {"https://dl." + kMaker + ":443/x", false},
        {"http://dl." + kMaker + "/x", false},
        {"HTTPS://dl." + kMaker + "/x", false},
        {"https:///x", false},
        {"https://", false},
        {"https://evil" + kMaker + "/x", false},
        {"https://" + kMaker + ".evil.example/x", false},
        // Texts that end in our domain while the request would go elsewhere.
        {"https://evil.example?." + kMaker + "/x", false},
        {"https://evil.example#." + kMaker, false},
        {"https://evil.example\\." + kMaker + "/x", false},
        {"https://user@evil.example:1@x." + kMaker + "/x", false},
        {"https://evil.example%2f." + kMaker + "/x", false},
        {"https://a b." + kMaker + "/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_file_host(c.address), c.ok) << c.address;
    }
}

// The two entry points agree on the passing record: no reason, and a successful status.
TEST(RecordRules, AGoodRecordPasses) {
    EXPECT_EQ(reason_of(good_record()), std::nullopt);
    EXPECT_TRUE(check_record(good_record(), kVersion, kFolder));
}

TEST(RecordRules, GiveTheFirstBrokenRulesReason) {
    const std::string p = "mods/" + kFolder + "/";
    struct Case {
        const char* what;
        std::function<void(Record&)> change;
        std::string reason;
    };
    const Case cases[] = {
        {"schema", [](Record& r) { r.schema = "vantrel-release/2"; }, "format vantrel-release/2"},
        {"schema before version",
         [](Record& r) {
             // Both schema and version are broken, yet only the schema reason comes back; the
             // empty schema leaves "format " with its trailing space.
             r.schema = "";
             r.version = "9.9.9";
         },
         "format "},
        {"version", [](Record& r) { r.version = "1.2.0-rc.1"; }, "it says version 1.2.0-rc.1"},
        {"slot", [](Record& r) { r.slot = "Qm_transit_vorvin"; }, "mod folder Qm_transit_vorvin"},
        {"fs_game", [&](Record& r) { r.fs_game = "mods/" + kFolder + "/"; },
         "mod folder " + kFolder},
        {"fs_game case", [&](Record& r) { r.fs_game = "MODS/" + kFolder; },
         "mod folder " + kFolder},
        {"no files", [](Record& r) { r.files.clear(); }, "no files"},
        {"path", [&](Record& r) { r.files[1].path = p + "a//b"; },
         "error: The release lists a file with a bad name: " + p + "a//b"},
        {"short sha", [&](Record& r) { r.files[1].sha256 = std::string(63, 'a'); },
         "fingerprint of " + p + "sound/a.wav"},
        {"long sha", [&](Record& r) { r.files[1].sha256 = std::string(65, 'a'); },
         "fingerprint of " + p + "sound/a.wav"},
        {"capital sha", [&](Record& r) { r.files[1].sha256 = std::string(64, 'A'); },
         "fingerprint of " + p + "sound/a.wav"},
        {"file url scheme", [&](Record& r) { r.files[1].url = "http://dl." + kMaker + "/a"; },
         "address of " + p + "sound/a.wav"},
        {"file url port", [&](Record& r) { r.files[1].url = "https://dl." + kMaker + ":8443/a"; },
         "address of " + p + "sound/a.wav"},
        {"listed twice",
         [&](Record& r) {
             // Differs from files[1] only in letter case, so it counts as a duplicate, and the
             // reason quotes this later spelling.
             r.files.push_back(FileEntry{p + "SOUND/A.wav", 1, kSha, std::nullopt});
         },
         p + "SOUND/A.wav listed twice"},
        // One place as a file and as a folder, in either order and in any letter case.
        {"file then folder",
         [&](Record& r) {
             // A file under files[1]'s path makes "sound/a.wav" a folder as well; the reason uses
             // the spelling of the entry that is the file.
             r.files.push_back(FileEntry{p + "sound/a.wav/b.wav", 1, kSha, std::nullopt});
         },
         p + "sound/a.wav listed as a file and as a folder"},
        {"folder then file",
         [&](Record& r) {
             // "Sound" as a file clashes with the folder "sound" that files[1] implies; again the
             // file entry's spelling is reported.
             r.files.push_back(FileEntry{p + "Sound", 1, kSha, std::nullopt});
         },
         p + "Sound listed as a file and as a folder"},
        {"mod.ff as a folder",
         [&](Record& r) {
             // "MOD.FF" used as a folder clashes with files[0]; the reason quotes files[0]'s
             // spelling "mod.ff".
             r.files.push_back(FileEntry{p + "MOD.FF/x/y.gsc", 1, kSha, std::nullopt});
         },
         p + "mod.ff listed as a file and as a folder"},
        {"mod.ff in other case", [&](Record& r) { r.files[0].path = p + "Mod.ff"; }, "no mod.ff"},
        {"mod.ff deeper", [&](Record& r) { r.files[0].path = p + "x/mod.ff"; }, "no mod.ff"},
        {"zip size", [](Record& r) { r.zip.size = 0; }, "the zip's address"},
        {"zip host", [](Record& r) { r.zip.url = "https://evil.example/kirv.zip"; },
         "the zip's address"},
        {"zip host trick", [](Record& r) { r.zip.url = "https://evil.example?." + kMaker; },
         "the zip's address"},
    };
    // A fresh copy for each case keeps one case's change from leaking into the next.
    for (const auto& c : cases) {
        Record r = good_record();
        c.change(r);
        EXPECT_EQ(reason_of(r), c.reason) << c.what;
    }
}

// With "a.b" used everywhere, the slot rule reports first, so the result is the plain reason
// rather than the bad-folder AppError that check_release_path would give.
TEST(RecordRules, ABadFolderNameFailsTheSlotRuleFirst) {
    Record r = good_record();
    r.slot = "a.b";
    r.fs_game = "mods/a.b";
    auto fault = record_rule_failure(r, kVersion, "a.b");
    ASSERT_TRUE(fault);
    EXPECT_EQ(std::get<std::string>(*fault), "mod folder a.b");
}

// check_record words a plain reason as code record_invalid, with the reason in parentheses after
// the expected version.
TEST(CheckRecord, WordsAReasonAsRecordInvalid) {
    Record r = good_record();
    r.files.clear();
    auto status = check_record(r, kVersion, kFolder);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, "record_invalid");
    EXPECT_EQ(status.error().message,
              "The release information for 1.2.0 looks wrong (no files). Try again later, or get "
              "the newest app from Vantrel/kirv.");
    EXPECT_EQ(status.error().fix, "");
    EXPECT_FALSE(status.error().refused);
    EXPECT_TRUE(status.error().details.is_null());

    // Expecting 1.3.0 from a 1.2.0 record: the message opens with the expected version and the
    // reason quotes the record's.
    auto other = check_record(good_record(), "1.3.0", kFolder);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message,
              "The release information for 1.3.0 looks wrong (it says version 1.2.0). Try again "
              "later, or get the newest app from Vantrel/kirv.");
}

// An AppError from the path rules passes through with code record_bad_path and is not reworded as
// record_invalid.
TEST(CheckRecord, PassesThePathRulesErrorUnchanged) {
    Record r = good_record();
    r.files[0].path = "mods/other/mod.ff";
    auto status = check_record(r, kVersion, kFolder);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, "record_bad_path");
    EXPECT_EQ(status.error().message,
              "The release lists a file outside the mod folder: mods/other/mod.ff");
}

// No changelog gives JSON null; any changelog, even an empty one, writes all five keys in fixed
// order with empty arrays kept.
TEST(ChangelogToJson, WritesNullOrAllFiveKeys) {
    EXPECT_EQ(to_string(changelog_to_json(std::nullopt)), "null");
    EXPECT_EQ(changelog_to_json(Changelog{}).dump(),
              R"({"summary":"","added":[],"changed":[],"fixed":[],"known_issues":[]})");
    Changelog notes{"New map", {"a", "b"}, {"c"}, {}, {"d"}};
    EXPECT_EQ(changelog_to_json(notes).dump(),
              R"({"summary":"New map","added":["a","b"],"changed":["c"],"fixed":[],)"
              R"("known_issues":["d"]})");
}

}  // namespace
}  // namespace vantrel
