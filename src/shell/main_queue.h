// Work that must run on the window's (main) thread, posted from any thread and run in order.
#pragma once

#include <functional>

namespace vantrel {

// Queues `work` for the main context; every posted item runs once, in posting order, from the
// main loop (never inside the caller, even on the main thread).
void post_to_main(std::function<void()> work);

}  // namespace vantrel
