/*
 * Declares, for each JSON record the app reads, a table tying JSON keys to struct members with a
 * value kind and a marking of required, defaulted or optional_no_default. The generic reader in
 * record_reader.h walks these tables. A Nested<X> entry points the reader at X's own table, so
 * Feed → FeedMod → FeedRelease and Record → FileEntry/ZipInfo/Changelog form trees. The read_*
 * functions below only pick the top-level shape, an object or a list of objects, and whether the
 * input is text or an already parsed Json. compiled_deep_rules throws when the embedded rules
 * fail.
 */
#include "core/record_read.h"

#include <stdexcept>

#include "core/deep_files.h"
#include "core/record_reader.h"

namespace vantrel::reader {

// ---- The release feed ----

template <>
struct RecordShape<FeedRelease> {
    static constexpr std::string_view name = "FeedRelease";
    // Every FeedRelease field is marked defaulted. "pulled" is held as an optional raw Value
    // rather than a typed field.
    static constexpr auto fields = std::tuple{
        defaulted<Text>("id", &FeedRelease::id),
        defaulted<Text>("version", &FeedRelease::version),
        defaulted<Text>("channel", &FeedRelease::channel),
        defaulted<Text>("published", &FeedRelease::published),
        defaulted<Text>("summary", &FeedRelease::summary),
        defaulted<Text>("slot", &FeedRelease::slot),
        defaulted<Text>("record_sha256", &FeedRelease::record_sha256),
        defaulted<U64>("zip_size", &FeedRelease::zip_size),
        defaulted<Optional<Value>>("pulled", &FeedRelease::pulled),
    };
};

template <>
struct RecordShape<FeedMod> {
    static constexpr std::string_view name = "FeedMod";
    // "latest" is a map of texts and "releases" a list of nested FeedRelease objects, both marked
    // defaulted.
    static constexpr auto fields = std::tuple{
        defaulted<Map<Text>>("latest", &FeedMod::latest),
        defaulted<List<Nested<FeedRelease>>>("releases", &FeedMod::releases),
    };
};

template <>
struct RecordShape<Feed> {
    static constexpr std::string_view name = "Feed";
    // "mods" maps each key to a nested FeedMod, so the whole feed is read through three tables.
    static constexpr auto fields = std::tuple{
        defaulted<Text>("schema", &Feed::schema),
        defaulted<Text>("updated", &Feed::updated),
        defaulted<Map<Nested<FeedMod>>>("mods", &Feed::mods),
    };
};

// ---- The release record ----

template <>
struct RecordShape<FileEntry> {
    static constexpr std::string_view name = "FileEntry";
    // Only "url" is optional here; path, size and sha256 are all marked required for each file of
    // a record.
    static constexpr auto fields = std::tuple{
        required<Text>("path", &FileEntry::path),
        required<U64>("size", &FileEntry::size),
        required<Text>("sha256", &FileEntry::sha256),
        defaulted<Optional<Text>>("url", &FileEntry::url),
    };
};

template <>
struct RecordShape<ZipInfo> {
    static constexpr std::string_view name = "ZipInfo";
    // All three zip fields are marked required, unlike the feed's releases, which mark everything
    // defaulted.
    static constexpr auto fields = std::tuple{
        required<Text>("url", &ZipInfo::url),
        required<U64>("size", &ZipInfo::size),
        required<Text>("sha256", &ZipInfo::sha256),
    };
};

template <>
struct RecordShape<Changelog> {
    static constexpr std::string_view name = "Changelog";
    static constexpr auto fields = std::tuple{
        defaulted<Text>("summary", &Changelog::summary),
        defaulted<List<Text>>("added", &Changelog::added),
        defaulted<List<Text>>("changed", &Changelog::changed),
        defaulted<List<Text>>("fixed", &Changelog::fixed),
        defaulted<List<Text>>("known_issues", &Changelog::known_issues),
    };
};

template <>
struct RecordShape<Record> {
    static constexpr std::string_view name = "Record";
    // "files" and "zip" are required nested parts. "changelog" is a defaulted nested object, and
    // "name", "published" and "total_size" are defaulted as well.
    static constexpr auto fields = std::tuple{
        required<Text>("schema", &Record::schema),
        required<Text>("id", &Record::id),
        defaulted<Text>("name", &Record::name),
        required<Text>("version", &Record::version),
        required<Text>("slot", &Record::slot),
        required<Text>("fs_game", &Record::fs_game),
        defaulted<Text>("published", &Record::published),
        required<List<Nested<FileEntry>>>("files", &Record::files),
        defaulted<U64>("total_size", &Record::total_size),
        required<Nested<ZipInfo>>("zip", &Record::zip),
        defaulted<Nested<Changelog>>("changelog", &Record::changelog),
    };
};

// ---- The application feed ----

template <>
struct RecordShape<AppFile> {
    static constexpr std::string_view name = "AppFile";
    static constexpr auto fields = std::tuple{
        required<Text>("url", &AppFile::url),
        required<U64>("size", &AppFile::size),
        required<Text>("sha256", &AppFile::sha256),
    };
};

template <>
struct RecordShape<Newest> {
    static constexpr std::string_view name = "Newest";
    static constexpr auto fields = std::tuple{
        required<Text>("version", &Newest::version),
        defaulted<Text>("edition", &Newest::edition),
        defaulted<Text>("date", &Newest::date),
        defaulted<Text>("summary", &Newest::summary),
        defaulted<List<Text>>("changes", &Newest::changes),
        defaulted<Map<Nested<AppFile>>>("files", &Newest::files),
    };
};

template <>
struct RecordShape<AppFeed> {
    static constexpr std::string_view name = "AppFeed";
    // "newest" is the only field in these tables marked optional_no_default, wrapping an optional
    // nested Newest.
    static constexpr auto fields = std::tuple{
        defaulted<Text>("schema", &AppFeed::schema),
        optional_no_default<Optional<Nested<Newest>>>("newest", &AppFeed::newest),
    };
};

// ---- The compiled-in Online Play rules ----

template <>
struct RecordShape<DeepRules> {
    static constexpr std::string_view name = "DeepRules";
    // The rules read from the embedded deep-files text: marker_files and name_patterns are
    // required lists, and sha256 is a defaulted list.
    static constexpr auto fields = std::tuple{
        required<List<Text>>("marker_files", &DeepRules::marker_files),
        required<List<Text>>("name_patterns", &DeepRules::name_patterns),
        defaulted<List<Text>>("sha256", &DeepRules::sha256),
    };
};

// ---- The application's state files ----

template <>
struct RecordShape<State> {
    static constexpr std::string_view name = "State";
    // The key "new" is stored in new_path because new is a reserved word in C++. The three paths
    // use PathText and the two process ids use U32.
    static constexpr auto fields = std::tuple{
        required<Text>("state", &State::state),
        required<Text>("from", &State::from),
        required<Text>("to", &State::to),
        defaulted<Text>("edition", &State::edition),
        required<PathText>("target", &State::target),
        required<PathText>("new", &State::new_path),
        required<PathText>("old", &State::old),
        required<Text>("sha256", &State::sha256),
        defaulted<Text>("old_sha256", &State::old_sha256),
        required<Text>("token", &State::token),
        required<U32>("by_pid", &State::by_pid),
        defaulted<U32>("new_pid", &State::new_pid),
        defaulted<Text>("message", &State::message),
    };
};

template <>
struct RecordShape<Job> {
    static constexpr std::string_view name = "Job";
    static constexpr auto fields = std::tuple{
        required<Text>("what", &Job::what),
        defaulted<Optional<Text>>("stop", &Job::stop),
        defaulted<U32>("pid", &Job::pid),
    };
};

template <>
struct RecordShape<LaunchNote> {
    static constexpr std::string_view name = "LaunchNote";
    // "prev" is required but held as a raw Value, while "config" is an optional PathText.
    static constexpr auto fields = std::tuple{
        required<Text>("ours", &LaunchNote::ours),
        required<Value>("prev", &LaunchNote::prev),
        defaulted<Optional<PathText>>("config", &LaunchNote::config),
    };
};

template <>
struct TupleShape<SeenFile> {
    // Tuple shapes have no keys: each element is bound by position. A SeenFile is path, size and
    // mtime_ns in that order.
    static constexpr auto elements = std::tuple{
        element<Text>(&SeenFile::path),
        element<U64>(&SeenFile::size),
        element<U64>(&SeenFile::mtime_ns),
    };
};

template <>
struct TupleShape<PlacingFile> {
    // A PlacingFile is path, size and sha256, in that order.
    static constexpr auto elements = std::tuple{
        element<Text>(&PlacingFile::path),
        element<U64>(&PlacingFile::size),
        element<Text>(&PlacingFile::sha256),
    };
};

template <>
struct RecordShape<Seen> {
    static constexpr std::string_view name = "Seen";
    // "files" is a required list of SeenFile tuples. "placing" is a defaulted list of PlacingFile
    // tuples, with two defaulted flags beside it.
    static constexpr auto fields = std::tuple{
        required<Text>("version", &Seen::version),
        required<List<Tuple<SeenFile>>>("files", &Seen::files),
        defaulted<Text>("slot", &Seen::slot),
        defaulted<Flag>("unfinished", &Seen::unfinished),
        defaulted<Flag>("owns", &Seen::owns),
        defaulted<List<Tuple<PlacingFile>>>("placing", &Seen::placing),
    };
};

template <>
struct RecordShape<Moved> {
    static constexpr std::string_view name = "Moved";
    static constexpr auto fields = std::tuple{
        required<PathText>("from", &Moved::from),
        required<PathText>("to", &Moved::to),
    };
};

template <>
struct RecordShape<Kept> {
    static constexpr std::string_view name = "Kept";
    static constexpr auto fields = std::tuple{
        required<Text>("from", &Kept::from),      required<PathText>("to", &Kept::to),
        required<U64>("bytes", &Kept::bytes),     required<Text>("why", &Kept::why),
        defaulted<Flag>("moving", &Kept::moving),
    };
};

// ---- The catalogue ----

template <>
struct RecordShape<Entry> {
    static constexpr std::string_view name = "Entry";
    // Eight fields are required, including the "modes" list. "extra" is a defaulted raw Value, and
    // four links or markers are optional texts.
    static constexpr auto fields = std::tuple{
        required<Text>("id", &Entry::id),
        required<Text>("name", &Entry::name),
        defaulted<Text>("summary", &Entry::summary),
        required<Text>("kind", &Entry::kind),
        required<Text>("owner", &Entry::owner),
        required<Text>("game", &Entry::game),
        required<Text>("slot", &Entry::slot),
        required<List<Text>>("modes", &Entry::modes),
        defaulted<Flag>("lan_only", &Entry::lan_only),
        defaulted<Optional<Text>>("installed", &Entry::installed),
        defaulted<Optional<Text>>("releases_page", &Entry::releases_page),
        defaulted<Optional<Text>>("feed", &Entry::feed),
        defaulted<Value>("extra", &Entry::extra),
        defaulted<Optional<Text>>("shelf", &Entry::shelf),
    };
};

}  // namespace vantrel::reader

