/*
 * Places the image in the central view and turns pointer input into view changes. A ViewGeometry
 * puts the image, scaled by zoom, around the view centre moved by pan. Zoom is fitted, clamped,
 * and changed about the pointer; panning and zooming clear fit_to_window so refit_view stops
 * overriding them. apply_pan handles view drags and apply_page_pointer sends other input to the
 * page, a floating piece, or the tools. The rest supports painting: the checkerboard behind
 * transparency, the hovered pixel, which layer to show, and dashed outlines split into line
 * segments.
 */
#include "src/disegno/view.h"

#include <algorithm>
#include <cmath>

#include "src/app/documento/app_state.h"
#include "src/disegno/tools.h"

namespace pelorin {

Rect rect_from_corners(Vec2 a, Vec2 b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// Touching or disjoint rectangles give none; the negated comparisons also give none when a
// coordinate is NaN.
std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    Rect r{{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)},
           {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
    if (!(r.max.x > r.min.x) || !(r.max.y > r.min.y)) {
        return std::nullopt;
    }
    return r;
}

float clamp_zoom(float zoom) {
    // std::clamp would pass NaN through, so NaN is mapped to the smallest zoom.
    if (std::isnan(zoom)) {
        return MIN_ZOOM;
    }
    return std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
}

float fit_zoom(const Rect& view, uint32_t w, uint32_t h) {
    float fw = static_cast<float>(std::max<uint32_t>(w, 1));
    float fh = static_cast<float>(std::max<uint32_t>(h, 1));
    // A 10-point margin is left on each side. Example: view 820 × 620 and image 400 × 300 give
    // min(800/400, 600/300) = 2, then the clamp to MAX_FIT_ZOOM. A zero side counts as 1, so there
    // is no division by zero.
    float z = std::min((view.width() - 20.0f) / fw, (view.height() - 20.0f) / fh);
    if (std::isnan(z)) {
        return MIN_ZOOM;
    }
    return std::clamp(z, MIN_ZOOM, MAX_FIT_ZOOM);
}

ViewGeometry view_geometry(const Rect& view, float zoom, std::array<float, 2> pan, uint32_t w,
                           uint32_t h) {
    ViewGeometry g;
    g.scale = zoom;
    g.center = view.center() + Vec2{pan[0], pan[1]};
    Vec2 half{zoom * static_cast<float>(w) * 0.5f, zoom * static_cast<float>(h) * 0.5f};
    g.image = {g.center - half, g.center + half};
    return g;
}

void refit_view(AppState& state, const Rect& view) {
    if (state.fit_to_window && state.document) {
        state.zoom = fit_zoom(view, state.document->image.width, state.document->image.height);
    }
}

float gesture_zoom_factor(float toolkit_factor, float wheel_dy) {
    if (!std::isfinite(toolkit_factor) || !std::isfinite(wheel_dy)) {
        return 1.0f;
    }
    // A toolkit factor other than 1 wins over the wheel. Wheel steps are turned into a factor by
    // exp, so equal scrolls up and down cancel: exp(r·d)·exp(−r·d) = 1.
    if (toolkit_factor != 1.0f) {
        return toolkit_factor;
    }
    if (wheel_dy != 0.0f) {
        return std::exp(WHEEL_ZOOM_RATE * wheel_dy);
    }
    return 1.0f;
}

void zoom_about_pointer(AppState& state, const Rect& view, float factor, Vec2 pointer) {
    if (factor == 1.0f || !std::isfinite(factor) || factor <= 0.0f) {
        return;
    }
    state.fit_to_window = false;
    float old_zoom = state.zoom;
    if (!(old_zoom > 0.0f) || !std::isfinite(old_zoom)) {
        // No sane zoom to keep the pointer's point with: start again from the smallest.
        state.zoom = MIN_ZOOM;
        return;
    }
    float new_zoom = clamp_zoom(old_zoom * factor);
    Vec2 c = view.center() + Vec2{state.pan[0], state.pan[1]};
    // The image point under the pointer must stay there. Its offset from the image centre scales
    // by new/old, so the centre moves by that offset times (1 − new/old). Example: zoom 1 → 2 with
    // the pointer 100 points right of the centre: keep = −1, pan drops by 100, and the point, now
    // 200 from the moved centre, is still under the pointer. The clamped zoom is used, so clamping
    // causes no drift.
    float keep = 1.0f - new_zoom / old_zoom;
    state.pan[0] += (pointer.x - c.x) * keep;
    state.pan[1] += (pointer.y - c.y) * keep;
    state.zoom = new_zoom;
}

std::optional<CheckerQuad> checker_quad(const Rect& view, const Rect& image) {
    std::optional<Rect> visible = intersect(view, image);
    if (!visible) {
        return std::nullopt;
    }
    constexpr float per_point = 0.05f;  // one repeat per 20 points
    CheckerQuad q;
    q.screen = *visible;
    // The uv values start at the image's corner and grow by one per 20 points, so the pattern
    // moves with the image as it pans and is cut, not shifted, at the view's edge.
    q.uv = {(visible->min - image.min) * per_point, (visible->max - image.min) * per_point};
    return q;
}

RgbaImage checker_image() {
    // Two by two: white at top left and bottom right, grey 204 at pixels 1 and 2.
    RgbaImage img = RgbaImage::filled(2, 2, 255, 255, 255, 255);
    for (size_t i : {size_t{1}, size_t{2}}) {  // top right, bottom left
        img.pixels[i * 4] = 204;
        img.pixels[i * 4 + 1] = 204;
        img.pixels[i * 4 + 2] = 204;
    }
    return img;
}

void update_hover(AppState& state, const ViewGeometry& geometry, std::optional<Vec2> pointer) {
    // Cleared first, so every early return leaves no old pixel behind.
    state.hover_valid = false;
    if (!state.document || !pointer) {
        return;
    }
    const RgbaImage& img = state.document->image;
    Vec2 p = geometry.to_image(*pointer);
    // Written in negated form so that NaN coordinates are rejected too.
    if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < static_cast<float>(img.width) &&
          p.y < static_cast<float>(img.height))) {
        return;
    }
    // Clamped as well: float rounding must not step past the last pixel.
    uint32_t x = std::min(static_cast<uint32_t>(p.x), img.width - 1);
    uint32_t y = std::min(static_cast<uint32_t>(p.y), img.height - 1);
    size_t at = (static_cast<size_t>(y) * img.width + x) * 4;
    // Skips the read when the pixel buffer is shorter than width × height × 4.
    if (at + 3 >= img.pixels.size()) {
        return;
    }
    state.hover_valid = true;
    state.hover_pixel = {x, y};
    state.hover_color = {img.pixels[at], img.pixels[at + 1], img.pixels[at + 2],
                         img.pixels[at + 3]};
}

