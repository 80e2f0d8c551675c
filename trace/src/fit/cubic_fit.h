#pragma once

// Recursive least-squares fitting of a chain of cubic Bézier segments to an
// ordered run of points, with prescribed unit tangents at both ends.

#include <cstddef>
#include <vector>

#include "geom/src/bezier.h"
#include "geom/src/path_types.h"

namespace trace {

using geom::Point;

// Start point, first control point, second control point, end point. A chain
// is a list of them, each starting at the end point of the one before.
using CubicSegment = geom::Cubic;

// Fits `points` and appends the chain to `out` (earlier entries untouched).
// t1 is the unit direction leaving the first point into the run, t2 the unit
// direction from the last point back into the run. Outside callers pass depth
// 0. A tolerance that is not positive (or NaN) appends nothing; any positive
// value, infinity included, appends a chain from the first point to the last.
void fit_cubic_recursive(const std::vector<Point>& points, int depth,
                         std::vector<CubicSegment>& out, Point t1, Point t2, double tolerance);

}  // namespace trace
