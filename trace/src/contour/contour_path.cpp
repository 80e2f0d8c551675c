/*
 * Turns one traced component into the subpaths of a filled shape. trace_contour keeps the outer
 * contour and every hole of at least max(hole_threshold, 1) pixels, and refines each one with
 * subpixel_contour, on workers when there are more than 16 contours. When primitives are on and
 * the layer is not stroke-only, a hole whose enclosed pixels share one label may be swapped for a
 * detected primitive, turned to wind the same way as that hole. When no hole is kept, the outer
 * contour itself may be swapped. fit_contour and subpath_orientation support these swaps.
 */
#include "trace/src/contour/contour_path.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "geom/src/path.h"
#include "geom/src/primitive.h"
#include "trace/src/layers/parallel_map.h"
#include "trace/src/shapes/primitive_shape.h"

namespace trace {

namespace {

// More holes than this in one component are refined on workers.
constexpr size_t PARALLEL_HOLES = 15;

// Whether the pixels a hole encloses all exist and carry one label.
bool hole_holds_one_label(const LayerContext& ctx, const Contour& hole) {
    // Fills the hole by scanlines. For each pixel row it finds the vertical edges that cross the
    // row, then pairs their sorted x values into spans. Example: the hole (2,1),(5,1),(5,3),(2,3)
    // covers rows 1 and 2, and each row gets xs = {2, 5}, so pixels 2..4 are checked. A hole that
    // encloses no pixel returns false.
    const auto& pts = hole.points;
    if (pts.empty()) {
        return false;
    }
    int64_t y_min = pts[0].y, y_max = pts[0].y;
    for (const ContourPoint& p : pts) {
        y_min = std::min<int64_t>(y_min, p.y);
        y_max = std::max<int64_t>(y_max, p.y);
    }
    bool any = false;
    uint16_t label = NO_LABEL;
    std::vector<int64_t> xs;
    // Rows are half-open: vertex y_max is the bottom edge of the last row, so no row starts there.
    for (int64_t row = y_min; row < y_max; ++row) {
        xs.clear();
        for (size_t i = 0; i < pts.size(); ++i) {
            const ContourPoint& a = pts[i];
            const ContourPoint& b = pts[(i + 1) % pts.size()];
            if (a.x != b.x) {
                continue;
            }
            const int64_t lo = std::min(a.y, b.y);
            const int64_t hi = std::max(a.y, b.y);
            // The lo <= row < hi test counts an edge for exactly the rows it spans, so a vertex
            // shared by two edges is never counted twice.
            if (lo <= row && row < hi) {
                xs.push_back(a.x);
            }
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            for (int64_t x = xs[i]; x < xs[i + 1]; ++x) {
                if (x < 0 || row < 0 || static_cast<uint64_t>(x) >= ctx.width ||
                    static_cast<uint64_t>(row) >= ctx.height) {
                    return false;
                }
                const size_t idx = static_cast<size_t>(static_cast<uint64_t>(row) * ctx.width +
                                                       static_cast<uint64_t>(x));
                // Any pixel index past the end of labels reads as NO_LABEL, so such a pixel can
                // only match other pixels that also read as NO_LABEL.
                const uint16_t l = idx < ctx.labels.size() ? ctx.labels[idx] : NO_LABEL;
                if (!any) {
                    label = l;
                    any = true;
                } else if (l != label) {
                    return false;
                }
            }
        }
    }
    return any;
}

bool point_within(const geom::Point& p, double w, double h) {
    return p.x >= 0.0 && p.x <= w && p.y >= 0.0 && p.y <= h;
}

}  // namespace

// Samples each cubic segment at t = 0, 1/6 … 5/6; a segment's end is the next segment's start. It
// then sums the same cross products the tracer uses for doubled_area. An open subpath gets n − 1
// segments but its polygon is still closed by the wrap-around. Fewer than two anchors give 0.
double subpath_orientation(const geom::Subpath& subpath) {
    std::vector<geom::Point> samples;
    if (subpath.anchors.size() >= 2) {
        const size_t n = subpath.anchors.size();
        const size_t segments = subpath.closed ? n : n - 1;
        for (size_t k = 0; k < segments; ++k) {
            const geom::Anchor& a = subpath.anchors[k];
            const geom::Anchor& b = subpath.anchors[(k + 1) % n];
            for (int i = 0; i < 6; ++i) {
                const double t = i / 6.0;
                const double u = 1.0 - t;
                const double c0 = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, c3 = t * t * t;
                samples.push_back(
                    {c0 * a.point.x + c1 * a.out_handle.x + c2 * b.in_handle.x + c3 * b.point.x,
                     c0 * a.point.y + c1 * a.out_handle.y + c2 * b.in_handle.y + c3 * b.point.y});
            }
        }
    }
    double sum = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const geom::Point& prev = samples[(i + samples.size() - 1) % samples.size()];
        const geom::Point& cur = samples[i];
        sum += prev.x * cur.y - cur.x * prev.y;
    }
    return sum;
}

