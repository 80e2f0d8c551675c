#pragma once

// Gaussian blur and unsharp masking.

#include <cstdint>

#include "src/base/result.h"

namespace pelorin {

// Kernel side for a standard deviation: max(3, 2·((σ − 0.8) / 0.3 + 1) + 1)
// truncated and made odd.
uint32_t gaussian_kernel_size(float sigma);

// Blurs colour (weighted by alpha, so transparent pixels lend no colour) and
// alpha; edges repeat the outermost pixels. σ ≤ 0 gives a copy. `threads` 0
// means the processor count; the result is the same for every count.
RgbaImage gaussian_blur(const RgbaImage& image, float sigma, unsigned threads = 0);

// Each colour channel moves away from its blurred value by the difference when
// that difference exceeds `threshold`; alpha is kept.
RgbaImage unsharp_mask(const RgbaImage& image, float sigma, int threshold, unsigned threads = 0);

}  // namespace pelorin
