/*
 * Runs the whole vectorisation for one RGBA image. trace_image_with_threads first checks the image
 * shape, then either hands mode 3 to the flat-logo tracer or runs trace_label_layers. That path
 * goes pre-filter, gradient detection, colour quantisation outside gradients, edge reassignment,
 * gradient labels, speck removal, label sums, paint order and layer choice. It then fills a
 * LayerContext shared read-only by the layer workers, which own nothing of it, and collects their
 * shapes. The progress callback is polled between stages, and a false answer stops the trace at
 * the next poll. Last, an optional post-pass assigns each shape a containing parent.
 */
#include "trace/src/pipeline/pipeline.h"

#include <algorithm>
#include <array>
#include <memory>

#include "trace/src/gradient/gradient.h"
#include "trace/src/layers/layer_context.h"
#include "trace/src/layers/layer_tracing.h"
#include "trace/src/layers/parallel_map.h"
#include "trace/src/logo/pipeline.h"
#include "trace/src/pipeline/label_sums.h"
#include "trace/src/pipeline/postpass.h"
#include "trace/src/quantize/cut_edge.h"
#include "trace/src/quantize/denoise.h"
#include "trace/src/quantize/prefilter.h"
#include "trace/src/quantize/quantize.h"

namespace trace {

namespace {

// Box-sized memory of the layers traced at once: per box pixel the mask, its
// component number and the contour walk's visited mark.
constexpr uint64_t LAYER_MEMORY = uint64_t{1} << 30;
// With a budget of 1 GiB, one box of about 179 million pixels fills the whole budget.
constexpr uint64_t LAYER_BYTES_PER_PIXEL = 6;

// Every pixel's RGB is replaced by its luma, and alpha is kept. The i + 3 bound leaves out a
// trailing partial pixel.
RgbaImage grey_copy(const RgbaImage& image) {
    RgbaImage out = image;
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        const uint8_t y = luma(out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]);
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = y;
    }
    return out;
}

// The integer weights add up to 1000, so colours compare by brightness without floating point.
// White weighs 255000 and black 0.
uint64_t luma_weight(const Rgb& c) {
    return 299u * c[0] + 587u * c[1] + 114u * c[2];
}

// Smallest v whose cumulative count reaches share × total.
double percentile(const std::array<uint64_t, 256>& hist, double share, double none) {
    // An empty histogram returns `none`, which callers use as the default level. For 100 pixels
    // and share 0.98, the result is the first value where the running count reaches 98.
    uint64_t total = 0;
    for (uint64_t c : hist) {
        total += c;
    }
    if (total == 0) {
        return none;
    }
    uint64_t sum = 0;
    for (size_t v = 0; v < 256; ++v) {
        sum += hist[v];
        if (static_cast<double>(sum) >= share * static_cast<double>(total)) {
            return static_cast<double>(v);
        }
    }
    // Reached only if rounding keeps the running count below share × total at the top bin.
    return 255.0;
}

// The gradients of the working picture, found on a grey copy in the grey
// mode; `source` keeps the picture they were found on. None in the
// black-and-white mode, when they are off, or when none was found.
std::optional<GradientMap> find_gradients(const RgbaImage& work, const TraceParams& params,
                                          RgbaImage& source) {
    // Mode 0 never looks for gradients. Mode 1 looks on a grey copy so they match the grey
    // picture.
    if (!params.gradients || params.mode == 0) {
        return std::nullopt;
    }
    source = params.mode == 1 ? grey_copy(work) : work;
    GradientMap gradients = detect_gradients(source);
    // An empty map counts as none, so later steps take the plain path and the unused source can be
    // dropped.
    if (gradients.gradients.empty()) {
        return std::nullopt;
    }
    return gradients;
}

