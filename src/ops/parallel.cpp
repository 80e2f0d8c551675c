/*
 * Runs row-parallel work. effective_threads turns 0 into the processor count, and for_row_bands
 * splits the rows evenly into bands, one per thread, with the calling thread taking the first
 * band.
 */
#include "src/ops/parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin {

unsigned effective_threads(unsigned requested) {
    if (requested != 0) {
        return requested;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void for_row_bands(uint32_t rows, unsigned threads, uint32_t min_rows,
                   const std::function<void(uint32_t, uint32_t)>& body) {
    if (rows == 0) {
        return;
    }
    uint64_t bands = effective_threads(threads);
    // For example, 100 rows with min_rows 30 and 8 threads give 100 / 30 = 3 bands, starting at
    // rows 0, 33 and 66; min_rows 0 is treated as 1.
    bands = std::min<uint64_t>(bands, std::max<uint64_t>(1, rows / std::max(1u, min_rows)));
    if (bands <= 1) {
        body(0, rows);
        return;
    }
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto run = [&](uint32_t begin, uint32_t end) {
        try {
            body(begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            // Only the first exception caught is kept; later ones are dropped.
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(bands - 1);
    // rows × i is computed in 64 bits, so large row counts cannot overflow before the division.
    auto band_start = [&](uint64_t i) { return static_cast<uint32_t>(rows * i / bands); };
    for (uint64_t i = 1; i < bands; ++i) {
        try {
            workers.emplace_back(run, band_start(i), band_start(i + 1));
        } catch (...) {
            // No thread available: do that band here.
            run(band_start(i), band_start(i + 1));
        }
    }
    run(0, band_start(1));
    for (std::thread& t : workers) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace pelorin
