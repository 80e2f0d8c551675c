/*
 * Fits one open run of outline points between two corners, and supplies the Gaussian smoothing,
 * least-squares line and circle fits and arc-to-cubic conversion it uses. fit_run smooths the run
 * with smooth_run, then tries the cheapest shape first: a straight segment when every smoothed
 * point lies near the chord, then a circular arc from fit_circle, measured with arc_turn and
 * arc_sweep and drawn by arc_segments. Otherwise it hands the smoothed points to
 * fit_cubic_recursive. Every path keeps the run's own end points, so successive runs join exactly.
 * The functions share no state; stats is only added to.
 */
#include "trace/src/fit/run_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geom/src/point_math.h"
#include "trace/src/fit/measure.h"

namespace trace {

namespace {

// Radius of a kernel; the clamp only guards the integer conversion.
int64_t kernel_radius(double s) {
    // Three standard deviations hold nearly all of the Gaussian's weight. For example s = 2 gives
    // r = ceil(6) = 6, a 13-tap kernel, and the smallest s of 0.3 gives r = 1, three taps.
    const double r = std::ceil(3.0 * s);
    return std::max<int64_t>(1, static_cast<int64_t>(std::min(r, 1.0e7)));
}

// Samples exp(−k²/2s²) at every integer offset from −r to r, then divides by the sum so the
// weights total 1. Because of this, a kernel cut short at any radius still gives a weighted
// average.
std::vector<double> kernel_of_radius(double s, int64_t r) {
    std::vector<double> w(static_cast<size_t>(2 * r + 1));
    double sum = 0.0;
    for (int64_t k = -r; k <= r; ++k) {
        const double q = static_cast<double>(k) / s;
        w[static_cast<size_t>(k + r)] = std::exp(-0.5 * q * q);
        sum += w[static_cast<size_t>(k + r)];
    }
    for (double& v : w) {
        v /= sum;
    }
    return w;
}

// Anything under 0.3, negative values included, is raised to 0.3, so the kernel always has at
// least three taps.
double effective_sigma(double sigma) {
    return sigma >= 0.3 ? sigma : 0.3;  // NaN becomes 0.3 too
}

}  // namespace

std::vector<double> gaussian_kernel(double sigma) {
    const double s = effective_sigma(sigma);
    return kernel_of_radius(s, kernel_radius(s));
}

// Takes a convolution of the closed ring with the Gaussian kernel, applied to each coordinate.
// Rings of one or two points come back unchanged.
std::vector<Point> smooth_ring(const std::vector<Point>& points, double sigma) {
    const size_t n = points.size();
    if (n <= 2) {
        return points;
    }
    // A kernel wider than the ring would only wrap round it again and again;
    // the bound keeps absurd widths from running for hours.
    const double widest = static_cast<double>(n);
    // For example, a 10-point ring asked for sigma 50 is smoothed with sigma 10, which gives
    // radius 30, so the window still wraps round the ring three times.
    const std::vector<double> w = gaussian_kernel(sigma > widest ? widest : sigma);
    const auto r = static_cast<int64_t>(w.size() / 2);
    const auto ni = static_cast<int64_t>(n);
    std::vector<Point> out(n);
    for (int64_t i = 0; i < ni; ++i) {
        Point acc{0.0, 0.0};
        if (i >= r && i + r < ni) {
            // Away from the seam the window needs no wrapping.
            const Point* at = points.data() + (i - r);
            for (size_t k = 0; k < w.size(); ++k) {
                acc = acc + at[k] * w[k];
            }
        } else {
            // Near the seam each index is reduced modulo n. For i = 0, k = −3 and n = 10, ((−3 %
            // 10) + 10) % 10 = 7, because C++ % keeps the sign of the dividend.
            for (int64_t k = -r; k <= r; ++k) {
                const int64_t j = ((i + k) % ni + ni) % ni;
                acc = acc + points[static_cast<size_t>(j)] * w[static_cast<size_t>(k + r)];
            }
        }
        out[static_cast<size_t>(i)] = acc;
    }
    return out;
}

// Smooths an open run without wrapping. It pads each end with the run mirrored through its end
// point, so a straight run stays straight up to the ends. The end points are then pinned back to
// their input values.
std::vector<Point> smooth_run(const std::vector<Point>& points, double sigma) {
    const size_t n = points.size();
    if (n < 5) {
        return points;
    }
    const double wanted = sigma >= 0.4 ? sigma : 0.4;
    // The width is at least 0.4 samples and at most an eighth of the run's length. For n = 20 and
    // sigma 2, s = min(2.5, 2) = 2, giving r = 6. For n = 8 and sigma 3, s = 1, giving r = 3.
    const double s = std::max(std::min(0.125 * static_cast<double>(n), wanted), 0.4);
    std::vector<double> w = gaussian_kernel(s);
    int64_t r = static_cast<int64_t>(w.size() / 2);
    // Padding is limited to n − 2 so that the mirrored indices m and n − 1 − o never reach the
    // opposite end. For n = 20 and r = 6, pad = min(18, 6) = 6.
    const int64_t pad = std::min<int64_t>(static_cast<int64_t>(n) - 2, r);
    std::vector<Point> ext;
    ext.reserve(n + 2 * static_cast<size_t>(pad));
    for (int64_t m = pad; m >= 1; --m) {
        // Takes the point reflection of points[m] through points[0], that is p0 − (p[m] − p0).
        ext.push_back(2.0 * points[0] - points[static_cast<size_t>(m)]);
    }
    ext.insert(ext.end(), points.begin(), points.end());
    for (int64_t o = 1; o <= pad; ++o) {
        ext.push_back(2.0 * points[n - 1] - points[n - 1 - static_cast<size_t>(o)]);
    }
    // When the padding is shorter than the kernel, a renormalised kernel of radius pad is used, so
    // each window stays inside ext.
    if (pad < r) {
        w = kernel_of_radius(s, pad);
        r = pad;
    }
    std::vector<Point> out(n);
    for (size_t i = 0; i < n; ++i) {
        Point acc{0.0, 0.0};
        // The window starts r entries before ext[i + pad], which holds points[i], so it is centred
        // on the point being smoothed.
        const Point* at = ext.data() + (static_cast<int64_t>(i) + pad - r);
        for (size_t k = 0; k < w.size(); ++k) {
            acc = acc + at[k] * w[k];
        }
        out[i] = acc;
    }
    out[0] = points[0];
    out[n - 1] = points[n - 1];
    return out;
}

// Fits a total-least-squares line. The axis comes from the centred second moments: θ =
// ½·atan2(2sxy, sxx − syy) is the direction of largest spread. For points along y = x, sxx = syy
// and sxy > 0, so θ = π/4. The residual is the largest perpendicular distance from the line.
std::optional<LineFit> fit_line(const std::vector<Point>& points) {
    const size_t n = points.size();
    if (n < 2) {
        return std::nullopt;
    }
    Point c{0.0, 0.0};
    for (const Point p : points) {
        c = c + p;
    }
    c = c / static_cast<double>(n);
    double sxx = 0, sxy = 0, syy = 0;
    for (const Point p : points) {
        const Point q = p - c;
        sxx += q.x * q.x;
        sxy += q.x * q.y;
        syy += q.y * q.y;
    }
    const double theta = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    Point dir{std::cos(theta), std::sin(theta)};
    // Flips the direction so it points from the first point towards the last, whichever way atan2
    // chose.
    if (geom::dot(points[n - 1] - points[0], dir) < 0.0) {
        dir = -dir;
    }
    double residual = 0.0;
    for (const Point p : points) {
        const double d = std::fabs(geom::cross(p - c, dir));
        if (d > residual) {
            residual = d;
        }
    }
    if (!std::isfinite(residual)) {
        return std::nullopt;
    }
    return LineFit{c, dir, residual};
}

// Fits a circle algebraically. (x−a)² + (y−b)² = R² rearranges to x² + y² = 2ax + 2by + (R² − a² −
// b²), which is linear in a, b and cc. The 3×3 normal equations are solved by Cramer's rule.
// Centring on the centroid keeps the sums small for points far from the origin.
std::optional<CircleFit> fit_circle(const std::vector<Point>& points) {
    const size_t n = points.size();
    if (n < 3) {
        return std::nullopt;
    }
    Point c{0.0, 0.0};
    for (const Point p : points) {
        c = c + p;
    }
    c = c / static_cast<double>(n);
    // Normal equations of 2x·a + 2y·b + c = x² + y² on centred coordinates.
    double m11 = 0, m12 = 0, m13 = 0, m22 = 0, m23 = 0, m33 = 0;
    double r1 = 0, r2 = 0, r3 = 0;
    for (const Point p : points) {
        const double x = p.x - c.x;
        const double y = p.y - c.y;
        const double z = x * x + y * y;
        const double ax = 2.0 * x;
        const double ay = 2.0 * y;
        m11 += ax * ax;
        m12 += ax * ay;
        m13 += ax;
        m22 += ay * ay;
        m23 += ay;
        m33 += 1.0;
        r1 += ax * z;
        r2 += ay * z;
        r3 += z;
    }
    const double det = m11 * (m22 * m33 - m23 * m23) - m12 * (m12 * m33 - m23 * m13) +
                       m13 * (m12 * m23 - m22 * m13);
    // Written as a negated test so that a NaN determinant is rejected too. Collinear points make
    // the matrix singular.
    if (!(std::fabs(det) >= 1e-12)) {
        return std::nullopt;
    }
    const double da =
        r1 * (m22 * m33 - m23 * m23) - m12 * (r2 * m33 - m23 * r3) + m13 * (r2 * m23 - m22 * r3);
    const double db =
        m11 * (r2 * m33 - r3 * m23) - r1 * (m12 * m33 - m23 * m13) + m13 * (m12 * r3 - r2 * m13);
    const double dc =
        m11 * (m22 * r3 - m23 * r2) - m12 * (m12 * r3 - m13 * r2) + r1 * (m12 * m23 - m22 * m13);
    // Example: the points (±1, 0) and (0, ±1) give m11 = m22 = 8, m33 = 4, r3 = 4 and the other
    // sums 0. Then det = 256, da = db = 0 and dc = 256, so a = b = 0, cc = 1 and the radius is 1.
    const double a = da / det;
    const double b = db / det;
    const double cc = dc / det;
    // Since cc = R² − a² − b², the squared radius is a² + b² + cc. A non-positive value or NaN
    // means there is no real circle.
    const double r2sum = a * a + b * b + cc;
    if (!(r2sum > 1e-12)) {
        return std::nullopt;
    }
    const Point centre = c + Point{a, b};
    const double radius = std::sqrt(r2sum);
    double residual = 0.0;
    for (const Point p : points) {
        // A square root bounds the exact distance closely enough to pass over
        // the points that cannot raise the largest residual.
        const double dx = p.x - centre.x;
        const double dy = p.y - centre.y;
        const double sq = dx * dx + dy * dy;
        // The fast check is used only where squaring cannot overflow or underflow. Outside that
        // range, and for every point that might raise the maximum, the exact geom::distance value
        // is used.
        if (sq >= 1e-280 && sq <= 1e280) {
            const double root = std::sqrt(sq);
            if (std::fabs(root - radius) + 1e-12 * (root + radius) < residual) {
                continue;
            }
        }
        const double d = std::fabs(geom::distance(p, centre) - radius);
        if (d > residual) {
            residual = d;
        }
    }
    if (!std::isfinite(radius) || !std::isfinite(residual)) {
        return std::nullopt;
    }
    return CircleFit{centre, radius, residual};
}

// Adds up the angle steps between successive points as seen from the centre, each wrapped into
// (−π, π]. The total can therefore exceed a full turn. For example, angles 3.0 then −3.0 give d =
// −6, which becomes −6 + 2π ≈ 0.283. An empty list or a single point gives 0.
double arc_turn(const std::vector<Point>& points, Point centre) {
    if (points.empty()) {
        return 0.0;
    }
    double prev = std::atan2(points[0].y - centre.y, points[0].x - centre.x);
    double sweep = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double a = std::atan2(points[i].y - centre.y, points[i].x - centre.x);
        double d = a - prev;
        // atan2 differences lie in [−2π, 2π]: one correction each way is enough.
        while (d > std::numbers::pi) {
            d -= 2.0 * std::numbers::pi;
        }
        while (d < -std::numbers::pi) {
            d += 2.0 * std::numbers::pi;
        }
        sweep += d;
        prev = a;
    }
    return sweep;
}

