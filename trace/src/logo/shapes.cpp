/*
 * Turns a plane's region outlines into filled, fitted shapes and assembles all planes' shapes into
 * the final result. trace_plane_shapes splits outlines into outers and holes by winding, drops
 * small ones, nudges outer borders over neighbouring colours, and fits each ring. assemble_subpath
 * then maps the fitted chains from cells to image pixels. Each shape's anchors are charged to a
 * per-plane and a shared budget. Holes are attached to their smallest enclosing outer only when
 * skip_color is set. flat_logo_result orders the records largest first and turns them into
 * coloured fills.
 */
#include "trace/src/logo/shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geom/src/path.h"
#include "trace/src/fit/restore.h"

namespace trace {

FitSettings logo_fit_settings(const TraceParams& params, bool hard_edges) {
    FitSettings s;
    s.corner_restore = CornerRestore{};
    s.resample_step = 0.12;
    s.smoothing = hard_edges ? 0.9 : 0.5;
    s.soft_corner_angle = std::isfinite(params.corners)
                              ? 90.0 - 55.0 * std::clamp(params.corners / 100.0, 0.0, 1.0)
                              : 62.5;
    s.soft_corner_arm = 0.7;
    const double p = std::isfinite(params.paths) ? std::clamp(params.paths / 100.0, 0.0, 1.0) : 0.6;
    const double tolerance = (1.0 - p) * 0.2 + 0.04;
    s.fit_tolerance = hard_edges ? 2.5 * tolerance : tolerance;
    s.line_tolerance = hard_edges ? 0.396 : 0.22;
    s.circle_tolerance = hard_edges ? 0.45 : 0.25;
    s.check_tolerance = 1.4;
    s.flatten_tolerance = 0.03;
    s.snap_lines = params.snap_shapes;
    s.snap_arcs = true;
    s.snap_axes = false;
    return s;
}

// Noise is scaled to cells² by dividing by factor². Noise 30 gives 3 cells² at factor 1, but
// 0.1875 at factor 4, which is raised to the 0.3 floor.
double minimum_area(uint32_t noise, uint32_t factor) {
    const double f = double(factor);
    return std::max(double(noise) / 10.0 / (f * f), 0.3);
}

// A hole with no points, or whose first point lies in no outer, gets no owner; ties in area keep
// the earlier outer.
std::vector<std::optional<size_t>> owning_outers(const std::vector<CellOutline>& holes,
                                                 const std::vector<CellOutline>& outers) {
    std::vector<std::optional<size_t>> owners;
    owners.reserve(holes.size());
    for (const CellOutline& hole : holes) {
        std::optional<size_t> owner;
        if (!hole.points.empty()) {
            const Point p = hole.points.front();
            for (size_t k = 0; k < outers.size(); ++k) {
                const std::vector<Point>& ring = outers[k].points;
                bool inside = false;
                for (size_t i = 0; i < ring.size(); ++i) {
                    const Point a = ring[i];
                    const Point b = ring[(i + 1) % ring.size()];
                    // Crossing test against the horizontal ray to the right of p. The division
                    // only runs when a.y and b.y lie on opposite sides of p.y, so b.y - a.y is
                    // never zero.
                    if ((p.y < a.y) != (p.y < b.y) &&
                        p.x < (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x) {
                        inside = !inside;
                    }
                }
                // Of all outers containing the point, the one with the smallest area wins.
                if (inside && (!owner || outers[k].area < outers[*owner].area)) {
                    owner = k;
                }
            }
        }
        owners.push_back(owner);
    }
    return owners;
}

namespace {

// Cell coordinate to pixels; the last, possibly partial, cell ends at the image edge.
double cell_to_pixel(double v, uint32_t cells, uint32_t factor, uint32_t pixels) {
    // g is the index of the last cell. Coordinates up to it scale by factor, and the rest
    // stretches over the pixels left. Example: 3 cells of factor 4 over 10 pixels map v = 2 to 8
    // and v = 3 to 8 + (10 − 8) = 10.
    const double g = double(cells > 0 ? cells - 1 : 0);
    const double s = double(factor);
    if (v <= g) {
        return s * v;
    }
    return s * g + (v - g) * (double(pixels) - s * g);
}

double point_length(Point v) {
    return std::hypot(v.x, v.y);
}

// Nudges a colour's border outwards where it meets another colour, so that
// touching shapes overlap by a sliver instead of leaving a hairline gap.
void overlap_edges(std::vector<Point>& points, uint32_t plane, const ShapeContext& ctx) {
    // Each normal is taken from the unmoved neighbours, so moving one point never skews the next
    // point's normal.
    const std::vector<Point> original = points;
    const size_t m = original.size();
    const uint8_t white = uint8_t(ctx.palette_size);
    const uint8_t clear = uint8_t(ctx.palette_size + 1);
    for (size_t i = 0; i < m; ++i) {
        const Point prev = original[(i + m - 1) % m];
        const Point next = original[(i + 1) % m];
        // Direction from the previous to the next point; its unit normal (−dy, dx) gives the side
        // probed.
        const Point d{next.x - prev.x, next.y - prev.y};
        const double len = point_length(d);
        // Coincident neighbours give no direction, so the point is left as is.
        if (!(len > 1e-12)) {
            continue;
        }
        const Point n{-d.y / len, d.x / len};
        // Probes 0.45 cells out, just under half a cell, to read the neighbouring cell's label.
        const Point q{original[i].x + 0.45 * n.x, original[i].y + 0.45 * n.y};
        // Probes that land outside the grid are skipped, so points along the image border stay
        // put.
        if (!(q.x >= 0.0 && q.y >= 0.0)) {
            continue;
        }
        const double cx = std::floor(q.x);
        const double cy = std::floor(q.y);
        if (cx >= double(ctx.grid_width) || cy >= double(ctx.grid_height)) {
            continue;
        }
        const uint8_t label = (*ctx.labels)[size_t(cy) * ctx.grid_width + size_t(cx)];
        // Only another palette colour triggers the 0.06-cell nudge; white, transparency and the
        // plane itself do not.
        if (label != plane && label != white && label != clear) {
            points[i] = Point{original[i].x + 0.06 * n.x, original[i].y + 0.06 * n.y};
        }
    }
}

// Clamps at the largest uint64 instead of wrapping, so an overflowing anchor count still reads as
// over budget.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

}  // namespace

// Anchor k takes segment k's start as its point and its first control as the out handle, and the
// previous segment's second control (wrapping at the start) as the in handle. Any non-finite
// coordinate drops the whole subpath.
std::optional<Subpath> assemble_subpath(const std::vector<CubicSegment>& chain, uint32_t grid_width,
                                        uint32_t grid_height, uint32_t factor, uint32_t image_width,
                                        uint32_t image_height) {
    if (chain.empty()) {
        return std::nullopt;
    }
    auto map = [&](Point p) {
        return Point{cell_to_pixel(p.x, grid_width, factor, image_width),
                     cell_to_pixel(p.y, grid_height, factor, image_height)};
    };
    Subpath sub;
    sub.closed = true;
    const size_t m = chain.size();
    for (size_t k = 0; k < m; ++k) {
        Anchor a;
        a.point = map(chain[k].p0);
        a.in_handle = map(chain[(k + m - 1) % m].p2);
        a.out_handle = map(chain[k].p1);
        for (double v :
             {a.point.x, a.point.y, a.in_handle.x, a.in_handle.y, a.out_handle.x, a.out_handle.y}) {
            if (!std::isfinite(v)) {
                return std::nullopt;
            }
        }
        const Point in{a.point.x - a.in_handle.x, a.point.y - a.in_handle.y};
        const Point out{a.out_handle.x - a.point.x, a.out_handle.y - a.point.y};
        const double li = point_length(in);
        const double lo = point_length(out);
        const double cross = in.x * out.y - in.y * out.x;
        const double dot = in.x * out.x + in.y * out.y;
        // An anchor is smooth when both handles have length, point the same way (positive dot),
        // and the sine of their angle, |cross| / (li · lo), is below 0.07, about 4 degrees.
        a.smooth = li > 1e-9 && lo > 1e-9 && std::abs(cross) < 0.07 * li * lo && dot > 0.0;
        sub.anchors.push_back(a);
    }
    return sub;
}

std::optional<TraceError> trace_plane_shapes(uint32_t plane, const std::vector<Outline>& outlines,
                                             const ShapeContext& ctx, ShapeBudget& budget,
                                             std::vector<ShapeRecord>& out) {
    const double f = double(ctx.field_factor);
    std::vector<CellOutline> outers;
    std::vector<CellOutline> holes;
    for (const Outline& ring : outlines) {
        // The shoelace sum over the ring gives twice the signed area in samples²; dividing by f²
        // converts it to cells².
        double a2 = 0.0;
        const size_t m = ring.size();
        for (size_t k = 0; k < m; ++k) {
            const FieldPoint& p = ring[k];
            const FieldPoint& q = ring[(k + 1) % m];
            a2 += p.x * q.y - q.x * p.y;
        }
        const double a = a2 / (f * f);
        const double area = std::abs(a) / 2.0;
        // Rings below min_area are dropped. Non-negative (hole) rings are kept only with
        // skip_color, the only case in which owners are computed for them.
        if (area < ctx.min_area || (a >= 0.0 && !ctx.skip_color)) {
            continue;
        }
        // The outline cap counts only rings that passed the filters, and is reported as an anchor
        // error.
        if (outers.size() + holes.size() >= MAX_OUTLINES_PER_PLANE) {
            return TraceError{trace_error::TooManyAnchors{ctx.max_anchors}};
        }
        CellOutline cell;
        cell.points.reserve(m);
        for (const FieldPoint& p : ring) {
            // Takes the sample centre at +0.5, scales it from samples to cells, then removes the
            // 3-cell offset so the unpadded grid starts at 0.
            cell.points.push_back(Point{(p.x + 0.5) / f - 3.0, (p.y + 0.5) / f - 3.0});
        }
        // A negative signed area marks an outer; only outers record an area, which is used for
        // ordering and for hole ownership.
        if (a < 0.0) {
            cell.area = area;
            outers.push_back(std::move(cell));
        } else {
            holes.push_back(std::move(cell));
        }
    }
    std::vector<std::optional<size_t>> owners;
    if (ctx.skip_color) {
        owners = owning_outers(holes, outers);
    }
    // The white plane is never nudged over other colours.
    const bool white_plane = plane == ctx.palette_size;
    auto fit_area = [](const Subpath& s) { return std::abs(geom::subpath_signed_area(s)) >= 1e-6; };
    for (size_t k = 0; k < outers.size(); ++k) {
        // Checked before each outer, so every plane stops soon after the shared total passes the
        // budget, even a plane still under its own.
        if (ctx.shared_anchors &&
            ctx.shared_anchors->load(std::memory_order_relaxed) > ctx.max_anchors) {
            return TraceError{trace_error::TooManyAnchors{ctx.max_anchors}};
        }
        std::vector<Point> points = outers[k].points;
        if (points.size() >= 3 && !white_plane) {
            overlap_edges(points, plane, ctx);
        }
        // An outer whose fit fails is skipped together with its holes.
        const auto outer_fit = fit_polyline(points, ctx.settings, budget.stats);
        if (!outer_fit) {
            continue;
        }
        std::vector<std::vector<CubicSegment>> hole_fits;
        for (size_t h = 0; h < owners.size(); ++h) {
            // With skip_color off, owners is empty, so no holes are fitted.
            if (owners[h] == k) {
                if (auto fit = fit_polyline(holes[h].points, ctx.settings, budget.stats)) {
                    hole_fits.push_back(std::move(*fit));
                }
            }
        }
        std::vector<Subpath> subpaths;
        const std::optional<Subpath> outer =
            assemble_subpath(*outer_fit, ctx.grid_width, ctx.grid_height, ctx.factor,
                             ctx.image_width, ctx.image_height);
        if (outer) {
            // An outer that fits to almost no area drops the whole shape, holes included.
            if (!fit_area(*outer)) {
                continue;
            }
            subpaths.push_back(*outer);
        }
        for (const auto& chain : hole_fits) {
            std::optional<Subpath> hole =
                assemble_subpath(chain, ctx.grid_width, ctx.grid_height, ctx.factor,
                                 ctx.image_width, ctx.image_height);
            if (hole && fit_area(*hole)) {
                subpaths.push_back(std::move(*hole));
            }
        }
        if (subpaths.empty()) {
            continue;
        }
        // The anchors of the outer and its holes are charged together.
        uint64_t anchors = 0;
        for (const Subpath& s : subpaths) {
            anchors += s.anchors.size();
        }
        budget.anchors = saturating_add(budget.anchors, anchors);
        bool over = budget.anchors > ctx.max_anchors;
        if (ctx.shared_anchors) {
            // fetch_add returns the total before this shape; adding the shape's anchors gives the
            // new total to compare.
            over = over || saturating_add(ctx.shared_anchors->fetch_add(anchors), anchors) >
                               ctx.max_anchors;
        }
        if (over) {
            return TraceError{trace_error::TooManyAnchors{ctx.max_anchors}};
        }
        // The recorded area is the outer's area in cells², with holes not subtracted.
        out.push_back(ShapeRecord{std::move(subpaths), plane, outers[k].area});
    }
    return std::nullopt;
}

TraceResult flat_logo_result(std::vector<ShapeRecord> records, const FlatPalette& palette,
                             uint32_t factor) {
    // Stable sort by area, largest first, then by lower plane; records equal in both keep their
    // input order.
    std::stable_sort(records.begin(), records.end(),
                     [](const ShapeRecord& a, const ShapeRecord& b) {
                         if (a.area != b.area) {
                             return a.area > b.area;
                         }
                         return a.plane < b.plane;
                     });
    TraceResult result;
    const double f2 = double(factor) * double(factor);
    for (ShapeRecord& r : records) {
        // Planes beyond the palette (white) are painted white; each colour is listed once, in
        // order of first use.
        const Rgb colour = r.plane < palette.size() ? palette[r.plane] : Rgb{255, 255, 255};
        if (std::find(result.colors.begin(), result.colors.end(), colour) == result.colors.end()) {
            result.colors.push_back(colour);
        }
        TraceShape shape;
        shape.kind = ShapeKind::Fill;
        shape.subpaths = std::move(r.subpaths);
        // Converts cells² to pixels² by factor²: 2.5 cells² at factor 4 give 40 pixels.
        const double pixels = r.area * f2;
        // Truncated, saturating: 2^64 is the first double that does not fit.
        shape.pixel_area = !(pixels > 0.0)                    ? 0
                           : pixels >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max()
                                                              : uint64_t(pixels);
        shape.line_cap = LineCap::Round;
        shape.color = colour;
        result.shapes.push_back(std::move(shape));
    }
    return result;
}

}  // namespace trace
