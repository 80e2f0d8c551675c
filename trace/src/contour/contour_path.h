#pragma once

// One traced component to the subpaths of one filled shape: the outer contour
// and its large enough holes, refined and fitted; plain figures optionally
// replaced by exact rectangles, ellipses and regular polygons.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/src/path_types.h"
#include "trace/src/contour/components.h"
#include "trace/src/contour/edge_model.h"
#include "trace/src/layers/layer_context.h"

namespace trace {

// Shared read-only by all contour jobs of one layer.
struct ContourSettings {
    uint64_t width = 0;
    uint64_t height = 0;
    const LayerContext* context = nullptr;
    bool stroke_only = false;
    uint32_t hole_threshold = 1;  // max(noise, 1)
    bool photo = false;
    size_t thread_limit = SIZE_MAX;  // cap on the workers refining one component's holes
};

struct ContourShape {
    std::vector<geom::Subpath> subpaths;  // outer first, then the kept holes
    geom::Primitive primitive;            // kind −1 when none replaced the outer contour
};

std::optional<ContourShape> trace_contour(const ContourSettings& settings,
                                          const ComponentOutline& outline);

// The primitive one contour's refined outline is, or kind −1. Only figures
// clear of the image border and of junctions are fitted.
geom::Primitive fit_contour(const LayerContext& context, const std::vector<ContourPoint>& points,
                            const geom::Subpath& refined, bool refine_flag);

// Twice the signed area of a polyline sampled along the subpath (sign only).
double subpath_orientation(const geom::Subpath& subpath);

}  // namespace trace
