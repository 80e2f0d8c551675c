#pragma once

// Colour operations: fill, colour removal and automatic background.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

using Rgba = std::array<uint8_t, 4>;

struct PixelPos {
    uint32_t x = 0;
    uint32_t y = 0;
};

RgbaImage flatten_onto_color(const RgbaImage& image, Rgb background);
// The same for `count` pixels from `src` to `dst` (which may be the same).
void flatten_pixels_onto_color(const uint8_t* src, uint8_t* dst, size_t count, Rgb background);
// True when none of the `count` pixels has alpha below 255.
bool pixels_are_opaque(const uint8_t* pixels, size_t count);
RgbaImage remove_color(const RgbaImage& image, Rgba color, const std::vector<PixelPos>& seeds,
                       float tolerance);
RgbaImage flood_fill(const RgbaImage& image, uint32_t x, uint32_t y, Rgba fill, float tolerance);

// Border colour counts: 5 bits per channel (R >> 3, G >> 3, B >> 3) → pixels.
using ColorBucket = std::array<uint8_t, 3>;
using BorderHistogram = std::map<ColorBucket, uint64_t>;

// Counts pixel (x, y) when its alpha is above 128; positions outside the image
// are ignored.
void count_border_color(const RgbaImage& image, BorderHistogram& histogram, uint32_t x, uint32_t y);

// The most frequent border colour (middle of its bucket, ties to the lowest
// bucket), white when no border pixel is opaque enough.
Rgba dominant_border_color(const RgbaImage& image);

// Removes the dominant border colour from the border inwards.
RgbaImage remove_background(const RgbaImage& image, float tolerance);

}  // namespace pelorin
