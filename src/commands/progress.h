// The progress event: how a long operation's reports reach the page.
#pragma once

#include <string_view>

#include "core/error.h"

namespace vantrel {

inline constexpr std::string_view kProgressEvent = "kirv-progress";

// {"stage","text","done","total"[,"doing"]} in that order; "doing" left out when absent.
Json progress_to_json(const Progress& progress);
// Sends the progress to the page as the event "kirv-progress"; a failed send is dropped.
void emit_progress(const Progress& progress);
// The root address of the Plutonium client's web site.
std::string plutonium_site_address();
// Opens the Plutonium site as the open_link command would; the outcome is dropped.
void open_plutonium_site();

}  // namespace vantrel
