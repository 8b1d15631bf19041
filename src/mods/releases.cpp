/*
 * Builds the release list a mod shows and fetches one release's notes. build_release_list finds
 * the installed version in the mod's folder. It then reads the feed on a second thread while it
 * resolves the download link on this one, and joins the thread. The results become candidates that
 * are sorted, deduplicated, cut to kListedReleases and topped up with the newest and installed
 * versions, and row_state marks each one. For notes, get_release_notes takes the fingerprint from
 * the last feed this process read, fetch_notes serves or fetches and checks the record, and
 * apply_notes writes the outcome into a row.
 */
#include "mods/releases.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/app_log.h"
#include "core/feed_format.h"
#include "core/fingerprint.h"
#include "core/json_write.h"
#include "core/record_read.h"
#include "core/release_format.h"
#include "core/result_json.h"
#include "core/text_rules.h"
#include "mods/installed_version.h"
#include "mods/release_feed.h"
#include "mods/release_record.h"

namespace vantrel {

namespace {

// At most this many releases of the sorted feed are listed; the newest and the installed
// version are added beyond them, so a list never holds more than kListedReleases + 2 rows.
constexpr std::size_t kListedReleases = 50;

constexpr std::string_view kStableChannel = "stable";
constexpr std::string_view kByFeed = "feed";
constexpr std::string_view kByPage = "page";
constexpr std::string_view kByInstalled = "installed";
constexpr std::string_view kFromNone = "none";
constexpr std::string_view kStateNewest = "newest";
constexpr std::string_view kStateInstalled = "installed";
constexpr std::string_view kStateLater = "later";
constexpr std::string_view kStateEarlier = "earlier";
constexpr std::string_view kNotesPending = "pending";
constexpr std::string_view kNotesOk = "ok";
constexpr std::string_view kNotesMissing = "missing";
constexpr std::string_view kRecordPattern = "<version>/release.json";

constexpr std::string_view kOfflineCode = "offline";
constexpr std::string_view kInvalidCode = "invalid";
constexpr std::string_view kMismatchCode = "mismatch";
constexpr std::string_view kUnreachable = "Couldn't reach Vantrel.";
constexpr std::string_view kFeedStopped = "Reading the list of releases stopped unexpectedly.";
constexpr std::string_view kNoFeedList =
    "It wasn't published by Vantrel, so it has no list of releases.";

constexpr std::string_view kNoFeedCode = "no_feed";
constexpr std::string_view kNoFeedMessage = "That mod has no list of releases.";
constexpr std::string_view kNoFeedFix = "Only a mod published by Vantrel has release notes.";
constexpr std::string_view kBadVersionCode = "bad_version";
constexpr std::string_view kBadVersionEnd = " is not a version number like 0.1.4.";
constexpr std::string_view kBadVersionFix = "Use a version from the list.";
constexpr std::string_view kNotesMismatch =
    "Its notes don't match Vantrel's list of releases, so they aren't shown.";
constexpr std::string_view kNotesUnreadable = "Its notes couldn't be read.";

// Passed to fetch_capped in place of the feed's texts, so a failed notes download is logged and
// worded as notes.
const FetchTexts& notes_texts() {
    static const FetchTexts texts{
        "a release's notes",
        "Its notes aren't on Vantrel.",
        "Its notes didn't download completely.",
        "Its notes are larger than the app reads.",
    };
    return texts;
}

ErrorBrief brief(std::string_view code, std::string_view message) {
    return ErrorBrief{std::string(code), std::string(message)};
}

Json optional_text(const std::optional<std::string>& text) {
    return text ? text_to_json(*text) : Json(nullptr);
}

Json brief_or_null(const std::optional<ErrorBrief>& problem) {
    return problem ? error_brief_to_json(*problem) : Json(nullptr);
}

Json mod_object(const std::string& id, const std::string& name) {
    Json mod = Json::object();
    mod["id"] = text_to_json(id);
    mod["name"] = text_to_json(name);
    return mod;
}

Json rows_json(const std::vector<ReleaseRow>& rows) {
    auto written = release_rows_to_json(rows);  // rows hold no paths, so this can't fail
    return written ? std::move(written).value() : Json::array();
}

// The version of the first release whose id "latest" names for the stable channel.
std::optional<std::string> newest_in_feed(const FeedMod& entry) {
    // latest maps a channel to a release id. Only the first release with the stable id is
    // considered. If its version text isn't a version, the answer is none rather than a later
    // match.
    const auto stable = entry.latest.find(std::string(kStableChannel));
    if (stable == entry.latest.end()) return std::nullopt;
    for (const FeedRelease& release : entry.releases) {
        if (release.id != stable->second) continue;
        if (!is_version(release.version)) return std::nullopt;
        return release.version;
    }
    return std::nullopt;
}

// Highest version first; equal versions keep their order; then only the first of each run of
// equal version texts stays.
void sort_candidates(std::vector<ReleaseCandidate>& candidates) {
    // Sorting first matters because std::unique only drops adjacent duplicates. stable_sort keeps
    // the feed's order among equal versions, so the earliest listed copy is the one kept.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ReleaseCandidate& a, const ReleaseCandidate& b) {
                         return compare_versions(a.release.version, b.release.version) > 0;
                     });
    auto last = std::unique(candidates.begin(), candidates.end(),
                            [](const ReleaseCandidate& a, const ReleaseCandidate& b) {
                                return a.release.version == b.release.version;
                            });
    candidates.erase(last, candidates.end());
}

