// Where each stored pixel goes, in the editor's own terms: 2 mirrors
// (flip_horizontal), 3 turns half round, 4 flips upside down, 6 and 8 turn a
// quarter (rotate90, rotate270), 5 and 7 turn a quarter as 6 and 8 do and
// then mirror. Rows placed as they are decoded go in one pass, the mirror
// included; a whole stored picture is turned in its own buffer.

#include "src/formati/upright.h"

#include <algorithm>
#include <cstring>

#include "src/formati/codecs.h"
#include "src/formati/pixel_blocks.h"
#include "src/formati/turn_in_place.h"

namespace pelorin {

namespace {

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
        transpose_band(from, n, rows.width,
                       [&](uint32_t i) { return upright.at(first_column, upright_row(i)); });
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
    if (!swaps_sides(orientation)) {
        return limit;
    }
    // The most pixels n whose picture and scratch, n + ⌈n / share⌉ pixels,
    // fit within the limit.
    const uint64_t pixels = limit / 4;
    return (pixels - (pixels + TURN_SCRATCH_SHARE) / (TURN_SCRATCH_SHARE + 1)) * 4;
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
    if (!turn_in_place(stored, orientation)) {
        return Result<RgbaImage>::failure("memoria esaurita");
    }
    return stored;
}

}  // namespace pelorin
