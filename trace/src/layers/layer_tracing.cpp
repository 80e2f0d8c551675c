/*
 * Turns each layer of the colour separation into shapes. trace_layers maps trace_layer over the
 * layer items. Each call counts itself as active while it traces and then reports progress, which
 * may cancel the layers not yet started. The body may trace centrelines first, then takes the
 * layer's box, builds its mask and components, traces and shifts the contours, and fits them in
 * chunks spread over a share of the workers. Every shape goes through push_shape_within_budget,
 * and all layers share one anchor counter in the context. Once that counter passes max_anchors,
 * every layer that checks it afterwards returns no result.
 */
#include "trace/src/layers/layer_tracing.h"

#include <algorithm>
#include <optional>
#include <span>

#include "trace/src/centerline/centerline.h"
#include "trace/src/contour/components.h"
#include "trace/src/contour/contour_path.h"
#include "trace/src/layers/layer_mask.h"
#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

// Outlines are fitted in batches of CHUNK, with the budget and the worker share checked again
// between batches; batches of at most SMALL_CHUNK stay on the calling thread.
constexpr size_t CHUNK = 256;
constexpr size_t SMALL_CHUNK = 15;

// Clamping at UINT64_MAX keeps a huge anchor count from wrapping around below max_anchors.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Whether a label belongs to a photo layer of rank r.
bool in_photo_layer(const LayerContext& ctx, uint16_t l, size_t rank) {
    // A photo layer of rank r takes every label ranked at r or later. A label without a rank or
    // palette entry is excluded, and so is the skipped background colour when skip_color is set.
    if (l >= ctx.ranks.size() || l >= ctx.palette.size() || ctx.ranks[l] < rank) {
        return false;
    }
    return !(ctx.params.skip_color && skip_rule_skips(ctx, ctx.palette[l]));
}

// The total only grows, and passes the budget only through a refused push, so
// once this holds the trace has failed and any work left is wasted.
bool over_budget(const LayerContext& ctx) {
    return ctx.anchor_total.load(std::memory_order_relaxed) > ctx.max_anchors;
}

// Per label, 1 when the layer's mask takes it; labels past the palette (and
// none) are never taken.
std::vector<uint8_t> layer_members(const LayerContext& ctx, uint16_t label, size_t rank) {
    // The vector holds NO_LABEL + 1 entries, so any label read from the map, NO_LABEL included,
    // can index it; entries from NO_LABEL on stay 0.
    std::vector<uint8_t> member(size_t{NO_LABEL} + 1, 0);
    for (size_t l = 0; l < ctx.palette.size() && l < NO_LABEL; ++l) {
        member[l] =
            ctx.params.photo ? in_photo_layer(ctx, static_cast<uint16_t>(l), rank) : l == label;
    }
    return member;
}

