/*
 * Turns the canvas pointer into edits of the open picture, once a frame, for the page and tool
 * held in AppState. apply_tool_pointer picks a handler: clicks on Sfondo remove a colour, clicks
 * on Colori choose among the used colours, and on Modifica the tool chooses between selection,
 * strokes, bucket fill, colour picking and text placement. Stroke tools keep an in-progress Stroke
 * in state.stroke across frames and grow it while the primary button is dragged. end_stroke then
 * rasterises that stroke tile by tile through draw_stroke and composite_pixmap and pushes the
 * result as one history step. The remaining functions supply stroke geometry, selection settling
 * and the screen-space previews drawn while a stroke is in progress.
 */
#include "src/disegno/tools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "src/app/documento/app_state.h"
#include "src/app/documento/document.h"
#include "src/ops/colors.h"
#include "src/ops/large_image.h"
#include "src/ops/overlay.h"

namespace pelorin {

namespace {

// PI feeds only the ellipse preview ring, and ELLIPSE_PREVIEW_POINTS is its vertex count; the
// committed ellipse goes to the rasteriser as an oval.
constexpr double PI = 3.14159265358979323846;
constexpr int ELLIPSE_PREVIEW_POINTS = 72;

// Whole part towards minus infinity, saturated to the unsigned 32-bit range.
uint32_t pixel_coordinate(float v) {
    const double f = std::floor(static_cast<double>(v));
    // Negative and NaN inputs both fail this test and give 0. The upper clamp is the largest
    // uint32_t, so 5e9 gives 4294967295 and 12.7 gives 12.
    if (!(f >= 0.0)) {
        return 0;
    }
    return static_cast<uint32_t>(std::min(f, 4294967295.0));
}

// Halves away from zero, saturated to a wide signed range.
int64_t nearest_signed(double v) {
    if (!std::isfinite(v)) {
        // Plus and minus infinity give ±4e9, and NaN, which is neither above nor below zero, gives
        // 0.
        return v > 0 ? int64_t{4'000'000'000} : (v < 0 ? int64_t{-4'000'000'000} : 0);
    }
    // std::round rounds halves away from zero: 2.5 gives 3 and −2.5 gives −3.
    return static_cast<int64_t>(std::clamp(std::round(v), -4.0e9, 4.0e9));
}

uint8_t byte_of(double v) {
    // Rounds a 0..255 scale value to a byte and clamps out-of-range results, so 255.6 gives 255
    // and −3 gives 0.
    return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

bool inside_image(Vec2 p, const RgbaImage& image) {
    // The test is half-open: a point at x equal to the width is outside, and NaN coordinates fail
    // every comparison, so they are outside too.
    return p.x >= 0.0f && p.y >= 0.0f && p.x < static_cast<float>(image.width) &&
           p.y < static_cast<float>(image.height);
}

std::optional<Vec2> image_point(const ViewGeometry& geometry, const ViewPointer& pointer) {
    // Without an interaction position the pointer gives nothing to act on, and every caller treats
    // that as no point.
    if (!pointer.interaction) {
        return std::nullopt;
    }
    return geometry.to_image(*pointer.interaction);
}

// Where the button went down, as an image point: the toolkit recognises a
// drag only a few points on, and what the drag draws starts at the press.
std::optional<Vec2> press_point(const ViewGeometry& geometry, const ViewPointer& pointer) {
    if (pointer.press) {
        return geometry.to_image(*pointer.press);
    }
    return image_point(geometry, pointer);
}

// The image point of a click on a pixel of the open image.
std::optional<Vec2> clicked_pixel(const AppState& state, const ViewGeometry& geometry,
                                  const ViewPointer& pointer) {
    if (!pointer.clicked || !state.document) {
        return std::nullopt;
    }
    std::optional<Vec2> p = image_point(geometry, pointer);
    // Points on or past the right or bottom edge are rejected here, so callers can index the pixel
    // directly.
    if (!p || !inside_image(*p, state.document->image)) {
        return std::nullopt;
    }
    return p;
}

void end_stroke(AppState& state) {
    // Moving from an optional leaves it holding a moved-from Stroke, so it is reset explicitly.
    // The stroke in progress ends even when no document is open.
    std::optional<Stroke> stroke = std::move(state.stroke);
    state.stroke.reset();
    if (!stroke || !state.document) {
        return;
    }
    // The history label follows the stroke's own shape and eraser flag, not the current tool, so
    // it names what was drawn; the eraser choice is overwritten for every shape but Freehand.
    Tool tool = stroke->eraser ? Tool::Gomma : Tool::Pennello;
    switch (stroke->shape) {
        case StrokeShape::Freehand:
            break;
        case StrokeShape::Line:
            tool = Tool::Linea;
            break;
        case StrokeShape::Rectangle:
            tool = Tool::Rettangolo;
            break;
        case StrokeShape::Ellipse:
            tool = Tool::Ellisse;
            break;
    }
    RgbaImage result = draw_stroke(state.document->image, *stroke);
    push_history(state, std::move(result), tool_description(tool));
}

void apply_stroke_tool(AppState& state, const ViewGeometry& geometry, const ViewPointer& pointer) {
    const std::optional<Vec2> at = image_point(geometry, pointer);
    // A press begins at once; a recognised drag begins again, at the press.
    if (at && pointer.drag_started && pointer.primary_down) {
        // A recognised drag replaces any stroke begun on the press. Points gathered before the
        // toolkit saw a drag are dropped, and the stroke restarts at the press point.
        state.stroke = begin_stroke(state, press_point(geometry, pointer).value_or(*at));
    } else if (at && !state.stroke && pointer.primary_pressed) {
        state.stroke = begin_stroke(state, *at);
    }
    // Points are added only while the primary button stays down over the view; grow_stroke decides
    // their spacing.
    if (state.stroke && at && pointer.dragged && pointer.primary_down) {
        grow_stroke(*state.stroke, *at, state.zoom);
    }
    // Ending on a click, a stopped drag or a released button commits a press without movement as a
    // one-point stroke, which stroke_path turns into a dot.
    if (state.stroke && (pointer.drag_stopped || pointer.clicked || !pointer.primary_down)) {
        end_stroke(state);
    }
}

void apply_selection_tool(AppState& state, const ViewGeometry& geometry,
                          const ViewPointer& pointer) {
    const std::optional<Vec2> at = image_point(geometry, pointer);
    // The anchor is the press point, so the rectangle also covers the few points moved before the
    // drag was recognised.
    if (pointer.drag_started && pointer.primary_down && at) {
        const Vec2 anchor = press_point(geometry, pointer).value_or(*at);
        state.selecting = true;
        state.selection_anchor = {anchor.x, anchor.y};
    }
    if (pointer.dragged && pointer.primary_down && state.selecting && at) {
        state.selection_active = true;
        // The selection is kept as anchor and current point in any order; settle_selection sorts
        // and snaps it on release.
        state.selection = {state.selection_anchor[0], state.selection_anchor[1], at->x, at->y};
    }
    // On release the rectangle is snapped to whole pixels inside the image, and one less than a
    // pixel wide or high drops the selection.
    if (state.selecting && (pointer.drag_stopped || !pointer.primary_down)) {
        state.selecting = false;
        if (state.selection_active && state.document) {
            const RgbaImage& image = state.document->image;
            auto settled = settle_selection(state.selection, image.width, image.height);
            if (!settled) {
                state.selection_active = false;
            } else {
                state.selection = *settled;
                // After settling, both edges are whole numbers with right ≥ left + 1, so the
                // differences convert exactly: (2, 5, 11, 20) gives 9 × 15.
                const auto w = static_cast<uint32_t>((*settled)[2] - (*settled)[0]);
                const auto h = static_cast<uint32_t>((*settled)[3] - (*settled)[1]);
                state.status_text = "Selezione " + std::to_string(w) + " × " + std::to_string(h) +
                                    " px: Copia (Ctrl+C), Taglia (Ctrl+X), Ritaglia, Canc per "
                                    "svuotare";
            }
        } else {
            state.selection_active = false;
        }
    }
    // A click without a drag clears any selection.
    if (pointer.clicked) {
        state.selection_active = false;
    }
}

void apply_bucket(AppState& state, const ViewGeometry& geometry, const ViewPointer& pointer) {
    if (!pointer.clicked || !pointer.interaction || !state.document) {
        return;
    }
    const Vec2 p = geometry.to_image(*pointer.interaction);
    // Negative and NaN points are dropped before conversion, while large positive ones saturate in
    // pixel_coordinate instead of wrapping.
    if (!(p.x >= 0.0f && p.y >= 0.0f)) {
        return;
    }
    // draw_color is kept premultiplied, so flood_fill receives its straight form.
    RgbaImage result =
        flood_fill(state.document->image, pixel_coordinate(p.x), pixel_coordinate(p.y),
                   unpremultiply(state.draw_color), state.fill_tolerance);
    push_history(state, std::move(result), tool_description(Tool::Secchiello));
}

void apply_picker(AppState& state, const ViewPointer& pointer) {
    if (!pointer.clicked || !state.hover_valid) {
        return;
    }
    const auto [r, g, b, a] = state.hover_color;
    // Alpha 1 keeps the channels alive through premultiplication's division.
    state.draw_color = premultiply({r, g, b, std::max<uint8_t>(a, 1)});
    // The text picture is drawn in draw_color, so sync_font_list must render it again.
    state.text_dirty = true;
    static const char* HEX = "0123456789ABCDEF";
    std::string code;
    // Each channel becomes two uppercase hex digits, high nibble first, so (255, 128, 0) gives
    // FF8000; alpha is not shown.
    for (uint8_t c : {r, g, b}) {
        code += HEX[c >> 4];
        code += HEX[c & 15];
    }
    state.status_text = "Colore preso: #" + code;
    // After a pick the brush becomes the tool, so the colour can be used at once.
    state.tool = Tool::Pennello;
}

void apply_text_placement(AppState& state, const ViewGeometry& geometry,
                          const ViewPointer& pointer) {
    if (!pointer.clicked || !pointer.interaction || !state.text_image || !state.document) {
        return;
    }
    const Vec2 q = *pointer.interaction;
    const double s = geometry.scale;
    // The click is turned into image units and rounded to the nearest pixel: at scale 2, a click 5
    // points right of the image's corner gives 2.5 and so x = 3. Negative values are kept, so the
    // offset passed to overlay_image may lie left of or above the image.
    const int64_t x = nearest_signed((q.x - geometry.image.min.x) / s);
    const int64_t y = nearest_signed((q.y - geometry.image.min.y) / s);
    RgbaImage result = overlay_image(state.document->image, *state.text_image, x, y);
    push_history(state, std::move(result), tool_description(Tool::Testo));
}

void apply_background_click(AppState& state, const ViewGeometry& geometry,
                            const ViewPointer& pointer) {
    const std::optional<Vec2> p = clicked_pixel(state, geometry, pointer);
    if (!p) {
        return;
    }
    const RgbaImage& image = state.document->image;
    // clicked_pixel guarantees the point lies inside the image, so these coordinates index a real
    // pixel of the document.
    const PixelPos pixel{pixel_coordinate(p->x), pixel_coordinate(p->y)};
    const uint8_t* c = image.at(pixel.x, pixel.y);
    const Rgba color{c[0], c[1], c[2], c[3]};
    std::vector<PixelPos> seeds;
    if (state.only_clicked_area) {
        seeds.push_back(pixel);
    }
    RgbaImage result = remove_color(image, color, seeds, state.background_tolerance);
    push_history(state, std::move(result), "Togli colore");
}

void apply_colors_click(AppState& state, const ViewGeometry& geometry, const ViewPointer& pointer) {
    const std::optional<Vec2> clicked = clicked_pixel(state, geometry, pointer);
    if (!clicked) {
        return;
    }
    const Vec2 p = *clicked;
    const RgbaImage& image = state.document->image;
    // Colours are matched on what the page shows: the preview when there is one, otherwise the
    // document.
    const RgbaImage& source = state.preview_picture ? *state.preview_picture : image;
    if (source.width == 0 || source.height == 0) {
        return;
    }
    // One factor for both axes: the preview keeps the image's proportions.
    const double k = static_cast<double>(source.width) / image.width;
    const auto sx = static_cast<uint32_t>(
        std::min<double>(source.width - 1, std::floor(static_cast<double>(p.x) * k)));
    const auto sy = static_cast<uint32_t>(
        std::min<double>(source.height - 1, std::floor(static_cast<double>(p.y) * k)));
    const uint8_t* c = source.at(sx, sy);
    // The first used colour equal in red, green and blue becomes the choice, stored opaque; a
    // colour not in the list leaves the choice unchanged.
    for (size_t i = 0; i < state.used_colors.size(); ++i) {
        const Rgb& u = state.used_colors[i];
        if (u[0] == c[0] && u[1] == c[1] && u[2] == c[2]) {
            state.color_choice = ColorChoice{i, {c[0], c[1], c[2], 255}};
            return;
        }
    }
}

}  // namespace

void apply_tool_pointer(AppState& state, const ViewGeometry& geometry, const ViewPointer& pointer) {
    // Zero, negative and NaN scales all fail this test, so no handler runs while the view has no
    // usable scale.
    if (!(geometry.scale > 0.0f)) {
        return;
    }
    // Sfondo and Colori act on clicks whatever the tool. Only Modifica consults the tool, and
    // every other page ignores the pointer here.
    switch (state.page) {
        case Page::Sfondo:
            apply_background_click(state, geometry, pointer);
            return;
        case Page::Colori:
            apply_colors_click(state, geometry, pointer);
            return;
        case Page::Modifica:
            break;
        default:
            return;
    }
    switch (state.tool) {
        case Tool::Selezione:
            apply_selection_tool(state, geometry, pointer);
            return;
        case Tool::Pennello:
        case Tool::Gomma:
        case Tool::Linea:
        case Tool::Rettangolo:
        case Tool::Ellisse:
            apply_stroke_tool(state, geometry, pointer);
            return;
        case Tool::Secchiello:
            apply_bucket(state, geometry, pointer);
            return;
        case Tool::Contagocce:
            apply_picker(state, pointer);
            return;
        case Tool::Testo:
            apply_text_placement(state, geometry, pointer);
            return;
        // SpostaVista changes nothing in the picture.
        case Tool::SpostaVista:
            return;
    }
}

std::optional<Stroke> begin_stroke(const AppState& state, Vec2 start) {
    // stroke_shape gives nothing for tools that do not draw, and then no stroke starts.
    const std::optional<StrokeShape> shape = stroke_shape(state.tool);
    if (!shape) {
        return std::nullopt;
    }
    Stroke stroke;
    stroke.points.push_back({start.x, start.y});
    stroke.width = state.brush_size;
    // draw_color is kept premultiplied, while the stroke carries the straight colour that the
    // rasteriser paints.
    stroke.color = unpremultiply(state.draw_color);
    stroke.filled = state.fill_shapes;
    stroke.eraser = state.tool == Tool::Gomma;
    stroke.shape = *shape;
    return stroke;
}

void grow_stroke(Stroke& stroke, Vec2 point, float zoom) {
    if (stroke.shape != StrokeShape::Freehand) {
        // Line, rectangle and ellipse keep only the first point and the newest one, so the front
        // and back points are the shape's two corners or ends.
        stroke.points.resize(std::min<size_t>(stroke.points.size(), 1));
        stroke.points.push_back({point.x, point.y});
        return;
    }
    if (stroke.points.empty()) {
        stroke.points.push_back({point.x, point.y});
        return;
    }
    const auto [lx, ly] = stroke.points.back();
    // A point is kept only when it lies more than half a screen point from the last one, which at
    // zoom 2 is 0.25 image pixels. The floor on zoom caps the step at 5 pixels.
    const float step = 0.5f / std::max(zoom, 0.1f);
    if (std::hypot(point.x - lx, point.y - ly) > step) {
        stroke.points.push_back({point.x, point.y});
    }
}

StrokePath stroke_path(const Stroke& stroke) {
    StrokePath out;
    if (stroke.points.empty()) {
        return out;
    }
    const auto [fx, fy] = stroke.points.front();
    const auto [lx, ly] = stroke.points.back();
    switch (stroke.shape) {
        case StrokeShape::Rectangle:
        case StrokeShape::Ellipse: {
            // A click still gives a shape one pixel wide and high.
            const double left = std::min<double>(fx, lx);
            const double top = std::min<double>(fy, ly);
            // For example, a click at (4, 4) with no movement gives the box (4, 4)–(5, 5).
            const double right =
                std::max({static_cast<double>(fx), static_cast<double>(lx), left + 1.0});
            const double bottom =
                std::max({static_cast<double>(fy), static_cast<double>(ly), top + 1.0});
            out.path.kind = stroke.shape == StrokeShape::Rectangle ? RasterPathKind::Rectangle
                                                                   : RasterPathKind::Oval;
            out.path.points = {{left, top}, {right, bottom}};
            out.left = left;
            out.top = top;
            out.right = right;
            out.bottom = bottom;
            return out;
        }
        case StrokeShape::Freehand:
            out.path.kind = RasterPathKind::Polyline;
            for (const auto& [x, y] : stroke.points) {
                out.path.points.push_back({x, y});
            }
            // A lone point becomes a short line so its round caps make a dot.
            if (stroke.points.size() == 1) {
                // The extra point lies 0.01 pixel to the right of the first.
                out.path.points.push_back({fx + 0.01, static_cast<double>(fy)});
            }
            break;
        case StrokeShape::Line:
            out.path.kind = RasterPathKind::Polyline;
            out.path.points = {{fx, fy}, {lx, ly}};
            break;
    }
    // For polylines the bounds are the extremes of all path points, so a freehand stroke that
    // doubles back is still covered.
    out.left = out.right = out.path.points.front().x;
    out.top = out.bottom = out.path.points.front().y;
    for (const RasterPoint& p : out.path.points) {
        out.left = std::min(out.left, p.x);
        out.right = std::max(out.right, p.x);
        out.top = std::min(out.top, p.y);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

PixelBox stroke_box(const StrokePath& path, float width, uint32_t image_width,
                    uint32_t image_height) {
    // The box is the path's bounds padded by half the line width plus two pixels, floored and
    // ceiled to whole pixels and clamped to the image. Width 10 and left 3.2 give floor(3.2 − 7) =
    // −4, so x0 = 0.
    const double pad = static_cast<double>(width) / 2.0 + 2.0;
    // NaN fails every comparison: such a box ends empty.
    auto low = [](double v, uint32_t limit) -> uint32_t {
        // Values at or below zero clamp to 0, while NaN, which fails both tests, gives the limit.
        if (!(v > 0.0)) {
            return v <= 0.0 ? 0 : limit;
        }
        return static_cast<uint32_t>(std::min(v, static_cast<double>(limit)));
    };
    PixelBox box;
    box.x0 = low(std::floor(path.left - pad), image_width);
    box.y0 = low(std::floor(path.top - pad), image_height);
    box.x1 = low(std::ceil(path.right + pad), image_width);
    box.y1 = low(std::ceil(path.bottom + pad), image_height);
    // A NaN far edge would otherwise clamp to the limit; forcing x1 and y1 to 0 makes such a box
    // empty.
    if (std::isnan(path.right + pad) || std::isnan(path.bottom + pad)) {
        box.x1 = 0;
        box.y1 = 0;
    }
    return box;
}

RgbaImage draw_stroke(const RgbaImage& image, const Stroke& stroke) {
    return draw_stroke_in_tiles(image, stroke, STROKE_TILE_WIDTH, STROKE_TILE_HEIGHT);
}

RgbaImage draw_stroke_in_tiles(const RgbaImage& image, const Stroke& stroke, uint32_t tile_width,
                               uint32_t tile_height) {
    // The input is copied and never changed, and an empty stroke or a box with no area returns the
    // copy as it is.
    RgbaImage out = copy_image(image);
    if (stroke.points.empty()) {
        return out;
    }
    const StrokePath path = stroke_path(stroke);
    const PixelBox box = stroke_box(path, stroke.width, image.width, image.height);
    if (box.empty()) {
        return out;
    }
    RasterPaint paint;
    // An eraser paints opaque black, because composite_pixmap uses only the coverage of erased
    // pixels and never their colour.
    paint.color = stroke.eraser ? Rgba8{0, 0, 0, 255} : stroke.color;
    // Only rectangles and ellipses can be filled; a filled flag on a line or freehand stroke is
    // ignored.
    paint.fill = stroke.filled &&
                 (stroke.shape == StrokeShape::Rectangle || stroke.shape == StrokeShape::Ellipse);
    // Widths below 0.5, including zero and negative ones, are raised to 0.5.
    paint.line_width = std::max(static_cast<double>(stroke.width), 0.5);
    // The rasteriser draws into a box-sized canvas shifted by minus the box's corner, so path
    // point (box.x0, box.y0) lands at the canvas origin. Each finished tile is composited back at
    // the box corner plus the tile's offset.
    rasterize_path_tiles(path.path, paint, box.x1 - box.x0, box.y1 - box.y0,
                         -static_cast<double>(box.x0), -static_cast<double>(box.y0), tile_width,
                         tile_height, [&](const PremultipliedPixmap& tile, uint32_t x, uint32_t y) {
                             composite_pixmap(out, tile, box.x0 + x, box.y0 + y, stroke.eraser);
                         });
    return out;
}

void composite_pixmap(RgbaImage& image, const PremultipliedPixmap& pixmap, uint32_t x0, uint32_t y0,
                      bool eraser) {
    // Tile pixels are premultiplied, while the image has straight alpha. Rows and columns past the
    // image's bottom or right edge are cut off, and fully transparent tile pixels leave the image
    // as it was.
    for (uint32_t row = 0; row < pixmap.height; ++row) {
        const uint64_t y = uint64_t{y0} + row;
        if (y >= image.height) {
            break;
        }
        for (uint32_t col = 0; col < pixmap.width; ++col) {
            const uint64_t x = uint64_t{x0} + col;
            if (x >= image.width) {
                break;
            }
            const uint8_t* s = pixmap.at(col, row);
            if (s[3] == 0) {
                continue;
            }
            uint8_t* d = image.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            // Full coverage: the formulas below give the source itself (its
            // premultiplied colour is its straight one), or no alpha at all.
            if (s[3] == 255) {
                if (eraser) {
                    d[3] = 0;
                } else {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                    d[3] = 255;
                }
                continue;
            }
            // With partial coverage m, the eraser scales the existing alpha by 1 − m.
            const double m = s[3] / 255.0;
            if (eraser) {
                d[3] = byte_of(d[3] * (1.0 - m));
                continue;
            }
            const double ad = d[3] / 255.0;
            // Source-over with a premultiplied source into a straight destination: the new alpha
            // is m + (1 − m)·ad and each channel is (dc·ad·(1 − m) + sc) / alpha. For example,
            // opaque white under a half-covered black pixel (0, 0, 0, 128) gives alpha 1 and a
            // channel of 0.498, stored as 127.
            const double out = m + (1.0 - m) * ad;
            const double denom = std::max(out, 0.000001);
            for (int c = 0; c < 3; ++c) {
                const double dc = d[c] / 255.0;
                const double sc = s[c] / 255.0;
                d[c] = byte_of(255.0 * (dc * ad * (1.0 - m) + sc) / denom);
            }
            d[3] = byte_of(255.0 * out);
        }
    }
}

std::optional<std::array<float, 4>> settle_selection(const std::array<float, 4>& selection,
                                                     uint32_t w, uint32_t h) {
    const double fw = w;
    const double fh = h;
    // Clamped in double first; NaN ends at 0.
    auto clampd = [](double v, double hi) { return v > 0.0 ? std::min(v, hi) : 0.0; };
    const double ax = selection[0], ay = selection[1], bx = selection[2], by = selection[3];
    // Corners are ordered and clamped to the image, then left and top are floored and right and
    // bottom ceiled, so every partly covered pixel is included. (10.4, 5.6) to (2.2, 30) in a 20 ×
    // 20 image gives (2, 5, 11, 20).
    const double left = std::floor(clampd(std::min(ax, bx), fw));
    const double top = std::floor(clampd(std::min(ay, by), fh));
    const double right = std::ceil(clampd(std::max(ax, bx), fw));
    const double bottom = std::ceil(clampd(std::max(ay, by), fh));
    // A result less than one whole pixel wide or high gives nothing, and that includes a selection
    // lying wholly outside the image.
    if (right - left < 1.0 || bottom - top < 1.0) {
        return std::nullopt;
    }
    return std::array<float, 4>{static_cast<float>(left), static_cast<float>(top),
                                static_cast<float>(right), static_cast<float>(bottom)};
}

std::vector<Rgb> collect_palette_colors(const std::vector<std::pair<Rgb, uint64_t>>& counts) {
    // Keeps the colours in the order of counts and drops the counts.
    std::vector<Rgb> out;
    out.reserve(counts.size());
    for (const auto& [color, count] : counts) {
        out.push_back(color);
    }
    return out;
}

StrokePreview stroke_preview(const Stroke& stroke, const ViewGeometry& geometry) {
    StrokePreview out;
    // An eraser previews in translucent white whatever the stroke's colour.
    out.color = stroke.eraser ? Rgba8{255, 255, 255, 200} : stroke.color;
    if (stroke.points.empty()) {
        return out;
    }
    // The screen line width is the brush width times the view scale, and never less than one
    // point.
    const float line = std::max(geometry.scale * stroke.width, 1.0f);
    std::vector<Vec2> screen;
    screen.reserve(stroke.points.size());
    for (const auto& [x, y] : stroke.points) {
        screen.push_back(geometry.to_screen({x, y}));
    }
    const Vec2 first = screen.front();
    const Vec2 last = screen.back();
    using Kind = PreviewShape::Kind;
    switch (stroke.shape) {
        case StrokeShape::Freehand:
            if (screen.size() == 1) {
                out.shapes.push_back({Kind::Disc, {first}, line / 2.0f, line});
                break;
            }
            out.shapes.push_back({Kind::Polyline, screen, 0.0f, line});
            // Discs at both ends give the polyline round caps.
            out.shapes.push_back({Kind::Disc, {first}, line / 2.0f, line});
            out.shapes.push_back({Kind::Disc, {last}, line / 2.0f, line});
            break;
        case StrokeShape::Line:
            out.shapes.push_back({Kind::Polyline, {first, last}, 0.0f, line});
            break;
        case StrokeShape::Rectangle: {
            const Rect r = rect_from_corners(first, last);
            out.shapes.push_back(
                {stroke.filled ? Kind::FilledRect : Kind::RectOutline, {r.min, r.max}, 0.0f, line});
            break;
        }
        case StrokeShape::Ellipse: {
            // The ring has 72 vertices on the ellipse inscribed in the screen box of the two
            // corners. Unlike stroke_path, it applies no minimum size.
            const Rect r = rect_from_corners(first, last);
            const Vec2 c = r.center();
            std::vector<Vec2> ring;
            ring.reserve(ELLIPSE_PREVIEW_POINTS);
            for (int i = 0; i < ELLIPSE_PREVIEW_POINTS; ++i) {
                const double t = 2.0 * PI * i / ELLIPSE_PREVIEW_POINTS;
                ring.push_back({c.x + static_cast<float>(std::cos(t)) * r.width() / 2.0f,
                                c.y + static_cast<float>(std::sin(t)) * r.height() / 2.0f});
            }
            out.shapes.push_back(
                {stroke.filled ? Kind::FilledPolygon : Kind::ClosedPolygon, ring, 0.0f, line});
            break;
        }
    }
    return out;
}

float brush_outline_radius(float brush_size, float scale) {
    // The brush outline is never smaller than 2 points: brush 10 at scale 0.2 gives 1, which is
    // raised to 2.
    return std::max(brush_size * scale / 2.0f, 2.0f);
}

}  // namespace pelorin
