#pragma once

// The end of a stretch of equal values, for sweeps over flat pictures and
// label maps that are mostly long runs: whole 8-byte words are compared while
// they hold only the run's value, the rest one value at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace geom {

// The first index in (begin, end) whose value differs from v[begin], or end.
// begin < end.
template <class T>
size_t equal_run_end(const T* v, size_t begin, size_t end) {
    static_assert(std::is_trivially_copyable_v<T> && 8 % sizeof(T) == 0);
    constexpr size_t PER_WORD = 8 / sizeof(T);
    const T value = v[begin];
    uint64_t pattern = 0;
    for (size_t k = 0; k < PER_WORD; ++k) {
        std::memcpy(reinterpret_cast<uint8_t*>(&pattern) + k * sizeof(T), &value, sizeof(T));
    }
    size_t i = begin + 1;
    for (; i + PER_WORD <= end; i += PER_WORD) {
        uint64_t word = 0;
        std::memcpy(&word, v + i, 8);
        if (word != pattern) {
            break;
        }
    }
    while (i < end && v[i] == value) {
        ++i;
    }
    return i;
}

}  // namespace geom