bool has_version(const std::vector<ReleaseCandidate>& candidates, const std::string& version) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const ReleaseCandidate& c) { return c.release.version == version; });
}

// Adds the version when it is one and not listed yet: the set-aside feed release of that
// version when there is one, else a bare entry.
void add_beyond(std::vector<ReleaseCandidate>& kept, const std::vector<ReleaseCandidate>& aside,
                const std::optional<std::string>& version, std::string_view bare_by) {
    // Example: a feed with 60 fitting releases keeps 50. An installed version that ranks 55th is
    // found in aside and added with its feed data and "feed" origin. A version the feed lacks
    // becomes a bare row marked "page" or "installed".
    if (!version || !is_version(*version) || has_version(kept, *version)) return;
    for (const ReleaseCandidate& candidate : aside) {
        if (candidate.release.version == *version) {
            kept.push_back(candidate);
            return;
        }
    }
    ReleaseCandidate bare;
    bare.release.version = *version;
    bare.listed_by = std::string(bare_by);
    kept.push_back(std::move(bare));
}

// The feed read on its own thread: the result, or none when the thread body crashed.
struct FeedOutcome {
    // Empty means the thread's body threw; an error value means the feed was fetched or read and
    // failed.
    std::optional<Expected<Feed, ErrorBrief>> result;
};

std::mutex notes_mutex;
// A function-local static, built on first use; its entries are never removed while the process
// runs.
std::map<std::string, Changelog>& notes_cache() {  // guarded by notes_mutex
    static std::map<std::string, Changelog> cache;
    return cache;
}

// Example key: "<id>:0.1.4:<sha256>". Because the fingerprint is part of the key, a later feed
// with a different fingerprint for the same version misses the cache.
std::string notes_key(const ModInfo& mod, const std::string& version, const std::string& sha256) {
    return mod.id + ":" + version + ":" + sha256;
}

std::string record_line(const std::string& version, std::string_view rest) {
    return "releases: the record of " + version + std::string(rest);
}

}  // namespace

Expected<Json, std::string> list_releases(const AppPaths& paths,
                                          const std::optional<Entry>& other) {
    // Another catalogue entry gets a fixed short list with no network request: no rows, no newest,
    // marked complete, with the no-feed sentence in place of problems and sources.
    if (!other) return build_release_list(paths, *paths.mod_info);
    Json list = Json::object();
    list["mod"] = mod_object(other->id, other->name);
    list["feed"] = false;
    list["installed"] = optional_text(other->installed);
    list["newest"] = nullptr;
    list["releases"] = Json::array();
    list["complete"] = true;
    list["no_feed"] = std::string(kNoFeedList);
    return list;
}

