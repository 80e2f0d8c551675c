#pragma once

#include <algorithm>
#include <cmath>

#include "geom/src/path_types.h"

// Small vector arithmetic on Point, shared by the curve and path code.
namespace geom {

inline Point operator+(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}
inline Point operator-(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
inline Point operator-(Point a) {
    return {-a.x, -a.y};
}
inline Point operator*(Point a, double s) {
    return {a.x * s, a.y * s};
}
inline Point operator*(double s, Point a) {
    return {a.x * s, a.y * s};
}
inline Point operator/(Point a, double s) {
    return {a.x / s, a.y / s};
}

inline double dot(Point a, Point b) {
    return a.x * b.x + a.y * b.y;
}
inline double cross(Point a, Point b) {
    return a.x * b.y - a.y * b.x;
}
inline double length(Point a) {
    return std::hypot(a.x, a.y);
}
inline double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
inline bool is_finite(Point a) {
    return std::isfinite(a.x) && std::isfinite(a.y);
}
// Distance from p to the segment a–b (to a when the segment has no length).
inline double segment_distance(Point p, Point a, Point b) {
    const Point d = b - a;
    const double l2 = dot(d, d);
    if (l2 < 1e-18) {
        return distance(p, a);
    }
    const double t = std::clamp(dot(p - a, d) / l2, 0.0, 1.0);
    return distance(p, a + d * t);
}

}  // namespace geom