// The layer covers its own regions and the upper layers' regions that touch
// them, so the upper layers paint over it without gaps: the mask keeps the
// components that hold a pixel of the label, numbered again in their order,
// as the kept mask's own labelling would number them.
RunComponents keep_touching_components(const LayerContext& ctx, const LabelBox& box, uint16_t label,
                                       LayerMask& layer) {
    // A component counts as touching when any of its runs covers a pixel whose map label is the
    // layer's label; a component already marked skips the search.
    const auto bw = static_cast<uint32_t>(box.x1 - box.x0);
    const auto bh = static_cast<uint32_t>(box.y1 - box.y0);
    RunComponents parts = mask_components(layer, bw, bh);
    std::vector<uint8_t>& mask = layer.pixels;
    std::vector<uint8_t> touches(parts.pixel_counts.size(), 0);
    for (uint32_t y = 0; y < bh; ++y) {
        const uint16_t* row = ctx.labels.data() + (box.y0 + y) * ctx.width + box.x0;
        for (size_t k = parts.row_begin[y]; k < parts.row_begin[y + 1]; ++k) {
            const MaskRun& r = parts.runs[k];
            if (touches[r.component] == 0) {
                touches[r.component] = std::find(row + r.x0, row + r.x1, label) != row + r.x1;
            }
        }
    }
    // Kept components are numbered in their original order, so the order of numbers is unchanged.
    // Dropped runs are zeroed in the mask, which a photo layer always writes.
    std::vector<uint32_t> renumber(touches.size(), NO_COMPONENT);
    std::vector<uint64_t> kept_counts;
    for (size_t c = 0; c < touches.size(); ++c) {
        if (touches[c] != 0) {
            renumber[c] = static_cast<uint32_t>(kept_counts.size());
            kept_counts.push_back(parts.pixel_counts[c]);
        }
    }
    RunComponents kept;
    kept.row_begin.reserve(parts.row_begin.size());
    for (uint32_t y = 0; y < bh; ++y) {
        kept.row_begin.push_back(kept.runs.size());
        uint8_t* row = mask.data() + size_t{y} * bw;
        for (size_t k = parts.row_begin[y]; k < parts.row_begin[y + 1]; ++k) {
            const MaskRun& r = parts.runs[k];
            if (renumber[r.component] == NO_COMPONENT) {
                std::fill(row + r.x0, row + r.x1, uint8_t{0});
            } else {
                kept.runs.push_back({r.x0, r.x1, renumber[r.component]});
            }
        }
    }
    kept.row_begin.push_back(kept.runs.size());
    kept.pixel_counts = std::move(kept_counts);
    return kept;
}

}  // namespace

// The anchors are added to the shared total even when the push is refused. The total then stays
// above max_anchors, so every later over_budget check reports failure. With max 100 and total 90,
// a 15-anchor shape makes 105 and is refused. A shape with no subpaths adds nothing and only
// checks.
bool push_shape_within_budget(const PushContext& push, std::vector<geom::Subpath> subpaths,
                              uint64_t pixel_area, ShapeKind kind, const geom::Primitive& primitive,
                              LineCap line_cap, double stroke_width) {
    const LayerContext& ctx = *push.context;
    std::atomic<uint64_t>& total = ctx.anchor_total;
    uint64_t n = 0;
    for (const geom::Subpath& s : subpaths) {
        n = saturating_add(n, s.anchors.size());
    }
    if (!subpaths.empty()) {
        const uint64_t previous = total.fetch_add(n);
        if (saturating_add(previous, n) > ctx.max_anchors) {
            return false;
        }
    } else {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (total.load() > ctx.max_anchors) {
            return false;
        }
    }
    TraceShape shape;
    shape.kind = kind;
    shape.stroke_width = stroke_width;
    shape.subpaths = std::move(subpaths);
    // A gradient is attached only to fills whose label has one.
    if (kind == ShapeKind::Fill && push.label < ctx.gradients.size() && ctx.gradients[push.label]) {
        shape.gradient = ctx.gradients[push.label];
    }
    shape.primitive = primitive;
    shape.pixel_area = pixel_area;
    shape.line_cap = line_cap;
    shape.color = push.color;
    push.shapes->push_back(std::move(shape));
    return true;
}

