#pragma once

// A cheap reduction for pictures too large to show whole: each output pixel
// is the alpha-weighted mean of the source pixels whose whole-pixel area it
// covers. One pass over the source, memory for one output row of sums.

#include <atomic>
#include <cstdint>
#include <optional>

#include "src/base/result.h"

namespace pelorin {

// Shrinks to width × height, each raised to 1 and lowered to the source's
// side. Gives none when `stop` turns true before the end.
std::optional<RgbaImage> shrink_by_area(const RgbaImage& image, uint32_t width, uint32_t height,
                                        const std::atomic<bool>* stop = nullptr);

// Nearest-pixel sampling to width × height (each at least 1): work and memory
// follow the result's size, not the source's.
RgbaImage sample_nearest(const RgbaImage& image, uint32_t width, uint32_t height);

}  // namespace pelorin
