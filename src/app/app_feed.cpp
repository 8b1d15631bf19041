/*
 * Checks Vantrel's feed for a newer app and keeps a record of the newest signed version seen.
 * check_app_feed fetches the feed, and its ".sig" when an update key is given, through
 * fetch_update_file, which first refuses any URL off the file host and turns each HTTP failure
 * into a coded, user-facing error. It then verifies the signature, parses the feed, checks the
 * schema and the newest entry, and refuses a signed feed that names a version older than one
 * recorded before. That record is the app-newest.json file under app_home: read_newest_seen reads
 * it, and remember_newest_seen raises it once a signed check has no problem.
 */
#include "app/app_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "app/feed_signature.h"
#include "app/update_state.h"
#include "core/address_rules.h"
#include "core/app_feed_format.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/http.h"
#include "core/json_pull.h"
#include "core/json_write.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/text_rules.h"

namespace vantrel {

namespace {

constexpr std::string_view kWrongHostMessage =
    "That address isn't Vantrel's own file host, so the app won't read it.";
constexpr std::string_view kWrongHostFix =
    "Nothing to do: the app reads its own versions only from Vantrel.";
constexpr std::string_view kUnreachableMessage =
    "Couldn't check for a newer app: Vantrel can't be reached. Check your internet connection; "
    "this app works as it is.";
constexpr std::string_view kStoppedMessage =
    "Couldn't check for a newer app just now (the check didn't download completely). Try again "
    "later.";
constexpr std::string_view kNotFoundMessage =
    "Couldn't check for a newer app just now. This one works as it is.";
constexpr std::string_view kServerErrorStart =
    "Couldn't check for a newer app just now (Vantrel answered with error ";
constexpr std::string_view kServerErrorEnd = "). This one works as it is.";
constexpr std::string_view kInvalidMessage =
    "Couldn't check for a newer app just now. This one works as it is.";
constexpr std::string_view kSchemaMessage =
    "This app is too old to read Vantrel's list of versions. Get the newest app from the "
    "releases page.";
constexpr std::string_view kUnsignedMessage =
    "A newer app may be out, but this app couldn't confirm it comes from Vantrel, so it won't "
    "update itself from it. Get the newest app from the releases page.";
constexpr std::string_view kHeldBackStart =
    "Couldn't check for a newer app just now: Vantrel's list names ";
constexpr std::string_view kHeldBackMiddle = ", older than ";
constexpr std::string_view kHeldBackEnd =
    ", which this app has already seen. Try again later, or get the newest app from the "
    "releases page.";

constexpr std::string_view kFeedName = "the data file";
constexpr std::string_view kSignatureName = "the signature";
constexpr std::string_view kSignatureSuffix = ".sig";

constexpr const char* kNewestFile = "app-newest.json";
// Read with read_file_bytes and this cap; only a one-field record is ever written to the file.
constexpr std::size_t kNewestFileCap = 65536;  // one short version record
// Passed to replace_file as the suffix of the file it writes before replacing app-newest.json.
constexpr std::string_view kPartSuffixOfNewest = ".part";
constexpr const char* kVersionKey = "version";

// Joins the pieces with no separators, so callers put in their own spaces and punctuation.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out.append(piece);
    return out;
}

// The code is what callers branch on ("offline", "invalid", "unsigned" and so on); the message is
// the text shown to the user.
AppError error_of(std::string_view code, std::string_view message) {
    return make_error(std::string(code), std::string(message));
}

Result<std::string> failure(std::string_view code, std::string_view message) {
    return fail(error_of(code, message));
}

}  // namespace

// The host check comes before any request, so a feed URL on another host costs no network traffic.
// `name` only labels the log lines.
Result<std::string> fetch_update_file(const AppPaths& paths, std::string_view url,
                                      std::uint64_t cap, std::string_view name) {
    if (auto reason = check_file_url(url, file_host_origin(url))) {
        log_update(paths, cat({"refused ", name, " ", url, ": ", *reason}));
        return fail(
            make_refusal("wrong_host", std::string(kWrongHostMessage), std::string(kWrongHostFix)));
    }

    // Set once a response head has arrived. It tells "the server answered, then the transfer
    // broke" (kStoppedMessage) apart from "no answer at all" (kUnreachableMessage).
    bool answered = false;
    GetOptions options;
    options.max_body = cap;
    // Only a 200's body is read; any other answer ends at its head.
    options.on_head = [&answered](const HttpResponse& head) {
        answered = true;
        return head.status == 200;
    };
    HttpResult result = http_agent(0).get(std::string(url), options);

    if (!result) {
        const HttpError& error = result.error();
        // Checked before `answered`, so a body over `cap` counts as an invalid file even though
        // the server did answer.
        if (error.kind == HttpError::Kind::too_big) {
            log_update(paths, cat({name, " ", url, " is over ", std::to_string(cap), " bytes"}));
            return failure("invalid", kInvalidMessage);
        }
        if (answered) {
            log_update(paths, cat({"reading ", name, " ", url, " stopped: ", error.text}));
            return failure("offline", kStoppedMessage);
        }
        log_update(paths, cat({"reading ", name, " ", url, " failed: ", error.text}));
        return failure("offline", kUnreachableMessage);
    }

    const long status = result->status;
    if (status == 200) return std::move(result->body);
    const std::string status_number = std::to_string(status);
    // Any status other than 200 below 400 (a 204 or a 3xx, say) is reported to the user as "not
    // found", with the actual number only in the log.
    if (status < 400) {
        log_update(paths, cat({name, " ", url, " answered ", status_number}));
        return failure("not_found", kNotFoundMessage);
    }
    log_update(paths, cat({"reading ", name, " ", url, " failed: ", http_status_text(status)}));
    if (status == 403 || status == 404 || status == 410) {
        return failure("not_found", kNotFoundMessage);
    }
    // Any other status gives its number to the user, e.g. a 503 reads "...answered with error
    // 503). This one works as it is."
    return failure("server_error", cat({kServerErrorStart, status_number, kServerErrorEnd}));
}