Expected<Json, std::string> build_release_list(const AppPaths& paths, const ModInfo& mod) {
    // Every read below uses the mod's own paths, including the copy handed to the feed thread.
    const AppPaths own = paths_for_mod(paths, mod);
    const std::optional<std::string> installed =
        find_installed_version(own.app_home, mod.id, mod_folder(own), mod.name);

    // Declared outside the block so they outlive the thread. The thread writes outcome by
    // reference, and this thread reads it only after the join.
    FeedOutcome outcome;
    std::optional<ErrorBrief> page_problem;
    std::optional<DownloadLink> link;
    {
        // A plain thread joined by hand: a std::jthread's stop token would bring the standard
        // library's raw futex call into this object, which the file rule reads as a raw system
        // call.
        std::thread feeder;
        try {
            // own is copied into the lambda, so the thread holds its own paths rather than a
            // reference.
            feeder = std::thread([&outcome, feed_paths = own] {
                try {
                    outcome.result.emplace(read_feed(feed_paths));
                } catch (...) {
                    outcome.result.reset();
                }
            });
        } catch (const std::system_error& e) {
            return fail(std::string(e.what()));
        }
        // Declared after feeder, so it is destroyed first. The join therefore runs on every way
        // out of the block, including an exception from resolve_download_link; destroying a
        // joinable std::thread would terminate the program.
        struct Joined {
            std::thread& thread;
            ~Joined() { thread.join(); }
        } joined{feeder};
        // Runs while the feed thread is downloading, so the two requests overlap.
        auto resolved = resolve_download_link(mod);
        if (resolved) {
            link = std::move(resolved).value();
        } else {
            const AppError& error = resolved.error();
            append_app_log(own, "releases: the releases page's Download link: " + error.message +
                                    " (" + error.code + ")");
            // An "offline" failure gets the plain unreachable sentence. Any other code, such as
            // "site_changed", becomes "invalid" and keeps its own message.
            page_problem = error.code == kOfflineCode ? brief(kOfflineCode, kUnreachable)
                                                      : brief(kInvalidCode, error.message);
        }
    }  // the feed thread is joined here

    std::optional<ErrorBrief> feed_problem;
    const Feed* feed = nullptr;
    // Three outcomes: the thread crashed, the feed failed with its own brief, or the feed is used
    // through a pointer into outcome, which lives until the function returns.
    if (!outcome.result) {
        feed_problem = brief(kInvalidCode, kFeedStopped);
    } else if (!*outcome.result) {
        feed_problem = outcome.result->error();
    } else {
        feed = &outcome.result->value();
    }

    // entry stays empty when there is no feed or the mod isn't in it, which leaves no feed rows
    // and no newest version from the feed.
    FeedMod entry;
    if (feed != nullptr) {
        if (const FeedMod* found = find_feed_mod(*feed, mod.id)) entry = *found;
    }

    std::optional<std::string> newest;
    std::string newest_from(kFromNone);
    // The download link wins over the feed's stable latest; newest_from records which one
    // answered, or "none".
    if (link) {
        newest = link->version;
        newest_from = std::string(kByPage);
    } else if (auto from_feed = newest_in_feed(entry)) {
        newest = std::move(from_feed);
        newest_from = std::string(kByFeed);
    }

    std::vector<ReleaseCandidate> kept;
    for (const FeedRelease& release : entry.releases) {
        // Only releases that pick_release accepts for the mod's folder become candidates.
        if (pick_release(release, mod.folder))
            kept.push_back(ReleaseCandidate{release, std::string(kByFeed)});
    }
    sort_candidates(kept);
    std::vector<ReleaseCandidate> aside;
    // Example: of 60 sorted candidates, the first 50 (the 50 highest versions) are kept and the
    // other 10 are moved aside for add_beyond.
    if (kept.size() > kListedReleases) {
        aside.assign(std::make_move_iterator(kept.begin() + kListedReleases),
                     std::make_move_iterator(kept.end()));
        kept.resize(kListedReleases);
    }
    add_beyond(kept, aside, newest, kByPage);
    add_beyond(kept, aside, installed, kByInstalled);
    // The added versions are put in order again. add_beyond never adds a version text that is
    // already present, so this pass drops nothing.
    if (kept.size() >= 2) sort_candidates(kept);

    std::vector<ReleaseRow> rows;
    rows.reserve(kept.size());
    for (const ReleaseCandidate& candidate : kept)
        rows.push_back(row_state(candidate, newest, installed, mod));

    Json problems = Json::object();
    problems["feed"] = brief_or_null(feed_problem);
    problems["page"] = brief_or_null(page_problem);

    Json sources = Json::object();
    // feed_url is called again here, so the reported address is read from the environment again.
    sources["releases"] = text_to_json(feed_url());
    sources["feed_updated"] = feed != nullptr ? text_to_json(feed->updated) : Json(nullptr);
    sources["notes"] = text_to_json(mod.files_prefix + std::string(kRecordPattern));
    sources["newest"] = text_to_json(mod.download_page);
    sources["page"] = text_to_json(mod.releases_page);

    Json list = Json::object();
    list["mod"] = mod_object(mod.id, mod.name);
    list["feed"] = true;
    list["installed"] = optional_text(installed);
    list["newest"] = optional_text(newest);
    list["newest_from"] = newest_from;
    // Example: installed 0.1.3 and newest 0.1.4 give true; a missing installed or newest version
    // gives false.
    list["update_available"] = installed && newest && compare_versions(*installed, *newest) < 0;
    list["releases"] = rows_json(rows);
    // True whenever the feed itself was read, even if it has no entry for this mod.
    list["complete"] = feed != nullptr;
    list["problems"] = std::move(problems);
    list["sources"] = std::move(sources);
    return list;
}