geom::Primitive fit_contour(const LayerContext& ctx, const std::vector<ContourPoint>& points,
                            const geom::Subpath& refined, bool refine_flag) {
    const geom::Primitive none;
    // Widths or heights beyond the int32 range give no fit.
    constexpr uint64_t LIMIT = 2147483647;
    if (ctx.width > LIMIT || ctx.height > LIMIT) {
        return none;
    }
    // A vertex on row or column 0, or at or past the far edge, touches the image border. Such a
    // contour is rejected, as is any contour with a vertex for which vertex_position reports true.
    for (const ContourPoint& p : points) {
        if (p.x < 1 || p.y < 1 || static_cast<uint64_t>(p.x) >= ctx.width ||
            static_cast<uint64_t>(p.y) >= ctx.height) {
            return none;
        }
        if (vertex_position(ctx, static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y))) {
            return none;
        }
    }
    geom::Subpath outline = refined;
    // Reversing the anchor order also swaps each anchor's handles; without the swap the control
    // points would belong to the wrong segments and the curve would change.
    if (geom::subpath_signed_area(outline) < 0.0) {
        std::reverse(outline.anchors.begin(), outline.anchors.end());
        for (geom::Anchor& a : outline.anchors) {
            std::swap(a.in_handle, a.out_handle);
        }
    }
    // Starts the outline at the anchor with the smallest x, then the smallest y. Detection then
    // sees the same start wherever the tracer began.
    if (!outline.anchors.empty()) {
        auto less = [](const geom::Anchor& a, const geom::Anchor& b) {
            if (a.point.x != b.point.x) {
                return a.point.x < b.point.x;
            }
            return a.point.y < b.point.y;
        };
        auto first = std::min_element(outline.anchors.begin(), outline.anchors.end(), less);
        std::rotate(outline.anchors.begin(), first, outline.anchors.end());
    }
    const geom::Primitive found = detect_primitive_shape(outline, refine_flag);
    if (found.kind == geom::Primitive::None) {
        return none;
    }
    const double w = static_cast<double>(ctx.width);
    const double h = static_cast<double>(ctx.height);
    const std::vector<geom::Subpath> path = geom::primitive_to_path(found);
    if (path.empty()) {
        return none;
    }
    // The fitted figure is refused if any anchor point or in-handle falls outside [0, w] × [0, h].
    for (const geom::Subpath& s : path) {
        for (const geom::Anchor& a : s.anchors) {
            if (!point_within(a.point, w, h) || !point_within(a.in_handle, w, h)) {
                return none;
            }
        }
    }
    return found;
}

