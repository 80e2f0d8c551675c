/*
 * Rasterises a vectorised document with cairo into a straight-alpha RGBA image. The output size
 * comes from the requested width and the document's proportions, shrunk to the side and pixel
 * limits. The context is then scaled so that document units become output pixels. build_path turns
 * each shape into a cairo path, which is filled, stroked in the shape's own style or outlined
 * thinly in grey. Cairo's premultiplied pixels are finally unpacked and un-premultiplied with
 * straight_channel.
 */
#include "src/vett/preview.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "geom/src/path.h"

namespace pelorin {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Checked after narrowing to float, the type build_path hands to cairo: a double too large for
// float becomes infinite there even though it is finite as a double.
bool finite_f(const geom::Point& p) {
    return std::isfinite(static_cast<float>(p.x)) && std::isfinite(static_cast<float>(p.y));
}

// Builds the shape's path; false when there is nothing drawable.
bool build_path(cairo_t* cr, const trace::TraceShape& shape) {
    std::vector<geom::PathElement> elements;
    for (const geom::Subpath& s : shape.subpaths) {
        geom::append_subpath_elements(s, elements);
    }
    // Fewer than two elements, such as a lone MoveTo, draw nothing.
    if (elements.size() < 2) {
        return false;
    }
    // Every point an element uses is checked before the path is started, so one bad coordinate
    // leaves the context untouched; Close uses no point and the others use one to three.
    for (const geom::PathElement& e : elements) {
        const int used = e.kind == geom::PathElement::Kind::Cubic       ? 3
                         : e.kind == geom::PathElement::Kind::Quadratic ? 2
                         : e.kind == geom::PathElement::Kind::Close     ? 0
                                                                        : 1;
        for (int i = 0; i < used; ++i) {
            if (!finite_f(e.p[i])) {
                return false;
            }
        }
    }
    cairo_new_path(cr);
    float cx = 0.0f, cy = 0.0f;  // current point, for quadratics
    float sx = 0.0f, sy = 0.0f;  // subpath start
    auto f = [](double v) { return static_cast<float>(v); };
    for (const geom::PathElement& e : elements) {
        switch (e.kind) {
            case geom::PathElement::Kind::MoveTo:
                cx = sx = f(e.p[0].x);
                cy = sy = f(e.p[0].y);
                cairo_move_to(cr, cx, cy);
                break;
            case geom::PathElement::Kind::LineTo:
                cx = f(e.p[0].x);
                cy = f(e.p[0].y);
                cairo_line_to(cr, cx, cy);
                break;
            case geom::PathElement::Kind::Quadratic: {
                const float qx = f(e.p[0].x), qy = f(e.p[0].y);
                const float ex = f(e.p[1].x), ey = f(e.p[1].y);
                // Cairo has no quadratic curve, so it is raised to the equal cubic, whose controls
                // lie two thirds of the way from each end to the quadratic's control: from (0,0)
                // via (3,3) to (6,0) they are (2,2) and (4,2).
                cairo_curve_to(cr, cx + 2.0f / 3.0f * (qx - cx), cy + 2.0f / 3.0f * (qy - cy),
                               ex + 2.0f / 3.0f * (qx - ex), ey + 2.0f / 3.0f * (qy - ey), ex, ey);
                cx = ex;
                cy = ey;
                break;
            }
            case geom::PathElement::Kind::Cubic:
                cx = f(e.p[2].x);
                cy = f(e.p[2].y);
                cairo_curve_to(cr, f(e.p[0].x), f(e.p[0].y), f(e.p[1].x), f(e.p[1].y), cx, cy);
                break;
            case geom::PathElement::Kind::Close:
                cairo_close_path(cr);
                cx = sx;
                cy = sy;
                break;
        }
    }
    double x0, y0, x1, y1;
    // Non-finite extents still make the shape undrawable; the caller then clears the path.
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

}  // namespace

// Divides by alpha as a fraction and rounds half up, capped at 255: 64 at alpha 128 gives 64 /
// 0.502 + 0.5 = 128.0, so 128.
uint8_t straight_channel(uint8_t premultiplied, uint8_t alpha) {
    const double v = premultiplied / (alpha / 255.0) + 0.5;
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
}

std::optional<RgbaImage> render_vector_preview(const trace::VectorDocument& document,
                                               uint32_t width, bool lines_only, uint32_t max_side) {
    max_side = std::clamp<uint32_t>(max_side, 1, PREVIEW_MAX_SIDE);
    uint32_t out_w = width == 0 ? 1 : width;
    // s is output pixels per document unit: a 400 × 300 document asked 800 wide has s = 2 and
    // height 600.
    float s = static_cast<float>(out_w) / static_cast<float>(document.width);
    const float hf = static_cast<float>(document.height) * s;
    double rounded = std::round(static_cast<double>(hf));
    if (!(rounded > 0.0)) {
        rounded = 0.0;
    }
    // Negative or NaN heights end as 1, and huge ones as the uint32_t maximum, which the fit below
    // then shrinks.
    uint32_t out_h = rounded > 4294967295.0 ? 4294967295u : static_cast<uint32_t>(rounded);
    if (out_h == 0) {
        out_h = 1;
    }
    // Too big for the rasteriser (or the caller's texture): the same drawing,
    // smaller, rather than none at all.
    const uint64_t pixels = uint64_t{out_w} * out_h;
    if (out_w > max_side || out_h > max_side || pixels > PREVIEW_MAX_PIXELS) {
        // The smallest ratio keeps every limit. The square root is there because scaling both
        // sides by f scales the area by f². For example, 400 × 100 at width 800 is 800 × 200, and
        // max_side 100 gives fit 0.125, so 100 × 25.
        double fit =
            std::min(static_cast<double>(max_side) / out_w, static_cast<double>(max_side) / out_h);
        fit = std::min(
            fit, std::sqrt(static_cast<double>(PREVIEW_MAX_PIXELS) / static_cast<double>(pixels)));
        auto side = [&](uint32_t v) {
            return static_cast<uint32_t>(
                std::clamp(std::floor(v * fit), 1.0, static_cast<double>(max_side)));
        };
        out_w = side(out_w);
        out_h = side(out_h);
        // Flooring can change the proportions slightly, so the smaller ratio is taken to keep the
        // whole drawing inside; in the example that is min(0.25, 0.25).
        s = std::min(static_cast<float>(out_w) / static_cast<float>(document.width),
                     static_cast<float>(out_h) / static_cast<float>(document.height));
    }

    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(out_w), static_cast<int>(out_h)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return std::nullopt;
    }
    {
        // Kept in an inner block so the context is released before the surface's pixels are read.
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            return std::nullopt;
        }
        // A zero-width document gives no usable scale; then nothing is drawn and the picture stays
        // transparent.
        if (std::isfinite(s) && s > 0.0f) {
            cairo_scale(cr.get(), s, s);
            cairo_set_miter_limit(cr.get(), 4.0);
            cairo_set_dash(cr.get(), nullptr, 0, 0.0);
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
            for (const trace::TraceShape& shape : document.shapes) {
                if (!build_path(cr.get(), shape)) {
                    // Discards any path build_path left behind, so a refused shape is not drawn
                    // along with the next one.
                    cairo_new_path(cr.get());
                    continue;
                }
                if (lines_only) {
                    cairo_set_source_rgba(cr.get(), 30.0 / 255.0, 30.0 / 255.0, 30.0 / 255.0, 1.0);
                    // The width is in document units, so 1 / s becomes one output pixel; the line
                    // is centred on the edge.
                    cairo_set_line_width(cr.get(), 1.0 / s);
                    cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_BUTT);
                    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_MITER);
                    cairo_set_miter_limit(cr.get(), 4.0);
                    cairo_stroke(cr.get());
                    continue;
                }
                cairo_set_source_rgba(cr.get(), shape.color[0] / 255.0, shape.color[1] / 255.0,
                                      shape.color[2] / 255.0, 1.0);
                if (shape.kind == trace::ShapeKind::Stroke) {
                    cairo_set_line_width(cr.get(), shape.stroke_width);
                    cairo_set_line_cap(cr.get(), shape.line_cap == trace::LineCap::Square
                                                     ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_ROUND);
                    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
                    cairo_set_miter_limit(cr.get(), 4.0);
                    cairo_stroke(cr.get());
                } else {
                    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_EVEN_ODD);
                    cairo_fill(cr.get());
                }
            }
        }
    }
    // Pending drawing must reach the surface's memory before that memory is read directly.
    cairo_surface_flush(surface.get());

    RgbaImage out = RgbaImage::filled(out_w, out_h);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (uint32_t y = 0; y < out_h; ++y) {
        const unsigned char* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (uint32_t x = 0; x < out_w; ++x) {
            uint32_t argb;
            std::memcpy(&argb, row + x * 4, 4);  // native byte order
            // ARGB32 holds each pixel as a native 32-bit word, with alpha in the top byte and the
            // colours premultiplied by it.
            const uint8_t a = argb >> 24;
            const uint8_t c[3] = {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                  static_cast<uint8_t>(argb)};
            uint8_t* px = out.at(x, y);
            px[3] = a;
            if (a == 0) {
                continue;  // stays 0, 0, 0, 0
            }
            for (int k = 0; k < 3; ++k) {
                if (a == 255) {
                    px[k] = c[k];
                } else {
                    px[k] = straight_channel(c[k], a);
                }
            }
        }
    }
    return out;
}

}  // namespace pelorin