ReleaseRow row_state(const ReleaseCandidate& candidate, const std::optional<std::string>& newest,
                     const std::optional<std::string>& installed, const ModInfo& mod) {
    const FeedRelease& release = candidate.release;
    ReleaseRow row;
    row.version = release.version;
    row.published = release.published;
    row.channel = row_channel(release);
    // When a row is both newest and installed, newest wins. Example with newest 0.2.0: a row 0.3.0
    // is "later" and 0.1.0 is "earlier". With no newest, every row that isn't installed is
    // "earlier".
    row.newest = newest && release.version == *newest;
    row.installed = installed && release.version == *installed;
    if (row.newest) {
        row.state = std::string(kStateNewest);
    } else if (row.installed) {
        row.state = std::string(kStateInstalled);
    } else if (newest && compare_versions(release.version, *newest) > 0) {
        row.state = std::string(kStateLater);
    } else {
        row.state = std::string(kStateEarlier);
    }
    row.pulled = release_pulled(release);
    row.summary = release.summary;
    // Rows are built without notes; get_release_notes fills them in one version at a time.
    row.notes_state = std::string(kNotesPending);
    // A zero zip size leaves size unset.
    if (release.zip_size != 0) row.size = release.zip_size;
    row.listed_by = candidate.listed_by;
    row.record = record_address(mod, release.version);
    return row;
}

Result<Json> get_release_notes(const AppPaths& paths, bool published, const std::string& version) {
    // Both refusals happen before any network request.
    if (!published) {
        return fail(make_refusal(std::string(kNoFeedCode), std::string(kNoFeedMessage),
                                 std::string(kNoFeedFix)));
    }
    if (!is_version(version)) {
        return fail(make_refusal(std::string(kBadVersionCode),
                                 version + std::string(kBadVersionEnd),
                                 std::string(kBadVersionFix)));
    }
    const ModInfo& mod = *paths.mod_info;
    ReleaseRow row;
    row.version = version;
    row.notes_state = std::string(kNotesPending);

    // Comes from the last feed this process accepted. Before any feed is accepted it is empty, and
    // fetch_notes then neither compares nor caches.
    const std::string sha256 = feed_record_sha256(mod.id, version);
    apply_notes(row, fetch_notes(paths, mod, version, sha256));

    auto counts = change_counts_to_json(row.counts);  // numbers only, so this can't fail
    Json notes = Json::object();
    notes["version"] = text_to_json(version);
    notes["notes_state"] = row.notes_state;
    notes["notes"] = changelog_to_json(row.notes);
    notes["counts"] = counts ? std::move(counts).value() : Json::object();
    notes["summary"] = text_to_json(row.summary);
    notes["notes_error"] = brief_or_null(row.notes_error);
    return notes;
}

Expected<Changelog, ErrorBrief> fetch_notes(const AppPaths& paths, const ModInfo& mod,
                                            const std::string& version, const std::string& sha256) {
    // The lock is held only for the lookup and released before the download, so two callers can
    // fetch the same key at once. The later store overwrites the earlier one with notes checked
    // against the same fingerprint.
    const std::string key = notes_key(mod, version, sha256);
    {
        std::lock_guard hold(notes_mutex);
        const auto& cache = notes_cache();
        if (auto found = cache.find(key); found != cache.end()) return found->second;
    }

    auto body = fetch_capped(paths, notes_texts(), record_address(mod, version));
    if (!body) return fail(std::move(body).error());

    // The fingerprint is compared on the raw downloaded bytes, before they are parsed.
    if (!sha256.empty() && sha256_hex(*body) != sha256) {
        append_app_log(paths, record_line(version, " doesn't match the feed's sha256 " + sha256));
        return fail(brief(kMismatchCode, kNotesMismatch));
    }
    auto record = read_record_bytes(*body);
    if (!record) {
        append_app_log(paths, record_line(version, " couldn't be read: " + record.error().text()));
        return fail(brief(kInvalidCode, kNotesUnreadable));
    }
    if (auto checked = check_record(*record, version, mod.folder); !checked) {
        append_app_log(paths, record_line(version, ": " + checked.error().message));
        return fail(brief(kInvalidCode, kNotesUnreadable));
    }
    // Only notes checked against a fingerprint are kept; without one, a later call fetches again.
    if (!sha256.empty()) {
        std::lock_guard hold(notes_mutex);
        notes_cache()[key] = record->changelog;
    }
    return std::move(record->changelog);
}

void apply_notes(ReleaseRow& row, const Expected<Changelog, ErrorBrief>& notes) {
    // On failure, the summary already in the row is left as it is.
    if (!notes) {
        row.notes_state = std::string(kNotesMissing);
        row.notes_error = notes.error();
        return;
    }
    const Changelog& changelog = notes.value();
    // An empty changelog summary keeps the row's existing summary; the counts are the sizes of the
    // four lists.
    if (!changelog.summary.empty()) row.summary = changelog.summary;
    row.counts = ChangeCounts{changelog.added.size(), changelog.changed.size(),
                              changelog.fixed.size(), changelog.known_issues.size()};
    row.notes = changelog;
    row.notes_state = std::string(kNotesOk);
    row.notes_error.reset();
}

}  // namespace vantrel
