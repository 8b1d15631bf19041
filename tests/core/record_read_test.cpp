/*
 * Checks the record readers, which each turn JSON bytes, text or an already parsed Json value into
 * one struct and otherwise return an error whose exact wording is compared here. Byte and text
 * readers end each error with the line and column where reading stopped; value readers report no
 * position. Table-driven cases pair a document with its expected outcome, and the later tests
 * check the defaults each struct takes, its positional array form, and what a repeated key does.
 * The final test shows that a value skipped while reading bytes escapes the nesting limit that
 * building a full Json value hits.
 */
#include "core/record_read.h"

#include <string>

#include <gtest/gtest.h>

#include "core/deep_files.h"

namespace vantrel {
namespace {

// Folds success and failure into one string, so each table row compares a single text: "read fine"
// on success, else the error text with any position.
template <class T>
std::string outcome(const ReadResult<T>& r) {
    return r ? "read fine" : r.error().text();
}

// Gives depth nested empty arrays, 2*depth characters in all: deep(3) is "[[[]]]". Used to probe
// the nesting limit.
std::string deep(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// An object left open and ending in a comma, so each use appends a files member, the zip member
// and the closing brace.
const std::string kRecordStart =
    R"({"schema":"vantrel-release/1","id":"r1","version":"1.0.0","slot":"qm","fs_game":"mods/qm",)";
// A ready "key":value member, unlike kFile, which is a bare object placed inside a files array.
const std::string kZip = R"("zip":{"url":"https://a.vantrel.ai/z.zip","size":10,"sha256":"ab"})";
const std::string kFile = R"({"path":"mods/qm/mod.ff","size":3,"sha256":"cd"})";

TEST(RecordRead, ContentFaultsAreWordedAndPlaced) {
    struct Case {
        std::string doc;
        std::string text;
    };
    // Job has three fields (what, stop, pid) and only what is required. Unknown keys are skipped
    // at any depth, even 300 nested arrays, and keys match case-sensitively, so "WHAT" neither
    // satisfies nor collides with "what". The array form needs at least one element and at most
    // three. pid is u32: 4294967295 fits, one more is a value error, and 12.0 is a type error even
    // though it is whole. A leading byte-order mark is not skipped and fails as "expected value".
    const Case jobs[] = {
        {R"({"what":"x"})", "read fine"},
        {R"({"what":"x","WHAT":5,"more":{"a":[1,{"b":null}]}})", "read fine"},
        {"{\"what\":\"x\",\"extra\":" + deep(300) + "}", "read fine"},
        {R"(["x"])", "read fine"},
        {"  {\"what\":\"x\"} \n\t", "read fine"},
        {R"([])", "invalid length 0, expected struct Job with 3 elements at line 1 column 2"},
        {R"({"stop":"s"})", "missing field `what` at line 1 column 12"},
        {"{\"WHAT\":\"x\"\n}", "missing field `what` at line 2 column 1"},
        {R"({"what":"x","what":"y"})", "duplicate field `what` at line 1 column 18"},
        {R"({"what":"x","what"  :5})", "duplicate field `what` at line 1 column 20"},
        {R"({"what":"x","pid":1,"what":[})", "duplicate field `what` at line 1 column 26"},
        {R"("x")", "invalid type: string \"x\", expected struct Job at line 1 column 3"},
        {R"(5)", "invalid type: integer `5`, expected struct Job at line 1 column 1"},
        {R"(null)", "invalid type: null, expected struct Job at line 1 column 4"},
        {R"(true)", "invalid type: boolean `true`, expected struct Job at line 1 column 4"},
        {R"({"what":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"what":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"what":[1]})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"what":{}})", "invalid type: map, expected a string at line 1 column 8"},
        {R"({"what":"x","stop":false})",
         "invalid type: boolean `false`, expected a string at line 1 column 24"},
        {R"({"what":"x","pid":4294967295})", "read fine"},
        {R"({"what":"x","pid":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        {R"({"what":"x","pid":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"what":"x","pid":12.0})",
         "invalid type: floating point `12.0`, expected u32 at line 1 column 22"},
        {R"(["x",null,1])", "read fine"},
        {R"(["x",null,1,2])", "trailing characters at line 1 column 13"},
        {R"(["x",null,1,])", "trailing comma at line 1 column 13"},
        {R"({"what":"x"} x)", "trailing characters at line 1 column 14"},
        {R"({"what":"x",})", "trailing comma at line 1 column 13"},
        {R"({"what":"x")", "EOF while parsing an object at line 1 column 11"},
        {R"({"what":"x","extra":[1,]})", "trailing comma at line 1 column 24"},
        {R"({"what":"x","extra":{"a":[{"b":1,}]}})", "trailing comma at line 1 column 34"},
        {R"({"what":"x","extra":[1,,]})", "expected value at line 1 column 24"},
        {R"({"what":"x","extra":tru})", "expected ident at line 1 column 24"},
        {"{\"what\":\"x\",\"extra\":\"\xff\"}", "invalid unicode code point at line 1 column 22"},
        {"\xEF\xBB\xBF{\"what\":\"x\"}", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    // Streaming the document after a failed EXPECT_EQ names the failing row.
    for (const auto& c : jobs) EXPECT_EQ(outcome(read_job_bytes(c.doc)), c.text) << c.doc;

    // Seen has six fields with version and files required, so ["1",[]] suffices. Each files entry
    // is a 3-tuple of string, u64 and u64. A number past u64 max (18446744073709551616) is read as
    // floating point and reported as 1.8446744073709552e19, so overflow surfaces as a type error
    // rather than a value error; 1e3 likewise counts as floating point and prints as 1000.0. The
    // third element of a placing tuple must be a string.
    const Case seen[] = {
        {R"({"version":"1","files":[]})", "read fine"},
        {R"({"version":"1","files":[["a",18446744073709551615,0]]})", "read fine"},
        {R"({"version":"1","files":[["a",18446744073709551616,0]]})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 49"},
        {R"({"version":"1","files":[["a",-1,0]]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 31"},
        {R"({"version":"1","files":[["a",1.0,0]]})",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 32"},
        {R"({"version":"1","files":[["a",1e3,0]]})",
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 32"},
        {R"({"version":"1","files":[["a",1]]})",
         "invalid length 2, expected a tuple of size 3 at line 1 column 31"},
        {R"({"version":"1","files":[["a",1,2,3]]})", "trailing characters at line 1 column 34"},
        {R"({"version":"1","files":[{"path":"a"}]})",
         "invalid type: map, expected a tuple of size 3 at line 1 column 24"},
        {R"({"version":"1","files":{}})",
         "invalid type: map, expected a sequence at line 1 column 23"},
        {R"({"version":"1","files":[],"slot":null})",
         "invalid type: null, expected a string at line 1 column 37"},
        {R"({"version":"1","files":[],"owns":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 34"},
        {R"({"version":"1","files":[],"placing":[["a",1,2]]})",
         "invalid type: integer `2`, expected a string at line 1 column 45"},
        {R"({"version":"1"})", "missing field `files` at line 1 column 15"},
        {R"(["1"])", "invalid length 1, expected struct Seen with 6 elements at line 1 column 5"},
        {R"(["1",[]])", "read fine"},
    };
    for (const auto& c : seen) EXPECT_EQ(outcome(read_seen_bytes(c.doc)), c.text) << c.doc;

    // Record has eleven fields; its array form needs the first ten (through the zip triple) and
    // fails at nine. A FileEntry needs three of its four elements, and all three ZipInfo elements
    // are required. The column 243 comes from the whole record sitting on one line.
    const Case records[] = {
        {kRecordStart + R"("files":[)" + kFile + "]," + kZip + "}", "read fine"},
        {R"({"schema":"vantrel-release/1","version":"1"})",
         "missing field `id` at line 1 column 44"},
        {kRecordStart + R"("files":[)" + kFile + "]," + kZip + R"(,"changelog":{"added":["a",1]}})",
         "invalid type: integer `1`, expected a string at line 1 column 243"},
        {R"(["vantrel-release/1","r1","","1","qm","mods/qm","",[],0,["u",1,"s"]])", "read fine"},
        {R"(["vantrel-release/1","r1","","1","qm","mods/qm","",[],0])",
         "invalid length 9, expected struct Record with 11 elements at line 1 column 56"},
        {R"(["vantrel-release/1","r1","","1","qm","mods/qm","",[["p",1]],0,["u",1,"s"]])",
         "invalid length 2, expected struct FileEntry with 4 elements at line 1 column 59"},
        {R"(["vantrel-release/1","r1","","1","qm","mods/qm","",[],0,["u",1]])",
         "invalid length 2, expected struct ZipInfo with 3 elements at line 1 column 63"},
    };
    for (const auto& c : records) EXPECT_EQ(outcome(read_record_bytes(c.doc)), c.text) << c.doc;

    // Every feed field is optional, so {} and a one-element array both read. mods must be a map of
    // FeedMod, and a FeedMod may be an empty array. Repeating a struct field, such as schema or a
    // release's id, is an error, while a repeated map key is accepted (see the later feed test).
    const Case feeds[] = {
        {R"({})", "read fine"},
        {R"(["vantrel-feed/1"])", "read fine"},
        {R"({"schema":"vantrel-feed/1","schema":"vantrel-feed/1"})",
         "duplicate field `schema` at line 1 column 35"},
        {R"({"mods":{"kirv":{"releases":[{"zip_size":-1}]}}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 43"},
        {R"({"mods":{"kirv":{"releases":[{"zip_size":1.5}]}}})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 44"},
        {R"({"mods":{"kirv":{"latest":{"stable":1}}}})",
         "invalid type: integer `1`, expected a string at line 1 column 37"},
        {R"({"mods":{"kirv":[]}})", "read fine"},
        {R"({"mods":{"kirv":"x"}})",
         "invalid type: string \"x\", expected struct FeedMod at line 1 column 19"},
        {R"({"mods":[]})", "invalid type: sequence, expected a map at line 1 column 8"},
        {R"({"mods":{"kirv":{"releases":[{"id":"a","id":"b"}]}}})",
         "duplicate field `id` at line 1 column 43"},
    };
    for (const auto& c : feeds) EXPECT_EQ(outcome(read_feed_bytes(c.doc)), c.text) << c.doc;

    // AppFeed's array form needs both elements, though newest may be null there. Newest has six
    // fields with only version required, so ["1",""] reads. Every AppFile field is required in
    // either form, and its size is u64.
    const Case app_feeds[] = {
        {R"({"newest":{"version":"1.2.3"}})", "read fine"},
        {R"({"schema":"vantrel-app/1"})", "read fine"},
        {R"(["vantrel-app/1"])",
         "invalid length 1, expected struct AppFeed with 2 elements at line 1 column 17"},
        {R"(["vantrel-app/1",null])", "read fine"},
        {R"({"newest":{"edition":"public"}})", "missing field `version` at line 1 column 30"},
        {R"({"newest":["1",""]})", "read fine"},
        {R"({"newest":[]})",
         "invalid length 0, expected struct Newest with 6 elements at line 1 column 12"},
        {R"({"newest":{"version":"1","files":{"linux":{"url":"u","size":1}}}})",
         "missing field `sha256` at line 1 column 62"},
        {R"({"newest":{"version":"1","files":{"linux":["u",1]}}})",
         "invalid length 2, expected struct AppFile with 3 elements at line 1 column 49"},
        {R"({"newest":{"version":"1","files":{"linux":{"url":"u","size":-1,"sha256":""}}}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 62"},
    };
    for (const auto& c : app_feeds) {
        EXPECT_EQ(outcome(read_app_feed_bytes(c.doc)), c.text) << c.doc;
    }

    // State has thirteen fields read from text, with token required; path fields report "expected
    // path string". by_pid and new_pid are u32, and new_pid rejects null even though it defaults
    // when absent. The array form reads with eleven elements but not with ten.
    const Case states[] = {
        {R"({"state":"s","from":"1","to":"2","target":"/t","new":"/n","old":"/o","sha256":"h","token":"k","by_pid":4294967295})",
         "read fine"},
        {R"({"state":"s","from":"1","to":"2","target":"/t","new":"/n","old":"/o","sha256":"h","by_pid":1})",
         "missing field `token` at line 1 column 93"},
        {R"({"state":"s","from":"1","to":"2","target":"/t","new":"/n","old":"/o","sha256":"h","token":"k","by_pid":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 113"},
        {R"({"state":"s","from":"1","to":"2","target":"/t","new":"/n","old":"/o","sha256":"h","token":"k","by_pid":1,"new_pid":null})",
         "invalid type: null, expected u32 at line 1 column 119"},
        {R"({"state":"s","from":"1","to":"2","target":3})",
         "invalid type: integer `3`, expected path string at line 1 column 43"},
        {R"(["s","1","2","","/t","/n","/o","h","","k",7])", "read fine"},
        {R"(["s","1","2","","/t","/n","/o","h","","k"])",
         "invalid length 10, expected struct State with 13 elements at line 1 column 42"},
    };
    for (const auto& c : states) EXPECT_EQ(outcome(read_state_text(c.doc)), c.text) << c.doc;

    // prev is required but may hold any value, null included. Because it is kept as a value, its
    // nesting counts toward the limit. The object plus 126 arrays is 127 levels and passes. With
    // 127 arrays, the 20-character prefix puts the 127th '[' at column 147, where the 128th level
    // fails.
    const Case notes[] = {
        {R"({"ours":"-x","prev":null})", "read fine"},
        {R"({"ours":"-x"})", "missing field `prev` at line 1 column 13"},
        {R"(["-x",{}])", "read fine"},
        {R"(["-x"])",
         "invalid length 1, expected struct LaunchNote with 3 elements at line 1 column 6"},
        {R"({"ours":"-x","prev":)" + deep(126) + "}", "read fine"},
        {R"({"ours":"-x","prev":)" + deep(127) + "}",
         "recursion limit exceeded at line 1 column 147"},
        {R"({"ours":"-x","prev":1,"config":5})",
         "invalid type: integer `5`, expected path string at line 1 column 32"},
    };
    for (const auto& c : notes) {
        EXPECT_EQ(outcome(read_launch_note_bytes(c.doc)), c.text) << c.doc;
    }

    // The top level must be a sequence; each Moved may be an object or a two-element array, and
    // both fields are required.
    const Case moved[] = {
        {R"([])", "read fine"},
        {R"([{"from":"/a","to":"/b"},["/c","/d"]])", "read fine"},
        {R"([{"from":"/a","to":"/b"},{"from":"/c"}])", "missing field `to` at line 1 column 38"},
        {R"([["/a"]])",
         "invalid length 1, expected struct Moved with 2 elements at line 1 column 7"},
        {R"({"from":"/a","to":"/b"})", "invalid type: map, expected a sequence at line 1 column 0"},
    };
    for (const auto& c : moved) EXPECT_EQ(outcome(read_moved_list_bytes(c.doc)), c.text) << c.doc;
}

// Absent and null stop both leave it empty, and absent pid reads as 0.
TEST(RecordRead, JobDefaultsAndForms) {
    auto job = read_job_bytes(R"({"what":"putting files in place"})");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->what, "putting files in place");
    EXPECT_FALSE(job->stop);
    EXPECT_EQ(job->pid, 0u);

    // Key order is free, and "Stop" is an unknown key that is skipped, not a second stop.
    job = read_job_bytes(R"({"pid":12,"stop":null,"what":"w","Stop":"ignored"})");
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->stop);
    EXPECT_EQ(job->pid, 12u);

    // Positional fields are what, stop and pid, and pid reaches the u32 maximum here.
    job = read_job_bytes(R"(["w","Stop",4294967295])");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->stop, "Stop");
    EXPECT_EQ(job->pid, 4294967295u);
}

// Unlisted fields default to empty strings, a zero total_size and an empty changelog.
TEST(RecordRead, ReleaseRecordWithItsDefaults) {
    // Four file entries mix forms: two objects (one with the u64 maximum size and url null) and
    // two arrays, the fourth array giving url as its optional fourth element.
    auto r = read_record_bytes(
        kRecordStart + R"("files":[)" + kFile +
        R"(,{"path":"mods/qm/b","size":18446744073709551615,"sha256":"e","url":null},["mods/qm/c",1,"f"],["mods/qm/d",2,"g","https://x"]],)" +
        kZip + "}");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->schema, "vantrel-release/1");
    EXPECT_EQ(r->name, "");
    EXPECT_EQ(r->published, "");
    EXPECT_EQ(r->total_size, 0u);
    ASSERT_EQ(r->files.size(), 4u);
    EXPECT_EQ(r->files[0].path, "mods/qm/mod.ff");
    EXPECT_FALSE(r->files[0].url);
    EXPECT_EQ(r->files[1].size, 18446744073709551615ULL);
    EXPECT_FALSE(r->files[1].url);
    EXPECT_EQ(r->files[2].sha256, "f");
    EXPECT_FALSE(r->files[2].url);
    EXPECT_EQ(r->files[3].url, "https://x");
    EXPECT_EQ(r->zip.size, 10u);
    EXPECT_TRUE(r->changelog.summary.empty());
    EXPECT_TRUE(r->changelog.added.empty() && r->changelog.known_issues.empty());

    // Ten positional fields: total_size is the ninth (7) and zip the tenth; the changelog stays
    // empty.
    auto arr = read_record_bytes(R"(["s","i","n","v","sl","fs","p",[],7,["u",1,"h"]])");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->total_size, 7u);
    EXPECT_EQ(arr->zip.url, "u");
    EXPECT_TRUE(arr->changelog.fixed.empty());

    // Each changelog part is read separately, and an empty fixed list is allowed.
    auto notes = read_record_bytes(
        kRecordStart + R"("files":[],)" + kZip +
        R"(,"changelog":{"summary":"S","added":["a"],"changed":["b","c"],"fixed":[],"known_issues":["k"]}})");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->changelog.summary, "S");
    EXPECT_EQ(notes->changelog.changed, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(notes->changelog.known_issues, (std::vector<std::string>{"k"}));
}

// When a map key repeats, the later entry wholly replaces the earlier rather than merging. The
// second "kirv" leaves one release and stable 3.0.0, while mods still holds two keys.
TEST(RecordRead, FeedMapsKeepTheLaterEntryOfARepeatedKey) {
    auto feed = read_feed_bytes(R"({
        "schema": "vantrel-feed/1", "updated": "today",
        "mods": {
          "kirv": {"latest": {"stable": "1.0.0", "stable": "1.1.0", "beta": "2.0.0"},
                   "releases": [{}, {"version": "1.1.0", "zip_size": 9, "pulled": false},
                                {"pulled": null}, {"pulled": 0}, {"pulled": ""}]},
          "other": {},
          "kirv": {"latest": {"stable": "3.0.0"}, "releases": [{"version": "3.0.0"}]}
        }})");
    ASSERT_TRUE(feed) << feed.error().text();
    EXPECT_EQ(feed->updated, "today");
    ASSERT_EQ(feed->mods.size(), 2u);
    EXPECT_EQ(feed->mods["kirv"].latest.at("stable"), "3.0.0");
    EXPECT_EQ(feed->mods["kirv"].releases.size(), 1u);

