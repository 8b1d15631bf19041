/*
 * Decides whether a newer application version is out and whether this copy may replace itself
 * ("here") or must send the player to the releases page ("page"), then shapes the answer as the
 * AppVersion JSON object. check_for_update first rules out a stale window, including one whose
 * files an update already swapped, before any feed request. It then reads the feed, compares
 * versions, picks this system's file and, only when newer, walks reason_for_page.
 * write_app_version turns the UpdateCheck into JSON and adds the last update's outcome from the
 * state file, and check_app_version runs both for the running build after passing the check to
 * remember_newest_seen.
 */
#include "app/update_check.h"

#include "app/app_feed.h"
#include "app/update_state.h"
#include "core/app_feed_format.h"
#include "core/path_keys.h"
#include "core/result_json.h"
#include "core/text_rules.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

constexpr std::string_view kOldWindowMessage =
    "This window is an older copy of the app, still open from before the app was updated, so "
    "it can't update anything: close this window, then open Vantrel again.";
constexpr std::string_view kOldWindowFix = "Close this window, then open Vantrel again.";

constexpr std::string_view kNotPublicWhy =
    "This copy never replaces itself: get the new version from the releases page.";
constexpr std::string_view kNoKeyWhy =
    "This copy has no update key built in, so it can't check that an update really comes from "
    "Vantrel: get the new version from the releases page.";
constexpr std::string_view kUnsignedWhy =
    "This app couldn't confirm the new version comes from Vantrel, so it won't update itself: "
    "get the new version from the releases page.";
constexpr std::string_view kOtherEditionStart = "Vantrel's newest app is the ";
constexpr std::string_view kOtherEditionMiddle = " edition, not this one (";
constexpr std::string_view kOtherEditionEnd = "): get it from the releases page.";
constexpr std::string_view kNoFileStart = "Vantrel has no file of ";
constexpr std::string_view kNoFileMiddle = " for this system (";
constexpr std::string_view kNoFileEnd = ") for the app to take, so get it from the releases page.";

// The only edition that reason_for_page lets through to "here"; any other edition name is sent to
// the page first.
constexpr std::string_view kPublicEdition = "public";
constexpr std::string_view kHere = "here";
constexpr std::string_view kPage = "page";
constexpr std::string_view kFeedPath = "/app/v1.json";

// Joins the pieces in order with no separator between them; an empty list gives an empty string.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out.append(piece);
    return out;
}

AppError old_window() {
    return make_refusal("old_window", std::string(kOldWindowMessage), std::string(kOldWindowFix));
}

// Whether the state file shows that an update swapped the files under this window.
bool swapped_under_us(const AppPaths& paths, const fs::path& app_file) {
    std::optional<State> state = read_update_state(paths);
    // A missing or unreadable state file, or any state before the swap, means nothing was replaced
    // under this window.
    if (!state || !swap_is_done(state->state)) return false;
    // The record's old path naming this application file means the swap already happened for this
    // file.
    if (same_file(state->old, app_file)) return true;
    // Otherwise the swap must have gone from this build's version to a different one, aimed at
    // this file, and the file must now hold the recorded digest, so the bytes on disk are no
    // longer the ones this window runs.
    return state->from == kAppVersion && state->to != kAppVersion &&
           same_file(state->target, app_file) && file_has_sha256(app_file, state->sha256);
}

// "page" and its reason, or "here" (no reason), by the first row that applies.
std::optional<std::string> reason_for_page(const UpdateCheck& check, const CopyKindFacts& copy,
                                           std::string_view system_name, std::string_view edition,
                                           const std::optional<std::string>& update_key) {
    // The rows are checked in order, so a non-public edition outranks every other reason, and a
    // copy-kind reason outranks the key and signature checks.
    if (edition != kPublicEdition) return std::string(kNotPublicWhy);
    if (copy.reason) return copy.reason;
    if (!update_key) return std::string(kNoKeyWhy);
    if (!check.is_signed) return std::string(kUnsignedWhy);
    // check.newest is present here because this is reached only after the feed answered and the
    // version compared newer.
    if (check.newest->edition != edition) {
        return cat({kOtherEditionStart, check.newest->edition, kOtherEditionMiddle, edition,
                    kOtherEditionEnd});
    }
    // For example newest "0.2.0" on system "linux-x86_64" with no file entry names both in the
    // page reason.
    if (!check.file) {
        return cat({kNoFileStart, check.newest->version, kNoFileMiddle, system_name, kNoFileEnd});
    }
    return std::nullopt;
}

Json text_or_null(const std::optional<std::string>& text) {
    return text ? text_to_json(*text) : Json(nullptr);
}

