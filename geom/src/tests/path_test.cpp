/*
 * Tests path.h. Subpaths are turned into move/line/cubic/close elements, and the segment from one
 * anchor to the next is a cubic through the first's out_handle and the next's in_handle. It is
 * emitted as a line when both handles count as absent: within 1e-9 of their points, or NaN. Closed
 * subpaths add the segment back to the first anchor and a Close. The tests also cover signed area
 * and reversal, the rectangle, ellipse and polygon builders, affine transforms, uniform-t
 * sampling, and cubic length, start direction and point-at-length.
 */
#include "geom/src/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace geom {
namespace {

using Kind = PathElement::Kind;

Anchor corner(double x, double y) {
    return {{x, y}, {x, y}, {x, y}, false};
}

// Points go (0, 0), (10, 0), (10, 10), (0, 10), the same order rectangle_subpath uses, which gives
// positive area.
Subpath square(bool closed) {
    return {{corner(0, 0), corner(10, 0), corner(10, 10), corner(0, 10)}, closed};
}

// Builds into a fresh vector, so only this subpath's kinds are returned.
std::vector<Kind> kinds_of(const Subpath& s) {
    std::vector<PathElement> elements;
    append_subpath_elements(s, elements);
    std::vector<Kind> out;
    for (const PathElement& e : elements) {
        out.push_back(e.kind);
    }
    return out;
}

TEST(PathElements, KindsPerSubpath) {
    Subpath near_handles = square(false);
    near_handles.anchors[0].out_handle.x = 1e-9;  // exactly at the limit: still absent
    Subpath far_handle = square(false);
    far_handle.anchors[1].out_handle.y = 1e-8;  // makes segment 1 a curve
    Subpath far_in_handle = square(true);
    far_in_handle.anchors[0].in_handle.y += 1e-8;  // the closing segment is a curve
    Subpath nan_handle = square(false);
    // A NaN in_handle on anchor 2 counts as absent, so segment 1 stays a line.
    nan_handle.anchors[2].in_handle.x = std::numeric_limits<double>::quiet_NaN();
    const Subpath lone_closed{{corner(1, 1)}, true};
    const Subpath lone_open{{corner(1, 1)}, false};
    struct Case {
        std::string name;
        Subpath subpath;
        std::vector<Kind> kinds;
    };
    // A single closed anchor yields MoveTo and Close with no closing segment to itself, and an
    // empty subpath yields nothing.
    const std::vector<Case> cases = {
        {"closed square",
         square(true),
         {Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::LineTo, Kind::LineTo, Kind::Close}},
        {"open square", square(false), {Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::LineTo}},
        {"handle 1e-9 away",
         near_handles,
         {Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::LineTo}},
        {"handle 1e-8 away", far_handle, {Kind::MoveTo, Kind::LineTo, Kind::Cubic, Kind::LineTo}},
        {"closing curve",
         far_in_handle,
         {Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::LineTo, Kind::Cubic, Kind::Close}},
        {"NaN handle", nan_handle, {Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::LineTo}},
        {"one anchor closed", lone_closed, {Kind::MoveTo, Kind::Close}},
        {"one anchor open", lone_open, {Kind::MoveTo}},
        {"empty", Subpath{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kinds_of(c.subpath), c.kinds) << c.name;
    }
}

TEST(PathElements, ClosedRingEndsOnItsFirstPointAndAppends) {
    std::vector<PathElement> elements{{Kind::MoveTo, {Point{7, 7}}}};
    Subpath curved = square(true);
    curved.anchors[3].out_handle = {-2, 5};
    // New elements are appended after the existing MoveTo (7, 7): MoveTo, three LineTos, the
    // closing segment and Close make 1 + 6 = 7.
    append_subpath_elements(curved, elements);
    ASSERT_EQ(elements.size(), 7u);
    EXPECT_EQ(elements[0].p[0], (Point{7, 7}));  // what was there stays
    EXPECT_EQ(elements[1].p[0], (Point{0, 0}));
    EXPECT_EQ(elements[2].p[0], (Point{10, 0}));
    // For a cubic, p[0] is the previous anchor's out_handle, p[1] the next anchor's in_handle and
    // p[2] the end point. Here those are anchor 3's handle (−2, 5) and anchor 0's in_handle and
    // point (0, 0).
    const PathElement& closing = elements[5];
    EXPECT_EQ(closing.kind, Kind::Cubic);
    EXPECT_EQ(closing.p[0], (Point{-2, 5}));
    EXPECT_EQ(closing.p[1], (Point{0, 0}));
    EXPECT_EQ(closing.p[2], (Point{0, 0}));
}

TEST(PathArea, SignedAreas) {
    const Subpath rect = rectangle_subpath({0, 0}, {10, 5})[0];
    Subpath reversed = rect;
    reverse_subpath(reversed);
    Subpath twice = reversed;
    reverse_subpath(twice);
    // Reversing twice must give back the original exactly.
    EXPECT_EQ(twice, rect);

    const Subpath open_triangle{{corner(0, 0), corner(8, 0), corner(0, 6)}, false};
    Subpath closed_triangle = open_triangle;
    closed_triangle.closed = true;

    struct Case {
        std::string name;
        Subpath subpath;
        double area;
    };
    // An open triangle is measured as if closed by its chord: 8·6/2 = 24, the same as the closed
    // one. Reversed order flips the sign.
    const std::vector<Case> cases = {
        {"rectangle", rect, 50.0},
        {"reversed rectangle", reversed, -50.0},
        {"open triangle with chord", open_triangle, 24.0},
        {"closed triangle", closed_triangle, 24.0},
        {"one anchor", Subpath{{corner(3, 3)}, true}, 0.0},
        {"none", Subpath{}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(subpath_signed_area(c.subpath), c.area, 1e-12) << c.name;
    }
    // Curved segments count exactly: the cubic ellipse is within 0.03 % of π·a·b.
    const double ellipse = subpath_signed_area(ellipse_subpath({0, 0}, {20, 10})[0]);
    // The box (0, 0)–(20, 10) gives semi-axes 10 and 5, so the target is π·10·5.
    EXPECT_NEAR(ellipse / (std::numbers::pi * 10 * 5), 1.0, 3e-4);
}

TEST(PathArea, ReverseSwapsHandlesAndKeepsFlags) {
    Subpath s{{{{0, 0}, {-1, 0}, {1, 0}, true}, {{5, 0}, {4, 1}, {6, 1}, false}}, false};
    reverse_subpath(s);
    ASSERT_EQ(s.anchors.size(), 2u);
    // Order is reversed and each anchor's in and out handles swap. Smooth flags stay with their
    // anchors and closed is unchanged.
    EXPECT_EQ(s.anchors[0], (Anchor{{5, 0}, {6, 1}, {4, 1}, false}));
    EXPECT_EQ(s.anchors[1], (Anchor{{0, 0}, {1, 0}, {-1, 0}, true}));
    EXPECT_FALSE(s.closed);
}

TEST(PathShapes, RectangleNormalisesItsBox) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Point a, b;
        std::vector<Point> points;
    };
    // Corners may come in either order and are normalised to min/max. A NaN coordinate gives way
    // to the other corner's, so the third box collapses to (4, 2).
    const std::vector<Case> cases = {
        {{0, 0}, {10, 5}, {{0, 0}, {10, 0}, {10, 5}, {0, 5}}},
        {{10, 5}, {0, 0}, {{0, 0}, {10, 0}, {10, 5}, {0, 5}}},
        {{nan, 2}, {4, nan}, {{4, 2}, {4, 2}, {4, 2}, {4, 2}}},
    };
    for (const Case& c : cases) {
        const std::vector<Subpath> r = rectangle_subpath(c.a, c.b);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0].closed);
        ASSERT_EQ(r[0].anchors.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r[0].anchors[i], corner(c.points[i].x, c.points[i].y));
        }
    }
}

