/*
 * Tests check_newest, which validates the newest-release entry of the app's update feed, and
 * app_file_to_json. good_newest builds an entry that passes; each case changes one field and
 * expects the first broken rule's text, or nullopt when the entry still passes. File addresses are
 * judged against the origin of the feed URL passed in, so a loopback feed accepts loopback files
 * and refuses download-host ones.
 */
#include "core/app_feed_format.h"

#include <functional>

#include <gtest/gtest.h>

#include "vantrel/config.h"

namespace vantrel {
namespace {

const std::string kDownload = std::string("https://") + config::download_host;
const std::string kFeedUrl = kDownload + "/app/v1.json";
// Sixty-four lowercase hex characters, the form a sha256 must take.
const std::string kSha(64, 'c');

Newest good_newest() {
    Newest n;
    n.version = "0.2.0";
    n.edition = "public";
    n.summary = "Faster installs";
    n.changes = {"one", "two"};
    n.files["linux-x86_64"] = AppFile{kDownload + "/app/0.2.0/vantrel", 1000, kSha};
    return n;
}

// Used to build strings of multi-byte characters. 400 copies of a three-byte sequence are 1200
// bytes yet still pass the 400 limit, so the limits count characters.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out.append(piece);
    return out;
}

// An entry with no files at all is still valid.
TEST(CheckNewest, AGoodNewestPasses) {
    EXPECT_EQ(check_newest(good_newest(), kFeedUrl), std::nullopt);
    Newest no_files = good_newest();
    no_files.files.clear();
    EXPECT_EQ(check_newest(no_files, kFeedUrl), std::nullopt);
}

// Version is checked before edition. Text quoted in reasons uses JSON escapes. Editions with
// capitals, digits or nothing at all are refused. The limits are inclusive: a 400-character
// summary, 30 changes and 400-character changes pass, while one more fails. Size must lie between
// 1 and 268435456.
TEST(CheckNewest, GivesTheFirstBrokenRulesReason) {
    const std::string file = kDownload + "/app/0.2.0/vantrel";
    struct Case {
        const char* what;
        std::function<void(Newest&)> change;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"version", [](Newest& n) { n.version = "v0.2"; },
         R"(the newest version "v0.2" isn't a version number)"},
        {"version before edition",
         [](Newest& n) {
             n.version = "";
             n.edition = "";
         },
         R"(the newest version "" isn't a version number)"},
        {"empty edition", [](Newest& n) { n.edition = ""; }, R"(the edition "" isn't one)"},
        {"version quoted and escaped", [](Newest& n) { n.version = "1.0\"\n\\"; },
         R"(the newest version "1.0\"\n\\" isn't a version number)"},
        {"capital edition", [](Newest& n) { n.edition = "Public"; },
         R"(the edition "Public" isn't one)"},
        {"digit edition", [](Newest& n) { n.edition = "public2"; },
         R"(the edition "public2" isn't one)"},
        {"summary of 400", [](Newest& n) { n.summary = std::string(400, 'x'); }, std::nullopt},
        {"summary of 400 wide", [](Newest& n) { n.summary = repeat("\xE2\x82\xAC", 400); },
         std::nullopt},
        {"summary of 401", [](Newest& n) { n.summary = std::string(401, 'x'); },
         "its notes are longer than the app shows"},
        {"30 changes", [](Newest& n) { n.changes.assign(30, "x"); }, std::nullopt},
        {"31 changes", [](Newest& n) { n.changes.assign(31, ""); },
         "its notes are longer than the app shows"},
        {"change of 400 wide", [](Newest& n) { n.changes = {repeat("\xC3\xA9", 400)}; },
         std::nullopt},
        {"change of 401",
         [](Newest& n) {
             n.changes = {"x", std::string(401, 'x')};
         },
         "its notes are longer than the app shows"},
        {"system name dot", [](Newest& n) { n.files["linux.x86"] = n.files["linux-x86_64"]; },
         R"(the system name "linux.x86" isn't one)"},
        {"system name capital", [](Newest& n) { n.files["Linux"] = n.files["linux-x86_64"]; },
         R"(the system name "Linux" isn't one)"},
        {"system name blank", [](Newest& n) { n.files["a b"] = n.files["linux-x86_64"]; },
         R"(the system name "a b" isn't one)"},
        {"system name escaped", [](Newest& n) { n.files["a\tb"] = n.files["linux-x86_64"]; },
         R"(the system name "a\tb" isn't one)"},
        {"system name empty", [](Newest& n) { n.files[""] = n.files["linux-x86_64"]; },
         R"(the system name "" isn't one)"},
        {"address", [](Newest& n) { n.files["linux-x86_64"].url = kDownload + "/app"; },
         "the linux-x86_64 file's address " + kDownload +
             "/app: its path isn't a file under /app/"},
        {"address origin",
         [](Newest& n) { n.files["linux-x86_64"].url = "http://127.0.0.1:8080/app/x"; },
         "the linux-x86_64 file's address http://127.0.0.1:8080/app/x: it isn't on " + kDownload},
        {"size 0", [](Newest& n) { n.files["linux-x86_64"].size = 0; },
         "the linux-x86_64 file's size 0 is out of range"},
        {"size max", [](Newest& n) { n.files["linux-x86_64"].size = 268435456; }, std::nullopt},
        {"size max + 1", [](Newest& n) { n.files["linux-x86_64"].size = 268435457; },
         "the linux-x86_64 file's size 268435457 is out of range"},
        {"capital sha", [](Newest& n) { n.files["linux-x86_64"].sha256 = std::string(64, 'C'); },
         "the linux-x86_64 file's sha256 isn't 64 lowercase hex characters"},
        {"short sha", [](Newest& n) { n.files["linux-x86_64"].sha256 = std::string(63, 'c'); },
         "the linux-x86_64 file's sha256 isn't 64 lowercase hex characters"},
        {"long sha", [](Newest& n) { n.files["linux-x86_64"].sha256 = std::string(65, 'c'); },
         "the linux-x86_64 file's sha256 isn't 64 lowercase hex characters"},
        // Files are taken one by one in name order, each with all its rules.
        {"earlier file's sha before later file's name",
         [](Newest& n) {
             // In byte order "Z" sorts before "a", so Z's bad name is reported even though a's sha
             // is also bad.
             n.files["a"] = AppFile{kDownload + "/app/a", 1, "bad"};
             n.files["Z"] = n.files["linux-x86_64"];
         },
         R"(the system name "Z" isn't one)"},
        {"name order",
         [](Newest& n) {
             // Both files are broken. a comes first, so its sha is reported and b's size of 0 is
             // never reached.
             n.files["a"] = AppFile{kDownload + "/app/a", 1, "bad"};
             n.files["b"] = AppFile{kDownload + "/app/b", 0, kSha};
         },
         "the a file's sha256 isn't 64 lowercase hex characters"},
    };
    for (const auto& c : cases) {
        Newest n = good_newest();
        c.change(n);
        EXPECT_EQ(check_newest(n, kFeedUrl), c.reason) << c.what;
    }
}

// The feed URL sets the origin: a loopback file passes under a loopback feed, and the default
// download address fails with the loopback origin named.
TEST(CheckNewest, JudgesFilesByTheFeedsOwnOrigin) {
    Newest n = good_newest();
    n.files["linux-x86_64"].url = "http://127.0.0.1:8080/app/0.2.0/vantrel";
    EXPECT_EQ(check_newest(n, "http://127.0.0.1:8080/app/v1.json"), std::nullopt);
    EXPECT_EQ(check_newest(good_newest(), "http://127.0.0.1:8080/app/v1.json"),
              "the linux-x86_64 file's address " + kDownload +
                  "/app/0.2.0/vantrel: it isn't on http://127.0.0.1:8080");
}

// Keys come out as url, size, sha256 in that order, with size written as an integer.
TEST(AppFileToJson, WritesTheThreeKeysInOrder) {
    AppFile file{kDownload + "/app/x", 268435456, kSha};
    EXPECT_EQ(app_file_to_json(file).dump(),
              R"({"url":")" + kDownload + R"(/app/x","size":268435456,"sha256":")" + kSha + "\"}");
}

}  // namespace
}  // namespace vantrel