namespace vantrel {

using namespace reader;

namespace {
constexpr std::string_view kDeepRulesMustParse =
    "gate/deep-files.json is compiled in and must parse: ";
}  // namespace

// Each bytes or text reader hands the whole input to read_document with the top-level shape; all
// except the moved list expect a single object.
ReadResult<Feed> read_feed_bytes(std::string_view bytes) {
    return read_document<Nested<Feed>>(bytes);
}

ReadResult<Record> read_record_bytes(std::string_view bytes) {
    return read_document<Nested<Record>>(bytes);
}

ReadResult<AppFeed> read_app_feed_bytes(std::string_view bytes) {
    return read_document<Nested<AppFeed>>(bytes);
}

ReadResult<DeepRules> read_deep_rules_text(std::string_view text) {
    return read_document<Nested<DeepRules>>(text);
}

ReadResult<State> read_state_text(std::string_view text) {
    return read_document<Nested<State>>(text);
}

ReadResult<Job> read_job_bytes(std::string_view bytes) {
    return read_document<Nested<Job>>(bytes);
}

ReadResult<LaunchNote> read_launch_note_bytes(std::string_view bytes) {
    return read_document<Nested<LaunchNote>>(bytes);
}

ReadResult<Seen> read_seen_bytes(std::string_view bytes) {
    return read_document<Nested<Seen>>(bytes);
}

// The moved list is the only reader whose document is a top-level array of Moved objects.
ReadResult<std::vector<Moved>> read_moved_list_bytes(std::string_view bytes) {
    return read_document<List<Nested<Moved>>>(bytes);
}

// This reader and the next take a Json already parsed by the caller and use read_value instead of
// read_document.
ReadResult<std::vector<Kept>> read_kept_list_value(const Json& value) {
    return read_value<List<Nested<Kept>>>(value);
}

ReadResult<Entry> read_entry_value(const Json& value) {
    return read_value<Nested<Entry>>(value);
}

DeepRules compiled_deep_rules() {
    // The embedded text is read through the same path as any other document, so a malformed one
    // fails here.
    auto rules = read_deep_rules_text(embedded::deep_files_json);
    if (!rules) {
        // The exception message is the fixed prefix followed by the reader's error text.
        throw std::runtime_error(std::string(kDeepRulesMustParse) + rules.error().text());
    }
    // The rules are moved out of the result rather than copied.
    return std::move(rules).value();
}

}  // namespace vantrel
