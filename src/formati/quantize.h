#pragma once

// Palette images for GIF: at most 256 entries, one of them transparent when
// the image has pixels below half opacity.

#include <cstdint>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

struct IndexedImage {
    std::vector<Rgb> palette;      // 1 to 256 entries
    int transparent = -1;          // palette index of transparent pixels, or -1
    std::vector<uint8_t> indices;  // one per pixel, rows top to bottom
};

// The exact colours when there are few enough; otherwise median cut refined
// by a few k-means passes, over every 10th pixel of large images.
IndexedImage index_for_gif(const RgbaImage& image);

}  // namespace pelorin
