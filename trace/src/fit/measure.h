#pragma once

// Pure measuring utilities the fitting stages share: straightness, uniform
// resampling, flattening, proximity tests, Douglas–Peucker simplification and
// plain polygon fits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace/src/fit/cubic_fit.h"

namespace trace {

// Caps that keep every resampling and flattening bounded.
inline constexpr size_t MAX_RESAMPLE_POINTS = 400000;
inline constexpr size_t MAX_FLATTEN_POINTS = 1600000;

struct Resampled {
    std::vector<Point> points;
    double step = 0.0;  // the actual spacing
};

// Both control points within 1e-6 of the chord (of the start point when the
// chord is degenerate).
bool segment_is_straight(const CubicSegment& seg);
std::vector<bool> straight_segment_flags(const std::vector<CubicSegment>& chain);

// The straight cubic from a to b, handles at one and two thirds of the chord.
CubicSegment straight_segment(Point a, Point b);

// Evenly spaced points along a closed ring (8 to 400,000 of them).
std::optional<Resampled> resample_ring(const std::vector<Point>& ring, double step);
// Evenly spaced points along an open run, both ends kept.
std::optional<Resampled> resample_run(const std::vector<Point>& run, double step);

// Points along every segment (joints appear twice).
std::vector<Point> flatten_segments(const std::vector<CubicSegment>& chain, double step);

// Every point of a has a point of b within `distance`.
bool all_within_distance(const std::vector<Point>& a, const std::vector<Point>& b, double distance);

// Signed area of a closed chain (positive clockwise on screen), measured about
// `origin` so large coordinates keep their precision.
double chain_signed_area(const std::vector<CubicSegment>& chain, Point origin);

// The closed chain and the ring stay within `distance` of each other both ways
// and the chain encloses more than a sliver.
bool outline_matches(const std::vector<CubicSegment>& chain, const std::vector<Point>& ring,
                     double distance);

// Douglas–Peucker on points[first..last] (indices taken modulo the length):
// sets the flags of the points kept.
void simplify_polyline(const std::vector<Point>& points, size_t first, size_t last,
                       std::vector<bool>& keep, double tolerance);

// A closed chain of straight segments through the ring's significant points.
std::vector<CubicSegment> polygon_fit(const std::vector<Point>& ring, double tolerance);

// Straight segments (handles on their ends) between distinct neighbours.
std::vector<CubicSegment> straight_segments(const std::vector<Point>& points);

// Lexicographic order by x then y under the IEEE total order.
bool point_less(Point a, Point b);

// Reversed chain: segment order and the points inside every segment.
void reverse_chain(std::vector<CubicSegment>& chain);

// Twice the shoelace area of a closed polygon, about its first point.
double shoelace_doubled(const std::vector<Point>& ring);

bool chain_is_finite(const std::vector<CubicSegment>& chain);

}  // namespace trace