TEST(PathShapes, EllipseAnchors) {
    const std::vector<Subpath> e = ellipse_subpath({20, 10}, {0, 0});
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].anchors.size(), 4u);
    EXPECT_TRUE(e[0].closed);
    const double k = 0.5522847498307936;
    // Starting at the left middle, the anchors run top, right, bottom. All are smooth, with
    // handles of K times the semi-axis along each tangent.
    const std::vector<Anchor> expected = {
        {{0, 5}, {0, 5 + 5 * k}, {0, 5 - 5 * k}, true},
        {{10, 0}, {10 - 10 * k, 0}, {10 + 10 * k, 0}, true},
        {{20, 5}, {20, 5 - 5 * k}, {20, 5 + 5 * k}, true},
        {{10, 10}, {10 + 10 * k, 10}, {10 - 10 * k, 10}, true},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(e[0].anchors[i], expected[i]) << i;
    }
    EXPECT_GT(subpath_signed_area(e[0]), 0.0);  // clockwise on screen, like the rectangle
}

TEST(PathShapes, PolygonVertices) {
    // The arguments are sides, centre x, centre y, radius and degrees. The first vertex is
    // straight up from the centre at (0, −10), the next at (10, 0).
    const Subpath square4 = polygon_subpath(4, 0, 0, 10, 0)[0];
    ASSERT_EQ(square4.anchors.size(), 4u);
    EXPECT_NEAR(square4.anchors[0].point.x, 0, 1e-12);
    EXPECT_NEAR(square4.anchors[0].point.y, -10, 1e-12);
    EXPECT_NEAR(square4.anchors[1].point.x, 10, 1e-12);
    EXPECT_NEAR(square4.anchors[1].point.y, 0, 1e-12);
    EXPECT_TRUE(square4.closed);
    EXPECT_FALSE(square4.anchors[0].smooth);
    EXPECT_EQ(square4.anchors[2].in_handle, square4.anchors[2].point);

    // Rotation turns clockwise on screen, about the given centre.
    const Subpath turned = polygon_subpath(6, 5, 7, 2, 90)[0];
    // At 90° the first vertex moves from above the centre (5, 7) to its right, (5 + 2, 7).
    EXPECT_NEAR(turned.anchors[0].point.x, 7, 1e-12);
    EXPECT_NEAR(turned.anchors[0].point.y, 7, 1e-12);

    // Counts below 3 become a triangle.
    for (int64_t sides : {-5, 0, 1, 2, 3}) {
        EXPECT_EQ(polygon_subpath(sides, 0, 0, 1, 0)[0].anchors.size(), 3u) << sides;
    }
    // A very large count is clamped to MAX_POLYGON_SIDES.
    EXPECT_EQ(polygon_subpath(int64_t{1} << 40, 0, 0, 1, 0)[0].anchors.size(),
              size_t(MAX_POLYGON_SIDES));
}

