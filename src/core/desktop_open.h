// The desktop opener: hands a folder, a file or an address to the user's default program.
#pragma once

#include <string_view>

#include "core/error.h"

namespace vantrel {

// Starts xdg-open with the target as its one argument and answers as soon as it has started:
// xdg-open may run the program it hands the target to in the foreground (a session without a
// named desktop) and stay as long as that program does, so it is reaped on a thread of its own
// and an opener that ends with a failure is logged. A failure to start it comes back as an
// AppError with code "open" whose message tells what went wrong. A target that is empty or
// begins with "-" (which the opener would take as an option) is refused without starting
// anything.
Status open_with_desktop(std::string_view target);

// The same start, its failure as the platform's error: the errno of a failed start. A target
// the opener could take as an option (empty, or beginning with "-") fails with EINVAL before
// anything starts.
Expected<void, IoError> run_desktop_opener(std::string_view target);

}  // namespace vantrel