std::pair<double, double> arc_sweep(const std::vector<Point>& points, Point centre) {
    if (points.empty()) {
        return {0.0, 0.0};
    }
    const double a0 = std::atan2(points[0].y - centre.y, points[0].x - centre.x);
    return {a0, a0 + arc_turn(points, centre)};
}

// Splits the sweep into equal pieces of at most a quarter turn, and uses handle length k·radius
// with k = 4/3·tan(h/4) for each piece. A full turn gives 4 pieces with h = π/2 and k ≈ 0.552. A
// sweep of 3 rad gives ceil(1.91) = 2 pieces. A zero or NaN sweep gives one piece.
std::vector<CubicSegment> arc_segments(Point centre, double radius, double start, double end) {
    const double sweep = end - start;
    const double raw = std::ceil(std::fabs(sweep) / (std::numbers::pi / 2.0));
    const int count = raw >= 1.0 ? static_cast<int>(std::min(raw, 64.0)) : 1;
    const double h = sweep / count;
    const double k = 4.0 / 3.0 * std::tan(h / 4.0);
    std::vector<CubicSegment> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t0 = start + i * h;
        const double t1 = start + (i + 1) * h;
        const Point a = centre + Point{std::cos(t0), std::sin(t0)} * radius;
        const Point b = centre + Point{std::cos(t1), std::sin(t1)} * radius;
        // The first handle follows the circle's tangent (−sin, cos) at t0, and the second points
        // back along it at t1. With a negative h, k is negative too, so both handles flip to match
        // the clockwise direction.
        out.push_back({a, a + Point{-std::sin(t0), std::cos(t0)} * (k * radius),
                       b + Point{std::sin(t1), -std::cos(t1)} * (k * radius), b});
    }
    return out;
}

