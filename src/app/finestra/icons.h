#pragma once

// The tab icons as plain shapes in screen points, so the painter only has to
// draw them. Every filled polygon is convex: the painter fills only those.

#include <cstdint>
#include <string>
#include <vector>

#include "src/app/documento/page.h"
#include "src/disegno/view.h"

namespace pelorin {

struct IconColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;  // straight alpha
    bool operator==(const IconColor&) const = default;
};

enum class IconShapeKind : uint8_t {
    ConvexFill,     // points: the polygon
    Polyline,       // points, open, `width`
    Segment,        // points[0] to points[1], `width`
    Disc,           // points[0] centre, `radius`
    CircleOutline,  // points[0] centre, `radius`, `width`
    RectFill,       // points[0] min, points[1] max, `radius` of the corners
    RectOutline,    // the same, `width`
    Text,           // centred on points[0], `font_size`
};

struct IconShape {
    IconShapeKind kind = IconShapeKind::ConvexFill;
    std::vector<Vec2> points;
    float radius = 0.0f;
    float width = 0.0f;
    IconColor color;
    std::string text;
    float font_size = 0.0f;
};

// The base line width for an icon of side s: max(s / 14, 1.6).
float icon_line_width(float side);
// Corner radius of the icons' rounded rectangles: whole points, ⌊min(0.04 s, 255)⌋.
float icon_corner_radius(float side);
// A colour of the icon table as shown. Selected, on the orange tab: white,
// except the near-white colours, which become the tab's orange, and light
// greys, a see-through white. Then at 35 % opacity when dimmed.
IconColor icon_color(uint8_t r, uint8_t g, uint8_t b, bool selected, bool dimmed);

// The icon of page `kind` in the largest square centred in the box, in
// painting order.
std::vector<IconShape> tool_icon_shapes(const Rect& box, Page kind, bool selected, bool dimmed);

}  // namespace pelorin