// The palette and labels of the picture; gradient pixels take no part.
QuantizeResult quantize_outside_gradients(const RgbaImage& work, const TraceParams& params,
                                          const std::optional<GradientMap>& gradients,
                                          size_t threads) {
    if (!gradients) {
        return quantize_colors(work, params, threads);
    }
    // Gradient pixels get alpha 0 in a copy, so the caller's picture is unchanged and the
    // quantiser sees those pixels as transparent.
    RgbaImage masked = work;
    for (size_t i = 0; i < gradients->pixel_gradient.size(); ++i) {
        if (gradients->pixel_gradient[i] != -1) {
            masked.pixels[i * 4 + 3] = 0;
        }
    }
    return quantize_colors(masked, params, threads);
}

// Gradient k becomes label P + k (P the palette length before), with its
// colour appended to the palette and the gradient to the per-label table.
void add_gradient_labels(QuantizeResult& quant, const RgbaImage& source, GradientMap& gradients,
                         std::vector<std::optional<Gradient>>& label_gradients) {
    merge_gradient_labels(source, gradients.pixel_gradient, gradients.gradients,
                          gradients.gradients.size(), quant.labels);
    // P is read after merge_gradient_labels and before gradient_colors grows the palette, so
    // labels P + k line up with the appended colours. For P = 10, gradient 2 becomes label 12.
    const size_t p = quant.palette.size();
    for (size_t i = 0; i < gradients.pixel_gradient.size() && i < quant.labels.size(); ++i) {
        const int32_t k = gradients.pixel_gradient[i];
        if (k != -1) {
            const uint64_t l = p + static_cast<uint64_t>(k);
            // A label that would reach NO_LABEL or more saturates to NO_LABEL, leaving that pixel
            // unlabelled rather than wrapping into a real label.
            quant.labels[i] = l >= NO_LABEL ? NO_LABEL : static_cast<uint16_t>(l);
        }
    }
    gradient_colors(quant.palette, gradients.gradients);
    // label_gradients had P empty entries, so appending gradient k here puts it at index P + k,
    // the same as its label.
    for (const Gradient& g : gradients.gradients) {
        label_gradients.push_back(g);
    }
}

// Specks of rare colours are kept: per palette entry, whether its colour is one.
std::vector<bool> rare_labels(const QuantizeResult& quant) {
    // A palette entry is protected only if it equals a rare colour exactly.
    std::vector<bool> protect(quant.palette.size(), false);
    for (size_t l = 0; l < quant.palette.size(); ++l) {
        protect[l] = std::find(quant.rare_colors.begin(), quant.rare_colors.end(),
                               quant.palette[l]) != quant.rare_colors.end();
    }
    return protect;
}

// Paint order: the labels with pixels, largest first; photos go by luma,
// brightest first when the largest layer lies in the brighter half.
std::vector<uint16_t> layer_order(const std::vector<uint64_t>& counts,
                                  const std::vector<Rgb>& palette, bool photo) {
    // Only labels with pixels are ordered. Ties in count go to the lower label, so the order is
    // deterministic.
    std::vector<uint16_t> order;
    for (size_t l = 0; l < counts.size(); ++l) {
        if (counts[l] > 0) {
            order.push_back(static_cast<uint16_t>(l));
        }
    }
    std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
        return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
    });
    if (photo && !order.empty()) {
        const uint16_t largest = order.front();
        // Photos are re-sorted darkest first by luma weight, with ties again by label.
        std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
            const uint64_t la = luma_weight(palette[a]);
            const uint64_t lb = luma_weight(palette[b]);
            return la != lb ? la < lb : a < b;
        });
        const size_t at =
            static_cast<size_t>(std::find(order.begin(), order.end(), largest) - order.begin());
        // If the largest layer sits at or past the middle, the order flips to brightest first.
        // With 5 labels, the largest at index 3 gives 6 ≥ 5 and flips, while index 2 gives 4 < 5
        // and stays.
        if (2 * at >= order.size()) {
            std::reverse(order.begin(), order.end());
        }
    }
    return order;
}

