#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace geom {

// Coordinates are image pixels as 64-bit floats, x to the right, y downwards.
struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};

// One point of a subpath with the control points of the curves that arrive at
// and leave it; a handle equal to the point means a straight arrival/departure.
struct Anchor {
    Point point;
    Point in_handle;
    Point out_handle;
    bool smooth = false;
    bool operator==(const Anchor&) const = default;
};

// Segment k runs from anchor k to anchor k + 1 (and back to anchor 0 when
// closed) as a cubic with control points out_handle(k), in_handle(k + 1).
struct Subpath {
    std::vector<Anchor> anchors;
    bool closed = false;
    bool operator==(const Subpath&) const = default;
};

// One drawing command of the flat form of a path.
struct PathElement {
    enum class Kind : uint8_t { MoveTo = 0, LineTo = 1, Quadratic = 2, Cubic = 3, Close = 4 };
    Kind kind = Kind::MoveTo;
    // MoveTo/LineTo: p[0]; Quadratic: control p[0], end p[1];
    // Cubic: controls p[0], p[1], end p[2]; Close: none.
    std::array<Point, 3> p{};
    bool operator==(const PathElement&) const = default;
};

// A recognised exact figure. Kind −1 is "none" (every value then −1 too).
struct Primitive {
    enum Kind : int32_t { None = -1, Rectangle = 0, Ellipse = 1, Polygon = 2 };
    int32_t kind = None;
    int32_t sides = -1;
    // rectangle: width, height, corner radius, rotation (deg), centre x, centre y
    // ellipse:   radius x, radius y, rotation (deg), centre x, centre y
    // polygon:   circumradius, rotation (deg), centre x, centre y
    std::array<double, 6> values{-1, -1, -1, -1, -1, -1};
    bool operator==(const Primitive&) const = default;
};

// Affine transform (a, b, c, d, e, f): x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

}  // namespace geom
