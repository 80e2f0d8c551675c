/*
 * Builds and measures subpaths of anchors, reading segment k as the cubic from anchor k to anchor
 * k + 1, wrapping to anchor 0 when closed. Flattening, signed area, sampling and the segment walks
 * all go through segment_count and subpath_segment, so they agree on how many segments a subpath
 * has and in what order. The figure constructors each make one closed subpath: sharp anchors for
 * rectangles and polygons, smooth anchors with KAPPA handles for ellipses. Transforms move points
 * and handles alike. Length and point-at-length screen out non-finite or huge curves before the
 * arc-length routines run.
 */
#include "geom/src/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geom/src/point_math.h"

namespace geom {
namespace {

// cubic_length returns 0 for curves beyond this magnitude instead of integrating them.
constexpr double HUGE_COORDINATE = 1e9;

// True only when all four control points are finite and within ±1e9 on both axes.
bool within_limits(const Cubic& c) {
    for (const Point& p : {c.p0, c.p1, c.p2, c.p3}) {
        if (!is_finite(p) || std::fabs(p.x) > HUGE_COORDINATE || std::fabs(p.y) > HUGE_COORDINATE) {
            return false;
        }
    }
    return true;
}

Point apply(const Affine& m, Point p) {
    return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// Per-axis box of two corners; a NaN coordinate gives way to the other corner's.
struct Box {
    double min_x, min_y, max_x, max_y;
};

// fmin and fmax return the other argument when exactly one is NaN, which gives the NaN rule above;
// two NaNs still give NaN.
Box normalised_box(Point a, Point b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
}

// Both handles sit on the point, so the segments into and out of it are straight, and the anchor
// is marked not smooth.
Anchor corner_anchor(Point p) {
    return {p, p, p, false};
}

}  // namespace

// A NaN distance compares false, so a NaN handle does not count as absent.
bool handle_absent(Point handle, Point point) {
    return distance(handle, point) <= HANDLE_EPSILON;
}

size_t segment_count(const Subpath& s) {
    const size_t n = s.anchors.size();
    if (n < 2) {
        return 0;
    }
    // Example: 4 anchors give 4 segments when closed, the last running 3 → 0, and 3 segments when
    // open.
    return s.closed ? n : n - 1;
}

Cubic subpath_segment(const Subpath& s, size_t k) {
    const size_t n = s.anchors.size();
    // The modulo only matters for the closing segment k = n − 1, whose end is anchor 0. The caller
    // keeps n > 0 and k < segment_count.
    const Anchor& from = s.anchors[k % n];
    const Anchor& to = s.anchors[(k + 1) % n];
    return {from.point, from.out_handle, to.in_handle, to.point};
}

bool segment_straight(const Cubic& c) {
    return handle_absent(c.p1, c.p0) && handle_absent(c.p2, c.p3);
}

void append_subpath_elements(const Subpath& s, std::vector<PathElement>& out) {
    if (s.anchors.empty()) {
        return;
    }
    // A lone anchor still gets its MoveTo even though it has no segments.
    out.push_back({PathElement::Kind::MoveTo, {s.anchors[0].point, Point{}, Point{}}});
    const size_t segments = segment_count(s);
    for (size_t k = 0; k < segments; ++k) {
        const Cubic c = subpath_segment(s, k);
        // Only a handle measurably away from its point makes a curve; a NaN
        // handle is dropped rather than written into the path.
        if (distance(c.p1, c.p0) > HANDLE_EPSILON || distance(c.p2, c.p3) > HANDLE_EPSILON) {
            out.push_back({PathElement::Kind::Cubic, {c.p1, c.p2, c.p3}});
        } else {
            out.push_back({PathElement::Kind::LineTo, {c.p3, Point{}, Point{}}});
        }
    }
    if (s.closed) {
        // The closing segment was already written as the last Cubic or LineTo, so Close carries no
        // points.
        out.push_back({PathElement::Kind::Close, {}});
    }
}

// Exact integral of (x dy − y dx)/2 along the cubic. Example: a straight cubic from (1,0) to (0,1)
// with its handles on its points gives (4 + 6 − 0)/20 = 0.5, which equals (1·1 − 0·0)/2.
double cubic_signed_area(const Cubic& c) {
    const double x0 = c.p0.x, y0 = c.p0.y, x1 = c.p1.x, y1 = c.p1.y;
    const double x2 = c.p2.x, y2 = c.p2.y, x3 = c.p3.x, y3 = c.p3.y;
    return (x0 * (6.0 * y1 + 3.0 * y2 + y3) +
            3.0 * (x1 * (-2.0 * y0 + y2 + y3) - x2 * (y0 + y1 - 2.0 * y3)) -
            x3 * (y0 + 3.0 * y1 + 6.0 * y2)) /
           20.0;
}

double subpath_signed_area(const Subpath& s) {
    const size_t n = s.anchors.size();
    if (n < 2) {
        return 0.0;
    }
    double area = 0.0;
    const size_t segments = segment_count(s);
    for (size_t k = 0; k < segments; ++k) {
        area += cubic_signed_area(subpath_segment(s, k));
    }
    if (!s.closed) {
        const Point first = s.anchors.front().point;
        const Point last = s.anchors.back().point;
        // The straight chord from last to first closes the ring, using the same line-integral term
        // as a straight segment.
        area += (last.x * first.y - last.y * first.x) / 2.0;
    }
    return area;
}

void reverse_subpath(Subpath& s) {
    // Reversing the order alone would leave every handle on the wrong side. After the swap,
    // segment k of the result is an old segment traced backwards.
    std::reverse(s.anchors.begin(), s.anchors.end());
    for (Anchor& a : s.anchors) {
        std::swap(a.in_handle, a.out_handle);
    }
}

std::vector<Subpath> transformed_subpaths(const std::vector<Subpath>& subpaths, const Affine& m) {
    std::vector<Subpath> out = subpaths;
    for (Subpath& s : out) {
        for (Anchor& a : s.anchors) {
            a.point = apply(m, a.point);
            a.in_handle = apply(m, a.in_handle);
            a.out_handle = apply(m, a.out_handle);
        }
    }
    return out;
}

Affine rotation_about(Point centre, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    // With y pointing down, this sin/cos layout turns positive angles clockwise on screen.
    Affine m{cs, sn, -sn, cs, 0.0, 0.0};
    // The translation keeps the centre fixed. Example: 90° about (1,0) gives a ≈ 0, b = 1, c = −1,
    // so e = 1 and f = −1, and (1,0) maps back to (1,0).
    m.e = centre.x - (m.a * centre.x + m.c * centre.y);
    m.f = centre.y - (m.b * centre.x + m.d * centre.y);
    return m;
}

std::vector<Subpath> rectangle_subpath(Point a, Point b) {
    const Box box = normalised_box(a, b);
    Subpath s;
    s.closed = true;
    // With y down, the order top-left, top-right, bottom-right, bottom-left runs clockwise on
    // screen, so the area comes out positive.
    s.anchors = {corner_anchor({box.min_x, box.min_y}), corner_anchor({box.max_x, box.min_y}),
                 corner_anchor({box.max_x, box.max_y}), corner_anchor({box.min_x, box.max_y})};
    return {s};
}

std::vector<Subpath> ellipse_subpath(Point a, Point b) {
    const Box box = normalised_box(a, b);
    const double cx = (box.min_x + box.max_x) / 2.0;
    const double cy = (box.min_y + box.max_y) / 2.0;
    const double rx = (box.max_x - box.min_x) / 2.0;
    const double ry = (box.max_y - box.min_y) / 2.0;
    const double k = KAPPA;
    Subpath s;
    s.closed = true;
    // The anchors run left, top, right, bottom, clockwise on screen. Each out-handle points toward
    // the next anchor and lies KAPPA × radius from its point. Each in-handle mirrors its
    // out-handle, so every anchor is smooth.
    s.anchors = {
        {{cx - rx, cy}, {cx - rx, cy + k * ry}, {cx - rx, cy - k * ry}, true},
        {{cx, cy - ry}, {cx - k * rx, cy - ry}, {cx + k * rx, cy - ry}, true},
        {{cx + rx, cy}, {cx + rx, cy - k * ry}, {cx + rx, cy + k * ry}, true},
        {{cx, cy + ry}, {cx + k * rx, cy + ry}, {cx - k * rx, cy + ry}, true},
    };
    return {s};
}

std::vector<Subpath> polygon_subpath(int64_t sides, double centre_x, double centre_y, double radius,
                                     double angle_degrees) {
    // Zero and negative side counts become 3.
    const int64_t n = std::clamp<int64_t>(sides, 3, MAX_POLYGON_SIDES);
    const double pi = std::numbers::pi;
    Subpath s;
    s.closed = true;
    s.anchors.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        // The −π/2 term puts vertex 0 straight above the centre at angle 0, because sin(−π/2) = −1
        // and y points down. Increasing i steps clockwise.
        const double theta = 2.0 * pi * static_cast<double>(i) / static_cast<double>(n) +
                             angle_degrees * pi / 180.0 - pi / 2.0;
        s.anchors.push_back(corner_anchor(
            {centre_x + radius * std::cos(theta), centre_y + radius * std::sin(theta)}));
    }
    return {s};
}

SegmentSampler segment_sampler(const Subpath& s, uint32_t per_segment) {
    SegmentSampler it;
    it.subpath = &s;
    // The clamp keeps writes inside the 24-entry samples array.
    it.per_segment = std::clamp<uint32_t>(per_segment, 1, MAX_SAMPLES_PER_SEGMENT);
    it.segment_total = segment_count(s);
    return it;
}

bool next_segment(SegmentSampler& it) {
    if (it.subpath == nullptr || it.segment >= it.segment_total) {
        // Count drops to 0 so that a caller reading samples after the end sees none.
        it.count = 0;
        return false;
    }
    const Cubic c = subpath_segment(*it.subpath, it.segment);
    for (uint32_t j = 0; j < it.per_segment; ++j) {
        // j / per_segment never reaches 1. Example: per_segment 6 gives t = 0, 1/6, …, 5/6.
        it.samples[j] = cubic_point(c, static_cast<double>(j) / it.per_segment);
    }
    it.count = it.per_segment;
    ++it.segment;
    return true;
}

std::vector<Point> sample_subpath(const Subpath& s, uint32_t per_segment) {
    SegmentSampler it = segment_sampler(s, per_segment);
    std::vector<Point> out;
    out.reserve(it.segment_total * it.per_segment);
    while (next_segment(it)) {
        out.insert(out.end(), it.samples.begin(), it.samples.begin() + it.count);
    }
    return out;
}

double cubic_length(const Cubic& c) {
    if (segment_straight(c)) {
        return distance(c.p0, c.p3);
    }
    // Non-finite curves would otherwise reach the integration, which yields NaN for such input.
    if (!within_limits(c)) {
        return 0.0;
    }
    return cubic_arc_length(c, 1e-6);
}

std::optional<Point> start_direction(const Cubic& c) {
    // When P1 sits on P0, the direction comes from P2, then from P3. A NaN distance fails the
    // test, so that point is skipped.
    for (const Point& q : {c.p1, c.p2, c.p3}) {
        const double len = distance(q, c.p0);
        if (len > HANDLE_EPSILON) {
            const Point u = (q - c.p0) / len;
            if (!is_finite(u)) {
                return std::nullopt;
            }
            return u;
        }
    }
    return std::nullopt;
}

PointAtLength point_at_length(const Cubic& c, double s, Point fallback) {
    if (segment_straight(c)) {
        const double len = distance(c.p0, c.p3);
        double t = 0.0;
        if (len > HANDLE_EPSILON) {
            t = std::clamp(s / len, 0.0, 1.0);
            if (std::isnan(t)) {
                t = 0.0;
            }
        }
        // The point follows fallback and not the chord, and s is not clamped. Example: len 10, s 4
        // gives t 0.4 and P0 + 4·fallback. A zero-length segment keeps t at 0.
        return {t, c.p0 + fallback * s, fallback};
    }
    const double total = cubic_length(c);
    double t = 0.0;
    // Out-of-range s maps to the ends without a search. When cubic_length gave 0 for a huge curve,
    // any s > 0 maps to t = 1.
    if (s <= 0.0) {
        t = 0.0;
    } else if (s >= total) {
        t = 1.0;
    } else {
        t = cubic_time_at_length(c, s, 1e-6);
    }
    // A NaN from the inverse arc length falls back to the start.
    t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    const Point derivative = cubic_derivative(c, t);
    const double len = length(derivative);
    // Where the derivative vanishes, as at a cusp, the tangent is the fallback.
    const Point tangent = len > HANDLE_EPSILON ? derivative / len : fallback;
    return {t, cubic_point(c, t), tangent};
}

}  // namespace geom
