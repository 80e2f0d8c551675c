#pragma once

// Orientation tags in TIFF's numbering, which Exif shares: 1 as stored, 2
// to 4 mirrored or turned half round, 5 to 8 with rows and columns swapped;
// anything else counts as 1. Readers that decode in rows place each run of
// rows straight into the upright picture; the others turn the stored
// picture once it is whole.

#include <cstddef>
#include <cstdint>

#include "src/base/result.h"

namespace pelorin {

// Whether pixels stored with `orientation` are shown other than as stored.
bool turns_picture(uint8_t orientation);
bool swaps_sides(uint8_t orientation);

// Readers that turn a whole stored picture hold a scratch beside it while a
// quarter turn swaps its sides (turn_in_place.h): the limit they keep to
// for the picture, so that both fit within `limit`.
uint64_t upright_limit(uint64_t limit, uint8_t orientation);

// The upright picture of a stored width × height one, every byte 0; false
// when memory runs out.
bool allocate_upright(RgbaImage& upright, uint32_t stored_width, uint32_t stored_height,
                      uint8_t orientation);

// Rows a reader decodes into a band before placing them upright: `most`,
// but never more than half the picture's (one at least), so that the band
// adds at most half the picture to what the reader would hold untagged,
// however wide and short the picture.
uint32_t upright_band_rows(uint32_t most, uint32_t stored_height);

// Decoded stored pixels: `height` rows of `width` pixels, `stride` bytes
// apart, the first pixel at (x, y) of the stored picture.
struct StoredRows {
    const uint8_t* pixels = nullptr;
    size_t stride = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Writes `rows` where `orientation` puts them in `upright` (as
// allocate_upright makes it): a mirror and a turn in one pass.
void place_upright(RgbaImage& upright, const StoredRows& rows, uint8_t orientation);

// The picture as viewers show pixels stored with `orientation`, turned in
// its own buffer; running out of memory is a failure.
Result<RgbaImage> turn_upright(RgbaImage stored, uint8_t orientation);

}  // namespace pelorin
