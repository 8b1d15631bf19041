// Named areas that answer verbs: the Online Play guard.
#pragma once

#include <string_view>

#include "core/error.h"

namespace vantrel {

// Runs `verb` of `area` with its arguments (null counts as an empty object).
Result<Json> area_call(std::string_view area, std::string_view verb, const Json& args);

}  // namespace vantrel
