/*
 * Downloads the release feed with a size cap, turns every HTTP or network failure into a short
 * coded brief plus an app log line, and remembers the last accepted feed for the process.
 * read_feed chains feed_url, fetch_capped, read_feed_bytes and feed_accepted in that order, and
 * stores the feed only after all of them pass. feed_record_sha256 later reads that stored copy
 * under the same mutex. fetch_capped is shared with other callers, which pass their own FetchTexts
 * so that the same failures are worded for what they fetch.
 */
#include "mods/release_feed.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/app_log.h"
#include "core/feed_format.h"
#include "core/http.h"
#include "core/record_read.h"
#include "core/utf8.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr std::string_view kFeedPath = "/feed/v1.json";
constexpr std::uint32_t kFeedRedirects = 5;

constexpr std::string_view kOfflineCode = "offline";
constexpr std::string_view kNotFoundCode = "not_found";
constexpr std::string_view kServerErrorCode = "server_error";
constexpr std::string_view kTooBigCode = "too_big";
constexpr std::string_view kInvalidCode = "invalid";
constexpr std::string_view kUnreachable = "Couldn't reach Vantrel.";
constexpr std::string_view kServerErrorStart = "Vantrel answered with an error (";
constexpr std::string_view kServerErrorEnd = ").";
constexpr std::string_view kFeedUnreadable = "Vantrel's list of releases couldn't be read.";
constexpr std::string_view kFeedUnknownFormat =
    "Vantrel's list of releases is in a format this app doesn't know. Get the newest app.";

// Guards the slot returned by last_feed; read_feed writes it and feed_record_sha256 reads it,
// possibly from different threads.
std::mutex last_feed_mutex;
std::optional<Feed>& last_feed() {  // guarded by last_feed_mutex
    static std::optional<Feed> slot;
    return slot;
}

ErrorBrief brief(std::string_view code, std::string message) {
    return ErrorBrief{std::string(code), std::move(message)};
}

std::string reading_line(const FetchTexts& texts, const std::string& url, std::string_view verb,
                         std::string_view error) {
    // With the feed's texts this yields "releases: reading the list of releases (<url>) failed: "
    // followed by the error text passed in.
    return "releases: reading " + texts.what + " (" + url + ") " + std::string(verb) + ": " +
           std::string(error);
}

}  // namespace

const FetchTexts& feed_texts() {
    static const FetchTexts texts{
        "the list of releases",
        "Vantrel's list of releases isn't there.",
        "Vantrel's list of releases didn't download completely.",
        "Vantrel's list of releases is larger than the app reads.",
    };
    return texts;
}

std::string feed_url() {
    const char* value = std::getenv("VANTREL_FEED_URL");
    if (value != nullptr) {
        // is_valid_utf8 is checked first, so the prefix and '@' tests run on well-formed text.
        const std::string_view text(value);
        if (is_valid_utf8(text) && text.size() > 16 && text.starts_with(kLoopbackPrefix) &&
            text.find('@') == std::string_view::npos) {
            return std::string(text);
        }
    }
    return "https://" + std::string(config::download_host) + std::string(kFeedPath);
}

Expected<std::string, ErrorBrief> fetch_capped(const AppPaths& paths, const FetchTexts& texts,
                                               const std::string& url) {
    // The head callback fills in answered and status, so after get returns they tell whether any
    // head arrived and what status it carried.
    bool answered = false;
    long status = 0;
    GetOptions options;
    options.max_body = kFetchCap;
    options.on_head = [&](const HttpResponse& head) {
        answered = true;
        status = head.status;
        return head.status < 400;  // an error status ends the request at its head
    };
    auto response = http_agent(kFeedRedirects).get(url, options);

    // A 4xx or 5xx head stops the transfer, and the captured status decides the brief. 403, 404
    // and 410 become "not_found" with the caller's not_there text. Any other, say 503, becomes
    // "server_error" with a message ending "(503).".
    if (response && status >= 400) {
        append_app_log(paths, reading_line(texts, url, "failed", http_status_text(status)));
        if (status == 403 || status == 404 || status == 410)
            return fail(brief(kNotFoundCode, texts.not_there));
        return fail(brief(kServerErrorCode, std::string(kServerErrorStart) +
                                                std::to_string(status) +
                                                std::string(kServerErrorEnd)));
    }
    // With no response, an over-cap body is "too_big" whatever else happened. No head at all means
    // the server was never reached. A head followed by an error means the body broke off, reported
    // as "offline" with the caller's incomplete text.
    if (!response) {
        const HttpError& error = response.error();
        if (error.kind == HttpError::Kind::too_big) {
            append_app_log(paths, "releases: " + texts.what + " (" + url + ") is over " +
                                      std::to_string(kFetchCap) + " bytes");
            return fail(brief(kTooBigCode, texts.too_big));
        }
        if (!answered) {
            append_app_log(paths, reading_line(texts, url, "failed", error.text));
            return fail(brief(kOfflineCode, std::string(kUnreachable)));
        }
        append_app_log(paths, reading_line(texts, url, "stopped", error.text));
        return fail(brief(kOfflineCode, texts.incomplete));
    }
    return std::move(response->body);
}

Expected<Feed, ErrorBrief> read_feed(const AppPaths& paths) {
    auto body = fetch_capped(paths, feed_texts(), feed_url());
    // Fetch failures already carry their brief and their log line, so they pass through unchanged.
    if (!body) return fail(std::move(body).error());
    auto feed = read_feed_bytes(*body);
    if (!feed) {
        append_app_log(paths, "releases: the feed couldn't be read: " + feed.error().text());
        return fail(brief(kInvalidCode, std::string(kFeedUnreadable)));
    }
    // A feed that parses but whose format isn't accepted is refused before it is stored, so the
    // last accepted feed is never replaced by one this app can't use.
    if (!feed_accepted(*feed)) {
        append_app_log(paths, "releases: the feed's format is " + feed->schema);
        return fail(brief(kInvalidCode, std::string(kFeedUnknownFormat)));
    }
    {
        // A copy is stored under the lock, so the caller's feed can still be moved out below.
        std::lock_guard hold(last_feed_mutex);
        last_feed() = *feed;
    }
    return std::move(feed).value();
}

std::string feed_record_sha256(std::string_view mod_id, std::string_view version) {
    std::lock_guard hold(last_feed_mutex);
    const std::optional<Feed>& feed = last_feed();
    // Before any feed has been accepted in this process the slot is empty, and a null feed pointer
    // is passed.
    return expected_record_sha256(feed ? &*feed : nullptr, mod_id, version);
}

}  // namespace vantrel
