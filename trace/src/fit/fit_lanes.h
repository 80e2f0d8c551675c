#pragma once

// The per-point loops of the cubic fitter, four points at a time. Each point
// goes through the same operations in the same order as one at a time, and
// sums are still added point after point, so the results are the same bits.
//
// Points come as separate x and y arrays. Every array is read (and u, cx, cy
// written) in whole groups of four: callers leave room for LANES_SPARE more
// entries past n.

#include <cstddef>

#include "geom/src/bezier.h"

namespace trace {

inline constexpr size_t LANES_SPARE = 3;

// Parameters 0..1 in proportion to the distance along the points, from the
// steps between neighbours (steps[i] from point i - 1 to point i).
void chord_parameters(const double* steps, size_t n, double* u);

// The sums of the least-squares system for the two handle lengths.
struct HandleSums {
    double c11 = 0.0, c12 = 0.0, c22 = 0.0, x1 = 0.0, x2 = 0.0;
};

HandleSums handle_sums(const double* x, const double* y, const double* u, size_t n, geom::Point t1,
                       geom::Point t2);

// The largest distance between point i and the curve at u[i], and the first
// point at that distance (`index` as given when none is above zero). The
// curve's points are left in cx, cy.
struct LargestError {
    double distance = 0.0;
    size_t index = 0;
};

LargestError curve_errors(const geom::Cubic& seg, const double* x, const double* y, const double* u,
                          size_t n, double* cx, double* cy, size_t index);

// One Newton step on every parameter, in place; cx, cy hold the curve's
// points at the parameters.
void newton_pass(const geom::Cubic& seg, const double* x, const double* y, double* u, size_t n,
                 const double* cx, const double* cy);

}  // namespace trace
