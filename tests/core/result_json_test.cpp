/*
 * Golden-text tests for the JSON writers. Each *_to_json call returns a WriteResult<Json> holding
 * either an object or a failure text, and compact renders either one as a single string. The
 * full_* builders set every field so each key must appear, while default-built records show which
 * keys a writer keeps, writes as null or drops. Further tests pin key counts, exact printing of
 * integers up to 2^64-1, byte order for map keys, the error shape, and failure on paths that are
 * not valid UTF-8. A failed put_deep_items leaves its target object unchanged.
 */
#include "core/result_json.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

constexpr std::uint64_t kMax = 18446744073709551615ULL;  // 2^64 - 1
constexpr std::uint64_t kAbove53 = 9007199254740993ULL;  // 2^53 + 1: a double would lose it

// Puts a failure and a success into one string, so an unexpected failure shows its text right next
// to the golden JSON it was meant to match.
std::string compact(const WriteResult<Json>& written) {
    if (!written) return "failed: " + written.error();
    return to_compact(*written);
}

// One item in each list, so every changelog array shows its content in the golden text.
Changelog full_changelog() {
    return Changelog{"S", {"a"}, {"c"}, {"f"}, {"k"}};
}

// Sets the optional parts (why, confirm, starts, doing, stoppable, why_code) that the "action
// bare" case shows are dropped when unset.
ModAction full_action() {
    return ModAction{"install", "Install", false, "Busy", true, Confirm{"T", "X", "Yes"},
                     "Starts",  "Doing",   true,  "busy"};
}

// Sets all 36 keys the status writer can give. latest_size just above 2^53 and set_aside at 2^64-1
// check that integers are printed exactly.
ModStatus full_status() {
    ModStatus s;
    s.plutonium = PlutoniumSetup{true, true, true, true, true, true};
    s.installed = "1.0.0";
    s.unknown_copy = true;
    s.latest = "1.1.0";
    s.latest_summary = "Sum";
    s.latest_changelog = full_changelog();
    s.latest_size = kAbove53;
    s.update_available = true;
    s.offline = "Off";
    s.game_running = true;
    s.mod_folder = "MF";
    s.releases_url = "RU";
    s.mod_id = "kirv";
    s.mod_name = "Grelmoor";
    s.os = "linux";
    s.developer_copy = true;
    s.lan_mode = true;
    s.app_starts_plutonium = true;
    s.downloaded = "1.1.0";
    s.files_check = FilesCheck{"1.0.0", 3, {"m"}, {"c"}, "seen", 7, true, {}};
    s.files_wrong = "FW";
    s.mod_folder_stamp = "MS";
    s.plutonium_was = "PW";
    s.bo2_found = "Z:\\bo2";
    s.install_waits_for_plutonium = true;
    // your_files and your_files_remove behave as optional lists: set, they print; unset, they are
    // left out; set empty, they print [] (see "status with empty lists").
    s.your_files = std::vector<std::string>{"y"};
    s.your_files_changed = {"yc"};
    s.your_files_whole = true;
    s.your_files_remove = std::vector<std::string>{"yr"};
    s.your_files_remove_whole = true;
    s.your_files_folder = "YF";
    s.your_files_kept = true;
    s.set_aside = kMax;
    s.actions = {full_action()};
    s.state_line = "SL";
    s.note = "N";
    return s;
}

// Fills all 16 doctor keys. exact lists "deep_out" before "deep_in_online", yet the golden text
// has them in sorted order, and busy nests the refusal shape inside a report.
DoctorReport full_doctor() {
    DoctorReport r;
    r.mod_id = "kirv";
    r.findings = {Finding{"deep_out", "problem", "T", "D", "fix"}};
    r.exact = {{"deep_out", "o"}, {"deep_in_online", "i"}};
    r.fixed = {"fx"};
    r.problems = kAbove53;
    r.installed = "1.0.0";
    r.latest = "1.1.0";
    r.summary = "S";
    r.set_aside = 2;
    r.aside = {AsideEntry{"f.gsc", "store/f.gsc", true, "W"}};
    r.your_files = {"y"};
    r.your_files_folder = "YF";
    r.your_files_kept = true;
    r.fix_confirm = Confirm{"T", "X", "Yes"};
    r.checked = false;
    r.busy = make_refusal("busy", "M", "F");
    return r;
}

