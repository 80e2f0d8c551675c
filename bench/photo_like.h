#pragma once

// A picture that compresses as a photo does: smooth gradients with a little
// noise, the same for the same seed.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/base/result.h"

namespace bench {

inline pelorin::RgbaImage photo_like(uint32_t w, uint32_t h, uint32_t seed = 11,
                                     double period = 200.0) {
    pelorin::RgbaImage img = pelorin::RgbaImage::filled(w, h, 0, 0, 0, 255);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(std::clamp(128 + 90 * std::sin(x / period) + noise, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(40 + 170.0 * y / h + noise, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(200 - 150.0 * x / w + noise, 0.0, 255.0));
        }
    }
    return img;
}

}  // namespace bench
