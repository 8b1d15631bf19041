// Ending the application after a successful self-update.
#pragma once

#include <functional>

namespace vantrel {

// The window registers how to end its event loop with a status.
void set_exit_request(std::function<void(int)> request);

// Starts a detached thread that sleeps 2.5 s and then asks to end the application with 0.
void exit_after_update();

}  // namespace vantrel
