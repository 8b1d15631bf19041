// The files the application keeps in its own folder and in the mod folder, which the player
// (or a crash half-way through a write) may have changed: every record the reader knows that
// isn't a download. The first byte picks the record; the rest is the file.
// Dictionary: json.dict
#include "core/json.h"
#include "core/record_read.h"
#include "fuzz_support.h"

using namespace vantrel;

namespace {

// A read that failed words its failure.
template <class T>
void worded(const ReadResult<T>& result) {
    if (!result) (void)result.error().text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view file = fuzz::bytes_of(data + 1, size - 1);
    switch (data[0] % 8) {
        case 0:
            worded(read_state_text(file));
            break;
        case 1:
            worded(read_job_bytes(file));
            break;
        case 2: {
            auto note = read_launch_note_bytes(file);
            worded(note);
            if (note) (void)fuzz::written(note->prev);
            break;
        }
        case 3:
            worded(read_seen_bytes(file));
            break;
        case 4:
            worded(read_moved_list_bytes(file));
            break;
        case 5:
            worded(read_deep_rules_text(file));
            break;
        case 6: {
            // kept.json: the document, then the list under "kept".
            auto doc = parse_json_bytes(file);
            if (!doc) break;
            const Json* kept = doc->is_object() && doc->contains("kept") ? &(*doc)["kept"] : &*doc;
            worded(read_kept_list_value(*kept));
            break;
        }
        case 7: {
            // The test document's "entry", read from a JSON value.
            auto doc = parse_json_bytes(file);
            if (!doc) break;
            const Json* entry =
                doc->is_object() && doc->contains("entry") ? &(*doc)["entry"] : &*doc;
            auto read = read_entry_value(*entry);
            worded(read);
            if (read) (void)fuzz::written(read->extra);
            break;
        }
    }
    return 0;
}
