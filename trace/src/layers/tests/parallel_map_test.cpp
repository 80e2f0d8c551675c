/*
 * Tests parallel_map_on and parallel_map. Results must come back in item order whatever the thread
 * count and finishing order, with each item called once. An exception must surface only after
 * every worker is joined, and it must be the lowest failing item's.
 */
#include "trace/src/layers/parallel_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

namespace trace {
namespace {

struct Ctx {
    int offset = 0;
    // fn gets the context as const, so the call counter is reached through a pointer that every
    // worker shares.
    std::atomic<size_t>* calls = nullptr;
};

std::vector<int> items(size_t n) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

TEST(ParallelMap, ResultsInItemOrderForAnyThreadCount) {
    std::vector<int> in = items(200);
    std::atomic<size_t> calls{0};
    Ctx ctx{1000, &calls};
    auto fn = [](const Ctx& c, const int& i) {
        c.calls->fetch_add(1);
        // Every seventh item sleeps, so with several workers early items finish after later ones
        // and the order comes only from the index sort.
        if (i % 7 == 0) {
            // early items finish late
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::to_string(i + c.offset);
    };
    std::vector<std::string> want;
    for (int i : in) {
        want.push_back(std::to_string(i + 1000));
    }
    for (size_t threads : {size_t(1), size_t(2), size_t(8)}) {
        calls = 0;
        EXPECT_EQ(parallel_map_on(threads, std::span<const int>(in), ctx, fn), want) << threads;
        EXPECT_EQ(calls.load(), in.size());
    }
    EXPECT_EQ(parallel_map(SIZE_MAX, std::span<const int>(in), ctx, fn), want);
    std::vector<int> none;
    // Zero items cut the thread count to zero, which takes the inline path and returns an empty
    // result.
    EXPECT_TRUE(parallel_map_on(8, std::span<const int>(none), ctx, fn).empty());
}

TEST(ParallelMap, ExceptionRaisedAfterEveryWorkerIsJoined) {
    std::vector<int> in = items(64);
    std::atomic<size_t> finished{0};
    Ctx ctx{0, &finished};
    auto fn = [](const Ctx& c, const int& i) {
        // With several workers item 40 may fail first in time, yet index 5 is rethrown; with one
        // worker the loop stops at item 5.
        if (i == 5 || i == 40) {
            throw std::runtime_error("item " + std::to_string(i));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        c.calls->fetch_add(1);
        return i;
    };
    for (size_t threads : {size_t(1), size_t(2), size_t(8)}) {
        finished = 0;
        try {
            parallel_map_on(threads, std::span<const int>(in), ctx, fn);
            ADD_FAILURE() << "no exception with " << threads << " threads";
        } catch (const std::runtime_error& e) {
            // the lowest failing item, whatever the scheduling
            EXPECT_STREQ(e.what(), "item 5");
        }
        // Nothing is still running: the count no longer moves.
        size_t seen = finished.load();
        // A worker still running would move the counter during this wait, since each item sleeps
        // before counting.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(finished.load(), seen);
    }
}

}  // namespace
}  // namespace trace
