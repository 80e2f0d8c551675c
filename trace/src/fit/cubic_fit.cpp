#include "trace/src/fit/cubic_fit.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "geom/src/point_math.h"
#include "trace/src/fit/fit_lanes.h"

namespace trace {

namespace {

using Span = std::span<const Point>;

// The steps along the run are measured with sqrt: hypot's care for overflow
// costs a lot and pixel coordinates never need it.
double fast_distance(Point a, Point b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Handle lengths from the sums of their least-squares system; a degenerate
// system falls back to a third of the chord.
CubicSegment handles_of(Point p0, Point p3, const HandleSums& s, Point t1, Point t2) {
    const double det = s.c11 * s.c22 - s.c12 * s.c12;
    double alpha1 = 0.0;
    double alpha2 = 0.0;
    if (std::fabs(det) > 1e-12) {
        alpha1 = (s.x1 * s.c22 - s.x2 * s.c12) / det;
        alpha2 = (s.c11 * s.x2 - s.c12 * s.x1) / det;
    }
    const double chord = geom::distance(p0, p3);
    if (!std::isfinite(alpha1) || !std::isfinite(alpha2) || alpha1 <= 1e-6 * chord ||
        alpha2 <= 1e-6 * chord) {
        alpha1 = chord / 3.0;
        alpha2 = chord / 3.0;
    }
    return {p0, p0 + t1 * alpha1, p3 + t2 * alpha2, p3};
}

double nearest_of(const CubicSegment& seg, Span p) {
    double worst = 0.0;
    for (const Point q : p) {
        const double d = geom::nearest_point_on_cubic(seg, q, 1e-6).distance;
        if (d > worst) {
            worst = d;
        }
    }
    return worst;
}

// Buffers one fit lends to the next: a span's parameters are dead before its
// halves are fitted. The run is kept as x and y arrays for the four-at-a-time
// loops, which read and write past a span's end; the steps
// between neighbours are measured once: every span is a piece of the run.
struct Scratch {
    std::vector<double> x, y;
    std::vector<double> u, cx, cy;
    const Point* run = nullptr;
    std::vector<double> steps;  // steps[i] from run[i - 1] to run[i]
};

void fit_span(Span p, int depth, std::vector<CubicSegment>& out, Point t1, Point t2, double tol,
              Scratch& scratch) {
    const size_t n = p.size();
    if (n == 0) {
        return;
    }
    if (n <= 2) {
        // A single point is fitted like two coincident ones: no split can help it.
        const Point a = p[0];
        const Point b = p[n - 1];
        const double l = geom::distance(a, b) / 3.0;
        out.push_back({a, a + t1 * l, b + t2 * l, b});
        return;
    }
    const size_t at = static_cast<size_t>(p.data() - scratch.run);
    const double* x = scratch.x.data() + at;
    const double* y = scratch.y.data() + at;
    std::vector<double>& u = scratch.u;
    u.resize(n + LANES_SPARE);
    scratch.cx.resize(n + LANES_SPARE);
    scratch.cy.resize(n + LANES_SPARE);
    chord_parameters(scratch.steps.data() + at, n, u.data());
    const auto fit = [&] {
        return handles_of(p[0], p[n - 1], handle_sums(x, y, u.data(), n, t1, t2), t1, t2);
    };
    const auto measure = [&](const CubicSegment& s) {
        return curve_errors(s, x, y, u.data(), n, scratch.cx.data(), scratch.cy.data(), n / 2);
    };
    CubicSegment seg = fit();
    LargestError err = measure(seg);
    if (tol > err.distance) {
        out.push_back(seg);
        return;
    }
    if (!(err.distance > 6.0 * tol)) {
        for (int pass = 1; pass <= 4; ++pass) {
            newton_pass(seg, x, y, u.data(), n, scratch.cx.data(), scratch.cy.data());
            seg = fit();
            err = measure(seg);
            if (pass == 4) {
                break;
            }
            if (tol > err.distance) {
                out.push_back(seg);
                return;
            }
            if (err.distance > 6.0 * tol) {
                break;
            }
        }
    }
    // err already holds the measure of the current segment.
    if (tol > err.distance) {
        out.push_back(seg);
        return;
    }
    size_t split = 0;
    if (n < 6) {
        if (tol >= nearest_of(seg, p)) {
            out.push_back(seg);
            return;
        }
        split = std::clamp<size_t>(err.index, 1, n - 2);
    } else if (depth <= 13) {
        split = std::clamp<size_t>(err.index, 2, n - 3);
    } else {
        if (tol >= nearest_of(seg, p)) {
            out.push_back(seg);
            return;
        }
        split = n / 2;
    }
    const Point v = p[split - 1] - p[split + 1];
    const double len = geom::length(v);
    const Point tc = len > 1e-12 ? v / len : t1;
    fit_span(p.subspan(0, split + 1), depth + 1, out, t1, tc, tol, scratch);
    fit_span(p.subspan(split), depth + 1, out, -tc, t2, tol, scratch);
}

}  // namespace

void fit_cubic_recursive(const std::vector<Point>& points, int depth,
                         std::vector<CubicSegment>& out, Point t1, Point t2, double tolerance) {
    // Without a positive tolerance no fit is ever accepted.
    if (!(tolerance > 0.0)) {
        return;
    }
    Scratch scratch;
    scratch.run = points.data();
    scratch.x.resize(points.size() + LANES_SPARE);
    scratch.y.resize(points.size() + LANES_SPARE);
    scratch.steps.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        scratch.x[i] = points[i].x;
        scratch.y[i] = points[i].y;
    }
    for (size_t i = 1; i < points.size(); ++i) {
        scratch.steps[i] = fast_distance(points[i], points[i - 1]);
    }
    fit_span(Span(points), depth, out, t1, t2, tolerance, scratch);
}

}  // namespace trace
