/*
 * Tests the corner routines. cornered_rectangle_subpaths and apply_corners replace each cut corner
 * with two anchors: A on the incoming edge and B on the outgoing one. The two are joined by a
 * rounded arc, a concave scoop or a straight chamfer. `sources` gives, for every output anchor,
 * the input anchor it came from, counted across all subpaths. The cases check exact points and
 * handles, radius clamping through corner_record and corner_radius_limits, anchors that must stay
 * whole, open runs, curved arms, and malformed input.
 */
#include "geom/src/corners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geom/src/path.h"

namespace geom {
namespace {

// The cubic quarter-circle handle factor: a rounded corner of radius r gets handles r·K long along
// its edges, as every expected handle below is built.
constexpr double K = 0.5522847498307936;
constexpr auto R = CornerKind::Rounded;

// A sharp anchor: both handles lie on the point, so the segments on either side are straight, and
// smooth is false.
Anchor corner(double x, double y) {
    return {{x, y}, {x, y}, {x, y}, false};
}

void expect_point(Point got, Point want, double tol, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
}

TEST(Corners, RoundedRectangleCorners) {
    const std::vector<Subpath> out =
        cornered_rectangle_subpaths({0, 0}, {100, 50}, {10, 10, 10, 10}, {R, R, R, R});
    ASSERT_EQ(out.size(), 1u);
    const Subpath& s = out[0];
    EXPECT_TRUE(s.closed);
    // Four corners, each split into A and B, give 4·2 = 8 anchors.
    ASSERT_EQ(s.anchors.size(), 8u);
    // The first corner is cut, so the ring starts at its second point.
    const std::vector<Anchor> want = {
        {{10, 0}, {10 - 10 * K, 0}, {10, 0}, false},
        {{90, 0}, {90, 0}, {90 + 10 * K, 0}, false},
        {{100, 10}, {100, 10 - 10 * K}, {100, 10}, false},
        {{100, 40}, {100, 40}, {100, 40 + 10 * K}, false},
        {{90, 50}, {90 + 10 * K, 50}, {90, 50}, false},
        {{10, 50}, {10, 50}, {10 - 10 * K, 50}, false},
        {{0, 40}, {0, 40 + 10 * K}, {0, 40}, false},
        {{0, 10}, {0, 10}, {0, 10 - 10 * K}, false},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        const std::string at = "anchor " + std::to_string(i);
        expect_point(s.anchors[i].point, want[i].point, 1e-12, at);
        expect_point(s.anchors[i].in_handle, want[i].in_handle, 1e-12, at);
        expect_point(s.anchors[i].out_handle, want[i].out_handle, 1e-12, at);
        EXPECT_FALSE(s.anchors[i].smooth) << at;
    }
    // Each arc runs at radius 10 about its inner centre (cubic approximation).
    const Cubic top_left = subpath_segment(s, 7);
    // The midpoint of the arc from (0, 10) to (10, 0) should lie 10 from (10, 10); the 3e-4
    // relative tolerance allows for the cubic's departure from a true circle.
    EXPECT_NEAR(distance(cubic_point(top_left, 0.5), {10, 10}), 10.0, 10.0 * 3e-4);
    const CorneredPaths full =
        apply_corners(rectangle_subpath({0, 0}, {100, 50}), {10, 10, 10, 10}, {R, R, R, R});
    // Each corner i contributes two entries. The ring begins with B of corner 0, so the last
    // entry, A of corner 0, maps back to 0.
    EXPECT_EQ(full.sources, (std::vector<std::vector<size_t>>{{0, 1, 1, 2, 2, 3, 3, 0}}));
}

// Each 50-long side is shared by two corners, so a radius of 40 is clamped to 25, half the shorter
// arm.
TEST(Corners, OversizedRadiiStopAtHalfTheShortArm) {
    const Subpath s =
        cornered_rectangle_subpaths({0, 0}, {100, 50}, {40, 40, 40, 40}, {R, R, R, R})[0];
    ASSERT_EQ(s.anchors.size(), 8u);
    // Radius 25 everywhere: the short sides are two arcs meeting in their middle.
    const std::vector<Point> points = {{25, 0},  {75, 0},  {100, 25}, {100, 25},
                                       {75, 50}, {25, 50}, {0, 25},   {0, 25}};
    for (size_t i = 0; i < points.size(); ++i) {
        expect_point(s.anchors[i].point, points[i], 1e-12, std::to_string(i));
    }
    // The handles scale with the clamped radius, 25·K, not the requested 40.
    expect_point(s.anchors[0].in_handle, {25 - 25 * K, 0}, 1e-12, "handle length 25·k");
}

TEST(Corners, RadiusLimitsWithoutCornerNeighbours) {
    // An open run: its end anchors are no corners and claim nothing.
    const Subpath run{{corner(0, 0), corner(10, 0), corner(10, 30)}, false};
    std::vector<CornerRecord> records;
    for (size_t i = 0; i < 3; ++i) {
        // The third argument offsets indices, so anchor 1 gets record index 8 and neighbours 7 and
        // 9. The open run's end anchors give no record.
        if (auto r = corner_record(run, i, 7)) {
            records.push_back(*r);
        }
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].index, 8u);
    EXPECT_EQ(records[0].previous_index, 7u);
    EXPECT_EQ(records[0].next_index, 9u);
    // d and e are unit directions from the corner (10, 0) towards its previous point (0, 0) and
    // its next point (10, 30).
    expect_point(records[0].d, {-1, 0}, 0, "d");
    expect_point(records[0].e, {0, 1}, 0, "e");
    // Radii are looked up by offset index, so index 8 needs a vector of at least nine entries.
    std::vector<double> radii(9, 0.0);
    radii[8] = 100.0;
    // The shorter arm, 10 long, caps the radius. Its far end is not a corner, so the whole arm is
    // available rather than half.
    EXPECT_DOUBLE_EQ(corner_radius_limits(records, radii)[0], 10.0);
    radii[8] = 4.0;
    // A radius below the cap passes through unchanged.
    EXPECT_DOUBLE_EQ(corner_radius_limits(records, radii)[0], 4.0);
    EXPECT_EQ(corner_radius_limits(records, {})[0], 0.0);  // a missing radius is 0
}

// Each case leaves exactly one anchor whole. That anchor keeps its point and has a single source
// entry. The other three anchors split, giving 2n − 1 outputs.
TEST(Corners, AnchorsLeftAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Subpath with_smooth = rectangle_subpath({0, 0}, {20, 20})[0];
    with_smooth.anchors[2].smooth = true;
    // Anchor 1 at (5, 0) lies on the straight line from (0, 0) to (10, 0), so its arms are
    // collinear.
    const Subpath straight_through{{corner(0, 0), corner(5, 0), corner(10, 0), corner(10, 10)},
                                   true};
    struct Case {
        std::string name;
        Subpath subpath;
        std::vector<double> radii;
        size_t untouched;  // anchor index expected unchanged
    };
    // In the missing-radius case only three radii are given, so anchor 3 has none.
    const std::vector<Case> cases = {
        {"radius 0", rectangle_subpath({0, 0}, {20, 20})[0], {5, 0, 5, 5}, 1},
        {"negative radius", rectangle_subpath({0, 0}, {20, 20})[0], {5, -3, 5, 5}, 1},
        {"NaN radius", rectangle_subpath({0, 0}, {20, 20})[0], {5, nan, 5, 5}, 1},
        {"missing radius", rectangle_subpath({0, 0}, {20, 20})[0], {5, 5, 5}, 3},
        {"smooth anchor", with_smooth, {5, 5, 5, 5}, 2},
        {"collinear arms", straight_through, {1, 1, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        // An empty kinds vector is passed, so no kind is chosen per corner.
        const CorneredPaths out = apply_corners({c.subpath}, c.radii, {});
        ASSERT_EQ(out.subpaths.size(), 1u);
        size_t count = 0;
        for (size_t i = 0; i < out.sources[0].size(); ++i) {
            if (out.sources[0][i] == c.untouched) {
                ++count;
                EXPECT_EQ(out.subpaths[0].anchors[i].point, c.subpath.anchors[c.untouched].point)
                    << c.name;
            }
        }
        EXPECT_EQ(count, 1u) << c.name;
        // One whole anchor and n − 1 split ones give n − 1 + 2(n − 1) + … in short 2n − 1 anchors,
        // hence size + 1 == 2n.
        EXPECT_EQ(out.subpaths[0].anchors.size() + 1, 2 * c.subpath.anchors.size()) << c.name;
    }
}

TEST(Corners, OpenRunKeepsItsEnds) {
    const Subpath run{{corner(0, 0), corner(10, 0), corner(10, 10), corner(20, 10)}, false};
    // The two end anchors of the open run stay whole and the two inner corners split, giving 1 + 2
    // + 2 + 1 = 6 anchors.
    const CorneredPaths out = apply_corners({run}, {3, 3, 3, 3}, {});
    const Subpath& s = out.subpaths[0];
    EXPECT_FALSE(s.closed);
    ASSERT_EQ(s.anchors.size(), 6u);
    EXPECT_EQ(s.anchors.front(), run.anchors.front());
    EXPECT_EQ(s.anchors.back(), run.anchors.back());
    EXPECT_EQ(out.sources[0], (std::vector<size_t>{0, 1, 1, 2, 2, 3}));
    // Radius 3 fits: each inner arm of 10 gives both corners at least half.
    expect_point(s.anchors[1].point, {7, 0}, 1e-12, "A of corner 1");
    expect_point(s.anchors[2].point, {10, 3}, 1e-12, "B of corner 1");
}

TEST(Corners, ConcaveAndCutKinds) {
    const Subpath sq = rectangle_subpath({0, 0}, {20, 20})[0];
    // Only the top-left corner, so the ring starts at its B and ends at its A.
    const std::vector<double> radii = {4, 0, 0, 0};

    const Subpath concave = apply_corners({sq}, radii, {CornerKind::Concave}).subpaths[0];
    // Only corner 0 is cut, so the four anchors become five.
    ASSERT_EQ(concave.anchors.size(), 5u);
    const Cubic scoop = subpath_segment(concave, 4);  // from A on the left edge to B on the top
    expect_point(scoop.p0, {0, 4}, 1e-12, "A");
    expect_point(scoop.p3, {4, 0}, 1e-12, "B");
    for (double t : {0.25, 0.5, 0.75}) {
        const Point p = cubic_point(scoop, t);
        EXPECT_NEAR(distance(p, {0, 0}), 4.0, 4.0 * 3e-4);  // about the old corner
        EXPECT_GT(p.x, 0.0);                                // bulging into the square
        EXPECT_GT(p.y, 0.0);
    }

    // These raw values are cast to CornerKind and must each produce a straight cut.
    for (uint8_t kind : {2, 7, 255}) {
        const Subpath cut = apply_corners({sq}, radii, {static_cast<CornerKind>(kind)}).subpaths[0];
        ASSERT_EQ(cut.anchors.size(), 5u);
        const Cubic chamfer = subpath_segment(cut, 4);
        // Both handles sit on their endpoints, so the segment is a straight line from A to B.
        EXPECT_EQ(chamfer.p1, chamfer.p0);
        EXPECT_EQ(chamfer.p2, chamfer.p3);
        expect_point(chamfer.p0, {0, 4}, 1e-12, "A");
        expect_point(chamfer.p3, {4, 0}, 1e-12, "B");
    }
}

TEST(Corners, FirstAnchorUncutKeepsItsPlace) {
    const Subpath sq = rectangle_subpath({0, 0}, {20, 20})[0];
    // Radii are indexed across both subpaths: the second square's anchors are 4–7. Anchor 1 gets 3
    // and anchor 7 gets 2.
    const CorneredPaths out = apply_corners({sq, sq}, {0, 3, 0, 0, 0, 0, 0, 2}, {});
    ASSERT_EQ(out.subpaths.size(), 2u);
    EXPECT_EQ(out.subpaths[0].anchors.front(), sq.anchors.front());
    // Anchor 0 is uncut, so the first ring still starts at it and only anchor 1 appears twice.
    EXPECT_EQ(out.sources[0], (std::vector<size_t>{0, 1, 1, 2, 3}));
    EXPECT_EQ(out.sources[1], (std::vector<size_t>{4, 5, 6, 7, 7}));
    // Anchor 7 is at (0, 20). Its A lies 2 along the edge back towards (20, 20) and its B lies 2
    // down the edge towards (0, 0).
    expect_point(out.subpaths[1].anchors[3].point, {2, 20}, 1e-12, "A of anchor 7");
    expect_point(out.subpaths[1].anchors[4].point, {0, 18}, 1e-12, "B of anchor 7");
}

TEST(Corners, CurvedArmsKeepTheirCurve) {
    // A "D": a straight left side and a curved right side, corners at both joins.
    const Subpath d{{{{0, 0}, {20, 0}, {0, 0}, false}, {{0, 20}, {0, 20}, {20, 20}, false}}, true};
    const Cubic curve{{0, 20}, {20, 20}, {20, 0}, {0, 0}};
    const CorneredPaths out = apply_corners({d}, {3, 3}, {});
    const Subpath& s = out.subpaths[0];
    ASSERT_EQ(s.anchors.size(), 4u);
    // The ring runs B0, A1, B1, A0, so segment 2 is the trimmed part of the curve.
    EXPECT_EQ(out.sources[0], (std::vector<size_t>{0, 1, 1, 0}));
    // The trimmed curve (B of anchor 1 to A of anchor 0) stays on the old curve.
    const Cubic trimmed = subpath_segment(s, 2);
    for (double t : {0.0, 0.1, 0.5, 0.9, 1.0}) {
        // Every sampled point of the trimmed segment must lie within 1e-9 of the original curve.
        EXPECT_LT(nearest_point_on_cubic(curve, cubic_point(trimmed, t)).distance, 1e-9) << t;
    }
    // Both cuts sit at the same arc distance from their corner on the curve.
    const double total = cubic_arc_length(curve);
    // This compares the arc length from the curve's start to the first cut with the arc length
    // from the second cut to the curve's end.
    const double from_start =
        cubic_arc_length_to(curve, nearest_point_on_cubic(curve, trimmed.p0).t);
    EXPECT_NEAR(from_start,
                total - cubic_arc_length_to(curve, nearest_point_on_cubic(curve, trimmed.p3).t),
                1e-6);
    // The rounding arcs leave the curve along its tangent.
    const Cubic arc = subpath_segment(s, 1);
    // Segment 1 is the arc from A1 to B1. Its last leg must be parallel to the curve's derivative
    // at B1 (cross ≈ 0, scaled by both lengths) and point the same way (dot > 0).
    const Point leg = arc.p3 - arc.p2;
    const Point along = cubic_derivative(curve, nearest_point_on_cubic(curve, arc.p3).t);
    EXPECT_NEAR(cross(leg, along), 0.0, 1e-9 * length(leg) * length(along));
    EXPECT_GT(dot(leg, along), 0.0);
}

TEST(Corners, HostileInputEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cases are a NaN coordinate, an infinite one, a 1e300 handle, a single anchor and an
    // empty subpath.
    const std::vector<Subpath> bad = {
        {{corner(0, 0), corner(nan, 0), corner(10, 10), corner(0, 10)}, true},
        {{corner(0, 0), corner(inf, 0), corner(10, 10)}, true},
        {{{{0, 0}, {1e300, -1e300}, {0, 0}, false}, corner(5, 0), corner(5, 5)}, true},
        {{corner(1, 1)}, true},
        {},
    };
    // Twenty radii of 5 cover every offset index of these 11 anchors. The test requires only that
    // subpath count, closed flags and source sizes match.
    const CorneredPaths out = apply_corners(bad, std::vector<double>(20, 5.0), {});
    ASSERT_EQ(out.subpaths.size(), bad.size());
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(out.subpaths[i].closed, bad[i].closed);
        EXPECT_EQ(out.subpaths[i].anchors.size(), out.sources[i].size());
    }
}

}  // namespace
}  // namespace geom