Json newest_to_json(const Newest& newest) {
    Json out = Json::object();
    out["version"] = text_to_json(newest.version);
    out["edition"] = text_to_json(newest.edition);
    out["date"] = text_to_json(newest.date);
    out["summary"] = text_to_json(newest.summary);
    out["changes"] = texts_to_json(newest.changes);
    return out;
}

Json problem_to_json(const AppError& problem) {
    Json out = Json::object();
    out["code"] = text_to_json(problem.code);
    out["message"] = text_to_json(problem.message);
    return out;
}

// The outcome of the last update, as the state file tells it.
Json last_update(const AppPaths& paths) {
    // Unreadable and missing state files both give null, as does any state that is neither
    // finished nor failed, such as a run still under way.
    std::optional<State> state = read_update_state(paths);
    if (!state) return nullptr;
    Json out = Json::object();
    if (swap_is_done(state->state)) {
        out["state"] = "updated";
    } else if (state->state == "failed" || state->state == "refused") {
        out["state"] = "failed";
    } else {
        return nullptr;
    }
    out["from"] = text_to_json(state->from);
    out["to"] = text_to_json(state->to);
    // Only a failure carries the message; an update that swapped has none in the answer.
    if (out["state"] == "failed") out["message"] = text_to_json(state->message);
    return out;
}

}  // namespace

std::string app_feed_url() {
    return cat({"https://", config::download_host, kFeedPath});
}

UpdateCheck check_for_update(const AppPaths& paths, const fs::path& app_file,
                             const CopyKindFacts& copy, std::string_view feed_url,
                             std::string_view system_name, std::string_view edition,
                             const std::optional<std::string>& update_key) {
    UpdateCheck check;
    check.exe = app_file;
    // These are set before any early return, so even a stale or failed check reports the running
    // file and the feed's origin.
    check.file_host = file_host_origin(feed_url);
    check.copy = copy.kind;

    // Either sign of staleness forces copy to stale, so the answer says stale even when the copy
    // facts said otherwise.
    if (copy.kind == CopyKind::stale || swapped_under_us(paths, app_file)) {
        check.copy = CopyKind::stale;
        check.problem = old_window();
        return check;
    }

    Result<FeedCheck> feed = check_app_feed(paths, feed_url, update_key);
    // A failed feed request ends the check with its error as problem, newest empty and newer
    // false.
    if (!feed) {
        check.problem = std::move(feed).error();
        return check;
    }
    check.newest = std::move(feed->newest);
    check.is_signed = feed->is_signed;
    // Newer only when this build's version compares below the feed's newest; an equal version is
    // not newer.
    check.newer = compare_versions(kAppVersion, check.newest->version) < 0;
    // The file is picked whether or not the version is newer; a system name missing from the feed
    // leaves file empty.
    if (auto it = check.newest->files.find(std::string(system_name));
        it != check.newest->files.end()) {
        check.file = it->second;
    }
    // how and why stay empty unless newer; a present why always pairs with "page" and an absent
    // one with "here".
    if (check.newer) {
        check.why = reason_for_page(check, copy, system_name, edition, update_key);
        check.how = std::string(check.why ? kPage : kHere);
    }
    return check;
}

Json write_app_version(const AppPaths& paths, const UpdateCheck& check) {
    Json out = Json::object();
    out["have"] = kAppVersion;
    out["edition"] = kAppEdition;
    out["update_key"] = kUpdateKey.has_value();
    out["system"] = kSystemName;
    out["exe"] = text_to_json(path_text(check.exe));
    auto copy = copy_kind_to_json(check.copy);
    // A copy kind that copy_kind_to_json can't write becomes null instead of failing the answer.
    out["copy"] = copy ? std::move(copy).value() : Json(nullptr);
    out["newest"] = check.newest ? newest_to_json(*check.newest) : Json(nullptr);
    out["newer"] = check.newer;
    out["signed"] = check.is_signed;
    out["problem"] = check.problem ? problem_to_json(*check.problem) : Json(nullptr);
    out["how"] = text_or_null(check.how);
    out["why"] = text_or_null(check.why);
    out["file"] = check.file ? app_file_to_json(*check.file) : Json(nullptr);
    out["page"] = text_to_json(builtin_mod().releases_page);
    out["last"] = last_update(paths);
    return out;
}

Json check_app_version(const AppPaths& paths) {
    const AppFileFacts app_file = current_app_file();
    std::optional<std::string> key;
    // The built-in key, when there is one, is copied into an owned string because the check takes
    // an optional std::string.
    if (kUpdateKey) key = std::string(*kUpdateKey);
    UpdateCheck check = check_for_update(paths, app_file.path, app_file.copy, app_feed_url(),
                                         kSystemName, kAppEdition, key);
    remember_newest_seen(paths, check);
    return write_app_version(paths, check);
}

}  // namespace vantrel