// The layers to trace: the paint order without the skipped colours.
std::vector<LayerItem> layer_items(const std::vector<uint16_t>& order,
                                   const std::vector<Rgb>& palette, const TraceParams& params,
                                   const std::optional<Rgb>& skip_rgb) {
    std::vector<LayerItem> items;
    for (size_t i = 0; i < order.size(); ++i) {
        const Rgb& c = palette[order[i]];
        // With skip_color on, colours within a squared RGB distance of 900 (distance 30 or less)
        // of the skip colour are dropped.
        if (params.skip_color) {
            if (skip_rgb) {
                int64_t d = 0;
                for (int k = 0; k < 3; ++k) {
                    const int64_t e = int64_t{c[k]} - int64_t{(*skip_rgb)[k]};
                    d += e * e;
                }
                if (d < 901) {
                    continue;
                }
            }
            // Near-white colours (every channel at least 245) are also dropped, unless a skip
            // colour is given that is not itself near white.
            const bool skip_not_white =
                skip_rgb && ((*skip_rgb)[0] < 245 || (*skip_rgb)[1] < 245 || (*skip_rgb)[2] < 245);
            if (!skip_not_white && c[0] >= 245 && c[1] >= 245 && c[2] >= 245) {
                continue;
            }
        }
        // Each item keeps its position in the paint order, so skipped colours leave gaps in the
        // positions.
        items.push_back({i, order[i]});
    }
    return items;
}

// The largest box a layer works on. A photo layer's box also holds every
// layer above it: the lowest one spans all labels.
std::optional<uint64_t> largest_layer_area(const std::vector<std::optional<LabelBox>>& boxes,
                                           bool photo) {
    std::optional<uint64_t> largest_area;
    std::optional<LabelBox> all;
    for (const auto& b : boxes) {
        if (b) {
            // Box sides are exclusive ends, so a box from (2, 3) to (12, 8) covers 10 × 5 = 50
            // pixels.
            const uint64_t a = (b->x1 - b->x0) * (b->y1 - b->y0);
            largest_area = std::max(largest_area.value_or(0), a);
            all = all ? LabelBox{std::min(all->x0, b->x0), std::min(all->y0, b->y0),
                                 std::max(all->x1, b->x1), std::max(all->y1, b->y1)}
                      : *b;
        }
    }
    // For photos the result is the area of the union of all boxes, not the largest single box.
    if (photo && all) {
        largest_area = (all->x1 - all->x0) * (all->y1 - all->y0);
    }
    return largest_area;
}

// The layers' shapes in layer order, and each colour that gave shapes once.
TraceOutcome collect_layers(std::vector<LayerResult>& layers, const std::vector<LayerItem>& items,
                            const std::vector<Rgb>& palette, uint64_t max_anchors) {
    TraceResult result;
    for (size_t i = 0; i < layers.size(); ++i) {
        // A layer with no value means it went over the anchor limit, and the whole trace fails
        // with that limit.
        if (!layers[i]) {
            return trace_error::TooManyAnchors{max_anchors};
        }
        if (layers[i]->empty()) {
            continue;
        }
        // The shapes are moved out of the workers' results, which are left holding moved-from
        // shapes.
        for (TraceShape& s : *layers[i]) {
            result.shapes.push_back(std::move(s));
        }
        const Rgb& c = palette[items[i].label];
        // Colours are kept in the order they first gave shapes, and a colour shared by several
        // layers is listed once.
        if (std::find(result.colors.begin(), result.colors.end(), c) == result.colors.end()) {
            result.colors.push_back(c);
        }
    }
    return result;
}