std::optional<ContourShape> trace_contour(const ContourSettings& settings,
                                          const ComponentOutline& outline) {
    const LayerContext& ctx = *settings.context;
    const SubpixelSettings sub{settings.width, settings.height, settings.context,
                               settings.stroke_only, settings.thread_limit};
    // Holes that are not filled over; the outer contour goes first.
    std::vector<const Contour*> contours{&outline.outer};
    for (const Contour& hole : outline.holes) {
        // A hole's doubled_area is zero or negative, so this is its enclosed pixel count. Example:
        // −8 gives 4 pixels. A threshold of 0 counts as 1, so holes of zero area are always
        // dropped.
        const uint64_t pixels = static_cast<uint64_t>(std::abs(hole.doubled_area)) / 2;
        if (pixels >= std::max<uint32_t>(settings.hole_threshold, 1)) {
            contours.push_back(&hole);
        }
    }
    // Each refinement has its own refine flag, so no two jobs write the same
    // flag. With many holes (a background full of them) the outer contour and
    // the holes are refined on workers together, then taken in order.
    struct Refined {
        std::optional<SubpixelOutline> outline;
        bool flag = false;
    };
    auto refine = [](const SubpixelSettings& s, const Contour* const& contour) {
        Refined r;
        r.outline = subpixel_contour(s, *contour, r.flag);
        return r;
    };
    std::vector<Refined> refined;
    // The thread limit is shared among the workers. Example: a limit of 8, 20 contours and a
    // parallelism of 4 give 4 workers, each allowed 2 threads for its own contour.
    if (contours.size() > PARALLEL_HOLES + 1) {
        // The workers share the limit: each contour's own pieces get the rest.
        const size_t workers =
            std::min({contours.size(), settings.thread_limit, available_parallelism()});
        SubpixelSettings shared = sub;
        shared.thread_limit = std::max<size_t>(1, settings.thread_limit / workers);
        refined =
            parallel_map_on(workers, std::span<const Contour* const>(contours), shared, refine);
    } else {
        for (const Contour* c : contours) {
            refined.push_back(refine(sub, c));
        }
    }
    // The front entry is always the outer contour, which is added before any hole; if its
    // refinement fails the whole component gives nothing.
    bool refine_flag = refined.front().flag;
    std::optional<SubpixelOutline>& outer = refined.front().outline;
    if (!outer) {
        return std::nullopt;
    }
    const bool primitives = ctx.params.primitives && !settings.stroke_only;
    ContourShape shape;
    shape.subpaths.push_back(outer->subpath);
    const std::span<const Contour* const> kept(contours.data() + 1, contours.size() - 1);
    const std::span<Refined> refined_holes(refined.data() + 1, refined.size() - 1);

    bool hole_added = false;
    for (size_t i = 0; i < kept.size(); ++i) {
        const Contour& hole = *kept[i];
        const bool hole_flag = refined_holes[i].flag;
        // The component's flag collects every refinement's flag in order.
        refine_flag = refine_flag || hole_flag;
        if (!refined_holes[i].outline) {
            continue;
        }
        geom::Subpath hole_path = std::move(refined_holes[i].outline->subpath);
        if (primitives && !hole.points.empty() && hole_holds_one_label(ctx, hole)) {
            geom::Primitive p;
            if (settings.photo) {
                p = detect_primitive_shape(hole_path, refine_flag);
            } else {
                p = fit_contour(ctx, hole.points, hole_path, hole_flag);
            }
            if (p.kind != geom::Primitive::None) {
                std::vector<geom::Subpath> replaced = geom::primitive_to_path(p);
                if (!replaced.empty()) {
                    geom::Subpath first = std::move(replaced.front());
                    // Keeps the replacement winding the same way as the refined hole it replaces.
                    if ((subpath_orientation(first) < 0.0) !=
                        (subpath_orientation(hole_path) < 0.0)) {
                        geom::reverse_subpath(first);
                    }
                    hole_path = std::move(first);
                }
            }
        }
        shape.subpaths.push_back(std::move(hole_path));
        hole_added = true;
    }
    // The outer contour is replaced only when no hole subpath was added. Outside photo mode it
    // also needs the component to have no holes at all, even dropped ones. A replacement takes
    // over every subpath and records the primitive.
    if (primitives && !hole_added) {
        geom::Primitive p;
        if (settings.photo) {
            p = detect_primitive_shape(shape.subpaths.front(), refine_flag);
        } else if (outline.holes.empty()) {
            p = fit_contour(ctx, outline.outer.points, shape.subpaths.front(), refine_flag);
        }
        if (p.kind != geom::Primitive::None) {
            std::vector<geom::Subpath> replaced = geom::primitive_to_path(p);
            if (!replaced.empty()) {
                shape.subpaths = std::move(replaced);
                shape.primitive = p;
            }
        }
    }
    return shape;
}

}  // namespace trace
