// Placeholder until the record reader lands.
#include "core/record_read.h"

namespace vantrel {

namespace {
ReadError not_built() { return ReadError{"the record reader isn't built yet", false, 0, 0}; }
}  // namespace

ReadResult<Feed> read_feed_bytes(std::string_view) { return fail(not_built()); }
ReadResult<Record> read_record_bytes(std::string_view) { return fail(not_built()); }
ReadResult<AppFeed> read_app_feed_bytes(std::string_view) { return fail(not_built()); }
ReadResult<DeepRules> read_deep_rules_text(std::string_view) { return fail(not_built()); }
ReadResult<State> read_state_text(std::string_view) { return fail(not_built()); }
ReadResult<Job> read_job_bytes(std::string_view) { return fail(not_built()); }
ReadResult<LaunchNote> read_launch_note_bytes(std::string_view) { return fail(not_built()); }
ReadResult<Seen> read_seen_bytes(std::string_view) { return fail(not_built()); }
ReadResult<std::vector<Moved>> read_moved_list_bytes(std::string_view) { return fail(not_built()); }
ReadResult<std::vector<Kept>> read_kept_list_value(const Json&) { return fail(not_built()); }
ReadResult<Entry> read_entry_value(const Json&) { return fail(not_built()); }
DeepRules compiled_deep_rules() { return {}; }

}  // namespace vantrel