    // pulled keeps whatever value is given (false, 0 or ""), while null reads the same as absent.
    feed = read_feed_bytes(R"({"mods": {"kirv": {"latest": {"stable": "1.0.0", "stable": "1.1.0"},
        "releases": [{}, {"version": "1.1.0", "zip_size": 9, "pulled": false},
                     {"pulled": null}, {"pulled": 0}, {"pulled": ""}]}}})");
    ASSERT_TRUE(feed) << feed.error().text();
    const FeedMod& mod = feed->mods["kirv"];
    EXPECT_EQ(mod.latest.at("stable"), "1.1.0");
    ASSERT_EQ(mod.releases.size(), 5u);
    EXPECT_EQ(mod.releases[0].version, "");
    EXPECT_FALSE(mod.releases[0].pulled);
    EXPECT_EQ(mod.releases[1].zip_size, 9u);
    EXPECT_EQ(mod.releases[1].pulled, Json(false));
    EXPECT_FALSE(mod.releases[2].pulled);
    EXPECT_EQ(mod.releases[3].pulled, Json(0u));
    EXPECT_EQ(mod.releases[4].pulled, Json(""));

    auto empty = read_feed_bytes("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->schema, "");
    EXPECT_TRUE(empty->mods.empty());
}

// files is ordered by key in byte order, so "A" sorts before "b" and both before "linux-x86_64". A
// repeated key keeps its later entry (u3), and entries may mix object and array forms.
TEST(RecordRead, AppFeedFilesOrderedByNameLaterEntryWins) {
    auto feed = read_app_feed_bytes(R"({"schema":"vantrel-app/1","newest":{"version":"1.2.0",
        "changes":["a","b"],"files":{
          "linux-x86_64":{"url":"u1","size":1,"sha256":"h1"},
          "b":["u2",2,"h2"],
          "linux-x86_64":{"url":"u3","size":3,"sha256":"h3"},
          "A":{"url":"u4","size":4,"sha256":"h4"}}}})");
    ASSERT_TRUE(feed) << feed.error().text();
    ASSERT_TRUE(feed->newest);
    EXPECT_EQ(feed->newest->edition, "");
    EXPECT_EQ(feed->newest->changes, (std::vector<std::string>{"a", "b"}));
    std::vector<std::string> names;
    for (const auto& [name, file] : feed->newest->files) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "linux-x86_64"}));
    EXPECT_EQ(feed->newest->files.at("linux-x86_64").url, "u3");
    EXPECT_EQ(feed->newest->files.at("b").size, 2u);

    // A null newest and an absent one both leave newest empty.
    auto null_newest = read_app_feed_bytes(R"({"schema":"vantrel-app/1","newest":null})");
    ASSERT_TRUE(null_newest);
    EXPECT_FALSE(null_newest->newest);
    auto no_newest = read_app_feed_bytes(R"({})");
    ASSERT_TRUE(no_newest);
    EXPECT_FALSE(no_newest->newest);
}