ImageLayer image_layer(const AppState& state) {
    // Order of precedence: the vector result on its page, then a preview, then the image. Holding
    // compare skips the first two and shows the image.
    if (state.page == Page::Vettorializza && state.vector_result && state.vector_view != 0 &&
        !state.compare_held) {
        return ImageLayer::VectorOnWhite;
    }
    // A dropped preview hides at once, before update frees its texture.
    if (state.preview_texture && state.preview_picture && !state.compare_held) {
        return ImageLayer::Preview;
    }
    if (state.image_texture) {
        return ImageLayer::Image;
    }
    return ImageLayer::None;
}

void apply_pan(AppState& state, const ViewPointer& pointer) {
    if (!pointer.dragged) {
        return;
    }
    // A middle or secondary drag always pans; a primary drag pans only with the hand tool, and not
    // while a floating piece is held, since that drag moves the piece.
    bool hand = state.page == Page::Modifica && state.tool == Tool::SpostaVista &&
                !state.floating_piece && pointer.primary_down;
    if (pointer.middle_down || pointer.secondary_down || hand) {
        state.pan[0] += pointer.drag_delta.x;
        state.pan[1] += pointer.drag_delta.y;
        state.fit_to_window = false;
    }
}

void apply_page_pointer(AppState& state, const ViewGeometry& geometry, const ViewPointer& pointer) {
    switch (state.page) {
        case Page::Modifica:
            // While a piece floats, the tools get no pointer input. Drags are divided by the zoom
            // to give image pixels: 30 points at zoom 2 moves the piece 15 pixels.
            if (state.floating_piece) {
                // The piece keeps fractional pixels; it is rounded when fixed.
                if (pointer.primary_down && (pointer.dragged || pointer.drag_started) &&
                    geometry.scale > 0.0f) {
                    state.floating_piece->position.first += pointer.drag_delta.x / geometry.scale;
                    state.floating_piece->position.second += pointer.drag_delta.y / geometry.scale;
                }
                return;
            }
            apply_tool_pointer(state, geometry, pointer);
            return;
        case Page::Sfondo:
        case Page::Colori:
            apply_tool_pointer(state, geometry, pointer);
            return;
        default:
            return;
    }
}

