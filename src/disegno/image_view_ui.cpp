#include "src/disegno/image_view_ui.h"

#include <imgui_internal.h>

#include <cmath>

#include "src/disegno/tools_ui.h"

namespace pelorin {

namespace {

// One wheel notch counts as 50 points of scrolling.
constexpr float WHEEL_NOTCH_POINTS = 50.0f;

ImVec2 im(Vec2 p) {
    return {p.x, p.y};
}
Vec2 vec(ImVec2 p) {
    return {p.x, p.y};
}

// Stateless: the drag began in this frame when the pointer crossed the drag
// threshold between the previous position and this one.
bool drag_crossed_now(int button) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMouseDown(button)) {
        return false;
    }
    float t2 = io.MouseDragThreshold * io.MouseDragThreshold;
    ImVec2 from = io.MouseClickedPos[button];
    ImVec2 now = io.MousePos;
    ImVec2 before{now.x - io.MouseDelta.x, now.y - io.MouseDelta.y};
    auto d2 = [&](ImVec2 p) {
        return (p.x - from.x) * (p.x - from.x) + (p.y - from.y) * (p.y - from.y);
    };
    return d2(now) >= t2 && d2(before) < t2;
}

ViewPointer read_pointer(bool pressed_any, bool hovered, bool active) {
    const ImGuiIO& io = ImGui::GetIO();
    ViewPointer p;
    std::optional<Vec2> pos;
    if (ImGui::IsMousePosValid()) {
        pos = vec(io.MousePos);
    }
    if (hovered) {
        p.hover = pos;
    }
    p.primary_down = active && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    p.secondary_down = active && ImGui::IsMouseDown(ImGuiMouseButton_Right);
    p.middle_down = active && ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    p.primary_pressed = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    if (p.primary_down) {
        p.press = vec(io.MouseClickedPos[ImGuiMouseButton_Left]);
    }
    bool any_dragging = false;
    for (int b = 0; b < 3; ++b) {
        if (active && ImGui::IsMouseDragging(b)) {
            any_dragging = true;
            p.drag_started = p.drag_started || drag_crossed_now(b);
        }
    }
    p.dragged = any_dragging;
    if (p.dragged) {
        p.drag_delta = vec(io.MouseDelta);
    }
    float t2 = io.MouseDragThreshold * io.MouseDragThreshold;
    bool was_drag = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= t2;
    if (ImGui::IsItemDeactivated()) {
        for (int b = 0; b < 3; ++b) {
            if (ImGui::IsMouseReleased(b) && io.MouseDragMaxDistanceSqr[b] >= t2) {
                p.drag_stopped = true;
            }
        }
    }
    // The button answers on release of any of its buttons; a click is the
    // primary one without a drag, or the keyboard's activation.
    bool released_primary = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    bool any_released = released_primary || ImGui::IsMouseReleased(ImGuiMouseButton_Right) ||
                        ImGui::IsMouseReleased(ImGuiMouseButton_Middle);
    p.clicked = pressed_any && ((released_primary && !was_drag) || !any_released);
    if (active || p.clicked || p.primary_pressed) {
        p.interaction = pos;
    }
    return p;
}

}  // namespace

void draw_dashed_rect(ImDrawList* painter, const Rect& rect) {
    Rect r = rect_from_corners(rect.min, rect.max);
    painter->AddRect(im(r.min), im(r.max), IM_COL32_WHITE, 0.0f, ImDrawFlags_None, 1.0f);
    for (const auto& [a, b] : dashed_rect_dashes(r)) {
        painter->AddLine(im(a), im(b), IM_COL32_BLACK, 1.0f);
    }
}