// The JSON key "new" fills new_path. edition, old_sha256, new_pid and message take empty or zero
// defaults when absent.
TEST(RecordRead, StateReadsItsDefaultsAndTheNewKey) {
    auto s = read_state_text(R"({"state":"starting","from":"1.0","to":"1.1","target":"/opt/app",
        "new":"/tmp/new","old":"/opt/app.old","sha256":"h","token":"t","by_pid":42})");
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->state, "starting");
    EXPECT_EQ(s->edition, "");
    EXPECT_EQ(s->target, fs::path("/opt/app"));
    EXPECT_EQ(s->new_path, fs::path("/tmp/new"));
    EXPECT_EQ(s->old, fs::path("/opt/app.old"));
    EXPECT_EQ(s->old_sha256, "");
    EXPECT_EQ(s->by_pid, 42u);
    EXPECT_EQ(s->new_pid, 0u);
    EXPECT_EQ(s->message, "");
}

// prev is kept as given, and dump shows its keys in document order (z, a, m), not sorted. config
// is an optional path.
TEST(RecordRead, LaunchNoteHoldsPrevUnchanged) {
    auto note = read_launch_note_bytes(R"({"ours":"-x","prev":null})");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->prev.is_null());
    EXPECT_FALSE(note->config);

    note = read_launch_note_bytes(
        R"({"prev":{"z":1,"a":[true],"m":"t"},"ours":"-x","config":"/c.json"})");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->prev.dump(), R"({"z":1,"a":[true],"m":"t"})");
    EXPECT_EQ(note->config, fs::path("/c.json"));

    // In the array form the second element is prev, here a plain string.
    note = read_launch_note_bytes(R"(["-x","-y"])");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->prev, Json("-y"));
    EXPECT_FALSE(note->config);
}

