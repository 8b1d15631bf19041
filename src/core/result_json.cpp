/*
 * Turns the command result records into JSON objects for the page. Private builders write one
 * record each by calling the put helpers field by field, and nested records such as fetch counts,
 * actions, findings and confirmations are built by their own builders and moved in as sub-objects.
 * The public *_to_json functions wrap those builders in WriteResult so callers that combine
 * records can pass a child's failure on; deep_item_to_json and copy_kind_to_json are the only ones
 * here with a failing branch. Each to_json_value overload runs its writer through answer_of, which
 * turns a write error into an AppError with code "json".
 */
#include "core/result_json.h"

#include "core/release_format.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace vantrel {

namespace {

constexpr std::string_view kJsonFailureCode = "json";
// Only a value cast from outside the enumeration can meet this.
constexpr std::string_view kUnknownCopyKindText = "unknown copy kind";

// Each `put_*` appends one key at the end of the object, so keys keep the order of the calls.

void put(Json& object, const char* key, Json value) {
    // Assigning to a key that is already there replaces its value instead of adding a second key,
    // so each builder must use a key only once.
    object[key] = std::move(value);
}

void put_text(Json& object, const char* key, const std::string& text) {
    object[key] = text;
}

void put_u64(Json& object, const char* key, std::uint64_t value) {
    object[key] = value;  // stored as an unsigned integer: every digit survives
}

void put_bool(Json& object, const char* key, bool value) {
    object[key] = value;
}

void put_texts(Json& object, const char* key, const std::vector<std::string>& texts) {
    object[key] = texts_to_json(texts);
}

// Optional text written as null when absent.
void put_text_or_null(Json& object, const char* key, const std::optional<std::string>& text) {
    // Both arms of the conditional must be Json, so the text is wrapped explicitly; a present but
    // empty string still writes "" rather than null.
    object[key] = text ? Json(*text) : Json(nullptr);
}

// Optional text left out when absent.
void put_text_if(Json& object, const char* key, const std::optional<std::string>& text) {
    // Only nullopt leaves the key out; a present empty string still writes "".
    if (text) object[key] = *text;
}

// Shared by fetch_counts_to_json and by install_report_to_json, which nests it under "fetch", so
// both give the same four keys.
Json fetch_counts_json(const FetchCounts& c) {
    Json out = Json::object();
    put_u64(out, "downloaded_files", c.downloaded_files);
    put_u64(out, "downloaded_bytes", c.downloaded_bytes);
    put_u64(out, "copied_files", c.copied_files);
    put_u64(out, "resumed_files", c.resumed_files);
    return out;
}

Json change_counts_json(const ChangeCounts& c) {
    Json out = Json::object();
    put_u64(out, "added", c.added);
    put_u64(out, "changed", c.changed);
    put_u64(out, "fixed", c.fixed);
    put_u64(out, "known_issues", c.known_issues);
    return out;
}

Json release_row_json(const ReleaseRow& r) {
    Json out = Json::object();
    put_text(out, "version", r.version);
    put_text(out, "published", r.published);
    put_text(out, "channel", r.channel);
    put_text(out, "state", r.state);
    put_bool(out, "newest", r.newest);
    put_bool(out, "installed", r.installed);
    put_bool(out, "pulled", r.pulled);
    put_text(out, "summary", r.summary);
    put_text(out, "notes_state", r.notes_state);
    // The whole optional is handed over, so changelog_to_json decides between null and the filled
    // object.
    put(out, "notes", changelog_to_json(r.notes));
    put(out, "counts", change_counts_json(r.counts));
    // notes_error and size are always written, as null when absent; a row never drops a key,
    // unlike ModStatus's left-out fields.
    put(out, "notes_error", r.notes_error ? error_brief_to_json(*r.notes_error) : Json(nullptr));
    put(out, "size", r.size ? Json(*r.size) : Json(nullptr));
    put_text(out, "listed_by", r.listed_by);
    put_text(out, "record", r.record);
    put_texts(out, "media", r.media);
    return out;
}

Json plutonium_setup_json(const PlutoniumSetup& s) {
    Json out = Json::object();
    put_bool(out, "installed", s.installed);
    put_bool(out, "config_found", s.config_found);
    put_bool(out, "signed_in", s.signed_in);
    put_bool(out, "bo2_folder_set", s.bo2_folder_set);
    put_bool(out, "bo2_folder_ok", s.bo2_folder_ok);
    put_bool(out, "played_once", s.played_once);
    return out;
}

Json files_check_json(const FilesCheck& c) {
    Json out = Json::object();
    put_text(out, "version", c.version);
    put_u64(out, "total", c.total);
    put_texts(out, "missing", c.missing);
    put_texts(out, "changed", c.changed);
    put_text(out, "by", c.by);
    put_u64(out, "millis", c.millis);
    // A finished check has no "unfinished" key at all. placed is never written, so its contents
    // reach the page only through other texts.
    if (c.unfinished) put_bool(out, "unfinished", true);
    return out;
}

Json confirm_json(const Confirm& c) {
    Json out = Json::object();
    put_text(out, "title", c.title);
    put_text(out, "text", c.text);
    put_text(out, "yes", c.yes);
    return out;
}

Json mod_action_json(const ModAction& a) {
    Json out = Json::object();
    put_text(out, "id", a.id);
    put_text(out, "label", a.label);
    put_bool(out, "can", a.can);
    put_text_if(out, "why", a.why);
    put_bool(out, "primary", a.primary);
    // confirm, stoppable and the optional texts are left out rather than written as null, so the
    // page must test whether the key is present.
    if (a.confirm) put(out, "confirm", confirm_json(*a.confirm));
    put_text_if(out, "starts", a.starts);
    put_text_if(out, "doing", a.doing);
    if (a.stoppable) put_bool(out, "stoppable", true);
    put_text_if(out, "why_code", a.why_code);
    return out;
}

Json mod_status_json(const ModStatus& s) {
    Json out = Json::object();
    put(out, "plutonium", plutonium_setup_json(s.plutonium));
    put_text_or_null(out, "installed", s.installed);
    put_bool(out, "unknown_copy", s.unknown_copy);
    put_text_or_null(out, "latest", s.latest);
    put_text_or_null(out, "latest_summary", s.latest_summary);
    put(out, "latest_changelog", changelog_to_json(s.latest_changelog));
    put(out, "latest_size", s.latest_size ? Json(*s.latest_size) : Json(nullptr));
    put_bool(out, "update_available", s.update_available);
    put_text_or_null(out, "offline", s.offline);
    put_bool(out, "game_running", s.game_running);
    put_text(out, "mod_folder", s.mod_folder);
    put_text(out, "releases_url", s.releases_url);
    put_text(out, "mod_id", s.mod_id);
    put_text(out, "mod_name", s.mod_name);
    put_text(out, "os", s.os);
    put_bool(out, "developer_copy", s.developer_copy);
    put_bool(out, "lan_mode", s.lan_mode);
    put_bool(out, "app_starts_plutonium", s.app_starts_plutonium);
    put_text_if(out, "downloaded", s.downloaded);
    if (s.files_check) put(out, "files_check", files_check_json(*s.files_check));
    // files_wrong is a plain string, so emptiness rather than nullopt decides whether the key
    // appears.
    if (!s.files_wrong.empty()) put_text(out, "files_wrong", s.files_wrong);
    // "mod_folder_stamp": 64 hexadecimal digits that change whenever an entry of the mod's folder
    // is added, removed, renamed or written anew (a new size, modification time or inode), even
    // where the quick check of "files_check" reads the same; only compared, never shown. Left out
    // when the mod's folder isn't there.
    put_text_if(out, "mod_folder_stamp", s.mod_folder_stamp);
    put_text_if(out, "plutonium_was", s.plutonium_was);
    put_text_if(out, "bo2_found", s.bo2_found);
    put_text_if(out, "mod_folder_link", s.mod_folder_link);
    put_bool(out, "install_waits_for_plutonium", s.install_waits_for_plutonium);
    // Absent your_files gives no key, but a present empty list gives []. your_files_changed has no
    // such difference: an empty list drops its key.
    if (s.your_files) put_texts(out, "your_files", *s.your_files);
    if (!s.your_files_changed.empty()) put_texts(out, "your_files_changed", s.your_files_changed);
    put_bool(out, "your_files_whole", s.your_files_whole);
    if (s.your_files_remove) put_texts(out, "your_files_remove", *s.your_files_remove);
    put_bool(out, "your_files_remove_whole", s.your_files_remove_whole);
    put_text(out, "your_files_folder", s.your_files_folder);
    put_bool(out, "your_files_kept", s.your_files_kept);
    put_u64(out, "set_aside", s.set_aside);
    // The buttons keep the order of s.actions, one object per action.
    Json actions = Json::array();
    for (const auto& a : s.actions) actions.push_back(mod_action_json(a));
    put(out, "actions", std::move(actions));
    put_text(out, "state_line", s.state_line);
    put_text(out, "note", s.note);
    return out;
}

Json finding_json(const Finding& f) {
    Json out = Json::object();
    put_text(out, "id", f.id);
    put_text(out, "state", f.state);
    put_text(out, "title", f.title);
    put_text(out, "detail", f.detail);
    put_text(out, "action", f.action);
    return out;
}

Json aside_entry_json(const AsideEntry& e) {
    Json out = Json::object();
    put_text(out, "file", e.file);
    put_text(out, "kept", e.kept);
    put_bool(out, "taken", e.taken);
    put_text(out, "why", e.why);
    return out;
}

Json doctor_report_json(const DoctorReport& r) {
    Json out = Json::object();
    put_text(out, "mod_id", r.mod_id);
    Json findings = Json::array();
    for (const auto& f : r.findings) findings.push_back(finding_json(f));
    put(out, "findings", std::move(findings));
    // std::map orders std::string keys by unsigned byte comparison, which is the order wanted.
    Json exact = Json::object();
    // Each id becomes one key; ids in a std::map are unique, so no detail overwrites another.
    for (const auto& [id, detail] : r.exact) exact[id] = detail;
    put(out, "exact", std::move(exact));
    put_texts(out, "fixed", r.fixed);
    put_u64(out, "problems", r.problems);
    put_text_or_null(out, "installed", r.installed);
    put_text_or_null(out, "latest", r.latest);
    put_text(out, "summary", r.summary);
    put_u64(out, "set_aside", r.set_aside);
    Json aside = Json::array();
    for (const auto& e : r.aside) aside.push_back(aside_entry_json(e));
    put(out, "aside", std::move(aside));
    put_texts(out, "your_files", r.your_files);
    put_text(out, "your_files_folder", r.your_files_folder);
    put_bool(out, "your_files_kept", r.your_files_kept);
    if (r.fix_confirm) put(out, "fix_confirm", confirm_json(*r.fix_confirm));
    put_bool(out, "checked", r.checked);
    // busy is a whole AppError written by app_error_to_json, so it follows the same left-out rules
    // for fix, refused and details as a top-level error.
    if (r.busy) put(out, "busy", app_error_to_json(*r.busy));
    return out;
}

// Templated over the record type, so every to_json_value overload shares one path. It runs the
// writer, wraps a write error's text with json_failure, and otherwise moves the Json out of the
// result.
template <class Record>
Result<Json> answer_of(const Record& record, WriteResult<Json> (*writer)(const Record&)) {
    auto written = writer(record);
    // For example, a DeepItem path the writer rejects surfaces here as an AppError whose code is
    // "json" and whose message is the writer's text.
    if (!written) return fail(json_failure(written.error()));
    return std::move(written).value();
}

}  // namespace

