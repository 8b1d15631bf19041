// Readers for every record the system reads, by the common record reading rules.
// From text or bytes a failure carries its line and column; from a JSON value it doesn't.
#pragma once

#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"

namespace vantrel {

ReadResult<Feed> read_feed_bytes(std::string_view bytes);
ReadResult<Record> read_record_bytes(std::string_view bytes);
ReadResult<AppFeed> read_app_feed_bytes(std::string_view bytes);
ReadResult<DeepRules> read_deep_rules_text(std::string_view text);
ReadResult<State> read_state_text(std::string_view text);
ReadResult<Job> read_job_bytes(std::string_view bytes);
ReadResult<LaunchNote> read_launch_note_bytes(std::string_view bytes);
ReadResult<Seen> read_seen_bytes(std::string_view bytes);
ReadResult<std::vector<Moved>> read_moved_list_bytes(std::string_view bytes);
// The list under "kept" of a kept.json, already read into a JSON value.
ReadResult<std::vector<Kept>> read_kept_list_value(const Json& value);
// The "entry" of the test document, already read into a JSON value.
ReadResult<Entry> read_entry_value(const Json& value);

// The compiled-in rules; a broken build stops here with
// "gate/deep-files.json is compiled in and must parse: <failure>".
DeepRules compiled_deep_rules();

}  // namespace vantrel