// The third element of a files triple is mtime_ns, a u64 that fits values near 1.7e18. unfinished
// and owns default to false.
TEST(RecordRead, SeenReadsTriples) {
    auto seen = read_seen_bytes(R"({"version":"1.0","files":[["mods/qm/a",1,1700000000000000000]],
        "placing":[["mods/qm/b",2,"abc"]]})");
    ASSERT_TRUE(seen) << seen.error().text();
    ASSERT_EQ(seen->files.size(), 1u);
    EXPECT_EQ(seen->files[0].path, "mods/qm/a");
    EXPECT_EQ(seen->files[0].mtime_ns, 1700000000000000000ULL);
    EXPECT_FALSE(seen->unfinished);
    EXPECT_FALSE(seen->owns);
    ASSERT_EQ(seen->placing.size(), 1u);
    EXPECT_EQ(seen->placing[0].sha256, "abc");
}

// The built-in rules hold 2 marker files, 6 name patterns and 5 hashes. When read from text,
// marker_files and name_patterns are required, sha256 may be absent, and schema is accepted with
// any value.
TEST(RecordRead, CompiledRulesAndVariants) {
    DeepRules rules = compiled_deep_rules();
    EXPECT_EQ(rules.marker_files.size(), 2u);
    EXPECT_EQ(rules.name_patterns.size(), 6u);
    EXPECT_EQ(rules.sha256.size(), 5u);
    EXPECT_EQ(rules.marker_files[0], "vantrel-deep.json");
    EXPECT_EQ(rules.name_patterns[5], "*.vantrel-patch.json");

    auto no_sha = read_deep_rules_text(R"({"marker_files":["a"],"name_patterns":["b"]})");
    ASSERT_TRUE(no_sha);
    EXPECT_TRUE(no_sha->sha256.empty());
    EXPECT_EQ(outcome(read_deep_rules_text(R"({"schema":"x","name_patterns":[]})")),
              "missing field `marker_files` at line 1 column 33");
    EXPECT_EQ(outcome(read_deep_rules_text(R"({"marker_files":[]})")),
              "missing field `name_patterns` at line 1 column 19");
    EXPECT_EQ(outcome(read_deep_rules_text(R"([[]])")),
              "invalid length 1, expected struct DeepRules with 3 elements at line 1 column 4");
    EXPECT_TRUE(read_deep_rules_text(R"([[],[]])"));
    auto other_schema = read_deep_rules_text(
        R"({"schema":"other","marker_files":["m"],"name_patterns":["n"],"sha256":["s"]})");
    ASSERT_TRUE(other_schema);
    EXPECT_EQ(other_schema->sha256, (std::vector<std::string>{"s"}));
}