TEST(PathShapes, TransformCopiesFlagsAndMapsEveryPoint) {
    const std::vector<Subpath> src = {
        {{{{1, 2}, {0, 2}, {3, 4}, true}, corner(5, 5)}, false},
        {{corner(0, 0)}, true},
    };
    const Affine shift_shear{1, 0, 2, 1, 10, 20};  // x' = x + 2y + 10, y' = y + 20
    const std::vector<Subpath> out = transformed_subpaths(src, shift_shear);
    ASSERT_EQ(out.size(), 2u);
    // (1, 2) maps to (1 + 4 + 10, 22), in (0, 2) to (14, 22), and out (3, 4) to (21, 24). The
    // smooth flag is kept.
    EXPECT_EQ(out[0].anchors[0], (Anchor{{15, 22}, {14, 22}, {21, 24}, true}));
    EXPECT_EQ(out[0].anchors[1], corner(25, 25));
    EXPECT_FALSE(out[0].closed);
    EXPECT_TRUE(out[1].closed);

    const Point p = transformed_subpaths({{{corner(3, 1)}, false}}, rotation_about({1, 1}, 90))[0]
                        .anchors[0]
                        .point;
    EXPECT_NEAR(p.x, 1, 1e-12);  // (3, 1) turns clockwise on screen about (1, 1) to (1, 3)
    EXPECT_NEAR(p.y, 3, 1e-12);
    const Point still =
        transformed_subpaths({{{corner(-3.25, 8.5)}, false}}, rotation_about({4, -2}, 0))[0]
            .anchors[0]
            .point;
    // A zero-degree rotation must return the point exactly, not just nearly.
    EXPECT_EQ(still, (Point{-3.25, 8.5}));
}

