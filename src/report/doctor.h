// The setup check ("Your setup").
#pragma once

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"

namespace vantrel {

// Checks the whole setup and, with `fix`, repairs what it safely can. Never fails: every
// failure becomes a finding or a line of the report.
DoctorReport check_setup(const AppPaths& paths, bool fix, const ProgressFn& progress);

}  // namespace vantrel
