#pragma once

// Geometry of the central image view, without any drawing: fit, zoom about
// the pointer, pan, the mapping between screen points and image pixels, the
// checkerboard's texture coordinates, the pixel under the pointer and the
// dashes of a marquee. The drawing code only paints what these compute.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

struct AppState;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, float s) {
    return {a.x * s, a.y * s};
}

struct Rect {
    Vec2 min;
    Vec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    bool contains(Vec2 p) const {
        return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
    }
};

// The rectangle spanned by two corners given in any order.
Rect rect_from_corners(Vec2 a, Vec2 b);
// Empty (none) when the two do not overlap.
std::optional<Rect> intersect(const Rect& a, const Rect& b);

inline constexpr float MIN_ZOOM = 0.02f;
inline constexpr float MAX_ZOOM = 40.0f;
// Fitting never blows a tiny picture up beyond this.
inline constexpr float MAX_FIT_ZOOM = 8.0f;
// Wheel points to zoom: e^(0.0025 · dy) per frame.
inline constexpr float WHEEL_ZOOM_RATE = 0.0025f;

float clamp_zoom(float zoom);
// The zoom that shows a w × h image whole inside the view with 10 points to spare.
float fit_zoom(const Rect& view, uint32_t w, uint32_t h);

// One frame's placement of the image: scale s, centre C and rectangle R.
struct ViewGeometry {
    float scale = 1.0f;
    Vec2 center;
    Rect image;  // R, in screen points

    Vec2 to_screen(Vec2 image_point) const { return image.min + image_point * scale; }
    Vec2 to_image(Vec2 screen) const {
        return {(screen.x - image.min.x) / scale, (screen.y - image.min.y) / scale};
    }
};

ViewGeometry view_geometry(const Rect& view, float zoom, std::array<float, 2> pan, uint32_t w,
                           uint32_t h);

// Refits while fit_to_window is set; nothing without a document.
void refit_view(AppState& state, const Rect& view);

// The zoom factor of this frame: the toolkit's own (pinch, Ctrl+wheel) when it
// is not exactly 1, else the plain wheel's e^(0.0025 · dy).
float gesture_zoom_factor(float toolkit_factor, float wheel_dy);

// Zooms by `factor` about the pointer so the image point under it stays put;
// turns fit mode off. A factor of exactly 1 changes nothing.
void zoom_about_pointer(AppState& state, const Rect& view, float factor, Vec2 pointer);

// The checkerboard: where to paint it (V ∩ R) and its texture coordinates, one
// repeat of the 2 × 2 texture per 20 points, anchored at the image's corner.
struct CheckerQuad {
    Rect screen;
    Rect uv;
};
std::optional<CheckerQuad> checker_quad(const Rect& view, const Rect& image);
// The 2 × 2 "scacchi" picture: white and grey, white at the top left.
RgbaImage checker_image();

// Rewrites hover_valid, hover_pixel and hover_color from the pointer position
// (none when the pointer is not over the view).
void update_hover(AppState& state, const ViewGeometry& geometry, std::optional<Vec2> pointer);

// What is painted over the checkerboard.
enum class ImageLayer : uint8_t {
    None,
    VectorOnWhite,  // white, then "vett" when it exists
    Preview,        // "anteprima"
    Image,          // "immagine"
};
ImageLayer image_layer(const AppState& state);

// The pointer over the view in one frame, as the toolkit reports it.
struct ViewPointer {
    std::optional<Vec2> hover;        // while the pointer is over the view
    std::optional<Vec2> interaction;  // of the current press, drag or click
    std::optional<Vec2> press;        // where the primary button went down, while held
    bool primary_down = false;        // held, after a press on the view
    bool secondary_down = false;
    bool middle_down = false;
    bool primary_pressed = false;  // pressed on the view in this frame
    bool clicked = false;          // primary click without drag, or keyboard activation
    bool drag_started = false;     // a drag of the view began in this frame
    bool dragged = false;          // the view is being dragged
    bool drag_stopped = false;     // the drag ended in this frame
    Vec2 drag_delta;               // this frame's drag movement, points
};

// Middle or secondary drags pan on every page; on Modifica the primary drag
// pans with "Sposta la vista" while no piece floats. Panning leaves fit mode.
void apply_pan(AppState& state, const ViewPointer& pointer);

// What the pointer does to the image after the pan: on Modifica a floating
// piece follows a primary drag; otherwise the page's own action.
void apply_page_pointer(AppState& state, const ViewGeometry& geometry, const ViewPointer& pointer);

// Screen rectangle of a floating piece at its image position.
Rect piece_screen_rect(const ViewGeometry& geometry, std::pair<float, float> position,
                       uint32_t width, uint32_t height);
// Screen rectangle of the selection x0, y0, x1, y1 (any order).
Rect selection_screen_rect(const ViewGeometry& geometry, const std::array<float, 4>& selection);

// Dashes of `dash` points with gaps of `gap` points from a to b, starting with a dash at a.
std::vector<std::pair<Vec2, Vec2>> dashes_along(Vec2 a, Vec2 b, float dash = 5.0f,
                                                float gap = 5.0f);
// The four edges of a dashed frame, each with its own pattern: top left to
// right, right top to bottom, bottom right to left, left bottom to top.
std::vector<std::pair<Vec2, Vec2>> dashed_rect_dashes(const Rect& rect);

}  // namespace pelorin
