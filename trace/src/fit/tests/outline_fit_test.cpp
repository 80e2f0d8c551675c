/*
 * Checks the outline fitter on clean, deterministic shapes. Thresholded turning angles must match
 * the exact ones, a square must restore to four hard corners and a disc to one full circle, and
 * bad input must yield nothing. A failed tolerance check must fall back to a plain fit, and ring
 * start and direction must not change the chain. Axis snapping and the conversion of segment
 * chains into anchors with handles are also covered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "geom/src/point_math.h"
#include "trace/src/fit/contour_fit.h"
#include "trace/src/fit/measure.h"
#include "trace/src/fit/restore.h"

namespace trace {
namespace {

std::vector<Point> square_outline(double x0, double y0, double side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// Clockwise on screen (y down) for a positive step.
std::vector<Point> circle_outline(Point c, double r, int count, double phase) {
    std::vector<Point> pts;
    // Points sit at equal angle steps from `phase`; with 200 points they are 1.8° apart.
    for (int i = 0; i < count; ++i) {
        const double a = phase + 2.0 * std::numbers::pi * i / count;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

// A rounded blob with one sharp corner and a wobble, like a traced region.
std::vector<Point> blob_outline() {
    std::vector<Point> pts;
    for (int i = 0; i < 90; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 90;
        // Radius 18 with a three-lobe swing of ±3 and a fine 17-lobe ripple of ±0.3; y is squashed
        // to 0.8 of the radius around the centre (40, 30).
        const double r = 18.0 + 3.0 * std::sin(3 * a) + 0.3 * std::sin(17 * a);
        pts.push_back({40 + r * std::cos(a), 30 + 0.8 * r * std::sin(a)});
    }
    // The extra point goes before index 20, off the smooth curve, to form the sharp corner; the
    // ring then has 91 points.
    pts.insert(pts.begin() + 20, {70, 60});
    return pts;
}

std::vector<Point> reversed(std::vector<Point> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

TEST(TurningAngles, AnglesFromAThresholdUpAreExact) {
    // Rings with turns just under, at and over the thresholds: every angle
    // from `least` up is the exact one, and only angles under it may be 0.
    std::vector<Point> zigzag;
    // Each zigzag point rises by 2·tan(turn/2) over a step of 2, so the turn there is close to 30°
    // + 0.25°·i. This sweeps 30° to 39.75° across the 35 and 37.5 thresholds, and the last point
    // closes the ring far away.
    for (int i = 0; i < 40; ++i) {
        const double turn = (30.0 + 0.25 * i) * std::numbers::pi / 180.0;
        zigzag.push_back({i * 2.0, i % 2 == 0 ? 0.0 : 2.0 * std::tan(turn / 2.0)});
    }
    zigzag.push_back({80.0, 40.0});
    const std::vector<Point> blob = blob_outline();
    const std::vector<Point> circle = circle_outline({0, 0}, 7.0, 40, 0.3);
    const std::vector<Point> square = square_outline(2, 3, 9);
    const std::vector<Point>* rings[] = {&zigzag, &blob, &circle, &square};
    for (const std::vector<Point>* ring : rings) {
        for (const size_t k : {1u, 2u, 3u}) {
            const std::vector<double> exact = ring_turning_angles(*ring, k);
            for (const double least : {0.0, 20.0, 35.0, 37.5, 48.75, 89.9, 120.0}) {
                const std::vector<double> from = ring_turning_angles_from(*ring, k, least);
                // Entries at or above `least` must equal the exact ones bit for bit; lower ones
                // may only be exact or zero.
                ASSERT_EQ(from.size(), exact.size());
                for (size_t i = 0; i < exact.size(); ++i) {
                    if (exact[i] >= least) {
                        EXPECT_EQ(from[i], exact[i]) << "point " << i << ", least " << least;
                    } else {
                        EXPECT_TRUE(from[i] == exact[i] || from[i] == 0.0)
                            << "point " << i << ", least " << least;
                    }
                }
            }
        }
    }
}

TEST(OutlineRestoration, CleanSquareGetsFourHardCorners) {
    // An off-grid origin with side 24; every segment must be straight and start within 1e-9 of an
    // input corner.
    const auto square = square_outline(10.3, 7.6, 24.0);
    FitSettings settings;
    FitStats stats;
    const auto chain = fit_polyline(square, settings, stats);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 4u);
    EXPECT_EQ(stats.hard_corners, 4u);
    EXPECT_EQ(stats.straight_runs, 4u);
    EXPECT_EQ(stats.fallbacks, 0u);
    for (const CubicSegment& s : *chain) {
        EXPECT_TRUE(segment_is_straight(s));
        const bool at_corner = std::any_of(square.begin(), square.end(),
                                           [&](Point c) { return geom::distance(c, s.p0) < 1e-9; });
        EXPECT_TRUE(at_corner) << s.p0.x << "," << s.p0.y;
    }
}

TEST(OutlineRestoration, CleanDiscBecomesOneFullCircle) {
    for (const double direction : {1.0, -1.0}) {
        // 200 samples of a radius-20 circle at (50, 40), fitted in both directions. The full
        // circle comes back as four segments whose starts lie within 0.05 of the radius.
        auto disc = circle_outline({50, 40}, 20.0, 200, 0.3);
        if (direction < 0) {
            disc = reversed(disc);
        }
        FitStats stats;
        const auto chain = fit_polyline(disc, FitSettings{}, stats);
        ASSERT_TRUE(chain);
        ASSERT_EQ(chain->size(), 4u);
        EXPECT_EQ(stats.full_circles, 1u);
        EXPECT_EQ(stats.hard_corners, 0u);
        for (const CubicSegment& s : *chain) {
            EXPECT_NEAR(geom::distance(s.p0, {50, 40}), 20.0, 0.05);
        }
        // The arcs run the way the input does.
        EXPECT_GT(chain_signed_area(*chain, disc[0]) * shoelace_doubled(disc), 0.0);
    }
}

TEST(OutlineRestoration, BadInputGivesNoneWithoutCounting) {
    FitStats stats;
    EXPECT_FALSE(fit_polyline({{0, 0}, {1, 0}}, FitSettings{}, stats));
    EXPECT_FALSE(fit_polyline({{0, 0}, {1, 0}, {std::nan(""), 1}}, FitSettings{}, stats));
    // Both rejections must leave every counter at its default.
    EXPECT_EQ(stats, FitStats{});
}

TEST(OutlineRestoration, FailedCheckFallsBackToOnePlainFit) {
    // No restoration can stay within a thousandth of a pixel of the input.
    FitSettings settings;
    // Exactly one fallback is counted and no restoration feature is, and the plain fit starts and
    // ends at the ring's first point.
    settings.check_tolerance = 0.001;
    FitStats stats;
    const auto ring = blob_outline();
    const auto chain = fit_polyline(ring, settings, stats);
    ASSERT_TRUE(chain);
    EXPECT_EQ(stats.fallbacks, 1u);
    EXPECT_EQ(stats.hard_corners + stats.straight_runs + stats.arc_runs + stats.full_circles, 0u);
    EXPECT_EQ(chain->front().p0, ring.front());
    EXPECT_EQ(chain->back().p3, ring.front());
}

TEST(ContourFit, RingDirectionAndStartDoNotChangeTheChain) {
    const auto ring = blob_outline();
    const FitSettings settings;
    const auto base = fit_bezier_path(ring, settings);
    ASSERT_TRUE(base);
    ASSERT_GE(base->size(), 2u);

    std::vector<Point> rotated = ring;
    // Rotating the start by 37 points must give exactly the same optional chain, and the reversed
    // ring must give the base chain reversed.
    std::rotate(rotated.begin(), rotated.begin() + 37, rotated.end());
    EXPECT_EQ(fit_bezier_path(rotated, settings), base);

    const auto back = fit_bezier_path(reversed(ring), settings);
    ASSERT_TRUE(back);
    std::vector<CubicSegment> expected = *base;
    reverse_chain(expected);
    EXPECT_EQ(*back, expected);

    // The fit follows the outline.
    const auto dense = resample_ring(ring, 0.25);
    ASSERT_TRUE(dense);
    // The fit, flattened at 0.1, is compared with the ring resampled every 0.25, at a distance of
    // 1.4.
    EXPECT_TRUE(all_within_distance(flatten_segments(*base, 0.1), dense->points, 1.4));
}

TEST(ContourFit, OpenRunAndItsReverseGiveTheSameCurve) {
    std::vector<Point> run;
    for (int i = 0; i <= 60; ++i) {
        // 61 points along a slow sine with a repeating -0.1, +0.1, +0.1 offset, then a corner and
        // a final point. The reversed run's fit, reversed again, must equal the forward fit
        // exactly.
        run.push_back({i * 0.5, 10 + 4 * std::sin(i * 0.1) + ((i % 3) ? 0.1 : -0.1)});
    }
    run.push_back({31, 25});  // a corner
    run.push_back({32, 35});
    const FitSettings settings;
    auto forward = fit_open_path(run, settings, true);
    auto backward = fit_open_path(reversed(run), settings, true);
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.front().p0, run.front());
    EXPECT_EQ(forward.back().p3, run.back());
    reverse_chain(backward);
    EXPECT_EQ(forward, backward);
    EXPECT_TRUE(fit_open_path({}, settings, true).empty());
}

TEST(AxisSnapping, ClosedChainCases) {
    struct Case {
        const char* name;
        Point a;
        Point b;
        Point snapped_a;
        Point snapped_b;
    };
    // A 1-in-50 rise snaps both ends to the mean y of 10.5, and a 1-in-30 lean snaps both ends to
    // x 19.5. A 3-in-50 rise, or a segment only 1.5 long, is left alone.
    const std::vector<Case> cases = {
        {"nearly horizontal", {0, 10}, {50, 11}, {0, 10.5}, {50, 10.5}},
        {"too steep", {0, 10}, {50, 13}, {0, 10}, {50, 13}},
        {"too short", {0, 10}, {1.5, 10.05}, {0, 10}, {1.5, 10.05}},
        {"nearly vertical", {20, 0}, {19, 30}, {19.5, 0}, {19.5, 30}},
    };
    for (const Case& c : cases) {
        // The apex sits 25 left of and 40 below the first end, so the other two sides are far from
        // either axis.
        const Point apex{c.a.x - 25, c.a.y + 40};
        std::vector<CubicSegment> chain = {straight_segment(c.a, c.b), straight_segment(c.b, apex),
                                           straight_segment(apex, c.a)};
        snap_segments_to_axes(chain, true, false);
        EXPECT_EQ(chain[0].p0, c.snapped_a) << c.name;
        EXPECT_EQ(chain[0].p3, c.snapped_b) << c.name;
        EXPECT_EQ(chain[1].p0, c.snapped_b) << c.name;
        EXPECT_EQ(chain[2].p3, c.snapped_a) << c.name;
        // The snapped segment must be exactly a straight segment between its new ends, so its
        // inner control points move too.
        EXPECT_EQ(chain[0], straight_segment(c.snapped_a, c.snapped_b)) << c.name;
    }
}

TEST(AxisSnapping, OpenChainKeepsItsEnds) {
    std::vector<CubicSegment> chain = {straight_segment({0, 10}, {50, 11}),
                                       straight_segment({50, 11}, {60, 30})};
    // The open chain's outer ends stay fixed, so the first segment snaps to its start's y of 10
    // instead of the mean. Only the shared joint moves, from (50, 11) to (50, 10).
    snap_segments_to_axes(chain, false, true);
    EXPECT_EQ(chain[0].p0, (Point{0, 10}));
    EXPECT_EQ(chain[0].p3, (Point{50, 10}));
    EXPECT_EQ(chain[1].p0, (Point{50, 10}));
    EXPECT_EQ(chain[1].p3, (Point{60, 30}));

    std::vector<CubicSegment> alone = {straight_segment({0, 10}, {50, 11})};
    const auto before = alone;
    // A lone open segment has both ends fixed, so nothing changes.
    snap_segments_to_axes(alone, false, true);
    EXPECT_EQ(alone, before);
}

TEST(SegmentsToSubpath, AnchorsHandlesAndSmoothness) {
    // A closed chain of one segment and an empty open chain both give no subpath.
    EXPECT_FALSE(segments_to_subpath({straight_segment({0, 0}, {1, 0})}, true));
    EXPECT_FALSE(segments_to_subpath({}, false));

    // Two straight segments make a closed two-anchor path whose handles collapse onto their anchor
    // points and whose anchors are corners.
    const auto lines = segments_to_subpath(
        {straight_segment({0, 0}, {4, 0}), straight_segment({4, 0}, {0, 0})}, true);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->anchors.size(), 2u);
    for (const geom::Anchor& a : lines->anchors) {
        EXPECT_EQ(a.in_handle, a.point);
        EXPECT_EQ(a.out_handle, a.point);
        EXPECT_FALSE(a.smooth);
    }

    // At the joint (4, 0), the incoming handle (3, -2) and the outgoing handle (5, 2) lie on one
    // line through it. That anchor is therefore smooth, and its in-handle is the first segment's
    // p2.
    const std::vector<CubicSegment> curve = {{{0, 0}, {0, -2}, {3, -2}, {4, 0}},
                                             {{4, 0}, {5, 2}, {8, 2}, {8, 0}}};
    const auto open = segments_to_subpath(curve, false);
    ASSERT_TRUE(open);
    ASSERT_EQ(open->anchors.size(), 3u);
    EXPECT_FALSE(open->closed);
    EXPECT_EQ(open->anchors[0].in_handle, open->anchors[0].point);
    EXPECT_EQ(open->anchors[2].out_handle, open->anchors[2].point);
    EXPECT_TRUE(open->anchors[1].smooth);
    EXPECT_EQ(open->anchors[1].in_handle, (Point{3, -2}));
}

}  // namespace
}  // namespace trace