// ---- The error record ----

Json app_error_to_json(const AppError& error) {
    Json out = Json::object();
    put_text(out, "code", error.code);
    put_text(out, "message", error.message);
    // With fix empty, refused false and details null, the smallest record is just {"code": ...,
    // "message": ...}.
    if (!error.fix.empty()) put_text(out, "fix", error.fix);
    if (error.refused) put_bool(out, "refused", true);
    // A non-null details value is copied in as it stands, whatever its shape.
    if (!error.details.is_null()) put(out, "details", error.details);
    return out;
}

AppError json_failure(const std::string& write_error) {
    // The code is fixed and the message is the writer's error text, unchanged.
    return make_error(std::string(kJsonFailureCode), write_error);
}

// ---- Result records ----

WriteResult<Json> fetch_counts_to_json(const FetchCounts& counts) {
    // This and the other one-line wrappers below call builders that cannot fail, so they always
    // return the success side.
    return fetch_counts_json(counts);
}

WriteResult<Json> install_report_to_json(const InstallReport& r) {
    Json out = Json::object();
    put_bool(out, "waiting_for_plutonium", r.waiting_for_plutonium);
    put_text(out, "version", r.version);
    put_text_or_null(out, "previous", r.previous);
    put_u64(out, "total_files", r.total_files);
    put_u64(out, "kept_files", r.kept_files);
    put_u64(out, "removed_extras", r.removed_extras);
    put_texts(out, "kept", r.kept);
    put_text_if(out, "kept_in", r.kept_in);
    put(out, "fetch", fetch_counts_json(r.fetch));
    put_texts(out, "settings", r.settings);
    put_text(out, "message", r.message);
    return out;
}