// The value reader uses whatever the parsed value holds, so of the repeated "why" only "second"
// survives. Unknown keys such as "later" are skipped, and moving defaults to false in both forms.
TEST(RecordRead, KeptListFromAValue) {
    auto value = parse_json_bytes(R"([
        {"from":"a","to":"/x","bytes":3,"why":"first","why":"second"},
        ["b","/y",4,"w"],
        {"from":"c","to":"/z","bytes":5,"why":"w","moving":true,"later":[1]}])");
    ASSERT_TRUE(value);
    auto kept = read_kept_list_value(*value);
    ASSERT_TRUE(kept) << kept.error().text();
    ASSERT_EQ(kept->size(), 3u);
    EXPECT_EQ((*kept)[0].why, "second");
    EXPECT_FALSE((*kept)[0].moving);
    EXPECT_EQ((*kept)[1].to, fs::path("/y"));
    EXPECT_EQ((*kept)[1].bytes, 4u);
    EXPECT_FALSE((*kept)[1].moving);
    EXPECT_TRUE((*kept)[2].moving);

    // Built in memory: a non-negative number may be held as a signed one.
    Json built = Json::array({Json{{"from", "a"}, {"to", "/x"}, {"bytes", 7}, {"why", "w"}}});
    // A value built in memory holds 7 as a signed integer and is still accepted; -7 then fails
    // with the same wording as in a parsed document, but with no position.
    auto from_built = read_kept_list_value(built);
    ASSERT_TRUE(from_built);
    EXPECT_EQ((*from_built)[0].bytes, 7u);
    built[0]["bytes"] = -7;
    EXPECT_EQ(outcome(read_kept_list_value(built)), "invalid value: integer `-7`, expected u64");

    struct Case {
        std::string doc;
        std::string text;
    };
    // Kept's array form takes four or five elements: six is too many, and three lacks why.
    const Case cases[] = {
        {R"([{"from":"a","to":"/x","bytes":1.5,"why":"w"}])",
         "invalid type: floating point `1.5`, expected u64"},
        {R"([{"from":"a","to":"/x","bytes":-1,"why":"w"}])",
         "invalid value: integer `-1`, expected u64"},
        {R"([["a","/x",3,"why",false,1]])", "invalid length 6, expected fewer elements in array"},
        {R"([["a","/x",3]])", "invalid length 3, expected struct Kept with 5 elements"},
        {R"(["x"])", "invalid type: string \"x\", expected struct Kept"},
        {R"([{"from":"a","to":"/x","bytes":3}])", "missing field `why`"},
        {R"([{"from":"a","to":null,"bytes":3,"why":"w"}])",
         "invalid type: null, expected path string"},
        {R"({"kept":[]})", "invalid type: map, expected a sequence"},
        {R"([])", "read fine"},
    };
    // Each document must first parse, so only the value reader's wording is compared.
    for (const auto& c : cases) {
        auto v = parse_json_bytes(c.doc);
        ASSERT_TRUE(v) << c.doc;
        EXPECT_EQ(outcome(read_kept_list_value(*v)), c.text) << c.doc;
    }
}

