#include "core/workers.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

std::vector<std::size_t> indices(std::size_t n) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
}

TEST(RunWorkers, OneWorkerTakesItemsFromTheEnd) {
    for (std::size_t count : {0u, 1u}) {
        std::vector<std::size_t> seen;
        auto crashed = run_workers(
            count, indices(10), [&](std::size_t i) { seen.push_back(i); }, [] {});
        EXPECT_EQ(crashed, 0u);
        EXPECT_EQ(seen, (std::vector<std::size_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    }
}

TEST(RunWorkers, CrashedWorkersAreCountedAndTheOthersFinishTheQueue) {
    std::mutex lock;
    std::vector<std::size_t> done;
    std::atomic<int> crashes{0};
    auto crashed = run_workers(
        4, indices(40),
        [&](std::size_t i) {
            if (i % 10 == 3 && crashes.fetch_add(1) < 2) throw std::runtime_error("boom");
            std::lock_guard<std::mutex> hold(lock);
            done.push_back(i);
        },
        [] {});
    EXPECT_EQ(crashed, 2u);
    EXPECT_EQ(done.size(), 38u);
}

TEST(RunWorkers, ProgressOnlyFromTheCallingThreadAndNeverForAQuickRun) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    // A run that ends within its first report period gets no call, however busy the machine.
    int calls = 0;
    run_workers(
        2, indices(4), [](std::size_t) {}, [&] { ++calls; },
        WorkerTimings{milliseconds(2), std::chrono::hours(1)});
    EXPECT_EQ(calls, 0);

    // A run that lasts several report periods (its work ends once three calls have come) gets
    // its calls on this thread, never more often than one a period, whatever the clock does.
    const auto caller = std::this_thread::get_id();
    bool other_thread = false;
    std::atomic<int> seen{0};
    calls = 0;
    const WorkerTimings timings{milliseconds(2), milliseconds(20)};
    const auto started = steady_clock::now();
    run_workers(
        1, indices(1),
        [&](std::size_t) {
            const auto until = steady_clock::now() + std::chrono::minutes(1);
            while (seen.load() < 3 && steady_clock::now() < until)
                std::this_thread::sleep_for(milliseconds(1));
        },
        [&] {
            ++calls;
            seen.fetch_add(1);
            if (std::this_thread::get_id() != caller) other_thread = true;
        },
        timings);
    const auto lasted = steady_clock::now() - started;
    EXPECT_GE(calls, 3);
    EXPECT_LE(calls, lasted / timings.report);
    EXPECT_FALSE(other_thread);
}

TEST(AllowedProcessors, AtLeastOne) {
    EXPECT_GE(allowed_processor_count(), 1u);
}

}  // namespace
}  // namespace vantrel
