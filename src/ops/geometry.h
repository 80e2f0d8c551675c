#pragma once

// Geometric image operations. Each returns a new image, never changes its
// input and never fails.

#include <cstdint>

#include "src/base/result.h"

namespace pelorin {

inline constexpr uint32_t MAX_RESIZE_SIDE = 30000;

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
