#include "commands/app_exit.h"

#include <time.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace vantrel {

namespace {

std::mutex exit_mutex;
std::function<void(int)> exit_request;

void sleep_full(long seconds, long nanoseconds) {
    timespec left{seconds, nanoseconds};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void set_exit_request(std::function<void(int)> request) {
    std::lock_guard lock(exit_mutex);
    exit_request = std::move(request);
}

void exit_after_update() {
    try {
        std::thread([] {
            sleep_full(2, 500'000'000);
            std::function<void(int)> request;
            {
                std::lock_guard lock(exit_mutex);
                request = exit_request;
            }
            if (request) request(0);
        }).detach();
    } catch (...) {
        // No thread to be had: the application goes on; the player closes it.
    }
}

}  // namespace vantrel
