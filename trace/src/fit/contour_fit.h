#pragma once

// Closed rings and open runs of outline points to cubic chains and subpaths:
// canonical direction and start so a shared boundary is always fitted the
// same way, a proximity check of every result with simpler fallbacks, retries
// for collapsed outlines and snapping of nearly axis-parallel edges.

#include <cstddef>
#include <optional>
#include <vector>

#include "geom/src/path_types.h"
#include "trace/src/fit/run_fit.h"

namespace trace {

// Fits a closed ring; none when outline restoration gives up on it.
std::optional<std::vector<CubicSegment>> fit_bezier_path(const std::vector<Point>& ring,
                                                         const FitSettings& settings);

// Fits an open run (possibly to nothing). With keep_ends its first and last
// points are junctions shared with other runs and never move.
std::vector<CubicSegment> fit_open_path(const std::vector<Point>& run, const FitSettings& settings,
                                        bool keep_ends);

// A chain as a subpath; none below 2 segments (closed) or 1 (open).
std::optional<geom::Subpath> segments_to_subpath(const std::vector<CubicSegment>& chain,
                                                 bool closed);

// Fits a run between fixed ends, broken at soft corners; appends to out.
void fit_path_with_corners(const std::vector<Point>& run, const FitSettings& settings,
                           FitStats& stats, std::vector<CubicSegment>& out);

// Makes nearly horizontal or vertical straight segments exact.
void snap_segments_to_axes(std::vector<CubicSegment>& chain, bool closed, bool keep_ends);

// Moves joint `joint` (the start of segment joint, the end of the one before)
// and the control points beside it by the same displacement.
void move_joint(std::vector<CubicSegment>& chain, bool closed, size_t joint, Point to);

}  // namespace trace
