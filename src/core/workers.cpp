/*
 * Runs a list of items on a pool of threads while the calling thread reports progress. The workers
 * share a mutex-guarded queue and two atomic counters in one heap object. Each worker pops from
 * the back until the queue is empty, counts an escaped exception as a crash, and then lowers
 * `running`. The caller sleeps in steps of timings.look until `running` is zero, then joins every
 * thread.
 */
#include "core/workers.h"

#include <sched.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel {

std::size_t run_workers(std::size_t count, std::vector<std::size_t> queue,
                        const std::function<void(std::size_t)>& work,
                        const std::function<void()>& progress, WorkerTimings timings) {
    struct Shared {
        std::mutex lock;
        std::vector<std::size_t> queue;
        std::atomic<std::size_t> running{0};
        std::atomic<std::size_t> crashed{0};
    };
    auto shared = std::make_shared<Shared>();
    shared->queue = std::move(queue);

    // A count of 0 still gives one thread, so the queue is always drained.
    const std::size_t threads = count == 0 ? 1 : count;
    // Set before any thread starts, so a worker that finishes early can't bring the count to zero
    // while others have yet to begin.
    shared->running = threads;
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        pool.emplace_back([shared, &work] {
            try {
                while (true) {
                    std::size_t item;
                    {
                        std::lock_guard<std::mutex> hold(shared->lock);
                        if (shared->queue.empty()) break;
                        // Items are taken from the back, so they are worked in the reverse of the
                        // queue's order.
                        item = shared->queue.back();
                        shared->queue.pop_back();
                    }
                    work(item);
                }
            } catch (...) {
                // The item that threw is not put back; the items still queued are left to the
                // other threads.
                shared->crashed.fetch_add(1);
            }
            shared->running.fetch_sub(1);
        });
    }

    auto last_report = std::chrono::steady_clock::now();
    while (shared->running.load() > 0) {
        std::this_thread::sleep_for(timings.look);
        // Checked again after the sleep so that progress isn't called once the last worker has
        // ended.
        if (shared->running.load() == 0) break;
        auto now = std::chrono::steady_clock::now();
        if (now - last_report >= timings.report) {
            last_report = now;
            if (progress) progress();
        }
    }
    for (auto& t : pool) t.join();
    return shared->crashed.load();
}

unsigned allowed_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // pid 0 asks for the calling thread's affinity mask. If that fails or counts nothing,
    // hardware_concurrency is used, and it may itself report 0.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : hw;
}

}  // namespace vantrel