// Every mode but the flat logo: colours separated into labels, then one
// layer per colour traced on the workers.
TraceOutcome trace_label_layers(const RgbaImage& input, const TraceParams& params,
                                uint64_t max_anchors, const ProgressCallback& progress,
                                size_t thread_limit) {
    // Without a callback the trace always continues.
    auto go_on = [&](size_t done, size_t total) { return !progress || progress(done, total); };
    const uint64_t w = input.width;
    const uint64_t h = input.height;
    std::optional<Rgb> skip_rgb;
    // The skip colour text is parsed only when skipping is on, and bad text fails before any image
    // work.
    if (params.skip_color_text && params.skip_color) {
        skip_rgb = parse_hex_color(*params.skip_color_text);
        if (!skip_rgb) {
            return trace_error::BadColour{*params.skip_color_text};
        }
    }

    auto context = std::make_unique<LayerContext>();
    LayerContext& ctx = *context;
    // Only modes 1 and 2 are pre-filtered, and the filter's worker count is also capped by the
    // hardware's parallelism.
    if ((params.mode == 1 || params.mode == 2) && needs_prefilter(input, thread_limit)) {
        ctx.own_image = prefilter_image(input, std::min(thread_limit, available_parallelism()));
    } else {
        ctx.image = &input;
    }
    const RgbaImage& work = *ctx.image;
    // Each (0, 0) poll sits between two costly stages, so cancelling costs at most one stage.
    if (!go_on(0, 0)) {
        return trace_error::Cancelled{};
    }

    RgbaImage gradient_source;
    std::optional<GradientMap> gradients = find_gradients(work, params, gradient_source);
    if (!go_on(0, 0)) {
        return trace_error::Cancelled{};
    }

    QuantizeResult quant = quantize_outside_gradients(work, params, gradients, thread_limit);
    if (!go_on(0, 0)) {
        return trace_error::Cancelled{};
    }
    // Every mode but 0 reassigns edge pixels, with the grey flag set for mode 1.
    if (params.mode != 0) {
        reassign_edge_pixels(quant, work, params.mode == 1, thread_limit);
    }

    std::vector<std::optional<Gradient>> label_gradients(quant.palette.size());
    if (gradients) {
        add_gradient_labels(quant, gradient_source, *gradients, label_gradients);
        // Gradient labels change the label map, so luma levels counted while thresholding no
        // longer match it.
        quant.levels.reset();
    }
    // Gradient data is freed here, before the memory-heavy layer tracing.
    gradient_source = {};
    gradients.reset();

    // Levels counted while thresholding are only right while the labels are
    // the thresholded ones, speck removal aside.
    if (params.mode != 0) {
        quant.levels.reset();
    }
    std::vector<Relabelled> relabelled;
    // With levels kept, speck removal reports each relabelled range so the histograms can be
    // updated instead of recounted.
    if (quant.levels) {
        relabelled = denoise_labels_telling(quant.labels, w, h, params.noise, rare_labels(quant),
                                            thread_limit);
    } else {
        denoise_labels(quant.labels, w, h, params.noise, rare_labels(quant), thread_limit);
    }
    if (!go_on(0, 0)) {
        return trace_error::Cancelled{};
    }

    const size_t palette_size = quant.palette.size();
    LabelSums sums =
        sum_labels(quant.labels, work, w, palette_size, thread_limit, !quant.levels.has_value());
    if (quant.levels) {
        move_levels(*quant.levels, work, relabelled);
        sums.light = quant.levels->light;
        sums.dark = quant.levels->dark;
    }
    std::vector<std::optional<LabelBox>> boxes = label_boxes(sums);
    const std::vector<uint16_t> order = layer_order(sums.counts, quant.palette, params.photo);
    // A label's rank is its position in the paint order. Labels without pixels keep SIZE_MAX.
    std::vector<size_t> ranks(palette_size, SIZE_MAX);
    for (size_t i = 0; i < order.size(); ++i) {
        ranks[order[i]] = i;
    }
    const std::vector<LayerItem> items = layer_items(order, quant.palette, params, skip_rgb);
    // Computed while `boxes` is still held here, since it is moved into the context below.
    const size_t request = layer_thread_request(largest_layer_area(boxes, params.photo));

    // The label map is moved, so quant.labels is empty from here on.
    ctx.labels = std::move(quant.labels);
    ctx.palette = quant.palette;
    ctx.params = params;
    ctx.fit = fit_settings(params);
    ctx.width = w;
    ctx.height = h;
    ctx.boxes = std::move(boxes);
    ctx.label_runs = sums.runs;
    ctx.ranks = std::move(ranks);
    ctx.gradients = std::move(label_gradients);
    // The light level is the 98th percentile of label-0 lumas (255 if there are none), and the
    // dark level is the 2nd percentile of label-1 lumas (0 if there are none).
    ctx.light_level = percentile(sums.light, 0.98, 255.0);
    ctx.dark_level = percentile(sums.dark, 0.02, 0.0);
    ctx.skip_rgb = skip_rgb;
    ctx.max_anchors = max_anchors;

    if (!go_on(0, items.size())) {
        return trace_error::Cancelled{};
    }
    LayerJobContext job;
    job.context = &ctx;
    job.progress = progress;
    job.total = items.size();
    job.thread_limit = thread_limit;
    // The workers read `ctx` through the job, and it must outlive trace_layers, which is why it
    // lives on the heap until this function returns.
    std::vector<LayerResult> layers = trace_layers(request, items, job);
    // Cancellation is checked after every layer returns, and any shapes already traced are
    // discarded.
    if (job.cancel.load()) {
        return trace_error::Cancelled{};
    }
    return collect_layers(layers, items, ctx.palette, max_anchors);
}

}  // namespace

