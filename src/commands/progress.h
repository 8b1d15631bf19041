// The progress callback of long operations and the window event that carries it.
#pragma once

#include <functional>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace vantrel {

// Called by an operation, on its own thread, each time it has progress to report.
using ProgressFn = std::function<void(Progress)>;
// Called by the install operation to open the Plutonium client's web site.
using OpenSiteFn = std::function<void()>;

inline constexpr std::string_view kProgressEvent = "kirv-progress";

// {"stage","text","done","total"[,"doing"]} in this order; "doing" only when it has a value.
Json progress_to_json(const Progress& progress);

// Sends one "kirv-progress" event to the page; a failure to send is dropped.
void emit_progress(const Progress& progress);

// Opens "https://<Plutonium site>/" with the desktop opener; the outcome is dropped.
void open_plutonium_site();

}  // namespace vantrel
