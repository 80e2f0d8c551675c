#pragma once

// Large working buffers (fields, masks, label maps, SVG text) are written once
// into fresh memory, where the first touch of every 4 KiB page can cost more
// than the work done on it. Asking for 2 MiB pages pays that once per 2 MiB.
// Only a hint: where it is not available nothing changes.

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace geom {

// Hint for the whole 2 MiB pages inside [data, data + bytes); below 4 MiB
// it is not worth a system call.
inline void advise_large_pages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t LARGE = uintptr_t{2} << 20;
    if (data == nullptr || bytes < 2 * LARGE) {
        return;
    }
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + LARGE - 1) & ~(LARGE - 1);
    const uintptr_t last = (begin + bytes) & ~(LARGE - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Faults in the pages of [data, data + bytes) now, for writing, so that
// workers can each take a part of a new buffer's first touch. Only a hint.
inline void populate_pages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t PAGE = 4096;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + PAGE - 1) & ~(PAGE - 1);
    const uintptr_t last = (begin + bytes) & ~(PAGE - 1);
    if (data != nullptr && last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Empties v and gives it room for n elements; storage that has to be new is
// hinted before anything touches it. Appending then writes each element
// once, where resize would first write zeros over fresh pages.
template <class T, class Allocator>
void reserve_on_large_pages(std::vector<T, Allocator>& v, size_t n) {
    v.clear();
    if (v.capacity() < n) {
        std::vector<T, Allocator>().swap(v);
        v.reserve(n);
        advise_large_pages(v.data(), v.capacity() * sizeof(T));
    }
}

}  // namespace geom
