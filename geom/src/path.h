#pragma once

// Subpath operations: flat path elements, signed area, reversal, affine
// transforms, the primitive figures, sampling along segments and the
// per-segment measurements the corner treatment builds on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/src/bezier.h"
#include "geom/src/path_types.h"

namespace geom {

// A handle this close to its own point counts as absent.
inline constexpr double HANDLE_EPSILON = 1e-9;
// Handle length factor of a quarter circle made of one cubic.
inline constexpr double KAPPA = 0.5522847498307936;

bool handle_absent(Point handle, Point point);

// n segments for a closed subpath, n − 1 for an open one, none below 2 anchors.
size_t segment_count(const Subpath& s);
// Segment k: point(k), out_handle(k), in_handle(k + 1), point(k + 1), wrapping.
Cubic subpath_segment(const Subpath& s, size_t k);
// Both handles absent.
bool segment_straight(const Cubic& c);

void append_subpath_elements(const Subpath& s, std::vector<PathElement>& out);

// Signed area under one cubic by Green's theorem (the subpath term).
double cubic_signed_area(const Cubic& c);
// Positive for a clockwise ring on screen (y down); an open subpath is closed
// by its chord; 0 below 2 anchors.
double subpath_signed_area(const Subpath& s);

void reverse_subpath(Subpath& s);
std::vector<Subpath> transformed_subpaths(const std::vector<Subpath>& subpaths, const Affine& m);
// Rotation by `degrees` about `centre` (positive turns clockwise on screen).
Affine rotation_about(Point centre, double degrees);

// Each constructor returns exactly one closed subpath.
std::vector<Subpath> rectangle_subpath(Point a, Point b);
std::vector<Subpath> ellipse_subpath(Point a, Point b);
// Fewer than 3 sides give 3; more than MAX_POLYGON_SIDES give that many.
inline constexpr int64_t MAX_POLYGON_SIDES = 100000;
std::vector<Subpath> polygon_subpath(int64_t sides, double centre_x, double centre_y, double radius,
                                     double angle_degrees);

// Walks the segments of a subpath, giving `per_segment` points of each at
// t = j / per_segment (t = 1 never: every anchor appears once, as the first
// sample of its outgoing segment). The subpath must outlive the sampler.
inline constexpr uint32_t MAX_SAMPLES_PER_SEGMENT = 24;
struct SegmentSampler {
    const Subpath* subpath = nullptr;
    uint32_t per_segment = 6;
    size_t segment = 0;  // the next segment to sample
    size_t segment_total = 0;
    std::array<Point, MAX_SAMPLES_PER_SEGMENT> samples{};
    uint32_t count = 0;  // samples of the segment last stepped to
};
// per_segment is clamped to 1..24 (the callers use 6 and 24).
SegmentSampler segment_sampler(const Subpath& s, uint32_t per_segment);
// Fills samples[0..count) with the next segment's points; false when done.
bool next_segment(SegmentSampler& it);
// All samples of all segments in order.
std::vector<Point> sample_subpath(const Subpath& s, uint32_t per_segment);

// Straight distance for a straight segment, else the arc length (1e-6);
// 0 when a coordinate is not finite or exceeds 1e9 in magnitude.
double cubic_length(const Cubic& c);
// Unit vector from P0 to the first of P1, P2, P3 farther than 1e-9 from it.
std::optional<Point> start_direction(const Cubic& c);

struct PointAtLength {
    double t = 0.0;
    Point point;
    Point tangent;
};
// Parameter, point and unit tangent at arc length s from P0; `fallback` is the
// direction of a straight segment and the tangent where the derivative vanishes.
PointAtLength point_at_length(const Cubic& c, double s, Point fallback);

}  // namespace geom
