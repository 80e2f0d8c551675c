/*
 * Paints the Modifica page's tool feedback over the image: the stroke being drawn, from the shape
 * list stroke_preview builds, a two-ring brush outline for Pennello and Gomma, a faded text
 * picture in a dashed box for Testo, and the pointer's shape. It reads AppState, the view geometry
 * and the pointer. Apart from the font list sync for Testo and the cursor it sets, it only adds to
 * the draw list. On other pages it does nothing.
 */
#include "src/disegno/tools_ui.h"

#include <algorithm>

#include "src/disegno/image_view_ui.h"
#include "src/disegno/text_picture.h"
#include "src/disegno/tools.h"
#include "src/testo/text_render.h"

namespace pelorin {

namespace {

ImVec2 im(Vec2 p) {
    return {p.x, p.y};
}

ImU32 im_color(Rgba8 c) {
    return IM_COL32(c[0], c[1], c[2], c[3]);
}

// Each preview shape becomes one toolkit draw call, in stroke_preview's order and in the preview's
// one colour. Shapes with no points are skipped, so points[0] always exists for a disc; the two
// rectangle kinds need a second corner and draw nothing with only one.
void paint_stroke(ImDrawList* painter, const StrokePreview& preview) {
    const ImU32 color = im_color(preview.color);
    for (const PreviewShape& shape : preview.shapes) {
        if (shape.points.empty()) {
            continue;
        }
        // The toolkit's polyline and polygon calls take an ImVec2 array, so the points are copied
        // over first.
        std::vector<ImVec2> pts;
        pts.reserve(shape.points.size());
        for (Vec2 p : shape.points) {
            pts.push_back(im(p));
        }
        const int n = static_cast<int>(pts.size());
        using Kind = PreviewShape::Kind;
        switch (shape.kind) {
            case Kind::Disc:
                painter->AddCircleFilled(pts[0], shape.radius, color);
                break;
            case Kind::Polyline:
                painter->AddPolyline(pts.data(), n, color, ImDrawFlags_None, shape.thickness);
                break;
            case Kind::ClosedPolygon:
                painter->AddPolyline(pts.data(), n, color, ImDrawFlags_Closed, shape.thickness);
                break;
            case Kind::FilledPolygon:
                painter->AddConvexPolyFilled(pts.data(), n, color);
                break;
            case Kind::RectOutline:
                if (n > 1) {
                    painter->AddRect(pts[0], pts[1], color, 0.0f, ImDrawFlags_None,
                                     shape.thickness);
                }
                break;
            case Kind::FilledRect:
                if (n > 1) {
                    painter->AddRectFilled(pts[0], pts[1], color);
                }
                break;
        }
    }
}

// The toolkit has no crosshair shape: the system pointer is hidden and a
// small two-coloured cross is painted at the pointer instead.
void paint_crosshair(ImDrawList* painter, Vec2 p) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_None);
    const float arm = 9.0f;
    for (const auto& [color, width] :
         {std::pair{IM_COL32_WHITE, 3.0f}, std::pair{IM_COL32_BLACK, 1.0f}}) {
        // The wide white line goes down first and the thin black line over it, so the cross shows
        // on light and dark pixels alike. The half-point offsets put each line through the middle
        // of a pixel row or column, and the extra point at the far end makes both arms equal: with
        // p on whole points, the horizontal arm covers the 19 pixels from p.x - 9 to p.x + 9.
        painter->AddLine({p.x - arm, p.y + 0.5f}, {p.x + arm + 1.0f, p.y + 0.5f}, color, width);
        painter->AddLine({p.x + 0.5f, p.y - arm}, {p.x + 0.5f, p.y + arm + 1.0f}, color, width);
    }
}

}  // namespace

void draw_tool_previews(AppState& state, Frame& frame, ImDrawList* painter, const Rect& view,
                        const ViewGeometry& geometry, const ViewPointer& pointer) {
    if (state.page != Page::Modifica) {
        return;
    }
    // The font list is synced on each frame that Testo is the tool.
    if (state.tool == Tool::Testo) {
        sync_font_list(state, frame.textures);
    }

    if (state.stroke) {
        // The preview is clipped to the visible part of the image, so a stroke dragged past the
        // image edge looks cut where the image ends. When the image is wholly outside the view,
        // intersect gives none and nothing is painted.
        if (auto clip = intersect(view, geometry.image)) {
            painter->PushClipRect(im(clip->min), im(clip->max), true);
            paint_stroke(painter, stroke_preview(*state.stroke, geometry));
            painter->PopClipRect();
        }
    }

    const std::optional<Vec2> hover = pointer.hover;
    if (hover && (state.tool == Tool::Pennello || state.tool == Tool::Gomma)) {
        // A dark ring with a white ring one point outside it keeps the outline visible on dark and
        // light pixels.
        const float r = brush_outline_radius(state.brush_size, geometry.scale);
        painter->AddCircle(im(*hover), r, IM_COL32(60, 60, 60, 255), 0, 1.0f);
        painter->AddCircle(im(*hover), r + 1.0f, IM_COL32_WHITE, 0, 1.0f);
    }

    bool text_shown = false;
    if (hover && state.tool == Tool::Testo && state.text_texture && state.text_image) {
        // The text picture is shown at the view's zoom with its top-left corner at the pointer, at
        // alpha 170 of 255 so the image shows through it.
        const Vec2 size{geometry.scale * static_cast<float>(state.text_image->width),
                        geometry.scale * static_cast<float>(state.text_image->height)};
        const Rect box{*hover, *hover + size};
        painter->AddImage(imgui_texture(*state.text_texture), im(box.min), im(box.max), {0, 0},
                          {1, 1}, IM_COL32(255, 255, 255, 170));
        draw_dashed_rect(painter, box);
        text_shown = true;
    }

    // The cursor is only chosen while the pointer is over the view or a drag goes on; otherwise
    // the toolkit's cursor is left as it is.
    if (!pointer.hover && !pointer.dragged) {
        return;
    }
    switch (state.tool) {
        case Tool::SpostaVista:
            // Four-way arrows while the primary button drags the view, an open hand otherwise.
            ImGui::SetMouseCursor(pointer.dragged && pointer.primary_down
                                      ? ImGuiMouseCursor_ResizeAll
                                      : ImGuiMouseCursor_Hand);
            break;
        case Tool::Testo:
            if (text_shown) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
            }
            break;
        // Every other tool gets the painted crosshair, and only while hovering.
        default:
            if (hover) {
                paint_crosshair(painter, *hover);
            }
            break;
    }
}

}  // namespace pelorin
