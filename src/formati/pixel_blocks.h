#pragma once

// Blocks of four RGBA pixels, moved with SSE2 where the processor has it:
// mirrored, and transposed four rows by four pixels, a band of rows at a
// time. For the turns of upright.cpp and turn_in_place.cpp.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelorin {

// Rows transposed together: they land in as many neighbouring columns, so
// each transposed row takes 256 bytes at once (a few cache lines and one
// page) while the rows' lines are read once for four columns.
inline constexpr uint32_t TURN_ROWS = 64;

#if defined(__SSE2__)
inline __m128i load4(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store4(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#endif

// Four pixels of `from` reversed at `to`.
inline void mirror4(uint8_t* to, const uint8_t* from) {
#if defined(__SSE2__)
    store4(to, _mm_shuffle_epi32(load4(from), _MM_SHUFFLE(0, 1, 2, 3)));
#else
    for (int k = 0; k < 4; ++k) {
        std::memcpy(to + (3 - k) * 4, from + k * 4, 4);
    }
#endif
}

// Pixel `at` of four rows and of the three pixels after it, as four pixels
// of four transposed rows: a 4 × 4 block transposed.
inline void transpose4(uint8_t* const to[4], size_t to_at, const uint8_t* const from[4],
                       size_t at) {
#if defined(__SSE2__)
    const __m128i r0 = load4(from[0] + at);
    const __m128i r1 = load4(from[1] + at);
    const __m128i r2 = load4(from[2] + at);
    const __m128i r3 = load4(from[3] + at);
    const __m128i low01 = _mm_unpacklo_epi32(r0, r1);
    const __m128i low23 = _mm_unpacklo_epi32(r2, r3);
    const __m128i high01 = _mm_unpackhi_epi32(r0, r1);
    const __m128i high23 = _mm_unpackhi_epi32(r2, r3);
    store4(to[0] + to_at, _mm_unpacklo_epi64(low01, low23));
    store4(to[1] + to_at, _mm_unpackhi_epi64(low01, low23));
    store4(to[2] + to_at, _mm_unpacklo_epi64(high01, high23));
    store4(to[3] + to_at, _mm_unpackhi_epi64(high01, high23));
#else
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) {
            std::memcpy(to[j] + to_at + k * 4, from[k] + at + j * 4, 4);
        }
    }
#endif
}

// Pixel i of the `n` rows `from` (n at most TURN_ROWS) goes to pixel k of
// row to(i), for each of the rows' first `width` pixels: from[k] is the
// transposed rows' pixel k.
template <class To>
void transpose_band(const uint8_t* const* from, uint32_t n, uint32_t width, To to) {
    const uint32_t whole = n / 4 * 4;
    uint32_t i = 0;
    for (; i + 4 <= width; i += 4) {
        uint8_t* const rows[4] = {to(i), to(i + 1), to(i + 2), to(i + 3)};
        const size_t at = size_t{i} * 4;
        for (uint32_t k = 0; k < whole; k += 4) {
            transpose4(rows, size_t{k} * 4, from + k, at);
        }
        for (uint32_t k = whole; k < n; ++k) {
            for (uint32_t j = 0; j < 4; ++j) {
                std::memcpy(rows[j] + size_t{k} * 4, from[k] + at + j * 4, 4);
            }
        }
    }
    for (; i < width; ++i) {
        uint8_t* row = to(i);
        for (uint32_t k = 0; k < n; ++k) {
            std::memcpy(row + size_t{k} * 4, from[k] + size_t{i} * 4, 4);
        }
    }
}

}  // namespace pelorin
