#pragma once

// Where the colour edge between two labelled pixels really lies: the measuring
// side of the sub-pixel contour refinement.

#include <cstdint>
#include <optional>

#include "geom/src/path_types.h"
#include "trace/src/contour/contour_types.h"
#include "trace/src/layers/layer_context.h"
#include "trace/src/subpixel/refine_contour.h"

namespace trace {

// Signed distance, in pixels along (dx, dy), of the colour edge from the pixel
// boundary midway between P0 and P1; 0 when it cannot be estimated.
double edge_offset_between_pixels(const LayerContext& context, const EdgeQuery& query);

// The edge locator's answer: both one-sided estimates averaged.
EdgeMeasure locate_edge(const LayerContext& context, const EdgeQuery& query);

// Refined position of a lattice vertex where three or more regions meet (or a
// saddle); none for straight edges and simple corners, and in photo mode.
std::optional<geom::Point> vertex_position(const LayerContext& context, uint32_t x, uint32_t y);

struct SubpixelSettings {
    uint64_t width = 0;
    uint64_t height = 0;
    const LayerContext* context = nullptr;
    bool stroke_only = false;
    size_t thread_limit = 1;  // workers fitting the pieces of one long outline
};

struct SubpixelOutline {
    geom::Subpath subpath;
    bool uniform = false;
};

// Refines and fits one contour. `refine_flag` belongs to the one component
// being traced and is only ever set here.
std::optional<SubpixelOutline> subpixel_contour(const SubpixelSettings& settings,
                                                const Contour& contour, bool& refine_flag);

}  // namespace trace
