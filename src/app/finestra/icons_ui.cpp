/*
 * Paints one tab icon with ImGui's draw list. It gets the icon's shapes, in painting order, from
 * tool_icon_shapes and converts each shape's points and colour to ImGui's types. It then issues
 * the draw call that matches the shape's kind, so all geometry and colour choices stay with the
 * shape list.
 */
#include "src/app/finestra/icons_ui.h"

#include <cfloat>
#include <vector>

namespace pelorin {

namespace {

ImVec2 im(Vec2 p) {
    return {p.x, p.y};
}

ImU32 im(IconColor c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

}  // namespace

void paint_tool_icon(ImDrawList* painter, const Fonts& fonts, const Rect& box, Page kind,
                     bool selected, bool dimmed) {
    // One buffer for every shape, cleared before each shape is converted, so its storage is reused
    // across the loop.
    std::vector<ImVec2> pts;
    for (const IconShape& s : tool_icon_shapes(box, kind, selected, dimmed)) {
        ImU32 col = im(s.color);
        pts.clear();
        for (Vec2 p : s.points) {
            pts.push_back(im(p));
        }
        switch (s.kind) {
            case IconShapeKind::ConvexFill:
                // Only a convex fill is possible here, which is why icons.h keeps every filled
                // polygon convex.
                painter->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), col);
                break;
            case IconShapeKind::Polyline:
                painter->AddPolyline(pts.data(), static_cast<int>(pts.size()), col,
                                     ImDrawFlags_None, s.width);
                break;
            case IconShapeKind::Segment:
                painter->AddLine(pts[0], pts[1], col, s.width);
                break;
            case IconShapeKind::Disc:
                painter->AddCircleFilled(pts[0], s.radius, col);
                break;
            case IconShapeKind::CircleOutline:
                // A segment count of 0 leaves the circle's smoothness to ImGui.
                painter->AddCircle(pts[0], s.radius, col, 0, s.width);
                break;
            case IconShapeKind::RectFill:
                painter->AddRectFilled(pts[0], pts[1], col, s.radius);
                break;
            case IconShapeKind::RectOutline:
                painter->AddRect(pts[0], pts[1], col, s.radius, ImDrawFlags_None, s.width);
                break;
            case IconShapeKind::Text: {
                ImFont* font = fonts.get(FontStyle::Regular, s.font_size);
                // The text is measured unwrapped, then moved back by half its size to centre it on
                // points[0]: a 20 × 10 text at (50, 50) is drawn from (40, 45).
                ImVec2 size = font->CalcTextSizeA(s.font_size, FLT_MAX, 0.0f, s.text.c_str());
                ImVec2 at{pts[0].x - size.x * 0.5f, pts[0].y - size.y * 0.5f};
                painter->AddText(font, s.font_size, at, col, s.text.c_str());
                break;
            }
        }
    }
}

}  // namespace pelorin
