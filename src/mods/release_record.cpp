/*
 * Answers two network questions: which version the mod's download link points to now, and what
 * that version's release record holds. resolve_download_link reads only the head of the download
 * page, takes its redirect target and gets the version through version_from_zip_name. fetch_record
 * downloads the record under a 64 MiB cap and maps each HTTP or network outcome to an AppError
 * code. It then parses the record and passes it to check_record. offline_error gives every
 * "offline" failure here the same shape.
 */
#include "mods/release_record.h"

#include "core/feed_format.h"
#include "core/http.h"
#include "core/record_read.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "vantrel/config.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kRecordRedirects = 5;
constexpr std::uint64_t kRecordCap = 67'108'864;  // 64 MiB; a longer body is cut there

constexpr std::string_view kOfflineCode = "offline";
constexpr std::string_view kUnreachable = "Couldn't reach Vantrel.";
constexpr std::string_view kOfflineFix =
    "Check that this PC is online (open any website), then try again. Nothing was changed.";
constexpr std::string_view kSiteChangedCode = "site_changed";
constexpr std::string_view kSiteChanged =
    "Vantrel's download link answered in a way this app doesn't understand. Get the newest app "
    "from Vantrel/kirv.";
constexpr std::string_view kBadVersionCode = "bad_version";
constexpr std::string_view kBadVersionEnd = " is not a version number like 0.1.4.";
constexpr std::string_view kNoSuchVersionCode = "no_such_version";
constexpr std::string_view kRecordInvalidCode = "record_invalid";

std::string incomplete_text(std::string_view version, std::string_view error) {
    return "The release information for " + std::string(version) + " didn't download completely (" +
           std::string(error) + "). Try again.";
}

std::string unreadable_text(std::string_view version, std::string_view error) {
    return "The release information for " + std::string(version) + " couldn't be read (" +
           std::string(error) + ").";
}

}  // namespace

AppError offline_error(std::string_view cause) {
    // The client's text goes into details.cause, so the message and fix stay the same for every
    // network failure.
    AppError error = make_error(std::string(kOfflineCode), std::string(kUnreachable));
    error.fix = std::string(kOfflineFix);
    error.details = Json::object();
    error.details["cause"] = std::string(cause);
    return error;
}

std::optional<std::string> version_from_zip_name(const ModInfo& mod, std::string_view link) {
    // Example: prefix "abc-" and link ".../files/abc-0.2.0.zip?x=1" are cut to
    // ".../files/abc-0.2.0.zip", which gives name "abc-0.2.0.zip" and version "0.2.0".
    const std::size_t cut = link.find_first_of("?#");
    if (cut != std::string_view::npos) link = link.substr(0, cut);
    const std::size_t slash = link.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? link : link.substr(slash + 1);
    const std::string_view prefix = mod.zip_prefix;
    // The length test comes first, so the size arithmetic on the next line can't wrap below zero.
    if (name.size() < prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(".zip"))
        return std::nullopt;
    const std::string_view version = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!is_version(version)) return std::nullopt;
    return std::string(version);
}

Result<DownloadLink> resolve_download_link(const ModInfo& mod) {
    GetOptions options;
    options.on_head = [](const HttpResponse&) { return false; };  // the head is all we read
    // Zero redirects and a head callback that refuses the body leave the redirect itself as the
    // answer; an error here means the page couldn't be reached.
    auto response = http_agent(0).get(mod.download_page, options);
    if (!response) return fail(offline_error(response.error().text));

    const long status = response->status;
    const std::optional<std::string> location = response->header("location");
    // Only a 3xx with a non-empty Location counts. A relative target such as "/d/abc-0.2.0.zip" is
    // made absolute on the site host before its file name is checked.
    if (status >= 300 && status <= 399 && location && !location->empty()) {
        std::string link = location->front() == '/'
                               ? "https://" + std::string(config::site_host) + *location
                               : *location;
        if (auto version = version_from_zip_name(mod, link))
            return DownloadLink{std::move(*version), std::move(link)};
    }
    return fail(make_error(std::string(kSiteChangedCode), std::string(kSiteChanged)));
}

Result<Record> fetch_record(const ModInfo& mod, std::string_view version) {
    // The version is checked before any request, since record_address puts it into the address.
    if (!is_version(version)) {
        return fail(make_error(std::string(kBadVersionCode),
                               std::string(version) + std::string(kBadVersionEnd)));
    }
    bool answered = false;
    long status = 0;
    bool cut = false;
    std::string body;
    GetOptions options;
    options.on_head = [&](const HttpResponse& head) {
        answered = true;
        status = head.status;
        return head.status < 400;
    };
    options.on_chunk = [&](std::string_view chunk) {
        // body never grows past kRecordCap, so room can't underflow. Example: with 67,108,000
        // bytes held and a 2,000-byte chunk, room is 864. Those 864 bytes are kept, cut is set,
        // and returning false stops the transfer.
        const std::size_t room = kRecordCap - body.size();
        if (chunk.size() > room) {
            body.append(chunk.substr(0, room));
            cut = true;
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto response = http_agent(kRecordRedirects).get(record_address(mod, version), options);
    // Order matters: a 404 is reported as a missing version before the general 4xx/5xx case
    // reports "offline" with the status text as cause.
    if (response && status == 404) {
        return fail(
            make_error(std::string(kNoSuchVersionCode),
                       "There is no " + mod.name + " " + std::string(version) + " on Vantrel."));
    }
    if (response && status >= 400) return fail(offline_error(http_status_text(status)));
    // A failure that comes from reaching the cap is not reported, and the first 64 MiB go on to be
    // parsed. Otherwise, no head means the server was unreachable, and a head followed by an error
    // means the download was incomplete.
    if (!response && !cut) {
        if (!answered) return fail(offline_error(response.error().text));
        return fail(
            make_error(std::string(kOfflineCode), incomplete_text(version, response.error().text)));
    }

    auto record = read_record_bytes(body);
    if (!record) {
        return fail(make_error(std::string(kRecordInvalidCode),
                               unreadable_text(version, record.error().text())));
    }
    if (auto checked = check_record(*record, version, mod.folder); !checked)
        return fail(std::move(checked).error());
    return std::move(record).value();
}

}  // namespace vantrel
