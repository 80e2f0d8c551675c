#pragma once

// Sub-pixel refinement of one traced crack contour: every unit step of the
// contour is moved onto the measured colour edge, junctions of three or more
// regions are located, the pixel staircase is repaired, and the outline is
// cut at the junctions and fitted, so that a boundary shared by two regions
// comes out identical from both sides.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "geom/src/path_types.h"
#include "trace/src/contour/contour_types.h"
#include "trace/src/params/params.h"

namespace trace {

// One pixel and the unit step across one of its edges to the neighbour.
struct EdgeQuery {
    int32_t x = 0;
    int32_t y = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    uint64_t width = 0;
    uint64_t height = 0;
};

struct EdgeMeasure {
    uint16_t label = NO_LABEL;  // the neighbour's label
    double offset = 0.0;        // edge distance from the pixel boundary, towards the neighbour
};

// Both are called from several worker threads at once.
using EdgeLocator = std::function<EdgeMeasure(const EdgeQuery&)>;
using JunctionLocator = std::function<std::optional<geom::Point>(uint32_t x, uint32_t y)>;

struct RefinedOutline {
    geom::Subpath subpath;  // always closed
    bool uniform = false;   // some piece had uniform edge offsets
};

// Status codes of samples whose neighbour pixel lies outside the image; as
// unsigned values they never equal a label.
inline constexpr uint32_t BORDER_TOP = static_cast<uint32_t>(-1);
inline constexpr uint32_t BORDER_RIGHT = static_cast<uint32_t>(-2);
inline constexpr uint32_t BORDER_BOTTOM = static_cast<uint32_t>(-3);
inline constexpr uint32_t BORDER_LEFT = static_cast<uint32_t>(-4);

struct ContourEdge {
    int32_t sx = 0;
    int32_t sy = 0;
    uint64_t steps = 0;
    size_t first = 0;  // index of its first sample
};

struct EdgeSample {
    double offset = 0.0;
    uint32_t status = 0;
    size_t edge = 0;
};

struct SampleJunction {
    bool flag = false;
    geom::Point point;
};

// One run of refined outline points between junctions (or the whole outline).
struct ContourPiece {
    std::vector<geom::Point> points;
    bool uniform = false;  // offsets agree along the run: hard, clean edges
    bool closed = false;
};

// Offsets as stored: clamped to half a pixel and rounded to 1/1024 so both
// sides of a shared edge get bit-identical values; non-finite ones are 0.
double quantize_offset(double raw);

// Junction point per sample: the locator's point, or the lattice point where
// the status changes from the previous sample.
std::vector<SampleJunction> junction_points(const std::vector<ContourEdge>& edges,
                                            const std::vector<EdgeSample>& samples,
                                            const Contour& contour,
                                            const JunctionLocator& junctions);

// One-step edges between opposite turns: the steps of a pixel staircase.
std::vector<bool> jog_flags(const std::vector<ContourEdge>& edges,
                            const std::vector<SampleJunction>& junctions);

// The measured, repaired outline cut into pieces at its junctions.
std::vector<ContourPiece> contour_pieces(const Contour& contour, uint64_t width, uint64_t height,
                                         const EdgeLocator& edges,
                                         const JunctionLocator& junctions);

// Fits the pieces and joins them in order into one closed subpath. The pieces
// of a long outline are fitted on up to `threads` workers; the result is the
// same on any number.
std::optional<RefinedOutline> fit_contour_pieces(const std::vector<ContourPiece>& pieces,
                                                 const FitSettings& settings, size_t threads = 1);

std::optional<RefinedOutline> refine_contour(const Contour& contour, uint64_t width,
                                             uint64_t height, const EdgeLocator& edges,
                                             const JunctionLocator& junctions,
                                             const FitSettings& settings, size_t threads = 1);

}  // namespace trace
