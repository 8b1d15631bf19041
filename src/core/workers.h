// The worker pool of the long jobs (the download and the full file check).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace vantrel {

struct WorkerTimings {
    std::chrono::milliseconds look{25};     // how often the calling thread looks at the workers
    std::chrono::milliseconds report{250};  // the least time between two progress calls
};

// Runs `work` over the queue on max(count, 1) threads, each taking items from the end of the
// queue until it is empty. The calling thread looks every 25 ms and calls `progress` at most
// every 250 ms, never after the last worker has ended. Returns how many threads ended by a
// crash (an exception out of `work`); a crash ends only its own thread, the others go on.
std::size_t run_workers(std::size_t count, std::vector<std::size_t> queue,
                        const std::function<void(std::size_t)>& work,
                        const std::function<void()>& progress, WorkerTimings timings = {});

// How many processors this process may run on (its affinity mask), at least 1.
unsigned allowed_processor_count();

}  // namespace vantrel