Result<FeedCheck> check_app_feed(const AppPaths& paths, std::string_view feed_url,
                                 const std::optional<std::string>& update_key) {
    Result<std::string> body = fetch_update_file(paths, feed_url, kFeedCap, kFeedName);
    if (!body) return fail(std::move(body).error());

    // With a key, the signature is checked against the raw bytes before they are parsed, so an
    // unverified feed is never read as JSON.
    if (update_key) {
        const std::string sig_url = cat({feed_url, kSignatureSuffix});
        Result<std::string> sig = fetch_update_file(paths, sig_url, kSignatureCap, kSignatureName);
        // Any failure to fetch the signature, including a 404 or being offline, is reported as
        // "unsigned" rather than as a fetch error.
        if (!sig) return fail(error_of("unsigned", kUnsignedMessage));
        const std::string sig_text = component_text(*sig);
        if (auto reason = verify_feed_signature(*update_key, *body, sig_text)) {
            log_update(paths, cat({feed_url, ": ", *reason}));
            return fail(error_of("unsigned", kUnsignedMessage));
        }
    }

    ReadResult<AppFeed> feed = read_app_feed_bytes(*body);
    if (!feed) {
        log_update(paths, cat({feed_url, " isn't JSON the app reads: ", feed.error().text()}));
        return fail(error_of("invalid", kInvalidMessage));
    }
    // A feed in another schema keeps the code "invalid" but gets the message telling the user that
    // this app is too old.
    if (feed->schema != kAppFeedSchema) {
        log_update(paths, cat({feed_url, " is in the format ", quote_text(feed->schema)}));
        return fail(error_of("invalid", kSchemaMessage));
    }
    if (!feed->newest) return fail(error_of("invalid", kInvalidMessage));
    Newest& newest = *feed->newest;
    if (auto reason = check_newest(newest, feed_url)) {
        log_update(paths, cat({feed_url, ": ", *reason}));
        return fail(error_of("invalid", kInvalidMessage));
    }

    // Only true when a key was given and verification passed, because a failed verification has
    // already returned.
    const bool is_signed = update_key.has_value();
    if (is_signed) {
        const std::optional<std::string> seen = read_newest_seen(paths.app_home);
        // Only signed feeds are compared with the stored version, so an unsigned check is never
        // held back and never updates the record.
        if (auto held = held_back_version(seen, is_signed, newest.version)) {
            log_update(paths, cat({feed_url, " names ", newest.version, ", older than ", *held,
                                   ", seen signed before: held back"}));
            return fail(error_of("held_back", cat({kHeldBackStart, newest.version, kHeldBackMiddle,
                                                   *held, kHeldBackEnd})));
        }
    }
    return FeedCheck{std::move(newest), is_signed};
}

// A missing file, bytes that aren't a JSON object, a missing or non-string "version", and a value
// that fails is_version all give nullopt, which callers treat as nothing seen.
std::optional<std::string> read_newest_seen(const fs::path& app_home) {
    std::optional<std::string> bytes = read_file_bytes(app_home / kNewestFile, kNewestFileCap);
    if (!bytes) return std::nullopt;
    ReadResult<Json> doc = parse_json_bytes(*bytes);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto it = doc->find(kVersionKey);
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    std::string version = it->get<std::string>();
    if (!is_version(version)) return std::nullopt;
    return version;
}

// Gives back the seen version only when `newest` is strictly older. Example: with 1.4.0 seen,
// 1.3.2 returns "1.4.0", while 1.4.0 or 1.5.0 returns nullopt.
std::optional<std::string> held_back_version(const std::optional<std::string>& seen, bool is_signed,
                                             std::string_view newest) {
    if (!is_signed || !seen) return std::nullopt;
    if (compare_versions(newest, *seen) < 0) return seen;
    return std::nullopt;
}

void remember_newest_seen(const AppPaths& paths, const UpdateCheck& check) {
    if (!check.newest || !check.is_signed || check.problem) return;
    const std::string& version = check.newest->version;
    const std::optional<std::string> seen = read_newest_seen(paths.app_home);
    // The record never goes down: with 1.4.0 stored, a check of 1.3.0 or 1.4.0 changes nothing,
    // and 1.5.0 is written.
    if (seen && compare_versions(*seen, version) >= 0) return;
    (void)make_folders(paths.app_home);
    // The result of make_folders is ignored. Instead the folder's existence is tested, and without
    // the folder the record is quietly not kept.
    if (!is_folder(paths.app_home)) return;

    Json record = Json::object();
    record[kVersionKey] = version;
    (void)replace_file(paths.app_home / kNewestFile, to_compact(record),
                       Replacing{.suffix = kPartSuffixOfNewest, .sync_folder = false});
}

}  // namespace vantrel
