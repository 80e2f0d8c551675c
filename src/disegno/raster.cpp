/*
 * Turns a RasterPath and RasterPaint into premultiplied R, G, B, A bytes using cairo. add_path
 * cleans each coordinate and builds the cairo path. draw_path gives a fresh context the colour,
 * operator and stroke settings, fills or strokes, and reports cairo's status. copy_surface
 * reorders the surface's native-endian ARGB words into byte-order RGBA. rasterize_path does this
 * once on a surface the size of the whole area. rasterize_path_tiles reuses one tile-sized
 * surface: it clears it and shifts the path by each tile's offset, and uses segment_boxes to skip
 * tiles a stroked polyline cannot reach.
 */
#include "src/disegno/raster.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pelorin {

namespace {

// The rasteriser works in 32-bit ints; anything beyond is treated as far away.
double finite_or_zero(double v) {
    // NaN and infinities become the origin instead of a coordinate cairo could not use; finite
    // values are bounded, so 3e9 becomes 1e7.
    if (!std::isfinite(v)) {
        return 0.0;
    }
    return std::clamp(v, -1.0e7, 1.0e7);
}

// Only adds to the context's current path; the caller fills or strokes it. With no points nothing
// is added, so the later fill or stroke paints nothing.
void add_path(cairo_t* cr, const RasterPath& path) {
    if (path.points.empty()) {
        return;
    }
    // The first point is the move target of a polyline and one corner of a rectangle's or oval's
    // box.
    const RasterPoint a{finite_or_zero(path.points.front().x),
                        finite_or_zero(path.points.front().y)};
    switch (path.kind) {
        case RasterPathKind::Polyline:
            cairo_move_to(cr, a.x, a.y);
            for (size_t i = 1; i < path.points.size(); ++i) {
                cairo_line_to(cr, finite_or_zero(path.points[i].x),
                              finite_or_zero(path.points[i].y));
            }
            return;
        case RasterPathKind::Rectangle:
        case RasterPathKind::Oval: {
            // With a single point the box is degenerate: b equals a, so the width and height are
            // 0.
            const RasterPoint b = path.points.size() > 1
                                      ? RasterPoint{finite_or_zero(path.points[1].x),
                                                    finite_or_zero(path.points[1].y)}
                                      : a;
            // The corners may come in any order: (10, 10) and (4, 6) give left 4, top 6, w 6, h 4.
            const double left = std::min(a.x, b.x);
            const double top = std::min(a.y, b.y);
            const double w = std::abs(b.x - a.x);
            const double h = std::abs(b.y - a.y);
            if (path.kind == RasterPathKind::Rectangle) {
                cairo_rectangle(cr, left, top, w, h);
                return;
            }
            // A zero scale below would make the matrix singular, which cairo treats as an error,
            // so a zero-width or zero-height box draws a line instead.
            if (w <= 0.0 || h <= 0.0) {
                // A flat oval is its diameter.
                cairo_move_to(cr, left, top);
                cairo_line_to(cr, left + w, top + h);
                return;
            }
            // Scale a unit circle; the stroke is set after the matrix is
            // restored so the line width stays round.
            cairo_save(cr);
            // Box (5, 5)–(25, 25) gives centre (15, 15) and radii 10 × 10, so the unit circle
            // becomes the inscribed ellipse.
            cairo_translate(cr, left + w / 2.0, top + h / 2.0);
            cairo_scale(cr, w / 2.0, h / 2.0);
            // Starts a separate sub-path so that no line joins the arc to a current point.
            cairo_new_sub_path(cr);
            cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
            cairo_close_path(cr);
            // The path is already held in device space, so restoring the matrix keeps the
            // ellipse's shape but undoes the scaling.
            cairo_restore(cr);
            return;
        }
    }
}

}  // namespace