WriteResult<Json> remove_report_to_json(const RemoveReport& r) {
    Json out = Json::object();
    put_bool(out, "removed", r.removed);
    put_text_or_null(out, "version", r.version);
    put_text(out, "message", r.message);
    put_u64(out, "deleted_download_bytes", r.deleted_download_bytes);
    put_texts(out, "kept", r.kept);
    put_text_if(out, "kept_in", r.kept_in);
    return out;
}

WriteResult<Json> launch_report_to_json(const LaunchReport& r) {
    Json out = Json::object();
    put_bool(out, "started", r.started);
    put_texts(out, "settings", r.settings);
    put_text(out, "message", r.message);
    put_bool(out, "stopped", r.stopped);
    return out;
}

WriteResult<Json> stop_report_to_json(const StopReport& r) {
    Json out = Json::object();
    put_bool(out, "stopped", r.stopped);
    put_text(out, "message", r.message);
    return out;
}

WriteResult<Json> log_bundle_to_json(const LogBundle& b) {
    Json out = Json::object();
    put_text(out, "path", b.path);
    put_u64(out, "size", b.size);
    put_texts(out, "included", b.included);
    put_bool(out, "no_game_log", b.no_game_log);
    put_text(out, "tail", b.tail);
    put_text(out, "message", b.message);
    return out;
}

