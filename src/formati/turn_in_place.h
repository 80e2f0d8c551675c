#pragma once

// A whole stored picture made upright in its own buffer, for the readers
// that cannot place rows as they decode them: mirrors and the half turn
// swap pixels where they are, and a quarter turn moves them through a
// scratch of a quarter of the picture, so that such a reader holds the
// picture and a quarter of it at most, not two pictures.

#include <cstdint>

#include "src/base/result.h"

namespace pelorin {

// A quarter turn's scratch holds this share of the picture's pixels.
inline constexpr uint64_t TURN_SCRATCH_SHARE = 4;

// The most pixels a quarter turn's scratch holds for a picture of `pixels`.
inline constexpr uint64_t turn_scratch_pixels(uint64_t pixels) {
    return (pixels + TURN_SCRATCH_SHARE - 1) / TURN_SCRATCH_SHARE;
}

// `picture`, stored with `orientation` (in TIFF's numbering), made upright
// in place; false, with the picture as it was, when memory runs out.
bool turn_in_place(RgbaImage& picture, uint8_t orientation);

}  // namespace pelorin