// The written field holds a result computed when the case list is built, so each writer runs once,
// before any comparison.
struct Golden {
    const char* name;
    WriteResult<Json> written;
    std::string expected;
};

TEST(ResultJson, WritesEachRecordWithEveryFieldAndWithNothingOptional) {
    // Bare cases show each writer's rules. install bare writes previous as null and drops kept_in,
    // and remove bare does the same with version and kept_in. A pending release row writes notes,
    // notes_error and size as null, and a finished files check drops unfinished. The bare status
    // drops the nine keys named in the next test, while the bare doctor report drops fix_confirm
    // and busy.
    const std::vector<Golden> cases = {
        {"install full",
         install_report_to_json(InstallReport{true,
                                              "1.1.0",
                                              "1.0.0",
                                              10,
                                              4,
                                              2,
                                              {"k"},
                                              "KI",
                                              FetchCounts{1, kMax, 3, 4},
                                              {"s"},
                                              "M"}),
         R"({"waiting_for_plutonium":true,"version":"1.1.0","previous":"1.0.0",)"
         R"("total_files":10,"kept_files":4,"removed_extras":2,"kept":["k"],"kept_in":"KI",)"
         R"("fetch":{"downloaded_files":1,"downloaded_bytes":18446744073709551615,)"
         R"("copied_files":3,"resumed_files":4},"settings":["s"],"message":"M"})"},
        {"install bare", install_report_to_json(InstallReport{}),
         R"({"waiting_for_plutonium":false,"version":"","previous":null,"total_files":0,)"
         R"("kept_files":0,"removed_extras":0,"kept":[],"fetch":{"downloaded_files":0,)"
         R"("downloaded_bytes":0,"copied_files":0,"resumed_files":0},"settings":[],"message":""})"},
        {"remove full",
         remove_report_to_json(RemoveReport{true, "1.0.0", "M", kAbove53, {"k"}, "KI"}),
         R"({"removed":true,"version":"1.0.0","message":"M",)"
         R"("deleted_download_bytes":9007199254740993,"kept":["k"],"kept_in":"KI"})"},
        {"remove bare", remove_report_to_json(RemoveReport{}),
         R"({"removed":false,"version":null,"message":"","deleted_download_bytes":0,"kept":[]})"},
        {"launch full", launch_report_to_json(LaunchReport{true, {"s"}, "M", true}),
         R"({"started":true,"settings":["s"],"message":"M","stopped":true})"},
        {"launch bare", launch_report_to_json(LaunchReport{}),
         R"({"started":false,"settings":[],"message":"","stopped":false})"},
        {"stop", stop_report_to_json(StopReport{true, "M"}), R"({"stopped":true,"message":"M"})"},
        {"stop bare", stop_report_to_json(StopReport{}), R"({"stopped":false,"message":""})"},
        {"log bundle full",
         log_bundle_to_json(LogBundle{"/p.zip", kMax, {"log.txt"}, true, "T", "M"}),
         R"({"path":"/p.zip","size":18446744073709551615,"included":["log.txt"],)"
         R"("no_game_log":true,"tail":"T","message":"M"})"},
        {"log bundle bare", log_bundle_to_json(LogBundle{}),
         R"({"path":"","size":0,"included":[],"no_game_log":false,"tail":"","message":""})"},
        {"change counts", change_counts_to_json(ChangeCounts{1, 2, 3, kAbove53}),
         R"({"added":1,"changed":2,"fixed":3,"known_issues":9007199254740993})"},
        {"release row full",
         release_row_to_json(ReleaseRow{"1.1.0",
                                        "2024-01-01",
                                        "stable",
                                        "newest",
                                        true,
                                        true,
                                        true,
                                        "S",
                                        "ok",
                                        full_changelog(),
                                        ChangeCounts{1, 1, 1, 1},
                                        ErrorBrief{"offline", "Off"},
                                        kAbove53,
                                        "feed",
                                        "R",
                                        {"m"}}),
         R"({"version":"1.1.0","published":"2024-01-01","channel":"stable","state":"newest",)"
         R"("newest":true,"installed":true,"pulled":true,"summary":"S","notes_state":"ok",)"
         R"("notes":{"summary":"S","added":["a"],"changed":["c"],"fixed":["f"],)"
         R"("known_issues":["k"]},"counts":{"added":1,"changed":1,"fixed":1,"known_issues":1},)"
         R"("notes_error":{"code":"offline","message":"Off"},"size":9007199254740993,)"
         R"("listed_by":"feed","record":"R","media":["m"]})"},
        {"release row pending", release_row_to_json(ReleaseRow{}),
         R"({"version":"","published":"","channel":"","state":"","newest":false,)"
         R"("installed":false,"pulled":false,"summary":"","notes_state":"","notes":null,)"
         R"("counts":{"added":0,"changed":0,"fixed":0,"known_issues":0},"notes_error":null,)"
         R"("size":null,"listed_by":"","record":"","media":[]})"},
        {"release row empty notes and size 0",
         [] {
             // An empty changelog still prints all five keys, and size 0 prints 0, not null. So
             // null comes from an unset value, never from emptiness or zero.
             ReleaseRow r;
             r.notes = Changelog{};
             r.size = 0;
             return release_row_to_json(r);
         }(),
         R"({"version":"","published":"","channel":"","state":"","newest":false,)"
         R"("installed":false,"pulled":false,"summary":"","notes_state":"",)"
         R"("notes":{"summary":"","added":[],"changed":[],"fixed":[],"known_issues":[]},)"
         R"("counts":{"added":0,"changed":0,"fixed":0,"known_issues":0},"notes_error":null,)"
         R"("size":0,"listed_by":"","record":"","media":[]})"},
        {"deep item", deep_item_to_json(DeepItem{"/m/x.dll", "marker", "/m"}),
         R"({"path":"/m/x.dll","why":"marker","unit":"/m"})"},
        {"plutonium setup",
         plutonium_setup_to_json(PlutoniumSetup{true, false, true, false, true, false}),
         R"({"installed":true,"config_found":false,"signed_in":true,"bo2_folder_set":false,)"
         R"("bo2_folder_ok":true,"played_once":false})"},
        {"files check unfinished",
         files_check_to_json(FilesCheck{"1.0.0", kMax, {"m"}, {"c"}, "size", 5, true, {}}),
         R"({"version":"1.0.0","total":18446744073709551615,"missing":["m"],"changed":["c"],)"
         R"("by":"size","millis":5,"unfinished":true})"},
        {"files check finished", files_check_to_json(FilesCheck{}),
         R"({"version":"","total":0,"missing":[],"changed":[],"by":"","millis":0})"},
        {"confirm", confirm_to_json(Confirm{"T", "X", "Yes"}),
         R"({"title":"T","text":"X","yes":"Yes"})"},
        {"action full", mod_action_to_json(full_action()),
         R"({"id":"install","label":"Install","can":false,"why":"Busy","primary":true,)"
         R"("confirm":{"title":"T","text":"X","yes":"Yes"},"starts":"Starts","doing":"Doing",)"
         R"("stoppable":true,"why_code":"busy"})"},
        {"action bare",
         [] {
             // Only id, label and can are set. The output still writes primary as false but drops
             // why, confirm, starts, doing, stoppable and why_code.
             ModAction a;
             a.id = "play";
             a.label = "Play";
             a.can = true;
             return mod_action_to_json(a);
         }(),
         R"({"id":"play","label":"Play","can":true,"primary":false})"},
        {"finding", finding_to_json(Finding{"i", "ok", "T", "D", "A"}),
         R"({"id":"i","state":"ok","title":"T","detail":"D","action":"A"})"},
        {"aside entry", aside_entry_to_json(AsideEntry{"f", "k", true, "w"}),
         R"({"file":"f","kept":"k","taken":true,"why":"w"})"},
        {"status full", mod_status_to_json(full_status()),
         R"({"plutonium":{"installed":true,"config_found":true,"signed_in":true,)"
         R"("bo2_folder_set":true,"bo2_folder_ok":true,"played_once":true},)"
         R"("installed":"1.0.0","unknown_copy":true,"latest":"1.1.0","latest_summary":"Sum",)"
         R"("latest_changelog":{"summary":"S","added":["a"],"changed":["c"],"fixed":["f"],)"
         R"("known_issues":["k"]},"latest_size":9007199254740993,"update_available":true,)"
         R"("offline":"Off","game_running":true,"mod_folder":"MF","releases_url":"RU",)"
         R"("mod_id":"kirv","mod_name":"Grelmoor","os":"linux","developer_copy":true,)"
         R"("lan_mode":true,"app_starts_plutonium":true,"downloaded":"1.1.0",)"
         R"("files_check":{"version":"1.0.0","total":3,"missing":["m"],"changed":["c"],)"
         R"("by":"seen","millis":7,"unfinished":true},"files_wrong":"FW","mod_folder_stamp":"MS",)"
         R"("plutonium_was":"PW","bo2_found":"Z:\\bo2","install_waits_for_plutonium":true,)"
         R"("your_files":["y"],"your_files_changed":["yc"],"your_files_whole":true,)"
         R"("your_files_remove":["yr"],"your_files_remove_whole":true,)"
         R"("your_files_folder":"YF","your_files_kept":true,"set_aside":18446744073709551615,)"
         R"("actions":[{"id":"install","label":"Install","can":false,"why":"Busy",)"
         R"("primary":true,"confirm":{"title":"T","text":"X","yes":"Yes"},"starts":"Starts",)"
         R"("doing":"Doing","stoppable":true,"why_code":"busy"}],"state_line":"SL","note":"N"})"},
        {"status bare", mod_status_to_json(ModStatus{}),
         R"({"plutonium":{"installed":false,"config_found":false,"signed_in":false,)"
         R"("bo2_folder_set":false,"bo2_folder_ok":false,"played_once":false},)"
         R"("installed":null,"unknown_copy":false,"latest":null,"latest_summary":null,)"
         R"("latest_changelog":null,"latest_size":null,"update_available":false,)"
         R"("offline":null,"game_running":false,"mod_folder":"","releases_url":"",)"
         R"("mod_id":"","mod_name":"","os":"","developer_copy":false,"lan_mode":false,)"
         R"("app_starts_plutonium":false,"install_waits_for_plutonium":false,)"
         R"("your_files_whole":false,"your_files_remove_whole":false,"your_files_folder":"",)"
         R"("your_files_kept":false,"set_aside":0,"actions":[],"state_line":"","note":""})"},
        {"status with empty lists",
         [] {
             // Lists that are set but empty print as [], and latest_size 0 prints 0; in the bare
             // case these are absent or null.
             ModStatus s;
             s.your_files = std::vector<std::string>{};
             s.your_files_remove = std::vector<std::string>{};
             s.latest_size = 0;
             return mod_status_to_json(s);
         }(),
         R"({"plutonium":{"installed":false,"config_found":false,"signed_in":false,)"
         R"("bo2_folder_set":false,"bo2_folder_ok":false,"played_once":false},)"
         R"("installed":null,"unknown_copy":false,"latest":null,"latest_summary":null,)"
         R"("latest_changelog":null,"latest_size":0,"update_available":false,)"
         R"("offline":null,"game_running":false,"mod_folder":"","releases_url":"",)"
         R"("mod_id":"","mod_name":"","os":"","developer_copy":false,"lan_mode":false,)"
         R"("app_starts_plutonium":false,"install_waits_for_plutonium":false,)"
         R"("your_files":[],"your_files_whole":false,"your_files_remove":[],)"
         R"("your_files_remove_whole":false,"your_files_folder":"",)"
         R"("your_files_kept":false,"set_aside":0,"actions":[],"state_line":"","note":""})"},
        {"doctor full", doctor_report_to_json(full_doctor()),
         R"({"mod_id":"kirv","findings":[{"id":"deep_out","state":"problem","title":"T",)"
         R"("detail":"D","action":"fix"}],"exact":{"deep_in_online":"i","deep_out":"o"},)"
         R"("fixed":["fx"],"problems":9007199254740993,"installed":"1.0.0","latest":"1.1.0",)"
         R"("summary":"S","set_aside":2,"aside":[{"file":"f.gsc","kept":"store/f.gsc",)"
         R"("taken":true,"why":"W"}],"your_files":["y"],"your_files_folder":"YF",)"
         R"("your_files_kept":true,"fix_confirm":{"title":"T","text":"X","yes":"Yes"},)"
         R"("checked":false,"busy":{"code":"busy","message":"M","fix":"F","refused":true}})"},
        {"doctor bare", doctor_report_to_json(DoctorReport{}),
         R"({"mod_id":"","findings":[],"exact":{},"fixed":[],"problems":0,"installed":null,)"
         R"("latest":null,"summary":"","set_aside":0,"aside":[],"your_files":[],)"
         R"("your_files_folder":"","your_files_kept":false,"checked":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(compact(c.written), c.expected) << c.name;
}

// 36 keys minus the 27 kept in the bare status leaves the nine keys listed below, each checked by
// name.
TEST(ResultJson, BareStatusHasTheTwentySevenAlwaysKeys) {
    auto full = mod_status_to_json(full_status());
    auto bare = mod_status_to_json(ModStatus{});
    ASSERT_TRUE(full && bare);
    EXPECT_EQ(full->size(), 36u);
    EXPECT_EQ(bare->size(), 27u);
    for (const char* left_out :
         {"downloaded", "files_check", "files_wrong", "mod_folder_stamp", "plutonium_was",
          "bo2_found", "your_files", "your_files_changed", "your_files_remove"}) {
        EXPECT_FALSE(bare->contains(left_out)) << left_out;
    }
    auto doctor = doctor_report_to_json(full_doctor());
    ASSERT_TRUE(doctor);
    EXPECT_EQ(doctor->size(), 16u);
}

TEST(ResultJson, ExactMapKeysComeOutInByteOrder) {
    DoctorReport r;
    // Given out of order; "_" (0x5F) sorts before lower-case letters, a prefix before its
    // extensions, and a byte above 0x7F after every ASCII byte.
    for (const char* key :
         {"\xc3\xa9t\xc3\xa9", "deep_out", "deep", "deep_in_online", "Zed", "deepa"}) {
        r.exact[key] = "x";
    }
    auto written = doctor_report_to_json(r);
    ASSERT_TRUE(written);
    std::vector<std::string> keys;
    // Only the keys are collected, in the order the written object yields them.
    for (const auto& [key, value] : (*written)["exact"].items()) keys.push_back(key);
    // Worked order: "Zed" comes first because upper-case letters sort before lower-case. "deep"
    // precedes its extensions, and "deep_in_online" precedes "deep_out" because 'i' < 'o'. "deepa"
    // follows both because 'a' (0x61) is above '_' (0x5F).
    EXPECT_EQ(keys, (std::vector<std::string>{"Zed", "deep", "deep_in_online", "deep_out", "deepa",
                                              "\xc3\xa9t\xc3\xa9"}));
}

// Both error writers must give identical text. code and message appear in every case; refused, fix
// and details appear only when true, non-empty or non-null.
TEST(ResultJson, ErrorWritesOnlyTheFieldsThatHoldSomething) {
    // Starts from make_error and sets fix and details by hand, covering the two fields that the
    // other cases leave empty.
    AppError with_details = make_error("offline", "No network.");
    with_details.fix = "Check the connection.";
    with_details.details = Json{{"cause", "dns"}};
    const std::vector<std::pair<AppError, std::string>> cases = {
        {make_error("json", "M"), R"({"code":"json","message":"M"})"},
        {make_refusal("busy", "M", ""), R"({"code":"busy","message":"M","refused":true})"},
        {with_details, R"({"code":"offline","message":"No network.","fix":"Check the connection.",)"
                       R"("details":{"cause":"dns"}})"},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(to_compact(app_error_to_json(error)), expected);
        EXPECT_EQ(to_compact(error_to_json(error)), expected);
    }
}

// Each enumerator is written as its name in a JSON string, not as a number or an object.
TEST(ResultJson, CopyKindIsABareName) {
    const std::vector<std::pair<CopyKind, std::string>> cases = {
        {CopyKind::player, R"("player")"},     {CopyKind::managed, R"("managed")"},
        {CopyKind::source, R"("source")"},     {CopyKind::packaged, R"("packaged")"},
        {CopyKind::readonly, R"("readonly")"}, {CopyKind::missing, R"("missing")"},
        {CopyKind::stale, R"("stale")"},
    };
    for (const auto& [kind, expected] : cases)
        EXPECT_EQ(compact(copy_kind_to_json(kind)), expected);
}

// A bad path or a bad unit fails deep_item_to_json with one fixed text. put_deep_items fails if
// any item is bad and then adds no key at all, not even for the good item before it.
TEST(ResultJson, DeepItemPathThatIsNotUtf8FailsTheWriterAndTheList) {
    const std::string bad = "/m/\xff\xfe.dll";
    const std::string text = "path contains invalid UTF-8 characters";
    EXPECT_EQ(compact(deep_item_to_json(DeepItem{bad, "name", "/m"})), "failed: " + text);
    EXPECT_EQ(compact(deep_item_to_json(DeepItem{"/m/x", "marker", bad})), "failed: " + text);

    // "before" shows that put_deep_items adds its key next to existing ones and leaves them alone
    // on failure.
    Json answer = Json::object();
    answer["before"] = 1;
    auto failed = put_deep_items(answer, "ours",
                                 {DeepItem{"/m/a", "name", "/m/a"}, DeepItem{bad, "name", bad}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), text);
    EXPECT_EQ(to_compact(answer), R"({"before":1})");

    // After a failure, the same key can be written with a good list.
    auto ok = put_deep_items(answer, "ours", {DeepItem{"/m/a", "name", "/m/a"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(to_compact(answer),
              R"({"before":1,"ours":[{"path":"/m/a","why":"name","unit":"/m/a"}]})");
    // An empty list still writes the key, as [].
    ASSERT_TRUE(put_deep_items(answer, "none", {}));
    EXPECT_EQ(to_compact(answer["none"]), "[]");
}

// Rows keep input order rather than being sorted by version: 2.0.0 stays first. An empty list
// gives [].
TEST(ResultJson, ReleaseRowsKeepListOrder) {
    ReleaseRow a;
    a.version = "2.0.0";
    ReleaseRow b;
    b.version = "1.0.0";
    auto rows = release_rows_to_json({a, b});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0]["version"], "2.0.0");
    EXPECT_EQ((*rows)[1]["version"], "1.0.0");
    EXPECT_EQ(compact(release_rows_to_json({})), "[]");
}

// entry_list_to_json returns text directly, not a WriteResult. A bare entry writes installed,
// releases_page, feed and extra as null and leaves shelf out, and extra's nested 2^64-1 prints
// exactly.
TEST(ResultJson, EntryListIsCompactArrayText) {
    Entry full{"kirv", "Grelmoor", "S",  "mod", "vantrel",         "t6zm", "qm", {"zm"},
               true,   "1.0.0",    "RP", "FD",  Json{{"n", kMax}}, "shelf"};
    Entry bare;
    EXPECT_EQ(entry_list_to_json({}), "[]");
    EXPECT_EQ(entry_list_to_json({full, bare}),
              R"([{"id":"kirv","name":"Grelmoor","summary":"S","kind":"mod","owner":"vantrel",)"
              R"("game":"t6zm","slot":"qm","modes":["zm"],"lan_only":true,"installed":"1.0.0",)"
              R"("releases_page":"RP","feed":"FD","extra":{"n":18446744073709551615},)"
              R"("shelf":"shelf"},{"id":"","name":"","summary":"","kind":"","owner":"",)"
              R"("game":"","slot":"","modes":[],"lan_only":false,"installed":null,)"
              R"("releases_page":null,"feed":null,"extra":null}])");
}

// to_json_value accepts different report types and gives the same text as the matching writer.
// json_failure turns a writer's failure text into an AppError with code "json" and that text as
// its message.
TEST(ResultJson, ToJsonValueGivesTheObjectAndFailureIsCodeJson) {
    auto status = to_json_value(full_status());
    ASSERT_TRUE(status);
    EXPECT_EQ(to_compact(*status), compact(mod_status_to_json(full_status())));
    auto stop = to_json_value(StopReport{true, "M"});
    ASSERT_TRUE(stop);
    EXPECT_EQ(to_compact(*stop), R"({"stopped":true,"message":"M"})");

    AppError failure = json_failure("path contains invalid UTF-8 characters");
    EXPECT_EQ(to_compact(app_error_to_json(failure)),
              R"({"code":"json","message":"path contains invalid UTF-8 characters"})");
}

}  // namespace
}  // namespace vantrel