WriteResult<Json> change_counts_to_json(const ChangeCounts& counts) {
    return change_counts_json(counts);
}

WriteResult<Json> release_row_to_json(const ReleaseRow& row) {
    return release_row_json(row);
}

WriteResult<Json> release_rows_to_json(const std::vector<ReleaseRow>& rows) {
    return list_to_json(rows, release_row_to_json);
}

WriteResult<Json> copy_kind_to_json(CopyKind kind) {
    // Each case returns, so execution reaches the fail below only when kind matches none of the
    // listed enumerators.
    switch (kind) {
        case CopyKind::player:
            return Json("player");
        case CopyKind::managed:
            return Json("managed");
        case CopyKind::source:
            return Json("source");
        case CopyKind::packaged:
            return Json("packaged");
        case CopyKind::readonly:
            return Json("readonly");
        case CopyKind::missing:
            return Json("missing");
        case CopyKind::stale:
            return Json("stale");
    }
    return fail(std::string(kUnknownCopyKindText));
}

WriteResult<Json> deep_item_to_json(const DeepItem& item) {
    // Both paths are converted before the object exists, so a failure returns without a half-built
    // object. path is tried first, so its error wins when both are bad.
    auto path = path_to_json(item.path);
    if (!path) return fail(std::move(path).error());
    auto unit = path_to_json(item.unit);
    if (!unit) return fail(std::move(unit).error());
    Json out = Json::object();
    // Keys come out as path, why, unit, even though unit was converted second.
    put(out, "path", std::move(path).value());
    put_text(out, "why", item.why);
    put(out, "unit", std::move(unit).value());
    return out;
}