void fit_run(const std::vector<Point>& points, const FitSettings& settings, FitStats& stats,
             std::vector<CubicSegment>& out, double sigma) {
    const size_t n = points.size();
    if (n < 2) {
        return;
    }
    // Two or three points always become a single straight segment, which is not counted in stats.
    // Ends closer than 1e-9 produce nothing.
    if (n <= 3) {
        if (geom::distance(points.front(), points.back()) > 1e-9) {
            out.push_back(straight_segment(points.front(), points.back()));
        }
        return;
    }
    const std::vector<Point> q = smooth_run(points, sigma);
    const size_t c = q.size();
    // smooth_run pins the ends, so d and e are the run's input end points.
    const Point d = q.front();
    const Point e = q.back();
    if (settings.snap_lines) {
        const double g = geom::distance(d, e);
        // The straight test requires a chord longer than 1.5 and every smoothed point within
        // line_tolerance of the chord's line. normal is the unit perpendicular to the chord.
        if (g > 1.5) {
            const Point normal = Point{-(e.y - d.y), e.x - d.x} / g;
            const bool straight = std::all_of(q.begin(), q.end(), [&](Point p) {
                return std::fabs(geom::dot(p - d, normal)) < settings.line_tolerance;
            });
            if (straight) {
                stats.straight_runs += 1;
                out.push_back(straight_segment(d, e));
                return;
            }
        }
        // The arc path is reached only when snap_lines is also set. It needs at least 13 points, a
        // chord over 1, a radius between 2.5 and 400, a residual under circle_tolerance (a NaN
        // residual fails) and a turn over 0.35 rad.
        if (settings.snap_arcs && c >= 13 && g > 1.0) {
            const auto circle = fit_circle(q);
            if (circle && circle->radius > 2.5 && circle->radius < 400.0 &&
                settings.circle_tolerance > circle->residual) {
                const double sweep = arc_turn(q, circle->centre);
                if (std::fabs(sweep) > 0.35) {
                    const auto [a0, a1] = arc_sweep(q, circle->centre);
                    stats.arc_runs += 1;
                    std::vector<CubicSegment> arc =
                        arc_segments(circle->centre, circle->radius, a0, a1);
                    // Arc end points come from the fitted circle, so they are replaced with the
                    // run's own ends to keep neighbouring runs joined.
                    arc.front().p0 = d;
                    arc.back().p3 = e;
                    out.insert(out.end(), arc.begin(), arc.end());
                    return;
                }
            }
        }
    }
    auto unit_towards = [](Point from, Point to) {
        const Point v = to - from;
        const double l = geom::length(v);
        return l > 1e-12 ? v / l : Point{1.0, 0.0};
    };
    // The end tangents point from each end towards the point four samples in. When c is 4, the far
    // end uses q[0] instead. Coincident points fall back to (1, 0).
    const Point t1 = unit_towards(d, q[std::min<size_t>(c - 1, 4)]);
    const Point t2 = unit_towards(e, c < 5 ? q[0] : q[c - 5]);
    const bool finite = std::all_of(q.begin(), q.end(), [](Point p) { return geom::is_finite(p); });
    // A tolerance that is zero, negative or NaN, or any non-finite point, leaves the run without
    // segments.
    if (c > 1 && settings.fit_tolerance > 0.0 && finite) {
        fit_cubic_recursive(q, 0, out, t1, t2, settings.fit_tolerance);
    }
}

}  // namespace trace
