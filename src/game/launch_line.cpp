#include "game/launch_line.h"

namespace vantrel {

// The launch note and its repair come with Play; until then there is never a line to put back.
Result<bool> put_launch_line_back(const AppPaths&) {
    return false;
}

// Play writes no launch note yet, so none is ever pending.
bool launch_note_pending(const AppPaths&) {
    return false;
}

}  // namespace vantrel
