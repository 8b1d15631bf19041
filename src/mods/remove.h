// Removing the mod that an AppPaths names.
#pragma once

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

// Deletes the mod's own files and moves the rest of its folder into "Your files".
Result<RemoveReport> remove_mod(const AppPaths& paths);

}  // namespace vantrel
