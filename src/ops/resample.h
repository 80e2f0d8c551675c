#pragma once

// Separable resampling of RGBA images with the two filters resize_image uses.

#include <cstdint>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

enum class ResampleFilter : uint8_t {
    Lanczos3,  // windowed sinc, support 3 (widened by the reduction factor)
    Box,       // area average: each output pixel is the mean of the source area it covers
};

// Weights of one axis: output i reads `count[i]` source samples from `first[i]`
// with weights[i * stride ...], which sum to 1.
struct AxisTaps {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<float> weights;
    uint32_t stride = 0;
};

// One row of straight 8-bit pixels as floats with the colours weighted by
// alpha on the 0..255 scale (opaque colours stay exact).
void premultiply_row(const uint8_t* src, uint32_t width, float* out);
// One row of premultiplied float sums (RGBA, 0..255) back to straight 8-bit
// pixels; a pixel whose alpha rounds to 0 becomes transparent black.
void store_straight_row(const float* acc, uint32_t width, uint8_t* out);

AxisTaps axis_taps(uint32_t source_size, uint32_t target_size, ResampleFilter filter);

// Runs the two passes with given weights: `across` maps the source width to
// the result's, `down` the source height. Colours are weighted by alpha.
RgbaImage filter_separable(const RgbaImage& image, const AxisTaps& across, const AxisTaps& down,
                           unsigned threads);

// Resamples to width × height (both at least 1). `threads` 0 means the
// processor count; the result is the same for every thread count.
RgbaImage resample_image(const RgbaImage& image, uint32_t width, uint32_t height,
                         ResampleFilter filter, unsigned threads = 0);

}  // namespace pelorin