// The array is built in full before the one assignment at the end, so an early return leaves the
// object untouched.
WriteStatus put_deep_items(Json& object, std::string_view key, const std::vector<DeepItem>& items) {
    auto list = list_to_json(items, deep_item_to_json);
    if (!list) return fail(std::move(list).error());
    // An existing value under key is replaced, not appended.
    object[std::string(key)] = std::move(*list);
    // An empty braced value is WriteStatus's success.
    return {};
}

WriteResult<Json> plutonium_setup_to_json(const PlutoniumSetup& setup) {
    return plutonium_setup_json(setup);
}

WriteResult<Json> files_check_to_json(const FilesCheck& check) {
    return files_check_json(check);
}

WriteResult<Json> confirm_to_json(const Confirm& confirm) {
    return confirm_json(confirm);
}

WriteResult<Json> mod_action_to_json(const ModAction& action) {
    return mod_action_json(action);
}

WriteResult<Json> mod_status_to_json(const ModStatus& status) {
    return mod_status_json(status);
}

WriteResult<Json> finding_to_json(const Finding& finding) {
    return finding_json(finding);
}

WriteResult<Json> aside_entry_to_json(const AsideEntry& entry) {
    return aside_entry_json(entry);
}

WriteResult<Json> doctor_report_to_json(const DoctorReport& report) {
    return doctor_report_json(report);
}

// ---- The library list ----

Json entry_to_json(const Entry& e) {
    Json out = Json::object();
    put_text(out, "id", e.id);
    put_text(out, "name", e.name);
    put_text(out, "summary", e.summary);
    put_text(out, "kind", e.kind);
    put_text(out, "owner", e.owner);
    put_text(out, "game", e.game);
    put_text(out, "slot", e.slot);
    put_texts(out, "modes", e.modes);
    put_bool(out, "lan_only", e.lan_only);
    put_text_or_null(out, "installed", e.installed);
    put_text_or_null(out, "releases_page", e.releases_page);
    put_text_or_null(out, "feed", e.feed);
    // extra is copied in whatever its shape, including null.
    put(out, "extra", e.extra);
    // shelf is the only optional key here that is left out when absent; installed, releases_page
    // and feed are written as null.
    put_text_if(out, "shelf", e.shelf);
    return out;
}

Json entries_to_json(const std::vector<Entry>& entries) {
    Json out = Json::array();
    for (const auto& e : entries) out.push_back(entry_to_json(e));
    return out;
}

std::string entry_list_to_json(const std::vector<Entry>& entries) {
    // The array is built first by entries_to_json, so the text has the same keys and order as the
    // JSON value.
    return to_compact(entries_to_json(entries));
}

// ---- A long command's answer ----

Result<Json> to_json_value(InstallReport report) {
    // The record is taken by value and lent to the writer by const reference. Each writer these
    // overloads use has no failing branch, so the json_failure path of answer_of stays unused for
    // them.
    return answer_of(report, &install_report_to_json);
}
Result<Json> to_json_value(RemoveReport report) {
    return answer_of(report, &remove_report_to_json);
}
Result<Json> to_json_value(LaunchReport report) {
    return answer_of(report, &launch_report_to_json);
}
Result<Json> to_json_value(StopReport report) {
    return answer_of(report, &stop_report_to_json);
}
Result<Json> to_json_value(LogBundle bundle) {
    return answer_of(bundle, &log_bundle_to_json);
}
Result<Json> to_json_value(ModStatus status) {
    return answer_of(status, &mod_status_to_json);
}
Result<Json> to_json_value(DoctorReport report) {
    return answer_of(report, &doctor_report_to_json);
}

}  // namespace vantrel
