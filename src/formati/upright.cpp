// Where each stored pixel goes, in the editor's own terms: 2 mirrors
// (flip_horizontal), 3 turns half round, 4 flips upside down, 6 and 8 turn a
// quarter (rotate90, rotate270), 5 and 7 turn a quarter as 6 and 8 do and
// then mirror. Each is done in one pass, the mirror included.

#include "src/formati/upright.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/formati/codecs.h"

namespace pelorin {

namespace {

// Stored rows placed together when the sides swap: they land in as many
// neighbouring upright columns, so each upright row takes 256 bytes at once
// (a few cache lines and one page) while the stored rows' lines are read
// once for four columns.
constexpr uint32_t TURN_ROWS = 64;

#if defined(__SSE2__)
__m128i load4(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void store4(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#endif

// Four pixels of `from` reversed at `to`.
void mirror4(uint8_t* to, const uint8_t* from) {
#if defined(__SSE2__)
    store4(to, _mm_shuffle_epi32(load4(from), _MM_SHUFFLE(0, 1, 2, 3)));
#else
    for (int k = 0; k < 4; ++k) {
        std::memcpy(to + (3 - k) * 4, from + k * 4, 4);
    }
#endif
}

// Pixel `at` of four stored rows and of the three pixels after it, as four
// pixels of four upright rows: a 4 × 4 block transposed.
void transpose4(uint8_t* const to[4], size_t to_at, const uint8_t* const from[4], size_t at) {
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

// 1 to 4: a stored row is an upright row, maybe mirrored.
void place_rows(RgbaImage& upright, const StoredRows& rows, uint8_t orientation) {
    const bool upside_down = orientation == 3 || orientation == 4;
    const bool mirrored = orientation == 2 || orientation == 3;
    const size_t row_bytes = size_t{rows.width} * 4;
    for (uint32_t i = 0; i < rows.height; ++i) {
        const uint8_t* from = rows.pixels + i * rows.stride;
        const uint32_t y = rows.y + i;
        const uint32_t to_y = upside_down ? upright.height - 1 - y : y;
        if (!mirrored) {
            std::memcpy(upright.at(rows.x, to_y), from, row_bytes);
            continue;
        }
        // The run's last pixel comes first.
        uint8_t* to = upright.at(upright.width - rows.x - rows.width, to_y);
        uint32_t k = 0;
        for (; k + 4 <= rows.width; k += 4) {
            mirror4(to + (size_t{rows.width} - 4 - k) * 4, from + size_t{k} * 4);
        }
        for (; k < rows.width; ++k) {
            std::memcpy(to + (size_t{rows.width} - 1 - k) * 4, from + size_t{k} * 4, 4);
        }
    }
}

// 5 to 8: stored row y is upright column y (5, 8) or the stored height − 1
// − y (6, 7); stored column x is upright row x (5, 6) or the stored width −
// 1 − x (7, 8).
void place_turned(RgbaImage& upright, const StoredRows& rows, uint8_t orientation) {
    const uint32_t stored_width = upright.height;
    const uint32_t stored_height = upright.width;
    const bool columns_back = orientation == 6 || orientation == 7;
    const bool rows_back = orientation == 7 || orientation == 8;
    auto upright_row = [&](uint32_t i) {
        const uint32_t x = rows.x + i;
        return rows_back ? stored_width - 1 - x : x;
    };
    for (uint32_t top = 0; top < rows.height; top += TURN_ROWS) {
        const uint32_t n = std::min(TURN_ROWS, rows.height - top);
        const uint32_t y = rows.y + top;
        const uint32_t first_column = columns_back ? stored_height - y - n : y;
        // The stored rows in the order of the upright columns they fill.
        const uint8_t* from[TURN_ROWS];
        for (uint32_t k = 0; k < n; ++k) {
            from[k] = rows.pixels + (top + (columns_back ? n - 1 - k : k)) * rows.stride;
        }
        const uint32_t whole = n / 4 * 4;
        uint32_t i = 0;
        for (; i + 4 <= rows.width; i += 4) {
            uint8_t* to[4];
            for (uint32_t j = 0; j < 4; ++j) {
                to[j] = upright.at(first_column, upright_row(i + j));
            }
            const size_t at = size_t{i} * 4;
            for (uint32_t k = 0; k < whole; k += 4) {
                transpose4(to, size_t{k} * 4, from + k, at);
            }
            for (uint32_t k = whole; k < n; ++k) {
                for (uint32_t j = 0; j < 4; ++j) {
                    std::memcpy(to[j] + size_t{k} * 4, from[k] + at + j * 4, 4);
                }
            }
        }
        for (; i < rows.width; ++i) {
            uint8_t* to = upright.at(first_column, upright_row(i));
            for (uint32_t k = 0; k < n; ++k) {
                std::memcpy(to + size_t{k} * 4, from[k] + size_t{i} * 4, 4);
            }
        }
    }
}

}  // namespace

bool turns_picture(uint8_t orientation) {
    return orientation >= 2 && orientation <= 8;
}

bool swaps_sides(uint8_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

uint64_t upright_limit(uint64_t limit, uint8_t orientation) {
    return turns_picture(orientation) ? limit / 2 : limit;
}

bool allocate_upright(RgbaImage& upright, uint32_t stored_width, uint32_t stored_height,
                      uint8_t orientation) {
    return swaps_sides(orientation) ? allocate_image(upright, stored_height, stored_width)
                                    : allocate_image(upright, stored_width, stored_height);
}

uint32_t upright_band_rows(uint32_t most, uint32_t stored_height) {
    return std::max<uint32_t>(1, std::min(most, stored_height / 2));
}

void place_upright(RgbaImage& upright, const StoredRows& rows, uint8_t orientation) {
    if (swaps_sides(orientation)) {
        place_turned(upright, rows, orientation);
    } else {
        place_rows(upright, rows, orientation);
    }
}

Result<RgbaImage> turn_upright(RgbaImage stored, uint8_t orientation) {
    if (!turns_picture(orientation) || !stored.valid()) {
        return stored;
    }
    RgbaImage upright;
    if (!allocate_upright(upright, stored.width, stored.height, orientation)) {
        return Result<RgbaImage>::failure("memoria esaurita");
    }
    upright.srgb = stored.srgb;
    place_upright(upright,
                  StoredRows{stored.pixels.data(), size_t{stored.width} * 4, 0, 0, stored.width,
                             stored.height},
                  orientation);
    return upright;
}

}  // namespace pelorin
