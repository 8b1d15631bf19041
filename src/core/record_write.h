// Writers of the records whose JSON form belongs to their format: the entries of kept.json
// and the entries of a moved.json list.
#pragma once

#include <vector>

#include "core/json_write.h"
#include "core/records.h"

namespace vantrel {

// {"from","to","bytes","why","moving"}, all five always written.
WriteResult<Json> kept_to_json(const Kept& kept);
// One object per entry, in order; the first entry that can't be written fails the whole.
WriteResult<Json> kept_list_to_json(const std::vector<Kept>& list);
// {"from","to"}, both paths.
WriteResult<Json> moved_to_json(const Moved& moved);

}  // namespace vantrel
