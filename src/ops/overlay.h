#pragma once

// Straight-alpha source-over of one image onto another.

#include <cstdint>

#include "src/base/result.h"

namespace pelorin {

// Source-over of one straight-alpha pixel, in normalised floats; channels are
// truncated back to bytes. A clear source leaves dst alone, an opaque one
// replaces it.
void overlay_pixel(uint8_t* dst, const uint8_t* src);

// A copy of base with piece laid over it, its top-left corner at (x, y);
// the parts of piece outside base are dropped.
RgbaImage overlay_image(const RgbaImage& base, const RgbaImage& piece, int64_t x, int64_t y);

}  // namespace pelorin
