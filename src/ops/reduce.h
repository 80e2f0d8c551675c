#pragma once

// Colour reduction ("Riduci i colori") and flat shapes ("Fai le forme
// piatte"): the vectoriser's quantiser and speck removal paint every pixel
// with the colour of its label.

#include <cstdint>
#include <vector>

#include "src/base/result.h"
#include "trace/src/params/params.h"

namespace pelorin {

struct ReducedImage {
    RgbaImage image;
    std::vector<Rgb> palette;  // the colours some pixel received, in palette order
};

// The quantiser's record for a reduction to `colours` (clamped to 2..64).
trace::TraceParams reduce_params(uint32_t colours);

// Zones smaller than `min_zone` pixels are merged into their neighbours (0 and
// 1 keep every speck). Pixels without a label come out fully transparent.
ReducedImage reduce_colors(const RgbaImage& image, uint32_t colours, uint32_t min_zone);

// The smallest zone the flat shapes keep: a share of the picture growing with
// the strength (0..100), at least 4 pixels.
uint32_t flat_shapes_min_zone(uint32_t width, uint32_t height, float strength);

// Smooths flat areas (edges stay), then reduces with the zone above.
ReducedImage flat_shapes(const RgbaImage& image, uint32_t colours, float strength);

}  // namespace pelorin
