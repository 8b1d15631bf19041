#include "game/launch_line.h"

namespace vantrel {

// The launch note and its repair come with Play; until then there is never a line to put back.
Result<bool> put_launch_line_back(const AppPaths&) {
    return false;
}

}  // namespace vantrel
