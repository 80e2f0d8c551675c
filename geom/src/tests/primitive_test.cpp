/*
 * Checks that primitive_to_path turns each rectangle, ellipse and polygon into one closed subpath
 * with the expected anchors, start point and area, that rotation turns every handle about the
 * centre, and that unusable input draws nothing. From the rectangle cases its six values read as
 * width, height, corner radius, rotation in degrees and centre x, y; the ellipse and polygon cases
 * place their values differently.
 */
#include "geom/src/primitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geom/src/corners.h"
#include "geom/src/path.h"

namespace geom {
namespace {

Primitive shape(int32_t kind, int32_t sides, std::array<double, 6> values) {
    Primitive p;
    p.kind = kind;
    p.sides = sides;
    p.values = values;
    return p;
}

TEST(PrimitivePath, EachKind) {
    struct Case {
        std::string name;
        Primitive primitive;
        size_t anchors;
        Point first;
        // Only the ellipse cases expect a smooth first anchor; the rectangle and polygon corners
        // are sharp.
        bool smooth;
        double area;
    };
    const double pi = 3.141592653589793;
    // Worked numbers: the sharp rectangle, 20 by 10 about (5, 5), spans x −5..15 and y 0..10, so
    // it starts at (−5, 0); turned 90° that corner, (−10, −5) from the centre, lands on (10, −5);
    // radius 3 moves the start to (−2, 0) and takes (4 − π)·3² off the area. The hexagon of radius
    // 10 about (3, 4) starts straight above at (3, −6), and side count −1 gives a triangle, area
    // 3√3/4·10².
    const std::vector<Case> cases = {
        {"sharp rectangle",
         shape(Primitive::Rectangle, -1, {20, 10, 0, 0, 5, 5}),
         4,
         {-5, 0},
         false,
         200},
        {"negative radius",
         shape(Primitive::Rectangle, -1, {20, 10, -2, 0, 5, 5}),
         4,
         {-5, 0},
         false,
         200},
        {"turned rectangle",
         shape(Primitive::Rectangle, -1, {20, 10, 0, 90, 5, 5}),
         4,
         {10, -5},
         false,
         200},
        // The first corner is rounded, so the ring starts at its point on the top side.
        {"rounded rectangle",
         shape(Primitive::Rectangle, -1, {20, 10, 3, 0, 5, 5}),
         8,
         {-2, 0},
         false,
         200 - (4 - pi) * 9},
        {"ellipse",
         shape(Primitive::Ellipse, -1, {10, 5, 0, 0, 0, -1}),
         4,
         {-10, 0},
         true,
         pi * 50},
        {"turned ellipse",
         shape(Primitive::Ellipse, -1, {10, 5, 90, 0, 0, -1}),
         4,
         {0, -10},
         true,
         pi * 50},
        {"hexagon",
         shape(Primitive::Polygon, 6, {10, 0, 3, 4, -1, -1}),
         6,
         {3, -6},
         false,
         1.5 * std::sqrt(3.0) * 100},
        {"too few sides",
         shape(Primitive::Polygon, -1, {10, 0, 0, 0, -1, -1}),
         3,
         {0, -10},
         false,
         0.75 * std::sqrt(3.0) * 100},
    };
    for (const Case& c : cases) {
        const std::vector<Subpath> out = primitive_to_path(c.primitive);
        // ASSERT ends the whole test before out[0] or anchors[0] could be read out of range.
        ASSERT_EQ(out.size(), 1u) << c.name;
        const Subpath& s = out[0];
        EXPECT_TRUE(s.closed) << c.name;
        ASSERT_EQ(s.anchors.size(), c.anchors) << c.name;
        EXPECT_NEAR(s.anchors[0].point.x, c.first.x, 1e-9) << c.name;
        EXPECT_NEAR(s.anchors[0].point.y, c.first.y, 1e-9) << c.name;
        EXPECT_EQ(s.anchors[0].smooth, c.smooth) << c.name;
        // Cubic arcs are within 0.03 % of true circles.
        EXPECT_NEAR(subpath_signed_area(s), c.area, 3e-4 * c.area) << c.name;
    }
}

// A 30° turn must move each out-handle exactly as the rotation matrix does about the centre (7,
// −3), keeping the anchor order.
TEST(PrimitivePath, RotationTurnsAboutTheCentre) {
    const Primitive flat = shape(Primitive::Rectangle, -1, {30, 12, 4, 0, 7, -3});
    Primitive turned = flat;
    turned.values[3] = 30;
    const Subpath a = primitive_to_path(flat)[0];
    const Subpath b = primitive_to_path(turned)[0];
    ASSERT_EQ(a.anchors.size(), b.anchors.size());
    const double c = std::cos(30 * 3.141592653589793 / 180),
                 s = std::sin(30 * 3.141592653589793 / 180);
    for (size_t i = 0; i < a.anchors.size(); ++i) {
        const Point v = a.anchors[i].out_handle - Point{7, -3};
        const Point want = Point{7, -3} + Point{c * v.x - s * v.y, s * v.x + c * v.y};
        EXPECT_NEAR(b.anchors[i].out_handle.x, want.x, 1e-9);
        EXPECT_NEAR(b.anchors[i].out_handle.y, want.y, 1e-9);
    }
    // Rotation 0 leaves every coordinate exact.
    const auto rounded = CornerKind::Rounded;
    // The unturned rectangle must equal, under ==, the cornered one from (7 − 15, −3 − 6) to (7 +
    // 15, −3 + 6) with radius 4 at every corner.
    EXPECT_EQ(a, cornered_rectangle_subpaths({-8, -9}, {22, 3}, {4, 4, 4, 4},
                                             {rounded, rounded, rounded, rounded})[0]);
}

// A default Primitive, kind 7, a NaN rotation, an infinite ellipse value and a NaN polygon value
// must each give an empty list.
TEST(PrimitivePath, NothingToDraw) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Primitive> cases = {
        Primitive{},
        shape(7, 4, {1, 1, 1, 1, 1, 1}),
        shape(Primitive::Rectangle, -1, {20, 10, 0, nan, 5, 5}),
        shape(Primitive::Ellipse, -1, {inf, 5, 0, 0, 0, -1}),
        shape(Primitive::Polygon, 5, {10, 0, nan, 0, -1, -1}),
    };
    for (const Primitive& p : cases) {
        EXPECT_TRUE(primitive_to_path(p).empty()) << p.kind;
    }
}

}  // namespace
}  // namespace geom
