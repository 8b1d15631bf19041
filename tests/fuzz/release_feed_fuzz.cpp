// The release feed from the download server: the record reader, then the feed's rules.
// Dictionary: json.dict
#include <compare>

#include "core/app_paths.h"
#include "core/feed_format.h"
#include "core/record_read.h"
#include "core/text_rules.h"
#include "fuzz_support.h"

using namespace vantrel;
using fuzz::require;

// A feed that reads is walked mod by mod and release by release; the lookup by id, the newest
// version and the version comparison must all agree with what the walk finds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto feed = read_feed_bytes(fuzz::bytes_of(data, size));
    if (!feed) {
        (void)feed.error().text();
        return 0;
    }
    // The listed releases and record addresses further down are taken for the built-in mod.
    const ModInfo& mod = builtin_mod();
    (void)feed_accepted(*feed);
    // Every mod id in the feed's map must be found again by find_feed_mod, and the newest version,
    // when there is one, must pass is_version.
    for (const auto& [id, feed_mod] : feed->mods) {
        require(find_feed_mod(*feed, id) != nullptr, "a mod of the feed is found by its id");
        auto newest = feed_newest_version(*feed, id);
        if (newest) require(is_version(*newest), "the newest version is a version");
        // The per-release helpers run only for crashes, escaped exceptions and pulled notes that
        // fail to write as JSON.
        for (const FeedRelease& release : feed_mod.releases) {
            (void)release_pulled(release);
            (void)row_channel(release);
            (void)size_text(release.zip_size);
            if (release.pulled) (void)fuzz::written(*release.pulled);
            (void)expected_record_sha256(&*feed, id, release.version);
            // Comparison must be symmetric: if one way says equal, so must the other; if one way
            // says less, the other must say greater.
            if (newest) {
                auto there = compare_versions(release.version, *newest);
                auto back = compare_versions(*newest, release.version);
                require(there == 0 ? back == 0 : (there < 0) == (back > 0),
                        "versions compare the same both ways");
            }
        }
    }
    // Each listed release must carry a version, and each pair of neighbours must compare alike
    // both ways; their order itself isn't checked.
    auto listed = listed_releases(*feed, mod);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        require(is_version(listed[i].version), "a listed release has a version");
        (void)record_address(mod, listed[i].version);
        if (i > 0) {
            auto there = compare_versions(listed[i - 1].version, listed[i].version);
            auto back = compare_versions(listed[i].version, listed[i - 1].version);
            require(there == 0 ? back == 0 : (there < 0) == (back > 0),
                    "versions compare the same both ways");
        }
    }
    (void)expected_record_sha256(nullptr, mod.id, "1.0.0");
    return 0;
}