// Entry needs id, name, kind, owner, game, slot and modes. The array form reads with those eight
// positions and fails with seven or with fifteen, one more than its fourteen fields.
TEST(RecordRead, EntryFromAValue) {
    const std::string base =
        R"("id":"x1","name":"X","kind":"release","owner":"standin","game":"t6zm","slot":"x","modes":["online","lan"])";
    auto v = parse_json_text("{" + base + "}");
    ASSERT_TRUE(v);
    auto e = read_entry_value(*v);
    ASSERT_TRUE(e) << e.error().text();
    EXPECT_EQ(e->summary, "");
    EXPECT_FALSE(e->lan_only);
    EXPECT_FALSE(e->installed || e->releases_page || e->feed || e->shelf);
    EXPECT_TRUE(e->extra.is_null());
    EXPECT_EQ(e->modes, (std::vector<std::string>{"online", "lan"}));

    // The repeated name keeps the later "Y", extra keeps its key order, and installed null reads
    // as absent.
    v = parse_json_text(
        "{" + base +
        R"(,"extra":{"b":1,"a":2},"installed":null,"feed":"https://f","lan_only":true,"name":"Y"})");
    ASSERT_TRUE(v);
    e = read_entry_value(*v);
    ASSERT_TRUE(e) << e.error().text();
    EXPECT_EQ(e->name, "Y");
    EXPECT_EQ(e->extra.dump(), R"({"b":1,"a":2})");
    EXPECT_FALSE(e->installed);
    EXPECT_EQ(e->feed, "https://f");
    EXPECT_TRUE(e->lan_only);

    // Built in memory: non-negative numbers may be signed there.
    Json built = {{"id", "b"},   {"name", "B"}, {"kind", "k"},           {"owner", "o"},
                  {"game", "g"}, {"slot", "s"}, {"modes", Json::array()}};
    // The seven required keys, with modes an empty array, are enough for a value built in memory.
    EXPECT_TRUE(read_entry_value(built));

    struct Case {
        std::string doc;
        std::string text;
    };
    // summary and lan_only default when absent but reject null.
    const Case cases[] = {
        {R"({"ID":"x","name":"X"})", "missing field `id`"},
        {R"({"id":"x","name":"X","kind":"k","owner":"o","game":"g","modes":[]})",
         "missing field `slot`"},
        {"{" + base + R"(,"lan_only":null})", "invalid type: null, expected a boolean"},
        {"{" + base + R"(,"summary":null})", "invalid type: null, expected a string"},
        {"{" + base + R"(,"modes":"online"})",
         "invalid type: string \"online\", expected a sequence"},
        {R"(["x","X","","k","o","g","s",[]])", "read fine"},
        {R"(["x","X","","k","o","g","s"])",
         "invalid length 7, expected struct Entry with 14 elements"},
        {R"(["x","X","","k","o","g","s",[],false,null,null,null,null,null,1])",
         "invalid length 15, expected fewer elements in array"},
        {R"(1.0)", "invalid type: floating point `1.0`, expected struct Entry"},
    };
    for (const auto& c : cases) {
        auto doc = parse_json_text(c.doc);
        ASSERT_TRUE(doc) << c.doc;
        EXPECT_EQ(outcome(read_entry_value(*doc)), c.text) << c.doc;
    }
}

// The Job reader skips extra without building it, so any depth passes. Building a full value nests
// two objects plus 126 arrays, and the 126th '[' at column 25+126=151 is the 128th level, which
// exceeds the limit.
TEST(RecordRead, ADeepExtraValueReadsFromBytesButNotThroughAValue) {
    const std::string doc = "{\"what\":\"x\",\"extra\":{\"a\":" + deep(300) + "}}";
    EXPECT_TRUE(read_job_bytes(doc));
    EXPECT_EQ(outcome(parse_json_bytes(doc)), "recursion limit exceeded at line 1 column 151");
}

}  // namespace
}  // namespace vantrel
