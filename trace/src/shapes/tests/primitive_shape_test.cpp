/*
 * Checks detect_primitive_shape on closed outlines built from point lists or geom helpers. Each
 * recognised figure must come back with its kind, its side count and its leading values within
 * that case's tolerance. Malformed or irregular outlines must come back as Primitive::None. The
 * second argument must decide whether a slightly rough disc still counts as an ellipse. The
 * helpers only build inputs, and every check goes through detect_primitive_shape.
 */
#include "trace/src/shapes/primitive_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geom/src/path.h"

namespace trace {
namespace {

using geom::Point;
using geom::Primitive;

constexpr double PI = std::numbers::pi;

// A closed outline of straight segments through the points, as a trace of a
// figure comes out at its finest.
geom::Subpath polyline(const std::vector<Point>& pts) {
    geom::Subpath s;
    s.closed = true;
    for (const Point p : pts) {
        // All three point fields of the anchor are p itself, which gives the straight segments
        // described above.
        s.anchors.push_back({p, p, p, false});
    }
    return s;
}

// Makes 96 points evenly spaced on the circle of radius r about c, 3.75 degrees apart and starting
// at angle 0, so the outline is a fine polygon rather than an exact curve.
std::vector<Point> disc(Point c, double r) {
    std::vector<Point> pts;
    for (int i = 0; i < 96; ++i) {
        const double a = 2 * PI * i / 96;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

// Points every half pixel along a rectangle of half-sizes hw, hh with
// rounded corners of radius r, rotated by `degrees` about c, with a small
// wobble like a traced edge.
std::vector<Point> rounded_box(Point c, double hw, double hh, double r, double degrees) {
    std::vector<Point> local;
    auto side = [&](Point a, Point b) {
        // Steps are at most half a pixel, so a 30-pixel side gives n = 60 points. The end point b
        // is left out because the next arc or side starts there.
        const int n = static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.5));
        for (int i = 0; i < n; ++i) {
            local.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
        }
    };
    auto arc = [&](Point centre, double from) {
        // Twelve points cover a quarter turn with the end excluded, so arcs and sides join without
        // doubled points.
        for (int i = 0; i < 12; ++i) {
            const double a = from + PI / 2 * i / 12;
            local.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
        }
    };
    side({-hw + r, -hh}, {hw - r, -hh});
    // With r = 0 the arcs are skipped and the four sides meet at sharp corners.
    if (r > 0)
        arc({hw - r, -hh + r}, -PI / 2);
    side({hw, -hh + r}, {hw, hh - r});
    if (r > 0)
        arc({hw - r, hh - r}, 0);
    side({hw - r, hh}, {-hw + r, hh});
    if (r > 0)
        arc({-hw + r, hh - r}, PI / 2);
    side({-hw, hh - r}, {-hw, -hh + r});
    if (r > 0)
        arc({-hw + r, -hh + r}, PI);
    const double a = degrees * PI / 180;
    std::vector<Point> pts;
    for (size_t i = 0; i < local.size(); ++i) {
        const Point p = local[i];
        // The wobble is at most 0.1, added to x and taken from y, so each point moves by up to
        // about 0.14 pixels along a diagonal.
        const double wobble = 0.1 * std::sin(static_cast<double>(i) * 1.7);
        pts.push_back({c.x + p.x * std::cos(a) - p.y * std::sin(a) + wobble,
                       c.y + p.x * std::sin(a) + p.y * std::cos(a) - wobble});
    }
    return pts;
}

TEST(PrimitiveShape, RecognisedFigures) {
    struct Case {
        const char* name;
        geom::Subpath outline;
        int32_t kind;
        int32_t sides;
        std::vector<double> values;  // expected leading values
        double tolerance;
    };
    // Values are compared only up to the length of each expected list. 21.2132034 is 30/√2, the
    // circumradius of a square of side 30, hence the expected sizes 30 and 30. The two squares
    // differ only in the angle passed, and their expected angles are 30 and -30. The rounded box's
    // half-sizes 20 and 12 are expected as full sizes 40 and 24 with corner 5.
    const std::vector<Case> cases = {
        {"disc of radius 10",
         polyline(disc({30, 25}, 10)),
         Primitive::Ellipse,
         0,
         {10, 10, 0, 30, 25},
         0.05},
        {"ellipse",
         geom::transformed_subpaths(geom::ellipse_subpath({20, 30}, {60, 50}),
                                    geom::rotation_about({40, 40}, 20))[0],
         Primitive::Ellipse,
         0,
         {20, 10, 20, 40, 40},
         0.1},
        {"square at 30 degrees",
         geom::polygon_subpath(4, 50, 50, 21.2132034, 75)[0],
         Primitive::Rectangle,
         0,
         {30, 30, 0, 30, 50, 50},
         0.05},
        {"square at 60 degrees",
         geom::polygon_subpath(4, 50, 50, 21.2132034, 105)[0],
         Primitive::Rectangle,
         0,
         {30, 30, 0, -30, 50, 50},
         0.05},
        {"traced square at 30 degrees",
         polyline(rounded_box({50, 50}, 15, 15, 0, 30)),
         Primitive::Rectangle,
         4,
         {30, 30, 0, 30, 50, 50},
         0.3},
        {"rounded rectangle",
         polyline(rounded_box({40, 30}, 20, 12, 5, 0)),
         Primitive::Rectangle,
         0,
         {40, 24, 5, 0, 40, 30},
         0.2},
        {"hexagon",
         geom::polygon_subpath(6, 40, 40, 15, 10)[0],
         Primitive::Polygon,
         6,
         {15, 10, 40, 40},
         0.05},
    };
    for (const Case& c : cases) {
        // Passing false means none of these cases relies on the wider tolerance tested further
        // down.
        const Primitive p = detect_primitive_shape(c.outline, false);
        // ASSERT stops at the first wrong kind, because values of another kind would not be
        // comparable.
        ASSERT_EQ(p.kind, c.kind) << c.name;
        EXPECT_EQ(p.sides, c.sides) << c.name;
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_NEAR(p.values[i], c.values[i], c.tolerance) << c.name << " value " << i;
        }
    }
}

TEST(PrimitiveShape, NoShape) {
    geom::Subpath open = polyline(disc({30, 25}, 10));
    // These are the same points as the recognised disc and only the closed flag differs, so
    // openness alone must reject it.
    open.closed = false;
    geom::Subpath blob;
    {
        std::vector<Point> pts;
        for (int i = 0; i < 80; ++i) {
            const double a = 2 * PI * i / 80;
            // The radius stays within 7 of 20, with two and five lobes, which is much rougher than
            // an ellipse.
            const double r = 20 + 4 * std::sin(2 * a) + 3 * std::cos(5 * a);
            pts.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
        }
        blob = polyline(pts);
    }
    // Each case differs in one way: open, a radius of only 2.4, almost no enclosed area, an
    // irregular blob, a single anchor, and a NaN coordinate.
    const struct {
        const char* name;
        geom::Subpath outline;
    } cases[] = {
        {"open", open},
        {"tiny disc", polyline(disc({5, 5}, 2.4))},
        {"thin sliver", polyline({{0, 0}, {40, 0.2}, {80, 0}, {40, 0.6}})},
        {"blob", blob},
        {"single anchor", polyline({{3, 3}})},
        {"non-finite", polyline({{0, 0}, {10, 0}, {std::nan(""), 10}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_primitive_shape(c.outline, false).kind, Primitive::None) << c.name;
    }
}

TEST(PrimitiveShape, UniformEdgesWidenTheTolerance) {
    // A disc whose outline wobbles by 0.6 pixels: too rough unless the edges
    // were hard (uniform), which allows 0.75.
    std::vector<Point> pts;
    for (int i = 0; i < 120; ++i) {
        const double a = 2 * PI * i / 120;
        // Seven lobes of 0.6 pixel amplitude sit around a radius of 20.
        const double r = 20 + 0.6 * std::sin(7 * a);
        pts.push_back({40 + r * std::cos(a), 40 + r * std::sin(a)});
    }
    EXPECT_NE(detect_primitive_shape(polyline(pts), false).kind, Primitive::Ellipse);
    // Only the second argument changes between the two calls.
    EXPECT_EQ(detect_primitive_shape(polyline(pts), true).kind, Primitive::Ellipse);
}

}  // namespace
}  // namespace trace
