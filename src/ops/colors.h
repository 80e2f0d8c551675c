#pragma once

// Colour operations: fill, colour removal and automatic background.

#include <array>
#include <cstdint>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

using Rgba = std::array<uint8_t, 4>;

struct PixelPos {
    uint32_t x = 0;
    uint32_t y = 0;
};

RgbaImage flatten_onto_color(const RgbaImage& image, Rgb background);
RgbaImage remove_color(const RgbaImage& image, Rgba color, const std::vector<PixelPos>& seeds,
                       float tolerance);
RgbaImage flood_fill(const RgbaImage& image, uint32_t x, uint32_t y, Rgba fill, float tolerance);

}  // namespace pelorin
