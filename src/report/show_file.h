// Showing a file in its folder with the desktop opener.
#pragma once

#include <string>

#include "core/error.h"

namespace vantrel {

// Opens the folder that holds the file; "no_file" when it isn't a regular file any more.
Status show_file(const std::string& path);

}  // namespace vantrel
