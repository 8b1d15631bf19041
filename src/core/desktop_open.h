// The desktop opener: hands a folder, a file or an address to the user's default program.
#pragma once

#include <string_view>

#include "core/error.h"

namespace vantrel {

// Runs xdg-open with the target as its one argument and waits for it to report. A failure to
// start it, or an opener that ends with a failure, comes back as an AppError with code "open"
// whose message tells what went wrong. A target that is empty or begins with "-" (which the
// opener would take as an option) is refused without starting anything.
Status open_with_desktop(std::string_view target);

// The same run, its failure as the platform's error: the errno of a failed start, or a text
// that tells how the opener ended ("xdg-open ended with status 4"). A target the opener could
// take as an option (empty, or beginning with "-") fails with EINVAL before anything starts.
Expected<void, IoError> run_desktop_opener(std::string_view target);

}  // namespace vantrel
