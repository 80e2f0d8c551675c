// Odd and hostile outlines: every entry point must answer with something
// valid (or nothing) instead of crashing, hanging or producing non-finite
// coordinates.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "geom/src/point_math.h"
#include "trace/src/fit/contour_fit.h"
#include "trace/src/fit/measure.h"
#include "trace/src/fit/restore.h"

namespace trace {
namespace {

// Non-finite values, used both as point coordinates and as settings fields.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Deterministic jagged polygon: a random walk around a circle.
std::vector<Point> jagged(uint32_t seed, int count, double radius, double jitter) {
    std::vector<Point> pts;
    uint32_t s = seed;
    // A linear congruential step modulo 2^32. The top 24 bits of the state divided by 2^24 give a
    // value in [0, 1), and subtracting 0.5 centres it, so each radius lies within jitter/2 of
    // `radius` around the centre (100, 100).
    auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / static_cast<double>(1u << 24) - 0.5;
    };
    for (int i = 0; i < count; ++i) {
        // Angles are evenly spaced, so a count of 400 puts points 0.9° apart.
        const double a = 2.0 * 3.141592653589793 * i / count;
        const double r = radius + jitter * next();
        pts.push_back({100 + r * std::cos(a), 100 + r * std::sin(a)});
    }
    return pts;
}

TEST(OddInput, ClosedRings) {
    struct Ring {
        std::vector<Point> points;
        bool fitted;  // a ring with extent always gets a chain
    };
    // Empty, single-point, two-point and all-duplicate rings expect no chain. The rest expect one,
    // including rings with no area and coordinates near 1e9 or 1e-7.
    const std::vector<Ring> rings = {
        {{}, false},
        {{{1, 1}}, false},
        {{{1, 1}, {2, 2}}, false},
        {{{3, 3}, {3, 3}, {3, 3}, {3, 3}}, false},
        {{{0, 0}, {5, 0}, {10, 0}, {5, 0}}, true},                 // collinear, no area
        {{{0, 0}, {40, 0}, {40, 0.01}, {0, 0.02}}, true},          // sliver
        {{{0, 0}, {30, 0}, {30, 30}, {15, -200}, {0, 30}}, true},  // spike
        {{{1e9, 1e9}, {1e9 + 50, 1e9}, {1e9 + 50, 1e9 + 30}, {1e9, 1e9 + 30}}, true},
        {{{0, 0}, {1e-7, 0}, {1e-7, 1e-7}, {0, 1e-7}}, true},  // far below a pixel
        {jagged(7, 400, 40, 6), true},
        {jagged(11, 50, 3, 2.5), true},
        {jagged(5, 2000, 80, 0.8), true},
    };
    for (size_t r = 0; r < rings.size(); ++r) {
        const auto chain = fit_bezier_path(rings[r].points, FitSettings{});
        EXPECT_EQ(chain.has_value(), rings[r].fitted) << r;
        if (!chain) {
            continue;
        }
        EXPECT_TRUE(chain_is_finite(*chain)) << r;
        // Joints must match exactly, and the modulo wraps the last segment's end onto the first
        // segment's start, so the chain must be closed.
        for (size_t i = 0; i < chain->size(); ++i) {
            EXPECT_EQ((*chain)[i].p3, (*chain)[(i + 1) % chain->size()].p0) << r << " joint " << i;
        }
    }
    // One NaN or infinite coordinate rejects the whole ring, even though the other points have
    // extent.
    for (const auto& bad : {std::vector<Point>{{0, 0}, {10, 0}, {NaN, 10}},
                            std::vector<Point>{{0, 0}, {INF, 0}, {10, 10}}}) {
        EXPECT_FALSE(fit_bezier_path(bad, FitSettings{}));
    }
}

TEST(OddInput, OpenRunsAndSettings) {
    FitSettings zero;
    zero.fit_tolerance = 0.0;
    zero.resample_step = 0.0;
    FitSettings nan_settings;
    nan_settings.fit_tolerance = NaN;
    nan_settings.smoothing = NaN;
    nan_settings.soft_corner_arm = NaN;
    FitSettings wide;
    wide.smoothing = 1e12;
    wide.soft_corner_arm = 1e300;
    FitSettings snapping;
    snapping.snap_axes = true;
    snapping.snap_arcs = true;
    const std::vector<std::vector<Point>> runs = {
        {{4, 4}},
        {{4, 4}, {4, 4}},
        {{0, 0}, {10, 0}, {0, 0}},                     // out and back
        {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}},  // a loop between equal ends
        {{0, 0}, {NaN, 3}, {10, 0}},
    };
    // Every settings variant is crossed with every run and both values of the keep flag. Beyond
    // not crashing, only the kept endpoints are checked.
    for (const FitSettings& s : {FitSettings{}, zero, nan_settings, wide, snapping}) {
        for (size_t r = 0; r < runs.size(); ++r) {
            for (const bool keep : {true, false}) {
                const auto chain = fit_open_path(runs[r], s, keep);
                // Ends are compared exactly, and only when a chain comes back, ends are kept and
                // both ends are finite. The run with a NaN in the middle still has finite ends, so
                // it is checked too whenever it yields a chain.
                if (!chain.empty() && keep && geom::is_finite(runs[r].front()) &&
                    geom::is_finite(runs[r].back())) {
                    EXPECT_EQ(chain.front().p0, runs[r].front()) << r;
                    EXPECT_EQ(chain.back().p3, runs[r].back()) << r;
                }
            }
        }
        FitStats stats;
        // A closed ring may come back empty under odd settings, but any ring that is returned must
        // have finite coordinates.
        if (const auto ring = fit_polyline(jagged(3, 60, 20, 1), s, stats)) {
            EXPECT_TRUE(chain_is_finite(*ring));
        }
    }
}

}  // namespace
}  // namespace trace