namespace {

// The workers one layer may use now: the processors (at most the limit)
// shared evenly among the layers being traced.
size_t worker_share(const LayerJobContext& job) {
    // With 8 workers allowed and 3 layers active, each layer may use 8 / 3 = 2; it is never below
    // 1.
    const size_t workers = std::min(job.thread_limit, available_parallelism());
    return std::max<size_t>(1, workers / std::max<size_t>(1, job.active.load()));
}

LayerResult trace_layer_body(LayerJobContext& job, const LayerItem& item) {
    const LayerContext& ctx = *job.context;
    // Cancellation or an exceeded budget is a failure (no result); a label outside the palette
    // succeeds with no shapes.
    if (job.cancel.load() || over_budget(ctx)) {
        return std::nullopt;
    }
    const TraceParams& params = ctx.params;
    const uint16_t label = item.label;
    const size_t rank = item.rank;
    if (label >= ctx.palette.size()) {
        return std::vector<TraceShape>{};
    }
    const Rgb colour = ctx.palette[label];

    CenterlineResult centre;
    if (params.strokes) {
        StrokeColour stroke_colour{double(colour[0]), double(colour[1]), double(colour[2])};
        // In mode 0 the stroke is grey: label 1 takes the dark level and any other label the light
        // level.
        if (params.mode == 0) {
            const double g = label == 1 ? ctx.dark_level : ctx.light_level;
            stroke_colour = {g, g, g};
        }
        centre = trace_centerlines(ctx.labels, static_cast<uint32_t>(ctx.width),
                                   static_cast<uint32_t>(ctx.height), label, params.stroke_limit,
                                   *ctx.image, stroke_colour, ctx.fit);
        if (over_budget(ctx)) {
            return std::nullopt;
        }
    }

    std::optional<LabelBox> box;
    // widen grows the box to the union of the boxes given; an absent box adds nothing.
    auto widen = [&](const std::optional<LabelBox>& b) {
        if (!b) {
            return;
        }
        if (!box) {
            box = *b;
        } else {
            box->x0 = std::min(box->x0, b->x0);
            box->y0 = std::min(box->y0, b->y0);
            box->x1 = std::max(box->x1, b->x1);
            box->y1 = std::max(box->y1, b->y1);
        }
    };
    if (!params.photo) {
        if (label < ctx.boxes.size()) {
            widen(ctx.boxes[label]);
        }
    } else {
        for (size_t l = 0; l < ctx.boxes.size() && l < NO_LABEL; ++l) {
            if (in_photo_layer(ctx, static_cast<uint16_t>(l), rank)) {
                widen(ctx.boxes[l]);
            }
        }
    }
    // No box, or an empty one, leaves the layer with no shapes.
    if (!box || box->x1 <= box->x0 || box->y1 <= box->y0) {
        return std::vector<TraceShape>{};
    }
    const uint64_t bw = box->x1 - box->x0;
    const uint64_t bh = box->y1 - box->y0;
    const std::vector<uint8_t> member = layer_members(ctx, label, rank);
    // A photo layer drops components from its mask; any other is traced from
    // the label map and its runs alone when they were noted.
    LayerMask layer = layer_mask(ctx, *box, member, centre.covered, params.photo);
    // Numbered by runs: a flat layer's mask is mostly long runs, and a number
    // per run is far less to write and read than a number per pixel.
    std::optional<RunComponents> numbered =
        params.photo ? keep_touching_components(ctx, *box, label, layer)
                     : mask_components(layer, static_cast<uint32_t>(bw), static_cast<uint32_t>(bh));
    const bool stroke_only = params.strokes && !params.fills;

    // Empty pixels mean the mask was not written, so contours are traced straight from the label
    // map through member.
    std::vector<ComponentOutline> outlines =
        layer.pixels.empty()
            ? trace_contours(ctx.labels.data() + box->y0 * ctx.width + box->x0, ctx.width, member,
                             static_cast<uint32_t>(bw), static_cast<uint32_t>(bh), *numbered)
            : trace_contours(layer.pixels, static_cast<uint32_t>(bw), static_cast<uint32_t>(bh),
                             *numbered);
    // The mask and numbering are released before fitting; only the outlines are needed from here.
    layer = {};
    numbered.reset();
    // Contours come out in box coordinates and are moved by the box origin into picture
    // coordinates.
    const auto dx = static_cast<int32_t>(box->x0);
    const auto dy = static_cast<int32_t>(box->y0);
    auto shift = [&](Contour& c) {
        for (ContourPoint& p : c.points) {
            p.x += dx;
            p.y += dy;
        }
    };
    for (ComponentOutline& o : outlines) {
        shift(o.outer);
        for (Contour& h : o.holes) {
            shift(h);
        }
    }

    ContourSettings settings;
    settings.width = ctx.width;
    settings.height = ctx.height;
    settings.context = &ctx;
    settings.stroke_only = stroke_only;
    settings.hole_threshold = std::max<uint32_t>(params.noise, 1);
    settings.photo = params.photo;

    std::vector<TraceShape> shapes;
    const PushContext push{&ctx, label, &shapes, colour};
    // Each outline checks the budget first, so workers stop fitting as soon as any layer breaks
    // it.
    auto trace_one = [](const ContourSettings& s, const ComponentOutline& o) {
        return over_budget(*s.context) ? std::nullopt : trace_contour(s, o);
    };
    for (size_t begin = 0; begin < outlines.size(); begin += CHUNK) {
        if (over_budget(ctx)) {
            return std::nullopt;
        }
        const size_t end = std::min(outlines.size(), begin + CHUNK);
        const std::span<const ComponentOutline> chunk(outlines.data() + begin, end - begin);
        // Asked again for every chunk: the share grows as the other layers end.
        const size_t share = worker_share(job);
        std::vector<std::optional<ContourShape>> results;
        // With a share of 40 and a batch of 20, 20 workers each fit with 2 threads. Smaller
        // batches, or a share of 1, fit in order here, with the whole share given to each fit.
        if (chunk.size() > SMALL_CHUNK && share > 1) {
            const size_t workers = std::min(chunk.size(), share);
            settings.thread_limit = std::max<size_t>(1, share / workers);
            results = parallel_map_on(workers, chunk, settings, trace_one);
        } else {
            settings.thread_limit = share;
            results.reserve(chunk.size());
            for (const ComponentOutline& o : chunk) {
                results.push_back(trace_one(settings, o));
            }
        }
        // Outlines that yielded no shape are passed over. Stroke-only layers push 1-wide strokes;
        // any refused push fails the whole layer.
        for (size_t k = 0; k < results.size(); ++k) {
            if (!results[k]) {
                continue;
            }
            const bool ok = push_shape_within_budget(
                push, std::move(results[k]->subpaths), chunk[k].pixel_count,
                stroke_only ? ShapeKind::Stroke : ShapeKind::Fill, results[k]->primitive,
                LineCap::Round, stroke_only ? 1.0 : 0.0);
            if (!ok) {
                return std::nullopt;
            }
        }
    }
    // Centreline strokes follow the contour shapes of the same layer.
    for (CenterlineStroke& s : centre.strokes) {
        const bool ok = push_shape_within_budget(
            push, std::move(s.subpaths), s.pixel_count, ShapeKind::Stroke, geom::Primitive{},
            s.square_cap ? LineCap::Square : LineCap::Round, s.width);
        if (!ok) {
            return std::nullopt;
        }
    }
    // Outlines skipped because another layer broke the budget meanwhile
    // leave this layer incomplete: it fails with the trace.
    if (over_budget(ctx)) {
        return std::nullopt;
    }
    return shapes;
}

}  // namespace

