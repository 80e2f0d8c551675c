#pragma once

// Outline restoration: a noisy closed polygon becomes a closed cubic chain
// with hard corners at the intersections of straight edges, soft corners,
// lines, arcs and whole circles, checked against the input.

#include <optional>
#include <vector>

#include "trace/src/fit/run_fit.h"

namespace trace {

// Fits one closed polygon (first point not repeated). None for fewer than 3
// points, a non-finite point, or when every attempt fails. A successful
// attempt adds its counters to stats; the plain fallback counts `fallbacks`.
std::optional<std::vector<CubicSegment>> fit_polyline(const std::vector<Point>& points,
                                                      const FitSettings& settings, FitStats& stats);

// One restoration attempt, tested against `reference`.
std::optional<std::vector<CubicSegment>> restore_shape(const std::vector<Point>& points,
                                                       const std::vector<Point>& reference,
                                                       const FitSettings& settings,
                                                       FitStats& stats);

// Turning angle in degrees at every point of a ring, with arms of k points.
std::vector<double> ring_turning_angles(const std::vector<Point>& ring, size_t k);
// The same, except that angles surely under `least` degrees may be given as 0:
// enough where only angles from `least` up are compared.
std::vector<double> ring_turning_angles_from(const std::vector<Point>& ring, size_t k,
                                             double least);

}  // namespace trace
