// The release list of a mod (every published release that fits its folder, newest first) and
// the notes of one release, checked against the feed's record fingerprint and kept in memory.
#pragma once

#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/json.h"
#include "core/records.h"
#include "core/result_records.h"

namespace vantrel {

// A feed release on its way to a row: "feed" for one taken from the feed, "page" or
// "installed" for the newest or installed version added as a bare entry (only its version).
struct ReleaseCandidate {
    FeedRelease release;
    std::string listed_by;
};

// What the releases command answers: the full list for the mod the paths name (`other` none),
// or the short list of another catalogue entry, which has no feed. The error is the text of a
// feed thread that couldn't be started, which the command answers as a crash.
Expected<Json, std::string> list_releases(const AppPaths& paths, const std::optional<Entry>& other);

// The full list of a mod published by the maker: the feed (on a thread of its own) and the
// download link (on this one) read side by side, each failure a problem entry, at most 52 rows.
// Fails only when the feed thread can't be started.
Expected<Json, std::string> build_release_list(const AppPaths& paths, const ModInfo& mod);

// The row of one candidate, marked against the newest and the installed version.
ReleaseRow row_state(const ReleaseCandidate& candidate, const std::optional<std::string>& newest,
                     const std::optional<std::string>& installed, const ModInfo& mod);

// The notes of one version of the mod the paths name; `published` false (another catalogue
// entry) is the "no_feed" refusal, a text that isn't a version "bad_version". A notes failure
// is part of the answer, never an error.
Result<Json> get_release_notes(const AppPaths& paths, bool published, const std::string& version);

// The changelog of that version's record, from memory when a record with that fingerprint
// already passed every test, else fetched, compared with the fingerprint (when not empty),
// read and checked; only notes checked against a fingerprint are kept.
Expected<Changelog, ErrorBrief> fetch_notes(const AppPaths& paths, const ModInfo& mod,
                                            const std::string& version, const std::string& sha256);

// Puts the notes, or the reason they are missing, into the row.
void apply_notes(ReleaseRow& row, const Expected<Changelog, ErrorBrief>& notes);

}  // namespace vantrel
