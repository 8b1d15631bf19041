#include "core/workers.h"

#include <atomic>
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
    int calls = 0;
    run_workers(
        2, indices(4), [](std::size_t) {}, [&] { ++calls; });
    EXPECT_EQ(calls, 0);

    // With short timings a run of ~15 report periods gets a handful of calls on this thread.
    const auto caller = std::this_thread::get_id();
    bool other_thread = false;
    calls = 0;
    run_workers(
        1, indices(1),
        [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); },
        [&] {
            ++calls;
            if (std::this_thread::get_id() != caller) other_thread = true;
        },
        WorkerTimings{std::chrono::milliseconds(2), std::chrono::milliseconds(20)});
    EXPECT_GE(calls, 2);
    EXPECT_LE(calls, 15);
    EXPECT_FALSE(other_thread);
}

TEST(AllowedProcessors, AtLeastOne) {
    EXPECT_GE(allowed_processor_count(), 1u);
}

}  // namespace
}  // namespace vantrel
