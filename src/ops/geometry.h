#pragma once

// Geometric image operations. Each returns a new image, never changes its
// input and never fails.

#include <cstdint>

#include "src/base/result.h"

namespace pelorin {

inline constexpr uint32_t MAX_RESIZE_SIDE = 30000;

struct SideLengths {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const SideLengths&) const = default;
};

// Both sides (each at least 1) scaled by one factor so the longer is `longest`.
SideLengths with_longer_side(uint32_t width, uint32_t height, uint32_t longest);

// A size asked of resize_image, each side at least 1; when a side exceeds
// MAX_RESIZE_SIDE both shrink by one factor so the longer is that limit, so
// the picture keeps its shape rather than being cut to it side by side.
SideLengths within_side_limit(uint32_t width, uint32_t height);

RgbaImage resize_image(const RgbaImage& image, uint32_t width, uint32_t height);
RgbaImage preview_image(const RgbaImage& image);
RgbaImage rotate_by_angle(const RgbaImage& image, bool expand, float degrees);
RgbaImage rotate90(const RgbaImage& image);
RgbaImage rotate180(const RgbaImage& image);
RgbaImage rotate270(const RgbaImage& image);
RgbaImage flip_horizontal(const RgbaImage& image);
RgbaImage flip_vertical(const RgbaImage& image);
RgbaImage crop_image(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t width,
                     uint32_t height);
RgbaImage trim_transparent(const RgbaImage& image);

}  // namespace pelorin
