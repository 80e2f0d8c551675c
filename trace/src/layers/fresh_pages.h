#pragma once

// A large buffer's first touch shared by the workers: on one thread, faulting
// in a whole picture's worth of fresh pages is a serial step of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geom/src/large_pages.h"
#include "trace/src/layers/parallel_map.h"

namespace trace {

// As geom::reserve_on_large_pages, with the pages of the room faulted in by up
// to `threads` workers; filling it afterwards writes only pages already there.
template <class T, class Allocator>
void reserve_on_workers(std::vector<T, Allocator>& v, size_t n, size_t threads) {
    constexpr size_t BYTES_PER_RANGE = size_t{4} << 20;
    geom::reserve_on_large_pages(v, n);
    auto* data = reinterpret_cast<uint8_t*>(v.data());
    parallel_ranges(threads, v.capacity() * sizeof(T), BYTES_PER_RANGE,
                    [data](size_t first, size_t last) {
                        geom::populate_pages(data + first, last - first);
                        return true;
                    });
}

}  // namespace trace
