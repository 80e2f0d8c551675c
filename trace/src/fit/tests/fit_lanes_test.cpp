/*
 * Checks that the four-at-a-time fitting helpers chord_parameters, handle_sums, curve_errors and
 * newton_pass reproduce straightforward per-point calculations bit for bit. A single randomized
 * test covers every run length from 1 to 13 with a fixed seed. The input arrays carry LANES_SPARE
 * extra entries, as those helpers expect.
 */
#include "trace/src/fit/fit_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "geom/src/point_math.h"

namespace trace {
namespace {

using geom::Point;

// Comparing bit patterns lets a NaN result match its reference, and tells +0 from −0, which == on
// doubles cannot do.
uint64_t bits(double v) {
    return std::bit_cast<uint64_t>(v);
}

// One point at a time, with the curve functions the fitter measured with
// before it went four at a time.
HandleSums sums_one_by_one(const std::vector<Point>& p, const std::vector<double>& u, Point t1,
                           Point t2) {
    // These are the normal equations for the two handle lengths α1 and α2 of a cubic with p1 = p0
    // + α1·t1 and p2 = p3 + α2·t2. a1 and a2 are the columns, and r is the part of each point left
    // after the fixed end terms.
    const Point p0 = p.front();
    const Point p3 = p.back();
    HandleSums s;
    for (size_t i = 0; i < p.size(); ++i) {
        const double t = u[i];
        const double m = 1.0 - t;
        const double b0 = m * m * m;
        const double b1 = 3.0 * t * m * m;
        const double b2 = 3.0 * t * t * m;
        const double b3 = t * t * t;
        const Point a1 = t1 * b1;
        const Point a2 = t2 * b2;
        const Point r = p[i] - p0 * (b0 + b1) - p3 * (b2 + b3);
        s.c11 += geom::dot(a1, a1);
        s.c12 += geom::dot(a1, a2);
        s.c22 += geom::dot(a2, a2);
        s.x1 += geom::dot(a1, r);
        s.x2 += geom::dot(a2, r);
    }
    return s;
}

struct Lanes {
    std::vector<double> x, y, u, cx, cy;
};

// The arrays with the spare entries the loops may touch, filled with
// values that would show if they were counted.
Lanes lanes_of(const std::vector<Point>& p, const std::vector<double>& u) {
    Lanes l;
    for (const Point q : p) {
        l.x.push_back(q.x);
        l.y.push_back(q.y);
    }
    l.u = u;
    // The huge coordinates would swamp any sum or error that wrongly included a spare entry.
    for (size_t k = 0; k < LANES_SPARE; ++k) {
        l.x.push_back(1e300);
        l.y.push_back(-1e300);
        l.u.push_back(0.5);
    }
    l.cx.assign(l.x.size(), 0.0);
    l.cy.assign(l.x.size(), 0.0);
    return l;
}

TEST(FitLanes, SameBitsAsOnePointAtATime) {
    // The fixed seed makes every run of the test draw the same points.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-40.0, 900.0);
    std::uniform_real_distribution<double> param(-0.1, 1.1);
    const geom::Cubic seg{{3.25, -1.5}, {120.125, 40.0}, {-17.0, 310.5}, {600.75, 222.0}};
    const Point t1{0.6, 0.8};
    const Point t2{-0.28, 0.96};
    // Every remainder of four, and lengths where a NaN or a zero derivative
    // takes the other branch.
    for (size_t n = 1; n <= 13; ++n) {
        std::vector<Point> p(n);
        std::vector<double> u(n);
        for (size_t i = 0; i < n; ++i) {
            p[i] = {coord(rng), coord(rng)};
            u[i] = param(rng);
        }
        if (n == 7) {
            u[3] = std::numeric_limits<double>::quiet_NaN();
        }
        if (n == 9) {
            u[2] = 0.0;
            u[5] = 1.0;
        }
        Lanes l = lanes_of(p, u);

        // got_u starts at 7.0 so that any entry chord_parameters fails to write stands out.
        std::vector<double> steps(n + LANES_SPARE, 0.0), want_u(n, 0.0),
            got_u(n + LANES_SPARE, 7.0);
        // The reference builds cumulative chord lengths and normalises them to [0, 1]. steps[0]
        // stays 0. For n = 1 the total is 0, so the single parameter stays 0.
        for (size_t i = 1; i < n; ++i) {
            steps[i] = std::sqrt(geom::dot(p[i] - p[i - 1], p[i] - p[i - 1]));
            want_u[i] = want_u[i - 1] + steps[i];
        }
        const double total = want_u.back();
        for (double& v : want_u) {
            v = total > 0.0 ? v / total : v;
        }
        chord_parameters(steps.data(), n, got_u.data());
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(bits(got_u[i]), bits(want_u[i])) << n << " " << i;
        }

        const HandleSums want = sums_one_by_one(p, u, t1, t2);
        const HandleSums got = handle_sums(l.x.data(), l.y.data(), l.u.data(), n, t1, t2);
        EXPECT_EQ(bits(got.c11), bits(want.c11)) << n;
        EXPECT_EQ(bits(got.c12), bits(want.c12)) << n;
        EXPECT_EQ(bits(got.c22), bits(want.c22)) << n;
        EXPECT_EQ(bits(got.x1), bits(want.x1)) << n;
        EXPECT_EQ(bits(got.x2), bits(want.x2)) << n;

        // The reference starts at distance 0 with index n/2 and replaces the index only on a
        // strictly larger error. Ties keep the earlier point, NaN errors never count, and an exact
        // fit reports index n/2.
        LargestError want_error{0.0, n / 2};
        double largest = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const Point c = geom::cubic_point(seg, u[i]);
            const double square = geom::dot(c - p[i], c - p[i]);
            if (square > largest) {
                largest = square;
                if (std::sqrt(square) > want_error.distance) {
                    want_error = {std::sqrt(square), i};
                }
            }
        }
        const LargestError got_error = curve_errors(seg, l.x.data(), l.y.data(), l.u.data(), n,
                                                    l.cx.data(), l.cy.data(), n / 2);
        EXPECT_EQ(bits(got_error.distance), bits(want_error.distance)) << n;
        EXPECT_EQ(got_error.index, want_error.index) << n;
        // curve_errors must also leave each point of the curve in cx and cy.
        for (size_t i = 0; i < n; ++i) {
            const Point c = geom::cubic_point(seg, u[i]);
            EXPECT_EQ(bits(l.cx[i]), bits(c.x)) << n << " " << i;
            EXPECT_EQ(bits(l.cy[i]), bits(c.y)) << n << " " << i;
        }

        // Each parameter gets one Newton step on (C(u) − p)·C′(u) = 0, clamped to [0, 1]. A
        // denominator of at most 1e-12 in size, or NaN, leaves u unchanged, so the NaN parameter
        // at n = 7 passes through as NaN.
        newton_pass(seg, l.x.data(), l.y.data(), l.u.data(), n, l.cx.data(), l.cy.data());
        for (size_t i = 0; i < n; ++i) {
            const Point d1 = geom::cubic_derivative(seg, u[i]);
            const Point d2 = geom::cubic_second_derivative(seg, u[i]);
            const Point diff = geom::cubic_point(seg, u[i]) - p[i];
            const double num = geom::dot(diff, d1);
            const double den = geom::dot(d1, d1) + geom::dot(diff, d2);
            const double want_u =
                std::fabs(den) > 1e-12 ? std::clamp(u[i] - num / den, 0.0, 1.0) : u[i];
            EXPECT_EQ(bits(l.u[i]), bits(want_u)) << n << " " << i;
        }
    }
}

}  // namespace
}  // namespace trace
