#pragma once

// From one thin component to one stroke: thinning, skeleton graph, clean-up,
// then re-centring on the image's colours, width, line ends and curve fitting.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/src/path_types.h"
#include "geom/src/rgba_image.h"
#include "trace/src/centerline/component_mask.h"
#include "trace/src/centerline/skeleton_graph.h"
#include "trace/src/params/params.h"

namespace trace {

// Reference colour of a layer, red, green, blue on the 0–255 scale.
using StrokeColour = std::array<double, 3>;

struct CenterlineStroke {
    std::vector<geom::Subpath> subpaths;  // one per fitted edge; rings closed
    double width = 0.0;                   // image pixels
    uint64_t pixel_count = 0;             // pixels of the component before thinning
    bool square_cap = false;
    bool operator==(const CenterlineStroke&) const = default;
};

// The whole road from a component mask (consumed) to a stroke; none when any
// stage fails or nothing could be fitted.
std::optional<CenterlineStroke> centerline_strokes(ComponentMask mask, const DistanceMap& distance,
                                                   uint64_t pixel_count,
                                                   const geom::RgbaImage& image,
                                                   double stroke_limit, const StrokeColour& colour,
                                                   const FitSettings& settings);

// Re-centres, measures, extends and fits the simplified graph's edges.
std::optional<CenterlineStroke> shape_strokes(SkeletonGraph graph, uint64_t pixel_count,
                                              const geom::RgbaImage& image, double stroke_limit,
                                              const StrokeColour& colour,
                                              const FitSettings& settings);

// Largest colour distance to `colour` along the row and the column through
// (x, y), reach pixels each way; 0 when none of them is inside the image.
double colour_contrast(const geom::RgbaImage& image, const StrokeColour& colour, int64_t x,
                       int64_t y, int64_t reach);

// How far, in pixels, the stroke colour continues from `start` along the unit
// direction `dir`, in quarter-pixel steps (at most reach + 2).
double ray_coverage(const geom::RgbaImage& image, const StrokeColour& colour, int64_t reach,
                    double start_x, double start_y, geom::Point dir);

// One edge as a subpath: a ring fitted closed, an open edge with free ends.
std::optional<geom::Subpath> fit_stroke_edge(const SkeletonEdge& edge, const FitSettings& settings);

}  // namespace trace
