/*
 * Checks the cubic routines of bezier.h against slow, independent references. The cases are a
 * fixed-seed set of 40 random cubics plus hand-picked degenerate ones. Lengths are compared with
 * extrapolated chord sums, inverse lengths round-trip through the same reference, portions and
 * splits are checked pointwise, and nearest points are compared with dense sampling plus interval
 * shrinking. Non-finite input must end in NaN.
 */
#include "geom/src/bezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace geom {
namespace {

// Random cubics plus the shapes that trouble curve code: cusps, loops,
// collapsed handles, a single point.
std::vector<Cubic> test_cubics() {
    // A fixed seed makes every run use the same cubics, so a failure reproduces.
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> coord(-50.0, 50.0);
    std::vector<Cubic> out;
    for (int i = 0; i < 40; ++i) {
        out.push_back({{coord(rng), coord(rng)},
                       {coord(rng), coord(rng)},
                       {coord(rng), coord(rng)},
                       {coord(rng), coord(rng)}});
    }
    out.push_back({{0, 0}, {10, 10}, {0, 10}, {10, 0}});   // cusp-like crossing handles
    out.push_back({{0, 0}, {30, 30}, {-30, 30}, {0, 0}});  // closed loop
    out.push_back({{0, 0}, {0, 0}, {10, 0}, {10, 0}});     // straight, handles on points
    out.push_back({{0, 0}, {5, 0}, {-5, 0}, {10, 0}});     // doubles back on itself
    out.push_back({{3, 4}, {3, 4}, {3, 4}, {3, 4}});       // a point
    // The derivative 300(1 − t)² − 300t² vanishes at t = 0.5, where the curve turns back at x =
    // 75.
    out.push_back({{0, 0}, {100, 0}, {100, 0}, {0, 0}});   // folds back: a true cusp
    return out;
}

// Chord sums at two resolutions with Richardson extrapolation, accumulated in
// long double; independent of the Gauss rule under test.
double brute_length(const Cubic& c, double t1) {
    // The sum uses n equal steps in t over [0, t1], accumulated in long double to hold down
    // rounding over 65536 terms.
    auto chords = [&](int n) {
        long double sum = 0;
        Point prev = cubic_point(c, 0.0);
        for (int i = 1; i <= n; ++i) {
            const Point q = cubic_point(c, t1 * i / n);
            sum += std::hypot(static_cast<long double>(q.x - prev.x),
                              static_cast<long double>(q.y - prev.y));
            prev = q;
        }
        return sum;
    };
    const long double coarse = chords(1 << 15);
    const long double fine = chords(1 << 16);
    // On a smooth curve the chord-sum error falls as 1/n², so halving the step quarters it and
    // (4·fine − coarse)/3 cancels the leading term.
    return static_cast<double>((4 * fine - coarse) / 3);
}

// Dense sampling, then golden-section refinement around the best sample.
double brute_nearest(const Cubic& c, Point p) {
    constexpr int N = 200000;
    int best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= N; ++i) {
        const double d = distance(cubic_point(c, double(i) / N), p);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    // The bracket spans one sample step each side of the best sample, clamped to [0, 1].
    double lo = std::max(0.0, (best - 1.0) / N), hi = std::min(1.0, (best + 1.0) / N);
    for (int i = 0; i < 200; ++i) {
        // Each round keeps the two thirds nearer the smaller distance. Taking the min with best_d
        // means the refinement never reports worse than the samples.
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (distance(cubic_point(c, m1), p) <= distance(cubic_point(c, m2), p)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return std::min(best_d, distance(cubic_point(c, 0.5 * (lo + hi)), p));
}

TEST(Bezier, PointAndDerivativesMatchDefinitions) {
    const Cubic c{{1, 2}, {4, 7}, {-3, 5}, {8, -1}};
    EXPECT_EQ(cubic_point(c, 0.0), c.p0);
    EXPECT_EQ(cubic_point(c, 1.0), c.p3);
    // Derivatives against central differences.
    for (double t : {0.1, 0.37, 0.5, 0.9}) {
        // The central-difference error here is about h²/6 × 168 ≈ 3e-9, well inside 1e-6.
        const double h = 1e-5;
        const Point fd = (cubic_point(c, t + h) - cubic_point(c, t - h)) / (2 * h);
        const Point d = cubic_derivative(c, t);
        EXPECT_NEAR(d.x, fd.x, 1e-6);
        EXPECT_NEAR(d.y, fd.y, 1e-6);
        const Point fd2 = (cubic_derivative(c, t + h) - cubic_derivative(c, t - h)) / (2 * h);
        const Point d2 = cubic_second_derivative(c, t);
        EXPECT_NEAR(d2.x, fd2.x, 1e-6);
        EXPECT_NEAR(d2.y, fd2.y, 1e-6);
    }
    // The end derivatives are three times the handle legs.
    EXPECT_EQ(cubic_derivative(c, 0.0), (c.p1 - c.p0) * 3.0);
    EXPECT_EQ(cubic_derivative(c, 1.0), (c.p3 - c.p2) * 3.0);
}

TEST(Bezier, ArcLengthMatchesBruteForce) {
    for (const Cubic& c : test_cubics()) {
        // The tolerance is absolute. The streamed endpoints identify the failing cubic.
        EXPECT_NEAR(cubic_arc_length(c), brute_length(c, 1.0), 1e-6)
            << c.p0.x << "," << c.p0.y << " " << c.p3.x << "," << c.p3.y;
        EXPECT_NEAR(cubic_arc_length_to(c, 0.3), brute_length(c, 0.3), 1e-6);
    }
    // A straight cubic with its handles on its points must give exactly its chord length.
    EXPECT_NEAR(cubic_arc_length({{0, 0}, {0, 0}, {10, 0}, {10, 0}}), 10.0, 1e-9);
}

TEST(Bezier, InverseArcLengthHitsTheAskedLength) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    for (const Cubic& c : test_cubics()) {
        const double total = brute_length(c, 1.0);
        for (int k = 0; k < 3; ++k) {
            const double s = share(rng) * total;
            const double t = cubic_time_at_length(c, s);
            ASSERT_GE(t, 0.0);
            ASSERT_LE(t, 1.0);
            if (total > 0.0) {
                // The single-point cubic has total 0 and is skipped, since any t then fits.
                EXPECT_NEAR(brute_length(c, t), s, 2e-6);
            }
        }
        // Lengths outside [0, total] clamp to the ends.
        EXPECT_EQ(cubic_time_at_length(c, -1.0), 0.0);
        EXPECT_EQ(cubic_time_at_length(c, total + 1.0), 1.0);
    }
}

TEST(Bezier, PortionIsTheExactPiece) {
    for (const Cubic& c : test_cubics()) {
        for (auto [t0, t1] :
             {std::pair{0.2, 0.7}, std::pair{0.0, 0.4}, std::pair{0.6, 1.0}, std::pair{0.8, 0.3}}) {
            const Cubic piece = cubic_portion(c, t0, t1);
            for (double u : {0.0, 0.25, 0.5, 0.9, 1.0}) {
                const Point on_piece = cubic_point(piece, u);
                const Point on_curve = cubic_point(c, t0 + (t1 - t0) * u);
                EXPECT_NEAR(on_piece.x, on_curve.x, 1e-9);
                EXPECT_NEAR(on_piece.y, on_curve.y, 1e-9);
            }
        }
        // The whole range must return the cubic unchanged, bit for bit.
        EXPECT_EQ(cubic_portion(c, 0.0, 1.0), c);
        const auto [left, right] = split_cubic(c, 0.4);
        EXPECT_EQ(left.p3, right.p0);
        EXPECT_EQ(left.p0, c.p0);
        EXPECT_EQ(right.p3, c.p3);
    }
}

TEST(Bezier, NearestPointMatchesBruteForce) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> coord(-80.0, 80.0);
    for (const Cubic& c : test_cubics()) {
        // The probes are both ends, points just beyond each end, then 6 random points.
        std::vector<Point> probes = {c.p0, c.p3, {c.p0.x - 5, c.p0.y + 1}, {c.p3.x + 3, c.p3.y}};
        for (int k = 0; k < 6; ++k) {
            probes.push_back({coord(rng), coord(rng)});
        }
        for (const Point& p : probes) {
            const NearestPoint n = nearest_point_on_cubic(c, p);
            ASSERT_GE(n.t, 0.0);
            ASSERT_LE(n.t, 1.0);
            EXPECT_NEAR(distance(n.point, cubic_point(c, n.t)), 0.0, 1e-12);
            EXPECT_NEAR(n.distance, distance(n.point, p), 1e-12);
            // The routine may beat the brute-force distance by any amount but trail it by at most
            // 1e-6.
            EXPECT_LE(n.distance, brute_nearest(c, p) + 1e-6) << p.x << "," << p.y;
        }
    }
}

TEST(Bezier, NearestPointFindsMinimaAtTheEnds) {
    // The distance still falls as t reaches an end: no zero slope there.
    const Cubic arc{{0, 0}, {10, 0}, {20, 5}, {30, 15}};
    // The probe lies behind the start, so the minimum is at t = 0 at distance √109 ≈ 10.44.
    const NearestPoint before = nearest_point_on_cubic(arc, {-10, -3});
    EXPECT_EQ(before.t, 0.0);
    EXPECT_NEAR(before.distance, std::hypot(10.0, 3.0), 1e-12);
    const NearestPoint after = nearest_point_on_cubic(arc, {40, 30});
    EXPECT_EQ(after.t, 1.0);
}

TEST(Bezier, NonFiniteInputEndsWithNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Cubic> bad = {{{0, 0}, {nan, 0}, {1, 1}, {2, 2}},
                                    {{0, 0}, {1, inf}, {1, 1}, {2, 2}}};
    for (const Cubic& c : bad) {
        EXPECT_TRUE(std::isnan(cubic_arc_length(c)));
        EXPECT_TRUE(std::isnan(cubic_time_at_length(c, 1.0)));
        // Each routine must end and return NaN for such input.
        EXPECT_TRUE(std::isnan(nearest_point_on_cubic(c, {1, 1}).distance));
    }
    const Cubic good{{0, 0}, {1, 0}, {2, 1}, {3, 3}};
    EXPECT_TRUE(std::isnan(nearest_point_on_cubic(good, {nan, 0}).distance));
    EXPECT_TRUE(std::isnan(cubic_time_at_length(good, nan)));
    // Huge but finite coordinates still end, with a finite length.
    const Cubic huge{{-1e300, 0}, {1e300, 1e300}, {-1e300, 1e300}, {1e300, 0}};
    const double len = cubic_arc_length(huge);
    EXPECT_FALSE(std::isnan(len));
    const double t = cubic_time_at_length(huge, 0.5 * len);
    EXPECT_GT(t, 0.0);
    EXPECT_LT(t, 1.0);
    // A cusp far out: the length is still right to the precision of its scale.
    const Cubic spike{{0, 0}, {1e12, 1e12}, {0, 0}, {0, 0}};
    // A length near 1e12 allows no absolute 1e-6 match, so the check is a relative one of 1e-9.
    EXPECT_NEAR(cubic_arc_length(spike) / brute_length(spike, 1.0), 1.0, 1e-9);
}

}  // namespace
}  // namespace geom
