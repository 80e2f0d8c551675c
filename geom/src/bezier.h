#pragma once

// Geometry of one cubic Bézier curve: evaluation, derivatives, arc length and
// its inverse, exact sub-segments and the nearest point to a given point.
// Every function is pure; non-finite input gives NaN results (never a hang).

#include <utility>

#include "geom/src/path_types.h"
#include "geom/src/point_math.h"

namespace geom {

// Start point, first control point, second control point, end point.
struct Cubic {
    Point p0;
    Point p1;
    Point p2;
    Point p3;
    bool operator==(const Cubic&) const = default;
};

inline constexpr double DEFAULT_CURVE_ACCURACY = 1e-6;

bool is_finite(const Cubic& c);

// Bernstein form (1 − t)³·P0 + 3(1 − t)²t·P1 + 3(1 − t)t²·P2 + t³·P3. Inline:
// the curve fitter calls these millions of times per picture.
inline Point cubic_point(const Cubic& c, double t) {
    const double mt = 1.0 - t;
    const double b0 = mt * mt * mt;
    const double b1 = 3.0 * mt * mt * t;
    const double b2 = 3.0 * mt * t * t;
    const double b3 = t * t * t;
    return {b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x,
            b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y};
}

inline Point cubic_derivative(const Cubic& c, double t) {
    const double mt = 1.0 - t;
    const Point d0 = c.p1 - c.p0;
    const Point d1 = c.p2 - c.p1;
    const Point d2 = c.p3 - c.p2;
    return (d0 * (mt * mt) + d1 * (2.0 * mt * t) + d2 * (t * t)) * 3.0;
}

inline Point cubic_second_derivative(const Cubic& c, double t) {
    const Point a = c.p2 - c.p1 * 2.0 + c.p0;
    const Point b = c.p3 - c.p2 * 2.0 + c.p1;
    return (a * (1.0 - t) + b * t) * 6.0;
}

// The same curve run backwards (P3, P2, P1, P0).
Cubic reversed_cubic(const Cubic& c);

// Arc length from t = 0 to t = 1 (or to `t`, clamped to 0..1) within `accuracy`
// (adaptive Gauss–Legendre). NaN when a coordinate is not finite.
double cubic_arc_length(const Cubic& c, double accuracy = DEFAULT_CURVE_ACCURACY);
double cubic_arc_length_to(const Cubic& c, double t, double accuracy = DEFAULT_CURVE_ACCURACY);

// The parameter t in 0..1 at which the arc length from P0 equals `s`, within
// `accuracy` in length: 0 for s ≤ 0, 1 for s at or beyond the whole length.
// NaN when a coordinate is not finite.
double cubic_time_at_length(const Cubic& c, double s, double accuracy = DEFAULT_CURVE_ACCURACY);

// The two halves of the curve at t (de Casteljau).
std::pair<Cubic, Cubic> split_cubic(const Cubic& c, double t);

// The exact piece of the curve between parameters t0 and t1 (t0 > t1 gives
// the piece reversed); endpoints are cubic_point(c, t0) and cubic_point(c, t1).
Cubic cubic_portion(const Cubic& c, double t0, double t1);

struct NearestPoint {
    double t = 0.0;
    Point point;
    double distance = 0.0;
};

// The point of the curve closest to `p`, with both end points considered;
// the distance is within `accuracy` of the true minimum. Non-finite input
// gives a NaN distance.
NearestPoint nearest_point_on_cubic(const Cubic& c, Point p,
                                    double accuracy = DEFAULT_CURVE_ACCURACY);

}  // namespace geom
