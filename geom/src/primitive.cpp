/*
 * Turns a recognised Primitive back into subpaths. Each kind reads its leading entries of values
 * (6 for a rectangle, 5 for an ellipse, 4 for a polygon) and gives an empty result if any of them
 * is not finite. Rectangles and ellipses are built axis-aligned from path.h or corners.h, then
 * rotated about their centre. A polygon's rotation goes into the vertex angles instead.
 */
#include "geom/src/primitive.h"

#include <cmath>

#include "geom/src/corners.h"
#include "geom/src/path.h"

namespace geom {
namespace {

// Only the first count entries are checked; trailing entries are not looked at.
bool all_finite(const Primitive& shape, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(shape.values[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<Subpath> primitive_to_path(const Primitive& shape) {
    const auto& v = shape.values;
    switch (shape.kind) {
        case Primitive::Rectangle: {
            // A figure with a non-finite parameter has no drawable outline.
            if (!all_finite(shape, 6)) {
                return {};
            }
            const double width = v[0], height = v[1], radius = v[2], rotation = v[3];
            const Point centre{v[4], v[5]};
            // Example: width 10, height 4, centre (0,0) give a = (−5,−2) and b = (5,2).
            const Point a{centre.x - width / 2.0, centre.y - height / 2.0};
            const Point b{centre.x + width / 2.0, centre.y + height / 2.0};
            // Only a positive radius takes the corner path, with the same radius and Rounded on
            // all four corners. Zero or negative radius gives the sharp rectangle.
            const std::vector<Subpath> box =
                radius > 0.0
                    ? cornered_rectangle_subpaths(a, b, {radius, radius, radius, radius},
                                                  {CornerKind::Rounded, CornerKind::Rounded,
                                                   CornerKind::Rounded, CornerKind::Rounded})
                    : rectangle_subpath(a, b);
            // Rotating afterwards means the corners are computed on the axis-aligned box.
            return transformed_subpaths(box, rotation_about(centre, rotation));
        }
        case Primitive::Ellipse: {
            if (!all_finite(shape, 5)) {
                return {};
            }
            const double rx = v[0], ry = v[1], rotation = v[2];
            const Point centre{v[3], v[4]};
            const std::vector<Subpath> oval =
                ellipse_subpath({centre.x - rx, centre.y - ry}, {centre.x + rx, centre.y + ry});
            return transformed_subpaths(oval, rotation_about(centre, rotation));
        }
        case Primitive::Polygon:
            if (!all_finite(shape, 4)) {
                return {};
            }
            // values hold circumradius, rotation, centre x, centre y, whereas polygon_subpath
            // takes centre first, then radius, then angle. sides is clamped inside it.
            return polygon_subpath(shape.sides, v[2], v[3], v[0], v[1]);
        default:
            // Reached for kind None (−1) and any other value.
            return {};
    }
}

}  // namespace geom
