#pragma once

// Turning an RGBA picture into a small palette and one label per pixel, in
// black-and-white, grey or colour mode.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/src/params/params.h"
#include "trace/src/quantize/color_space.h"
#include "trace/src/quantize/cut_edge.h"

namespace trace {

// The pixel sweeps run on up to `threads` workers; the result is the same on
// any number.
QuantizeResult quantize_colors(const RgbaImage& image, const TraceParams& params,
                               size_t threads = 1);

// Opaque pixels that are not part of a soft rim against transparency.
std::vector<uint8_t> fringe_mask(const RgbaImage& image, bool grey, size_t threads = 1);
bool is_fringe_pixel(const RgbaImage& image, size_t index, bool grey);

// Per pixel of `set` (up to its length): not a blend of two opposite neighbours.
std::vector<uint8_t> pure_mask(const RgbaImage& image, const std::vector<uint8_t>& set,
                               size_t threads = 1);

// Joins labels of nearly the same colour that share a long border.
QuantizeResult merge_similar_labels(QuantizeResult result, size_t width, size_t height,
                                    const std::vector<Rgb>& protected_colors, size_t threads = 1);

}  // namespace trace
