#include "commands/app_exit.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace vantrel {

namespace {

std::mutex hook_mutex;
ExitHook exit_hook;

}  // namespace

void set_app_exit_hook(ExitHook hook) {
    std::lock_guard<std::mutex> lock(hook_mutex);
    exit_hook = std::move(hook);
}

void request_app_exit(int status) {
    ExitHook hook;
    {
        std::lock_guard<std::mutex> lock(hook_mutex);
        hook = exit_hook;
    }
    if (hook) {
        hook(status);
    } else {
        std::exit(status);
    }
}

void exit_after_update() {
    timespec left{2, 500'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    request_app_exit(0);
}

}  // namespace vantrel
