/*
 * Reduces a picture to a few opaque flat colours. reduce_colors quantises with the trace module,
 * optionally merges small zones and paints each pixel with its palette entry. flat_shapes first
 * smooths the picture and derives the zone size from a strength.
 */
#include "src/ops/reduce.h"

#include <algorithm>
#include <cmath>

#include "src/ops/retouch.h"
#include "src/ops/saturate.h"
#include "trace/src/quantize/denoise.h"
#include "trace/src/quantize/quantize.h"

namespace pelorin {

namespace {

float clamp_strength(float strength) {
    if (std::isnan(strength)) {
        return 0.0f;
    }
    return std::clamp(strength, 0.0f, 100.0f);
}

}  // namespace

trace::TraceParams reduce_params(uint32_t colours) {
    trace::TraceParams params;
    params.mode = static_cast<uint8_t>(trace::TraceMode::Colour);
    // A colour count outside 2 … 64 is pulled to the nearest end.
    params.colors = std::clamp<uint32_t>(colours, 2, 64);
    return params;
}

ReducedImage reduce_colors(const RgbaImage& image, uint32_t colours, uint32_t min_zone) {
    ReducedImage out;
    trace::QuantizeResult q = trace::quantize_colors(image, reduce_params(colours));
    // If quantising yields no label per pixel, the input comes back unchanged with an empty
    // palette.
    if (!image.valid() || q.labels.size() != image.pixel_count()) {
        out.image = image;
        return out;
    }
    q.rare_colors.clear();
    if (min_zone > 0) {
        trace::denoise_labels(q.labels, image.width, image.height, min_zone, {});
    }
    out.image = RgbaImage::filled(image.width, image.height);
    out.image.srgb = true;
    std::vector<uint8_t> used(q.palette.size(), 0);
    uint8_t* px = out.image.pixels.data();
    for (size_t i = 0; i < q.labels.size(); ++i) {
        uint16_t l = q.labels[i];
        if (l >= q.palette.size()) {
            continue;
        }
        const Rgb& c = q.palette[l];
        px[i * 4] = c[0];
        px[i * 4 + 1] = c[1];
        px[i * 4 + 2] = c[2];
        px[i * 4 + 3] = 255;
        used[l] = 1;
    }
    // The returned palette keeps only the colours some pixel uses, in palette order.
    for (size_t i = 0; i < q.palette.size(); ++i) {
        if (used[i]) {
            out.palette.push_back(q.palette[i]);
        }
    }
    return out;
}

uint32_t flat_shapes_min_zone(uint32_t width, uint32_t height, float strength) {
    float s = clamp_strength(strength);
    float pixels = static_cast<float>(uint64_t{width} * height);
    // For example, a 1000 × 1000 picture at strength 50 gives (0.002 + 0.00005) × 1 000 000, about
    // 2050 pixels; the result is never below 4.
    float zone = (s / 100.0f * 0.004f + 0.00005f) * pixels;
    return trunc_to_u32(std::max(zone, 4.0f));
}

ReducedImage flat_shapes(const RgbaImage& image, uint32_t colours, float strength) {
    float s = clamp_strength(strength);
    // Smoothing strength runs from 30 at strength 0 to 90 at strength 100.
    RgbaImage smoothed = smooth_regions(image, 0.6f * s + 30.0f);
    uint32_t zone = flat_shapes_min_zone(image.width, image.height, s);
    return reduce_colors(smoothed, colours, zone);
}

}  // namespace pelorin