namespace {

// Draws the path onto `surface`, its origin shifted by (dx, dy).
bool draw_path(cairo_surface_t* surface, const RasterPath& path, const RasterPaint& paint,
               double dx, double dy) {
    // A new context on each call, so no operator, matrix, clip or dash setting carries over from
    // one tile to the next.
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The shift is cleaned like the points. For tiles the caller passes dx − tx, so area pixel
    // (tx, ty) lands on the surface's origin.
    cairo_translate(cr, finite_or_zero(dx), finite_or_zero(dy));
    // cairo takes straight-alpha components and stores them premultiplied, which is why the pixmap
    // comes out premultiplied.
    cairo_set_source_rgba(cr, paint.color[0] / 255.0, paint.color[1] / 255.0,
                          paint.color[2] / 255.0, paint.color[3] / 255.0);
    add_path(cr, path);
    if (paint.fill) {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    } else {
        // A non-finite width falls back to 1, and the value is bounded to [0, 1e6] before cairo
        // sees it.
        const double lw = std::isfinite(paint.line_width) ? paint.line_width : 1.0;
        cairo_set_line_width(cr, std::clamp(lw, 0.0, 1.0e6));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_miter_limit(cr, 4.0);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        cairo_stroke(cr);
    }
    // Errors from any earlier call stay in the context's status, so it must be read before the
    // context is destroyed.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // cairo requires a flush before its pixel data is read directly, as copy_surface does.
    cairo_surface_flush(surface);
    return ok;
}

// The top-left width × height pixels of the surface as premultiplied RGBA.
void copy_surface(cairo_surface_t* surface, uint32_t width, uint32_t height,
                  PremultipliedPixmap& out) {
    // When a pixmap is reused across tiles, resize only changes the vector's length and does not
    // shrink it, so smaller edge tiles cost no new allocation.
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < height; ++y) {
        // cairo may pad rows, so each row is found by the surface's stride. width may also be less
        // than the surface width for edge tiles.
        const unsigned char* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * width * 4;
        if constexpr (std::endian::native == std::endian::little) {
            // The words' bytes are B, G, R, A in memory: swap B and R.
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t argb;
                std::memcpy(&argb, row + static_cast<size_t>(x) * 4, 4);
                // A word 0x80FF4000 (A 0x80, R 0xFF, G 0x40, B 0x00) becomes 0x800040FF, stored
                // little-endian as bytes FF 40 00 80, which is R, G, B, A.
                const uint32_t rgba =
                    (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
                std::memcpy(dst + static_cast<size_t>(x) * 4, &rgba, 4);
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t argb;
                std::memcpy(&argb, row + static_cast<size_t>(x) * 4, 4);
                // On big-endian hosts the channels are taken by shifting the word's value, so
                // memory order does not matter.
                dst[x * 4 + 0] = static_cast<uint8_t>(argb >> 16);
                dst[x * 4 + 1] = static_cast<uint8_t>(argb >> 8);
                dst[x * 4 + 2] = static_cast<uint8_t>(argb);
                dst[x * 4 + 3] = static_cast<uint8_t>(argb >> 24);
            }
        }
    }
}

struct Box {
    double x0, y0, x1, y1;
};

// Boxes around the segments of a stroked polyline, widened by half the line
// and a pixel of smoothing; none when any part of the path may lie anywhere.
std::optional<std::vector<Box>> segment_boxes(const RasterPath& path, const RasterPaint& paint,
                                              double dx, double dy) {
    // No boxes means every tile is drawn. This covers fills, rectangles, ovals, empty paths and
    // non-finite widths.
    if (paint.fill || path.kind != RasterPathKind::Polyline || path.points.empty() ||
        !std::isfinite(paint.line_width)) {
        return std::nullopt;
    }
    // Width 4 gives pad 4: 2 for half the line, plus 2 spare for smoothing and round caps.
    const double pad = std::clamp(paint.line_width, 0.0, 1.0e6) / 2.0 + 2.0;
    std::vector<Box> boxes;
    boxes.reserve(path.points.size());
    // Starting from the first point makes the first box a square around that point alone, so a
    // one-point path and the start cap are covered.
    RasterPoint last{finite_or_zero(path.points[0].x) + dx, finite_or_zero(path.points[0].y) + dy};
    for (size_t i = 0; i < path.points.size(); ++i) {
        const RasterPoint p{finite_or_zero(path.points[i].x) + dx,
                            finite_or_zero(path.points[i].y) + dy};
        // Boxes are in area coordinates, already shifted by dx and dy, like the tile offsets they
        // are tested against.
        boxes.push_back({std::min(last.x, p.x) - pad, std::min(last.y, p.y) - pad,
                         std::max(last.x, p.x) + pad, std::max(last.y, p.y) + pad});
        last = p;
    }
    return boxes;
}

}  // namespace