size_t layer_thread_request(std::optional<uint64_t> largest_box_area) {
    // No layer, or an empty box, counts as area 1.
    const uint64_t area = largest_box_area ? std::max<uint64_t>(*largest_box_area, 1) : 1;
    // Bytes × area, saturating; above the budget only one worker is asked for.
    const uint64_t need = area > LAYER_MEMORY ? LAYER_MEMORY + 1 : LAYER_BYTES_PER_PIXEL * area;
    // For a 1000 × 1000 box, need is 6,000,000 and the request is 1073741824 / 6000000 = 178. Any
    // area whose need exceeds the budget gives a request of 0, which becomes 1.
    const uint64_t request = need > LAYER_MEMORY ? 0 : LAYER_MEMORY / need;
    return static_cast<size_t>(std::max<uint64_t>(1, request));
}

TraceOutcome trace_image(const RgbaImage& input, const TraceParams& params, uint64_t max_anchors,
                         const ProgressCallback& progress) {
    // SIZE_MAX places no cap of its own on worker threads.
    return trace_image_with_threads(input, params, max_anchors, progress, SIZE_MAX);
}

TraceOutcome trace_image_with_threads(const RgbaImage& input, const TraceParams& params,
                                      uint64_t max_anchors, const ProgressCallback& progress,
                                      size_t thread_limit) {
    // A limit of 0 is treated as 1.
    thread_limit = std::max<size_t>(thread_limit, 1);
    const uint64_t w = input.width;
    const uint64_t h = input.height;
    // Keeping w × h below 2^62 means w × h × 4 cannot overflow. A bad shape gives an empty result,
    // not an error, and the callback is never called.
    if (w == 0 || h == 0 || w * h >= (uint64_t{1} << 62) || input.pixels.size() != w * h * 4) {
        return TraceResult{};
    }
    // The flat-logo tracer takes no callback, so mode 3 polls once before starting.
    if (params.mode == 3 && progress && !progress(0, 0)) {
        return trace_error::Cancelled{};
    }
    TraceOutcome traced =
        params.mode == 3 ? trace_flat_logo(input, params, max_anchors, thread_limit)
                         : trace_label_layers(input, params, max_anchors, progress, thread_limit);
    if (std::holds_alternative<TraceError>(traced)) {
        return traced;
    }
    TraceResult result = std::move(std::get<TraceResult>(traced));
    if (params.post_pass) {
        // Flat logos, photos and strokes pass painted_order, so a parent must be painted before
        // its child.
        result.parents = postprocess_shapes(result.shapes, input.width, input.height,
                                            params.mode == 3 || params.photo || params.strokes);
    } else {
        // Without the post-pass, parents is empty, not a list of nones.
        result.parents.clear();
    }
    if (params.mode != 3) {
        // The working size is kept only for the flat-logo mode.
        result.working_size.reset();
    }
    return result;
}

}  // namespace trace
