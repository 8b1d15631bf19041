/*
 * Checks the JSON writer and the record writers. to_pretty and to_compact differ only in layout,
 * and both keep key order, escape strings and write numbers exactly. Path writers return a result
 * that fails on any path that is not valid UTF-8, so no bad path reaches a document. Written Kept,
 * Moved and AppFile records are read back through the record_read readers to show that the fields
 * survive.
 */
#include "core/record_write.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/app_feed_format.h"
#include "core/record_read.h"

namespace vantrel {
namespace {

// The bytes 0xFF and 0xFE never occur in valid UTF-8, so this path cannot be written.
const fs::path kBadPath = fs::path("/home/p/Your files/\xff\xfe.iwd");

// Pretty output uses two-space indents, keeps keys in insertion order, leaves empty containers as
// [] or {} on one line and has no trailing newline.
TEST(JsonWrite, PrettyLayout) {
    Json doc = Json::object();
    doc["name"] = "x";
    doc["files"] = Json::array();
    doc["empty"] = Json::object();
    doc["list"] = Json::array({1, Json::object({{"a", true}}), Json::array({"b"})});
    EXPECT_EQ(to_pretty(doc),
              "{\n"
              "  \"name\": \"x\",\n"
              "  \"files\": [],\n"
              "  \"empty\": {},\n"
              "  \"list\": [\n"
              "    1,\n"
              "    {\n"
              "      \"a\": true\n"
              "    },\n"
              "    [\n"
              "      \"b\"\n"
              "    ]\n"
              "  ]\n"
              "}");
    EXPECT_EQ(to_compact(doc), R"({"name":"x","files":[],"empty":{},"list":[1,{"a":true},["b"]]})");
    EXPECT_EQ(to_pretty(Json::array()), "[]");
    EXPECT_EQ(to_pretty(Json::object()), "{}");
}

TEST(JsonWrite, StringsAndNumbers) {
    Json s = std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f\xc3\xa9") + std::string("\0", 1);
    EXPECT_EQ(to_compact(s), "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\\u0000\"");
    Json n = Json::array({std::numeric_limits<std::uint64_t>::max(), -5, 1.5, 0.1, std::nan(""),
                          std::numeric_limits<double>::infinity()});
    EXPECT_EQ(to_compact(n), "[18446744073709551615,-5,1.5,0.1,null,null]");
    // The shortest form reads back exactly.
    for (double d : {0.1, 1.0 / 3.0, 1e21, 5e-324, 1.7976931348623157e308}) {
        auto back = parse_json_text(to_compact(Json(d)));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get<double>(), d);
    }
}

// One bad path fails the whole list, and put_path_list then returns false and leaves the object
// untouched.
TEST(JsonWrite, PathsThatAreNotUtf8AreNeverWritten) {
    EXPECT_EQ(path_to_json("/a/b")->get<std::string>(), "/a/b");
    EXPECT_EQ(path_to_json(kBadPath).error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(paths_to_json({"/a", kBadPath}).error(), "path contains invalid UTF-8 characters");
    Json object = Json::object();
    EXPECT_FALSE(put_path_list(object, "player_plugins", {"/a", kBadPath}));
    EXPECT_TRUE(object.empty());
    ASSERT_TRUE(put_path_list(object, "player_plugins", {"/a", "/b"}));
    EXPECT_EQ(to_compact(object), R"({"player_plugins":["/a","/b"]})");
}

// All five keys are written in the order from, to, bytes, why, moving, even when bytes is 0 or
// moving is false.
TEST(RecordWrite, KeptWritesAllFiveKeysAndReadsBack) {
    Kept still{"mods/qm/x.iwd", "/home/p/Your files/x.iwd", 12, "not part of the release", false};
    Kept moving{"mods/qm/y", "/home/p/Your files/y", 0, "why", true};
    auto list = kept_list_to_json({still, moving});
    ASSERT_TRUE(list);
    EXPECT_EQ(
        to_compact(*list),
        R"([{"from":"mods/qm/x.iwd","to":"/home/p/Your files/x.iwd","bytes":12,"why":"not part of the release","moving":false},)"
        R"({"from":"mods/qm/y","to":"/home/p/Your files/y","bytes":0,"why":"why","moving":true}])");
    EXPECT_EQ((*list)[0].size(), 5u);

    // The pretty form goes through the byte parser and value reader, and each field must match
    // what was written.
    auto back = read_kept_list_value(*parse_json_bytes(to_pretty(*list)));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const Kept& want = k == 0 ? still : moving;
        EXPECT_EQ((*back)[k].from, want.from);
        EXPECT_EQ((*back)[k].to, want.to);
        EXPECT_EQ((*back)[k].bytes, want.bytes);
        EXPECT_EQ((*back)[k].why, want.why);
        EXPECT_EQ((*back)[k].moving, want.moving);
    }

    // A bad to path fails both the single writer and the list that contains it.
    Kept bad = still;
    bad.to = kBadPath;
    EXPECT_EQ(kept_to_json(bad).error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(kept_list_to_json({still, bad}).error(), "path contains invalid UTF-8 characters");
}

// from comes before to in the output, and a bad path in either field fails the writer.
TEST(RecordWrite, MovedWritesFromThenTo) {
    auto m = moved_to_json(Moved{"/p/storage/t6/scripts/a.gsc", "/app/set-aside/a.gsc"});
    ASSERT_TRUE(m);
    EXPECT_EQ(
        to_pretty(*m),
        "{\n  \"from\": \"/p/storage/t6/scripts/a.gsc\",\n  \"to\": \"/app/set-aside/a.gsc\"\n}");
    EXPECT_EQ(moved_to_json(Moved{kBadPath, "/b"}).error(),
              "path contains invalid UTF-8 characters");
    EXPECT_EQ(moved_to_json(Moved{"/a", kBadPath}).error(),
              "path contains invalid UTF-8 characters");

    Json list = Json::array({*m});
    auto back = read_moved_list_bytes(to_pretty(list));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].from, fs::path("/p/storage/t6/scripts/a.gsc"));
    EXPECT_EQ((*back)[0].to, fs::path("/app/set-aside/a.gsc"));
}

// app_file_to_json returns a Json directly rather than a result, writing url, size and sha256 in
// that order. The file is then embedded in a minimal app feed and read back.
TEST(RecordWrite, AppFileReadsBackTheSame) {
    AppFile file{"https://dl.vantrel.ai/app/vantrel-1.2.0", 268435456,
                 "0253db1bc669f5431cda0010efcfa6ae7aad93862624cbdaa91bd7572d88f7b9"};
    Json j = app_file_to_json(file);
    EXPECT_EQ(
        to_compact(j),
        R"({"url":"https://dl.vantrel.ai/app/vantrel-1.2.0","size":268435456,"sha256":"0253db1bc669f5431cda0010efcfa6ae7aad93862624cbdaa91bd7572d88f7b9"})");
    Json feed = {{"newest", {{"version", "1.2.0"}, {"files", {{"linux-x86_64", j}}}}}};
    auto back = read_app_feed_bytes(to_compact(feed));
    ASSERT_TRUE(back) << back.error().text();
    const AppFile& read = back->newest->files.at("linux-x86_64");
    EXPECT_EQ(read.url, file.url);
    EXPECT_EQ(read.size, file.size);
    EXPECT_EQ(read.sha256, file.sha256);
}

}  // namespace
}  // namespace vantrel