std::optional<PremultipliedPixmap> rasterize_path(const RasterPath& path, const RasterPaint& paint,
                                                  uint32_t width, uint32_t height, double dx,
                                                  double dy) {
    // Checked before the int casts below; a side over MAX_RASTER_SIDE would not fit cairo's limit.
    if (width == 0 || height == 0 || width > MAX_RASTER_SIDE || height > MAX_RASTER_SIDE) {
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    // A failed create still returns a surface object that has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    // A drawing error gives none instead of partly drawn pixels.
    if (!draw_path(surface, path, paint, dx, dy)) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    PremultipliedPixmap out;
    copy_surface(surface, width, height, out);
    cairo_surface_destroy(surface);
    return out;
}

bool rasterize_path_tiles(const RasterPath& path, const RasterPaint& paint, uint32_t width,
                          uint32_t height, double dx, double dy, uint32_t tile_width,
                          uint32_t tile_height, const RasterTileUse& use) {
    // An empty area counts as success, and `use` is never called.
    if (width == 0 || height == 0) {
        return true;
    }
    // Sides are clamped to at least 1 and to at most the area and MAX_RASTER_SIDE. A 40000-wide
    // area with 32767-wide tiles runs tiles at tx 0 and 32767, the second 7233 wide.
    tile_width = std::clamp<uint32_t>(tile_width, 1, std::min(width, MAX_RASTER_SIDE));
    tile_height = std::clamp<uint32_t>(tile_height, 1, std::min(height, MAX_RASTER_SIDE));
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(tile_width), static_cast<int>(tile_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    const std::optional<std::vector<Box>> boxes = segment_boxes(path, paint, dx, dy);
    PremultipliedPixmap tile;
    bool ok = true;
    // Stops at the first failing tile; tiles before it have already been handed to `use`.
    for (uint32_t ty = 0; ty < height && ok; ty += tile_height) {
        const uint32_t th = std::min(tile_height, height - ty);
        for (uint32_t tx = 0; tx < width && ok; tx += tile_width) {
            const uint32_t tw = std::min(tile_width, width - tx);
            if (boxes) {
                const bool touched = std::any_of(boxes->begin(), boxes->end(), [&](const Box& b) {
                    // The overlap test includes touching edges and works in double, so tx + tw
                    // cannot wrap.
                    return b.x1 >= tx && b.x0 <= double(tx) + tw && b.y1 >= ty &&
                           b.y0 <= double(ty) + th;
                });
                if (!touched) {
                    continue;
                }
            }
            // Clearing by painting lets the rasteriser know the surface is
            // clear, as a new one is; its blending then matches a new one's.
            cairo_t* clear = cairo_create(surface);
            cairo_set_operator(clear, CAIRO_OPERATOR_CLEAR);
            cairo_paint(clear);
            cairo_destroy(clear);
            ok = draw_path(surface, path, paint, dx - double(tx), dy - double(ty));
            if (ok) {
                // Only the tw × th corner of the surface is copied, so edge tiles are smaller. The
                // same `tile` object is rewritten for each call to `use`.
                copy_surface(surface, tw, th, tile);
                use(tile, tx, ty);
            }
        }
    }
    cairo_surface_destroy(surface);
    return ok;
}

// Adding 127 before dividing rounds to nearest, and alpha is kept. 128 × 128 + 127 = 16511, and
// 16511 / 255 gives 64; 255 × 128 + 127 gives 128.
Rgba8 premultiply(Rgba8 straight) {
    Rgba8 out = straight;
    const unsigned a = straight[3];
    for (int i = 0; i < 3; ++i) {
        out[i] = static_cast<uint8_t>((straight[i] * a + 127) / 255);
    }
    return out;
}

}  // namespace pelorin