// Active counts the layer only while its body runs, so other layers' shares grow once it ends.
// Progress counts every finished layer, failed or not. A callback returning false sets cancel, and
// layers that start afterwards fail at once.
LayerResult trace_layer(LayerJobContext& job, const LayerItem& item) {
    struct Active {
        std::atomic<size_t>& count;
        explicit Active(std::atomic<size_t>& c) : count(c) { count.fetch_add(1); }
        ~Active() { count.fetch_sub(1); }
        Active(const Active&) = delete;
        Active& operator=(const Active&) = delete;
    };
    LayerResult result;
    {
        const Active active(job.active);
        result = trace_layer_body(job, item);
    }
    const size_t done = job.done.fetch_add(1) + 1;
    if (job.progress && !job.progress(done, job.total)) {
        job.cancel.store(true);
    }
    return result;
}

// Threads are limited to both the request and the job's limit, and every call receives the same
// shared job through the pointer.
std::vector<LayerResult> trace_layers(size_t requested_threads, const std::vector<LayerItem>& items,
                                      LayerJobContext& job) {
    auto run = [](LayerJobContext* const& j, const LayerItem& item) {
        return trace_layer(*j, item);
    };
    LayerJobContext* const shared = &job;
    return parallel_map(std::min(requested_threads, job.thread_limit),
                        std::span<const LayerItem>(items), shared, run);
}

}  // namespace trace