void draw_image_view(AppState& state, Frame& frame) {
    if (!state.document) {
        return;
    }
    const uint32_t w = state.document->image.width;
    const uint32_t h = state.document->image.height;

    // 1. All the room left, sensitive to clicks and drags of every button.
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    avail.x = std::max(avail.x, 1.0f);
    avail.y = std::max(avail.y, 1.0f);
    Rect view{vec(origin), {origin.x + avail.x, origin.y + avail.y}};
    bool pressed = ImGui::InvisibleButton("##vista", avail,
                                          ImGuiButtonFlags_MouseButtonLeft |
                                              ImGuiButtonFlags_MouseButtonRight |
                                              ImGuiButtonFlags_MouseButtonMiddle);
    bool hovered = ImGui::IsItemHovered();
    bool active = ImGui::IsItemActive();
    if (hovered) {
        ImGui::SetItemUsingMouseWheel();  // the wheel zooms; the panel must not scroll
    }
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PushClipRect(im(view.min), im(view.max), true);

    const float zoom_at_start = state.zoom;

    // 2. Fit, every frame while asked for.
    refit_view(state, view);

    // 3. Zoom about the pointer.
    const ImGuiIO& io = ImGui::GetIO();
    if (hovered && ImGui::IsMousePosValid()) {
        float factor = gesture_zoom_factor(1.0f, io.MouseWheel * WHEEL_NOTCH_POINTS);
        if (factor != 1.0f) {
            zoom_about_pointer(state, view, factor, vec(io.MousePos));
        }
    }

    // 4. This frame's placement; a pan below shows from the next frame.
    const ViewGeometry g = view_geometry(view, state.zoom, state.pan, w, h);
    const Rect& r = g.image;

    // 5. Checkerboard under transparent pixels.
    if (!state.checker_texture) {
        TextureOptions checker{.nearest_magnify = true, .mipmaps = false, .repeat = true};
        state.checker_texture.emplace(frame.textures, "scacchi", checker_image(), checker);
    }
    if (auto q = checker_quad(view, r)) {
        painter->AddImage(imgui_texture(*state.checker_texture), im(q->screen.min),
                          im(q->screen.max), im(q->uv.min), im(q->uv.max));
    }

    // 6. The image, its preview or the vector result.
    switch (image_layer(state)) {
        case ImageLayer::VectorOnWhite:
            painter->AddRectFilled(im(r.min), im(r.max), IM_COL32_WHITE);
            if (state.vector_texture) {
                painter->AddImage(imgui_texture(*state.vector_texture), im(r.min), im(r.max));
            }
            break;
        case ImageLayer::Preview:
            painter->AddImage(imgui_texture(*state.preview_texture), im(r.min), im(r.max));
            break;
        case ImageLayer::Image:
            painter->AddImage(imgui_texture(*state.image_texture), im(r.min), im(r.max));
            break;
        case ImageLayer::None:
            break;
    }

    // 7. Frame just outside the image.
    // The painter centres a 1-point outline half a point inside the corners
    // it gets: these put it on the row of pixels around the picture.
    painter->AddRect({r.min.x - 1.0f, r.min.y - 1.0f}, {r.max.x + 1.0f, r.max.y + 1.0f},
                     IM_COL32(120, 120, 120, 255), 0.0f, ImDrawFlags_None, 1.0f);

    // 8. The floating piece. The painter blends straight alpha, so the
    // piece's pixels go up as they are.
    if (state.floating_piece) {
        if (!state.piece_texture) {
            state.piece_texture.emplace(frame.textures, "incollato", state.floating_piece->image,
                                        TextureOptions{});
        }
        const RgbaImage& piece = state.floating_piece->image;
        Rect pr = piece_screen_rect(g, state.floating_piece->position, piece.width, piece.height);
        painter->AddImage(imgui_texture(*state.piece_texture), im(pr.min), im(pr.max));
        draw_dashed_rect(painter, pr);
    }

    // What the status bar shows is drawn before the view: when the view
    // changes it, one more frame brings the bar up to date.
    const bool hover_before = state.hover_valid;
    const auto pixel_before = state.hover_pixel;
    const float zoom_before = zoom_at_start;

    // 9. The pixel under the pointer, for the status bar and the picker.
    ViewPointer pointer = read_pointer(pressed, hovered, active);
    update_hover(state, g, pointer.hover);

    // 10. Pan, then 11. what the pointer does on this page: a floating piece
    // follows the primary drag, else the tools and page clicks act (their
    // previews are painted there too).
    // A tool's edit is uploaded by the next frame's update, so ask for it.
    const uint64_t revision_before = state.document->revision;
    apply_pan(state, pointer);
    apply_page_pointer(state, g, pointer);
    draw_tool_previews(state, frame, painter, view, g, pointer);
    const bool edited = !state.document || state.document->revision != revision_before;

    // 12. The selection marquee, over everything else.
    if (state.selection_active && state.page == Page::Modifica) {
        draw_dashed_rect(painter, selection_screen_rect(g, state.selection));
    }
    painter->PopClipRect();

    if (state.hover_valid != hover_before || state.hover_pixel != pixel_before ||
        state.zoom != zoom_before || pointer.drag_delta.x != 0.0f || pointer.drag_delta.y != 0.0f ||
        edited) {
        frame.commands.request_repaint();
    }
}

}  // namespace pelorin
