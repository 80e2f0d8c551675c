#pragma once

// The last stage of the flat-logo tracer: region outlines become fitted,
// filled shapes within the anchor budget, ordered for painting.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace/src/fit/cubic_fit.h"
#include "trace/src/fit/run_fit.h"
#include "trace/src/logo/field.h"
#include "trace/src/logo/palette.h"
#include "trace/src/params/params.h"
#include "trace/src/params/records.h"

namespace trace {

// Lengths in analysis cells: the fitting runs in cell coordinates.
FitSettings logo_fit_settings(const TraceParams& params, bool hard_edges);

// Smallest outline area kept, in cells².
double minimum_area(uint32_t noise, uint32_t factor);

inline constexpr size_t MAX_OUTLINES_PER_PLANE = 20000;

struct ShapeRecord {
    std::vector<Subpath> subpaths;  // outer first, then holes
    uint32_t plane = 0;
    double area = 0.0;  // of the outer outline, cells²
};

// Everything the shape stage needs besides the outlines of one plane.
struct ShapeContext {
    size_t palette_size = 0;  // n: plane n is white, n + 1 transparency
    uint32_t grid_width = 0;
    uint32_t grid_height = 0;
    uint32_t factor = 1;  // pixels per cell
    uint32_t image_width = 0;
    uint32_t image_height = 0;
    uint32_t field_factor = 2;                     // field samples per cell
    const std::vector<uint8_t>* labels = nullptr;  // dominant plane per cell
    bool skip_color = false;
    double min_area = 0.3;
    FitSettings settings;
    uint64_t max_anchors = 0;
    // The anchor total of all planes when they are traced at once: once it
    // passes the budget every plane stops at its next shape.
    std::atomic<uint64_t>* shared_anchors = nullptr;
};

// Running totals over all planes of one trace.
struct ShapeBudget {
    uint64_t anchors = 0;
    FitStats stats;
};

struct CellOutline {
    std::vector<Point> points;  // cell coordinates
    double area = 0.0;          // cells², outers only
};

// Appends the plane's shapes; a TooManyAnchors error ends the whole trace.
std::optional<TraceError> trace_plane_shapes(uint32_t plane, const std::vector<Outline>& outlines,
                                             const ShapeContext& context, ShapeBudget& budget,
                                             std::vector<ShapeRecord>& out);

// For each hole, the smallest outer containing its first point (even-odd rule).
std::vector<std::optional<size_t>> owning_outers(const std::vector<CellOutline>& holes,
                                                 const std::vector<CellOutline>& outers);

// A closed fitted chain in cell coordinates as a subpath in image pixels.
std::optional<Subpath> assemble_subpath(const std::vector<CubicSegment>& chain, uint32_t grid_width,
                                        uint32_t grid_height, uint32_t factor, uint32_t image_width,
                                        uint32_t image_height);

// Largest first (then lower plane), as fills in their palette colours.
TraceResult flat_logo_result(std::vector<ShapeRecord> records, const FlatPalette& palette,
                             uint32_t factor);

}  // namespace trace
