#pragma once

// Centre-line tracing of one colour layer: thin components of the label come
// back as strokes, everything else is left to the layer's filling.

#include <cstdint>
#include <vector>

#include "geom/src/rgba_image.h"
#include "trace/src/centerline/stroke_shape.h"
#include "trace/src/params/params.h"
#include "trace/src/params/records.h"

namespace trace {

// Largest image, in pixels, the tracer works on (2^26).
inline constexpr uint64_t MAX_CENTERLINE_PIXELS = 67'108'864;

struct CenterlineResult {
    // One byte per image pixel, 1 where the pixel became part of a stroke.
    // May be empty; an index beyond its end counts as not covered.
    std::vector<uint8_t> covered;
    std::vector<CenterlineStroke> strokes;  // in the order the components were found
};

CenterlineResult trace_centerlines(const LabelMap& labels, uint32_t width, uint32_t height,
                                   uint16_t label, double stroke_limit,
                                   const geom::RgbaImage& image, const StrokeColour& colour,
                                   const FitSettings& settings);

}  // namespace trace
