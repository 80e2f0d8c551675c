#include "trace/src/fit/cubic_fit.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "geom/src/point_math.h"

namespace trace {

namespace {

using Span = std::span<const Point>;

// The largest distance of a fit and the first point at that distance.
struct FitError {
    double distance = 0.0;
    size_t index = 0;
};

// The hot loops measure with sqrt: hypot's care for overflow costs a lot and
// pixel coordinates never need it.
double fast_distance(Point a, Point b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Handle lengths and fit errors work on spans so the recursion never copies.
CubicSegment handles_of(Span p, const std::vector<double>& u, Point t1, Point t2) {
    const size_t n = p.size();
    const Point p0 = p[0];
    const Point p3 = p[n - 1];
    double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = u[i];
        const double s = 1.0 - t;
        const double b0 = s * s * s;
        const double b1 = 3.0 * t * s * s;
        const double b2 = 3.0 * t * t * s;
        const double b3 = t * t * t;
        const Point a1 = t1 * b1;
        const Point a2 = t2 * b2;
        const Point r = p[i] - p0 * (b0 + b1) - p3 * (b2 + b3);
        c11 += geom::dot(a1, a1);
        c12 += geom::dot(a1, a2);
        c22 += geom::dot(a2, a2);
        x1 += geom::dot(a1, r);
        x2 += geom::dot(a2, r);
    }
    const double det = c11 * c22 - c12 * c12;
    double alpha1 = 0.0;
    double alpha2 = 0.0;
    if (std::fabs(det) > 1e-12) {
        alpha1 = (x1 * c22 - x2 * c12) / det;
        alpha2 = (c11 * x2 - c12 * x1) / det;
    }
    const double chord = geom::distance(p0, p3);
    if (!std::isfinite(alpha1) || !std::isfinite(alpha2) || alpha1 <= 1e-6 * chord ||
        alpha2 <= 1e-6 * chord) {
        alpha1 = chord / 3.0;
        alpha2 = chord / 3.0;
    }
    return {p0, p0 + t1 * alpha1, p3 + t2 * alpha2, p3};
}

// The fit's points at the parameters are kept in `on_curve`: the Newton step
// that may follow measures from the same points. A distance can only pass the
// largest so far when its square passes the largest square, so the root is
// taken only then.
FitError error_of(const CubicSegment& seg, Span p, const std::vector<double>& u,
                  std::vector<Point>& on_curve) {
    FitError e{0.0, p.size() / 2};
    double largest_square = 0.0;
    for (size_t i = 0; i < p.size(); ++i) {
        on_curve[i] = geom::cubic_point(seg, u[i]);
        const double dx = on_curve[i].x - p[i].x;
        const double dy = on_curve[i].y - p[i].y;
        const double square = dx * dx + dy * dy;
        if (square > largest_square) {
            largest_square = square;
            const double d = std::sqrt(square);
            if (d > e.distance) {
                e.distance = d;
                e.index = i;
            }
        }
    }
    return e;
}

// One Newton step on every parameter, in place; on_curve holds the points of
// seg at the parameters.
void newton_step(Span p, std::vector<double>& u, const CubicSegment& seg,
                 const std::vector<Point>& on_curve) {
    for (size_t i = 0; i < p.size(); ++i) {
        const Point d1 = geom::cubic_derivative(seg, u[i]);
        const Point d2 = geom::cubic_second_derivative(seg, u[i]);
        const Point diff = on_curve[i] - p[i];
        const double num = geom::dot(diff, d1);
        const double den = geom::dot(d1, d1) + geom::dot(diff, d2);
        u[i] = std::fabs(den) > 1e-12 ? std::clamp(u[i] - num / den, 0.0, 1.0) : u[i];
    }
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
// halves are fitted. The steps between neighbours of the whole run are
// measured once: every span is a piece of it.
struct Scratch {
    std::vector<double> u;
    std::vector<Point> on_curve;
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
    std::vector<double>& u = scratch.u;
    u.assign(n, 0.0);
    scratch.on_curve.resize(n);
    const double* steps = scratch.steps.data() + (p.data() - scratch.run);
    for (size_t i = 1; i < n; ++i) {
        u[i] = u[i - 1] + steps[i];
    }
    const double total = u[n - 1];
    if (total > 0.0) {
        for (double& v : u) {
            v /= total;
        }
    }
    CubicSegment seg = handles_of(p, u, t1, t2);
    FitError err = error_of(seg, p, u, scratch.on_curve);
    if (tol > err.distance) {
        out.push_back(seg);
        return;
    }
    if (!(err.distance > 6.0 * tol)) {
        for (int pass = 1; pass <= 4; ++pass) {
            newton_step(p, u, seg, scratch.on_curve);
            seg = handles_of(p, u, t1, t2);
            err = error_of(seg, p, u, scratch.on_curve);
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
    scratch.steps.resize(points.size());
    for (size_t i = 1; i < points.size(); ++i) {
        scratch.steps[i] = fast_distance(points[i], points[i - 1]);
    }
    fit_span(Span(points), depth, out, t1, t2, tolerance, scratch);
}

}  // namespace trace
