/*
 * Connects the page's options to the trace library: apply_vector_preset copies a preset row into
 * VectorOptions, vector_trace_params turns the edited options back into TraceParams, and
 * vectorize_image scales the picture with vector_trace_size, traces it under VECTOR_ANCHOR_BUDGET,
 * drops near-white fills and packs a VectorDocument. Failures become Italian texts from
 * trace_error_text.
 */
#include "src/vett/vectorize.h"

#include <algorithm>
#include <cmath>

#include "src/ops/geometry.h"
#include "src/vett/trace_errors.h"
#include "trace/src/pipeline/pipeline.h"

namespace pelorin {

namespace {

uint32_t saturate_side(double v) {
    // Also catches NaN, for which every comparison is false.
    if (!(v > 0.0)) {
        return 1;
    }
    // Clamped to the uint32 maximum before the cast, so a huge product cannot overflow the
    // conversion.
    const double t = std::floor(std::min(v, 4294967295.0));
    return t < 1.0 ? 1 : static_cast<uint32_t>(t);
}

}  // namespace

void apply_vector_preset(VectorOptions& options, uint64_t row) {
    // Rows past the end fall to the last one: row 20 selects 13.
    options.preset = std::min<uint64_t>(row, VECTOR_PRESETS.size() - 1);
    std::optional<trace::TraceParams> p = trace::preset_params(VECTOR_PRESETS[options.preset].id);
    // An id without parameters leaves every field but preset as it was.
    if (!p) {
        return;
    }
    options.paths = p->paths;
    options.corners = p->corners;
    options.colors = p->colors;
    options.noise = p->noise;
    options.centerline = p->strokes;
    options.straight_and_circles = p->snap_shapes;
    options.skip_white = p->mode == 3 || p->skip_color;
}

std::pair<uint32_t, uint32_t> vector_trace_size(uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels <= VECTOR_PIXEL_CAP) {
        return {width, height};
    }
    double f = std::sqrt(double(VECTOR_PIXEL_CAP) / double(pixels));
    // resize_image limits each side; a factor past that limit would give a
    // picture of another size than asked for.
    const double longest = double(std::max(width, height));
    // For a very long picture this factor is the smaller one and decides both sides, keeping the
    // proportions.
    f = std::min(f, double(MAX_RESIZE_SIDE) / longest);
    return {saturate_side(double(width) * f), saturate_side(double(height) * f)};
}

trace::TraceParams vector_trace_params(const VectorOptions& options) {
    // The same clamp as apply_vector_preset, so an out-of-range preset still finds a row.
    const uint64_t row = std::min<uint64_t>(options.preset, VECTOR_PRESETS.size() - 1);
    trace::TraceParams params =
        trace::preset_params(VECTOR_PRESETS[row].id).value_or(trace::TraceParams{});
    // Counts outside 2..64 are clamped: 0 or 1 gives 2, 200 gives 64.
    params.colors = std::clamp<uint32_t>(options.colors, 2, 64);
    if (options.colors < 3) {
        params.colors = 2;
    }
    params.noise = options.noise;
    params.paths = options.paths;
    params.corners = options.corners;
    params.snap_shapes = options.straight_and_circles;
    params.skip_color = options.skip_white;
    // On the last row centerline can add strokes but not remove them, so the outline preset keeps
    // its strokes.
    if (row != VECTOR_PRESETS.size() - 1) {
        params.strokes = options.centerline;
    } else if (options.centerline) {
        params.strokes = true;
    }
    return params;
}

Result<trace::VectorDocument> vectorize_image(const RgbaImage& image,
                                              const VectorOptions& options) {
    // The caller's picture is only read; a scaled copy is made when needed.
    RgbaImage scaled;
    const auto [tw, th] = vector_trace_size(image.width, image.height);
    if (tw != image.width || th != image.height) {
        scaled = resize_image(image, tw, th);
    }
    // The resized copy when sizes changed, otherwise the caller's image, which is never copied.
    const RgbaImage& work = scaled.width != 0 ? scaled : image;
    const uint64_t w = work.width;
    const uint64_t h = work.height;
    // Refusing products from 2^62 up keeps w × h × 4 within 64 bits; a buffer of the wrong length,
    // such as a truncated one, becomes the Decode text.
    if (w * h >= (uint64_t{1} << 62) || work.pixels.size() != w * h * 4) {
        return Result<trace::VectorDocument>::failure(
            trace_error_text(trace::trace_error::Decode{}));
    }
    const trace::TraceParams params = vector_trace_params(options);
    trace::TraceOutcome outcome =
        trace::trace_image(work, params, VECTOR_ANCHOR_BUDGET, trace::never_cancel);
    if (const auto* error = std::get_if<trace::TraceError>(&outcome)) {
        return Result<trace::VectorDocument>::failure(trace_error_text(
            *error, TraceRun{std::min<uint64_t>(options.preset, VECTOR_PRESETS.size() - 1), params,
                             work.width, work.height}));
    }
    trace::TraceResult& result = std::get<trace::TraceResult>(outcome);
    if (options.skip_white) {
        auto near_white = [](const trace::TraceShape& s) {
            return s.kind == trace::ShapeKind::Fill && s.color[0] >= NEAR_WHITE &&
                   s.color[1] >= NEAR_WHITE && s.color[2] >= NEAR_WHITE;
        };
        // If every shape is near white all are kept, so a pale picture still yields a document.
        if (!std::all_of(result.shapes.begin(), result.shapes.end(), near_white)) {
            std::erase_if(result.shapes, near_white);
            // Erasing shifts shape indices, so the parent links are dropped rather than left
            // pointing at the wrong shapes.
            result.parents.clear();  // indices no longer match
        }
    }
    if (result.shapes.empty()) {
        return Result<trace::VectorDocument>::failure(
            "Nessuna forma trovata: prova un'altra preimpostazione o meno pulizia.");
    }
    trace::VectorDocument doc;
    doc.shapes = std::move(result.shapes);
    // The palette stays as traced, including colours of the removed fills.
    doc.colors = std::move(result.colors);
    doc.parents = std::move(result.parents);
    doc.working_size = result.working_size;
    // The traced size, which differs from the input when it was scaled.
    doc.width = work.width;
    doc.height = work.height;
    return doc;
}

}  // namespace pelorin