Rect piece_screen_rect(const ViewGeometry& geometry, std::pair<float, float> position,
                       uint32_t width, uint32_t height) {
    Vec2 min = geometry.to_screen({position.first, position.second});
    Vec2 size{geometry.scale * static_cast<float>(width),
              geometry.scale * static_cast<float>(height)};
    return {min, min + size};
}

Rect selection_screen_rect(const ViewGeometry& geometry, const std::array<float, 4>& selection) {
    return rect_from_corners(geometry.to_screen({selection[0], selection[1]}),
                             geometry.to_screen({selection[2], selection[3]}));
}

std::vector<std::pair<Vec2, Vec2>> dashes_along(Vec2 a, Vec2 b, float dash, float gap) {
    std::vector<std::pair<Vec2, Vec2>> out;
    Vec2 d = b - a;
    float length = std::sqrt(d.x * d.x + d.y * d.y);
    // A zero-length or non-finite edge, a dash that is not positive, or a negative gap gives no
    // dashes.
    if (!(length > 0.0f) || !(dash > 0.0f) || !(gap >= 0.0f) || !std::isfinite(length)) {
        return out;
    }
    Vec2 unit = d * (1.0f / length);
    // Bounded by the count of whole periods, so huge edges cannot loop forever.
    double period = double(dash) + double(gap);
    // Example: length 25, dash 6, gap 4 gives period 10 and count ceil(2.5) = 3, so the dashes are
    // 0–6, 10–16 and 20–25, the last cut at the edge's end.
    size_t count = static_cast<size_t>(std::min(std::ceil(double(length) / period), 1e6));
    for (size_t i = 0; i < count; ++i) {
        float start = static_cast<float>(double(i) * period);
        float end = std::min(start + dash, length);
        out.emplace_back(a + unit * start, a + unit * end);
    }
    return out;
}

std::vector<std::pair<Vec2, Vec2>> dashed_rect_dashes(const Rect& rect) {
    // The corners are put in order first, so the four edges are walked clockwise on screen, each
    // starting a fresh dash at its corner.
    Rect r = rect_from_corners(rect.min, rect.max);
    Vec2 tl = r.min;
    Vec2 tr{r.max.x, r.min.y};
    Vec2 br = r.max;
    Vec2 bl{r.min.x, r.max.y};
    std::vector<std::pair<Vec2, Vec2>> out;
    for (auto [a, b] :
         {std::pair{tl, tr}, std::pair{tr, br}, std::pair{br, bl}, std::pair{bl, tl}}) {
        auto edge = dashes_along(a, b);
        out.insert(out.end(), edge.begin(), edge.end());
    }
    return out;
}

}  // namespace pelorin
