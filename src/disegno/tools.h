#pragma once

// Where the pointer acts on the image: the drawing tools of Modifica and the
// clicks of the Sfondo and Colori pages. The view calls this after its pan
// and only when no floating piece is being dragged. Everything here is
// headless; tools_ui.cpp paints the previews these describe.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "src/app/documento/tool.h"
#include "src/base/result.h"
#include "src/disegno/raster.h"
#include "src/disegno/view.h"

namespace pelorin {

struct AppState;

void apply_tool_pointer(AppState& state, const ViewGeometry& geometry, const ViewPointer& pointer);

// A new stroke at `start` with the current tool's shape, size, colour (in
// straight alpha) and fill; none for tools that draw no stroke.
std::optional<Stroke> begin_stroke(const AppState& state, Vec2 start);

// Freehand keeps points more than about half a screen point apart; the other
// shapes keep [anchor, current].
void grow_stroke(Stroke& stroke, Vec2 point, float zoom);

// The stroke's path in image pixels and its bounds before padding.
struct StrokePath {
    RasterPath path;
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
};
StrokePath stroke_path(const Stroke& stroke);

// Pixel box the stroke may touch: the path's bounds padded by width/2 + 2,
// clipped to the image. Empty (x1 <= x0 or y1 <= y0) when it misses.
struct PixelBox {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
PixelBox stroke_box(const StrokePath& path, float width, uint32_t image_width,
                    uint32_t image_height);

// A copy of `image` with the stroke drawn in (or erased out of) it. Only the
// stroke's box is rasterised, in bands of rows as wide as the box (split in
// columns only beyond the rasteriser's side limit), so strokes stay quick on
// large pictures and still draw on pictures wider or taller than that limit.
RgbaImage draw_stroke(const RgbaImage& image, const Stroke& stroke);
inline constexpr uint32_t STROKE_TILE_WIDTH = MAX_RASTER_SIDE;
inline constexpr uint32_t STROKE_TILE_HEIGHT = 128;
RgbaImage draw_stroke_in_tiles(const RgbaImage& image, const Stroke& stroke, uint32_t tile_width,
                               uint32_t tile_height);

// Composites a premultiplied pixmap placed at (x0, y0) onto `image`: source
// over, or as an eraser that takes away alpha by coverage.
void composite_pixmap(RgbaImage& image, const PremultipliedPixmap& pixmap, uint32_t x0, uint32_t y0,
                      bool eraser);

// The selection after its drag: clamped to the w × h image with whole-pixel
// edges, or none when it is thinner than a pixel.
std::optional<std::array<float, 4>> settle_selection(const std::array<float, 4>& selection,
                                                     uint32_t w, uint32_t h);

// The colours of a colour count, in its order.
std::vector<Rgb> collect_palette_colors(const std::vector<std::pair<Rgb, uint64_t>>& counts);

// What the view paints while a stroke is drawn, in screen points.
struct PreviewShape {
    enum class Kind : uint8_t {
        Disc,           // points[0], radius
        Polyline,       // open, thickness
        ClosedPolygon,  // outline, thickness
        FilledPolygon,  // convex
        RectOutline,    // points[0], points[1], thickness
        FilledRect,     // points[0], points[1]
    };
    Kind kind = Kind::Disc;
    std::vector<Vec2> points;
    float radius = 0.0f;
    float thickness = 1.0f;
};
struct StrokePreview {
    Rgba8 color{};  // straight alpha
    std::vector<PreviewShape> shapes;
};
StrokePreview stroke_preview(const Stroke& stroke, const ViewGeometry& geometry);

// Radius in points of the brush outline's inner circle.
float brush_outline_radius(float brush_size, float scale);

}  // namespace pelorin
