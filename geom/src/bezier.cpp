#include "geom/src/bezier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace geom {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// 8-point Gauss–Legendre rule on [−1, 1]; symmetric nodes.
constexpr std::array<double, 4> GL_NODES = {0.1834346424956498, 0.5255324099163290,
                                            0.7966664774136267, 0.9602898564975363};
constexpr std::array<double, 4> GL_WEIGHTS = {0.3626837833783620, 0.3137066458778873,
                                              0.2223810344533745, 0.1012285362903763};

// Subdivisions of one length integral at most; bounds the work on curves whose
// rounding noise never lets the error estimate settle.
constexpr int MAX_LENGTH_PIECES = 4096;
constexpr int MAX_LENGTH_DEPTH = 60;

double speed(const Cubic& c, double t) {
    return length(cubic_derivative(c, t));
}

double gauss_legendre(const Cubic& c, double a, double b) {
    const double half = 0.5 * (b - a);
    const double mid = 0.5 * (a + b);
    double sum = 0.0;
    for (size_t i = 0; i < GL_NODES.size(); ++i) {
        const double dx = half * GL_NODES[i];
        sum += GL_WEIGHTS[i] * (speed(c, mid - dx) + speed(c, mid + dx));
    }
    return sum * half;
}

struct LengthBudget {
    int pieces = 0;
};

double adaptive_length(const Cubic& c, double a, double b, double whole, double tolerance,
                       int depth, LengthBudget& budget) {
    const double mid = 0.5 * (a + b);
    const double left = gauss_legendre(c, a, mid);
    const double right = gauss_legendre(c, mid, b);
    const double both = left + right;
    const double error = std::fabs(both - whole);
    // Rounding noise of large sums is no reason to keep splitting.
    const double floor = 1e-14 * std::fabs(both);
    if (!std::isfinite(both) || error <= std::max(tolerance, floor) || depth >= MAX_LENGTH_DEPTH ||
        budget.pieces >= MAX_LENGTH_PIECES || mid <= a || mid >= b) {
        return both;
    }
    budget.pieces += 2;
    return adaptive_length(c, a, mid, left, 0.5 * tolerance, depth + 1, budget) +
           adaptive_length(c, mid, b, right, 0.5 * tolerance, depth + 1, budget);
}

double length_between(const Cubic& c, double t0, double t1, double accuracy) {
    if (!(t1 > t0)) {
        return 0.0;
    }
    // No absolute accuracy is reachable beyond what doubles resolve at the
    // curve's own scale (a cusp would otherwise be chased to the depth limit).
    const double scale = distance(c.p0, c.p1) + distance(c.p1, c.p2) + distance(c.p2, c.p3);
    const double tolerance =
        std::max(accuracy > 0.0 ? accuracy : DEFAULT_CURVE_ACCURACY, 1e-14 * scale);
    // Four starting pieces: one Gauss rule over a whole curve with a cusp can
    // agree with its halves by accident.
    LengthBudget budget;
    double total = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double a = t0 + (t1 - t0) * (i / 4.0);
        const double b = i == 3 ? t1 : t0 + (t1 - t0) * ((i + 1) / 4.0);
        total += adaptive_length(c, a, b, gauss_legendre(c, a, b), 0.25 * tolerance, 0, budget);
    }
    return total;
}

// de Casteljau with a different parameter at each level (the polar form).
Point lerp(Point a, Point b, double u) {
    return a * (1.0 - u) + b * u;
}

Point blossom(const Cubic& c, double u1, double u2, double u3) {
    const Point a = lerp(c.p0, c.p1, u1);
    const Point b = lerp(c.p1, c.p2, u1);
    const Point d = lerp(c.p2, c.p3, u1);
    const Point e = lerp(a, b, u2);
    const Point f = lerp(b, d, u2);
    return lerp(e, f, u3);
}

double squared_distance(const Cubic& c, double t, Point p) {
    const Point v = cubic_point(c, t) - p;
    return dot(v, v);
}

// Derivative of half the squared distance and its own derivative.
double distance_slope(const Cubic& c, double t, Point p) {
    return dot(cubic_point(c, t) - p, cubic_derivative(c, t));
}

double distance_curvature(const Cubic& c, double t, Point p) {
    const Point d1 = cubic_derivative(c, t);
    return dot(d1, d1) + dot(cubic_point(c, t) - p, cubic_second_derivative(c, t));
}

