#pragma once

// The vectoriser's only source of threads: a function mapped over a list of
// items on a bounded number of workers, results back in item order.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace trace {

// Runs fn(context, item) for every item on exactly min(threads, items) workers,
// the calling thread among them (no thread is started when that is at most
// 1), whatever the processor count. An exception
// thrown by fn is caught on its worker; once every worker has been joined the
// exception of the lowest failing item index is thrown again, which makes the
// outcome independent of scheduling.
template <class Item, class Context, class Fn>
auto parallel_map_on(size_t threads, std::span<const Item> items, const Context& context, Fn&& fn)
    -> std::vector<std::invoke_result_t<Fn&, const Context&, const Item&>> {
    using Result = std::invoke_result_t<Fn&, const Context&, const Item&>;
    const size_t count = items.size();
    std::vector<Result> results;
    threads = std::min(threads, count);
    if (threads <= 1) {
        results.reserve(count);
        for (const Item& item : items) {
            results.push_back(fn(context, item));
        }
        return results;
    }

    struct Worker {
        std::vector<std::pair<size_t, Result>> done;
        std::exception_ptr error;
        size_t error_index = 0;
    };
    std::vector<Worker> workers(threads);
    std::atomic<size_t> counter{0};
    auto body = [&](Worker& w) noexcept {
        for (;;) {
            size_t i = counter.fetch_add(1);
            if (i >= count) {
                return;
            }
            try {
                w.done.emplace_back(i, fn(context, items[i]));
            } catch (...) {
                w.error = std::current_exception();
                w.error_index = i;
                return;
            }
        }
    };
    // The calling thread is one of the workers: it would only wait otherwise,
    // and each thread started costs the process a stack and its first pages.
    std::vector<std::thread> started;
    started.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) {
        try {
            started.emplace_back(body, std::ref(workers[t]));
        } catch (const std::system_error&) {
            break;  // the workers already running take every item
        }
    }
    body(workers[0]);
    for (std::thread& t : started) {
        t.join();
    }

    const Worker* failed = nullptr;
    size_t done_count = 0;
    for (const Worker& w : workers) {
        done_count += w.done.size();
        if (w.error && (failed == nullptr || w.error_index < failed->error_index)) {
            failed = &w;
        }
    }
    if (failed != nullptr) {
        std::rethrow_exception(failed->error);
    }
    std::vector<std::pair<size_t, Result>> all;
    all.reserve(done_count);
    for (Worker& w : workers) {
        for (auto& entry : w.done) {
            all.push_back(std::move(entry));
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    results.reserve(all.size());
    for (auto& entry : all) {
        results.push_back(std::move(entry.second));
    }
    return results;
}

// The processor count as the system reports it; 0 (unknown) counts as 1.
inline size_t available_parallelism() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// As parallel_map_on, with at most as many workers as processors.
// `requested` of SIZE_MAX leaves the limit to the item and processor counts.
template <class Item, class Context, class Fn>
auto parallel_map(size_t requested, std::span<const Item> items, const Context& context, Fn&& fn) {
    return parallel_map_on(std::min(requested, available_parallelism()), items, context,
                           std::forward<Fn>(fn));
}

// fn(begin, end) over [0, count) cut into consecutive ranges of at least
// `grain` items (one range on one worker), on up to `requested` workers; one
// result per range, in range order. Results combined in that order do not
// depend on the number of workers.
template <class Fn>
auto parallel_ranges(size_t requested, size_t count, size_t grain, Fn&& fn) {
    using Range = std::pair<size_t, size_t>;
    const size_t threads = std::min(requested, available_parallelism());
    const size_t most = threads <= 1 ? 1 : 4 * threads;
    const size_t pieces = std::clamp<size_t>(count / std::max<size_t>(grain, 1), 1, most);
    std::vector<Range> ranges;
    for (size_t k = 0; k < pieces; ++k) {
        ranges.push_back({count / pieces * k + std::min(k, count % pieces),
                          count / pieces * (k + 1) + std::min(k + 1, count % pieces)});
    }
    return parallel_map_on(threads, std::span<const Range>(ranges), 0,
                           [&fn](const int&, const Range& r) { return fn(r.first, r.second); });
}

}  // namespace trace