TEST(PathSampling, CountsAndOrder) {
    Subpath curved = square(true);
    curved.anchors[0].out_handle = {3, -4};
    struct Case {
        std::string name;
        Subpath subpath;
        uint32_t per_segment;
        size_t count;
    };
    // Each segment gives per_segment samples. A closed square has 4 segments (4·6 = 24), an open
    // one 3 (3·6 = 18), and one anchor none.
    const std::vector<Case> cases = {
        {"closed, 6", square(true), 6, 24},
        {"open, 6", square(false), 6, 18},
        {"closed, 24", square(true), 24, 96},
        {"curved, 24", curved, 24, 96},
        {"one anchor", Subpath{{corner(1, 1)}, true}, 6, 0},
        {"empty", Subpath{}, 24, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Point> samples = sample_subpath(c.subpath, c.per_segment);
        // The loop checks that each segment's first sample is its start anchor.
        ASSERT_EQ(samples.size(), c.count) << c.name;
        // Every anchor appears once, as the first sample of its outgoing segment.
        for (size_t k = 0; k < c.count / c.per_segment; ++k) {
            EXPECT_EQ(samples[k * c.per_segment], c.subpath.anchors[k].point) << c.name;
        }
    }
    // Samples at t = j/6 of the Bernstein form: with handles on their points a
    // straight edge is not walked at even speed.
    const std::vector<Point> s6 = sample_subpath(square(false), 6);
    // s6[3] is t = 0.5 on the first edge, where x = 10(3t² − 2t³) with handles on the ends:
    // 10(0.75 − 0.25) = 5.
    EXPECT_NEAR(s6[3].x, 5.0, 1e-12);
    EXPECT_NEAR(s6[3].y, 0.0, 1e-12);
    // s6[5] is t = 5/6: 3·25/36 − 2·125/216 = 200/216, so x = 10·200/216 rather than 10·5/6.
    EXPECT_NEAR(s6[5].x, 10.0 * 200.0 / 216.0, 1e-12);
    // An open subpath's last point is never yielded.
    EXPECT_NE(s6.back(), (Point{0, 10}));
}

TEST(PathSampling, IteratorStepsSegmentBySegment) {
    const Subpath s = square(true);
    // Each next_segment call fills samples and count for one segment and returns false after the
    // last.
    SegmentSampler it = segment_sampler(s, 6);
    size_t segments = 0;
    while (next_segment(it)) {
        ASSERT_EQ(it.count, 6u);
        EXPECT_EQ(it.samples[0], s.anchors[segments].point);
        ++segments;
    }
    EXPECT_EQ(segments, 4u);
    // After the end, further calls keep returning false.
    EXPECT_FALSE(next_segment(it));
}

TEST(PathMeasure, LengthsAndDirections) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double r = 10.0;
    const Cubic quarter{{r, 0}, {r, r * KAPPA}, {r * KAPPA, r}, {0, r}};
    struct Case {
        std::string name;
        Cubic c;
        double length;
    };
    // The test expects 0 both for a handle as far as 2e9 and for a NaN handle.
    const std::vector<Case> cases = {
        {"straight", {{0, 0}, {0, 0}, {3, 4}, {3, 4}}, 5.0},
        {"quarter circle", quarter, 15.7101669807},  // the cubic's own length, not π·r/2
        {"huge", {{0, 0}, {2e9, 0}, {0, 1}, {1, 1}}, 0.0},
        {"nan handle", {{0, 0}, {nan, 0}, {0, 1}, {1, 1}}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(cubic_length(c.c), c.length, 1e-5) << c.name;
    }

    // With every point coincident there is no direction.
    EXPECT_EQ(start_direction({{0, 0}, {0, 0}, {0, 0}, {0, 0}}), std::nullopt);
    const std::optional<Point> d = start_direction({{1, 1}, {1, 1}, {1, 4}, {9, 9}});
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (Point{0, 1}));  // skips the absent handle, takes P2
    // A P1 only 1e-10 off counts as absent and P2 equals P0, so the direction comes from P3: (3,
    // 4)/5 = (0.6, 0.8).
    const std::optional<Point> far = start_direction({{1, 1}, {1, 1 + 1e-10}, {1, 1}, {4, 5}});
    ASSERT_TRUE(far);
    EXPECT_NEAR(far->x, 0.6, 1e-15);
    EXPECT_NEAR(far->y, 0.8, 1e-15);
}

TEST(PathMeasure, PointAtLength) {
    const Cubic line{{0, 0}, {0, 0}, {10, 0}, {10, 0}};
    struct Case {
        double s, t;
        Point point;
    };
    // The third argument to point_at_length is the fallback direction. On this line t is s/10
    // clamped to [0, 1], while the point keeps going along the line: −1 gives (−1, 0) and 12 gives
    // (12, 0).
    for (const Case& c : std::vector<Case>{
             {2.5, 0.25, {2.5, 0}}, {-1, 0, {-1, 0}}, {12, 1, {12, 0}}, {0, 0, {0, 0}}}) {
        const PointAtLength at = point_at_length(line, c.s, {1, 0});
        EXPECT_DOUBLE_EQ(at.t, c.t) << c.s;
        EXPECT_EQ(at.point, c.point) << c.s;
        EXPECT_EQ(at.tangent, (Point{1, 0}));
    }

    const double r = 10.0;
    const Cubic quarter{{r, 0}, {r, r * KAPPA}, {r * KAPPA, r}, {0, r}};
    const double total = cubic_length(quarter);
    const PointAtLength mid = point_at_length(quarter, total / 2, {0, 1});
    EXPECT_NEAR(mid.t, 0.5, 1e-9);  // symmetric curve
    EXPECT_NEAR(mid.tangent.x, -std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(mid.tangent.y, std::sqrt(0.5), 1e-9);
    // Arc length up to the t returned for s = 3 must come back to 3 within 1e-6.
    EXPECT_NEAR(cubic_arc_length_to(quarter, point_at_length(quarter, 3.0, {0, 1}).t), 3.0, 1e-6);
    // A negative length clamps t to 0 on the curve.
    EXPECT_EQ(point_at_length(quarter, -2, {0, 1}).t, 0.0);
    // Past the end of the quarter arc the point stays at its end, (0, r).
    EXPECT_EQ(point_at_length(quarter, total + 1, {0, 1}).point, (Point{0, r}));

    // A vanishing derivative at the start hands back the fallback direction.
    const Cubic cusp{{0, 0}, {0, 0}, {0, 0}, {5, 5}};
    EXPECT_EQ(point_at_length(cusp, 0.0, {0, 1}).tangent, (Point{0, 1}));
}

}  // namespace
}  // namespace geom
