#pragma once

// Stretches of equal values, for sweeps over flat pictures and label maps
// that are mostly long runs: whole 8-byte words are compared or written at a
// time, the rest one value at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace geom {

namespace detail {

// The value `size` bytes long at `value`, repeated to fill a word.
inline uint64_t repeated(const void* value, size_t size) {
    uint64_t word = 0;
    for (size_t k = 0; k + size <= 8; k += size) {
        std::memcpy(reinterpret_cast<uint8_t*>(&word) + k, value, size);
    }
    return word;
}

// The first index in (begin, end) whose `SIZE`-byte value in `bytes` differs
// from the one at begin, or end.
template <size_t SIZE>
size_t equal_bytes_run_end(const uint8_t* bytes, size_t begin, size_t end) {
    static_assert(8 % SIZE == 0);
    constexpr size_t PER_WORD = 8 / SIZE;
    const uint8_t* value = bytes + begin * SIZE;
    const uint64_t pattern = repeated(value, SIZE);
    size_t i = begin + 1;
    for (; i + 2 * PER_WORD <= end; i += 2 * PER_WORD) {
        uint64_t words[2];
        std::memcpy(words, bytes + i * SIZE, 16);
        if (((words[0] ^ pattern) | (words[1] ^ pattern)) != 0) {
            break;
        }
    }
    while (i < end && std::memcmp(bytes + i * SIZE, value, SIZE) == 0) {
        ++i;
    }
    return i;
}

}  // namespace detail

// The first index in (begin, end) whose value differs from v[begin], or end.
// begin < end.
template <class T>
size_t equal_run_end(const T* v, size_t begin, size_t end) {
    return detail::equal_bytes_run_end<sizeof(T)>(reinterpret_cast<const uint8_t*>(v), begin, end);
}

// The same over pixels of four bytes each.
inline size_t equal_pixel_run_end(const uint8_t* pixels, size_t begin, size_t end) {
    return detail::equal_bytes_run_end<4>(pixels, begin, end);
}

// The first index in [begin, end) whose byte is not zero, or end.
inline size_t zero_run_end(const uint8_t* bytes, size_t begin, size_t end) {
    size_t i = begin;
    for (; i + 8 <= end; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        if (word != 0) {
            break;
        }
    }
    while (i < end && bytes[i] == 0) {
        ++i;
    }
    return i;
}

// The first index in [begin, end) whose byte is zero, or end.
inline size_t nonzero_run_end(const uint8_t* bytes, size_t begin, size_t end) {
    constexpr uint64_t LOW = 0x0101010101010101ull;
    constexpr uint64_t HIGH = 0x8080808080808080ull;
    size_t i = begin;
    for (; i + 8 <= end; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        if (((word - LOW) & ~word & HIGH) != 0) {
            break;  // a zero byte in the word
        }
    }
    while (i < end && bytes[i] != 0) {
        ++i;
    }
    return i;
}

// v[begin, end) set to value.
template <class T>
void fill_run(T* v, size_t begin, size_t end, T value) {
    static_assert(8 % sizeof(T) == 0);
    constexpr size_t PER_WORD = 8 / sizeof(T);
    const uint64_t pattern = detail::repeated(&value, sizeof(T));
    const uint64_t words[4] = {pattern, pattern, pattern, pattern};
    size_t i = begin;
    for (; i + 4 * PER_WORD <= end; i += 4 * PER_WORD) {
        std::memcpy(v + i, words, 32);
    }
    for (; i < end; ++i) {
        v[i] = value;
    }
}

}  // namespace geom