// Local minimum of the distance within [lo, hi], starting near t.
double refine_nearest(const Cubic& c, Point p, double lo, double hi, double t) {
    const double g_lo = distance_slope(c, lo, p);
    const double g_hi = distance_slope(c, hi, p);
    if (g_lo < 0.0 && g_hi > 0.0) {
        // Newton on the slope, kept inside a shrinking bracket.
        for (int i = 0; i < 100 && hi - lo > 0.0; ++i) {
            const double g = distance_slope(c, t, p);
            if (g == 0.0) {
                return t;
            }
            if (g < 0.0) {
                lo = t;
            } else {
                hi = t;
            }
            const double gp = distance_curvature(c, t, p);
            double next = t - g / gp;
            if (!(next > lo && next < hi)) {
                next = 0.5 * (lo + hi);
            }
            if (next == t || !(next > lo && next < hi)) {
                return t;
            }
            t = next;
        }
        return t;
    }
    // No sign change: the minimum sits at an end of the bracket or the slope is
    // flat; golden-section search on the distance itself.
    constexpr double ratio = 0.6180339887498949;
    double x1 = hi - ratio * (hi - lo);
    double x2 = lo + ratio * (hi - lo);
    double f1 = squared_distance(c, x1, p);
    double f2 = squared_distance(c, x2, p);
    for (int i = 0; i < 90 && hi - lo > 1e-16; ++i) {
        if (f1 <= f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - ratio * (hi - lo);
            f1 = squared_distance(c, x1, p);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + ratio * (hi - lo);
            f2 = squared_distance(c, x2, p);
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace

bool is_finite(const Cubic& c) {
    return is_finite(c.p0) && is_finite(c.p1) && is_finite(c.p2) && is_finite(c.p3);
}

Cubic reversed_cubic(const Cubic& c) {
    return {c.p3, c.p2, c.p1, c.p0};
}

double cubic_arc_length(const Cubic& c, double accuracy) {
    return cubic_arc_length_to(c, 1.0, accuracy);
}

double cubic_arc_length_to(const Cubic& c, double t, double accuracy) {
    if (!is_finite(c) || std::isnan(t)) {
        return NaN;
    }
    return length_between(c, 0.0, std::clamp(t, 0.0, 1.0), accuracy);
}

double cubic_time_at_length(const Cubic& c, double s, double accuracy) {
    if (!is_finite(c) || std::isnan(s)) {
        return NaN;
    }
    if (s <= 0.0) {
        return 0.0;
    }
    const double tolerance = accuracy > 0.0 ? accuracy : DEFAULT_CURVE_ACCURACY;
    const double total = length_between(c, 0.0, 1.0, 0.25 * tolerance);
    if (!(s < total)) {
        return 1.0;
    }
    // Newton on L(t) − s, falling back to bisection whenever a step would
    // leave the bracket (zero speed at cusps, flat ends).
    // On huge curves the lengths carry rounding far above any absolute
    // accuracy; settle for what the doubles can tell apart.
    const double enough = std::max(0.5 * tolerance, 1e-13 * total);
    double lo = 0.0;
    double hi = 1.0;
    double t = s / total;
    for (int i = 0; i < 100; ++i) {
        const double f = length_between(c, 0.0, t, 0.25 * tolerance) - s;
        if (std::fabs(f) <= enough) {
            return t;
        }
        if (f > 0.0) {
            hi = t;
        } else {
            lo = t;
        }
        const double v = speed(c, t);
        double next = v > 0.0 ? t - f / v : lo - 1.0;
        if (!(next > lo && next < hi)) {
            next = 0.5 * (lo + hi);
        }
        if (!(next > lo && next < hi)) {
            break;  // the bracket is down to adjacent doubles
        }
        t = next;
    }
    return t;
}

std::pair<Cubic, Cubic> split_cubic(const Cubic& c, double t) {
    return {cubic_portion(c, 0.0, t), cubic_portion(c, t, 1.0)};
}

Cubic cubic_portion(const Cubic& c, double t0, double t1) {
    return {blossom(c, t0, t0, t0), blossom(c, t0, t0, t1), blossom(c, t0, t1, t1),
            blossom(c, t1, t1, t1)};
}

NearestPoint nearest_point_on_cubic(const Cubic& c, Point p, double accuracy) {
    (void)accuracy;  // the refinement runs to double precision, far inside any accuracy asked
    NearestPoint best{0.0, c.p0, NaN};
    if (!is_finite(c) || !is_finite(p)) {
        return best;
    }
    auto consider = [&](double t) {
        const Point q = cubic_point(c, t);
        const double d = distance(q, p);
        if (std::isnan(best.distance) || d < best.distance) {
            best = {t, q, d};
        }
    };
    // The end points are candidates of their own: minima there have no zero slope.
    consider(0.0);
    consider(1.0);
    constexpr int N = 64;
    std::array<double, N + 1> d2{};
    for (int i = 0; i <= N; ++i) {
        d2[i] = squared_distance(c, i / double(N), p);
    }
    for (int i = 0; i <= N; ++i) {
        const bool left_ok = i == 0 || d2[i] <= d2[i - 1];
        const bool right_ok = i == N || d2[i] <= d2[i + 1];
        if (left_ok && right_ok) {
            const double lo = i == 0 ? 0.0 : (i - 1) / double(N);
            const double hi = i == N ? 1.0 : (i + 1) / double(N);
            consider(refine_nearest(c, p, lo, hi, i / double(N)));
        }
    }
    return best;
}

}  // namespace geom
