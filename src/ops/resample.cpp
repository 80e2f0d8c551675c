/*
 * Resamples RGBA images with separable filters. axis_taps precomputes, for each output position on
 * one axis, the first source sample, how many samples to read and their normalised weights
 * (Lanczos3 or box overlap). filter_separable premultiplies each needed source row, filters it
 * horizontally into a per-band ring of rows, then blends ring rows vertically and converts back to
 * straight alpha. Output rows are split into bands by for_row_bands; each band has its own
 * buffers, reads the shared input and writes only the output rows in its range.
 */
#include "src/ops/resample.h"

#include <algorithm>
#include <cmath>

#include "src/ops/parallel.h"
#include "src/ops/saturate.h"

namespace pelorin {

namespace {

constexpr double PI = 3.14159265358979323846;

// The normalised sinc; x = 0 returns the limit 1 instead of dividing 0 by 0.
double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    const double px = PI * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    if (std::fabs(x) >= 3.0) {
        return 0.0;
    }
    return sinc(x) * sinc(x / 3.0);
}

// Premultiplied float copy of one source row, channels on the 0..255 scale.
// Colours are weighted by alpha so that the colour of transparent pixels never
// bleeds into the result; straight alpha is restored per output pixel.
// alpha / 255 for each alpha; 255 gives exactly 1 so opaque colours stay exact.
struct AlphaScale {
    float of[256];
    AlphaScale() {
        for (int a = 0; a < 256; ++a) {
            of[a] = static_cast<float>(a) / 255.0f;
        }
    }
};

// Each output pixel x is the weighted sum of count[x] consecutive premultiplied source pixels
// starting at first[x], with weights taken from row x of the taps.
void filter_row(const float* src, const AxisTaps& taps, uint32_t out_width, float* out) {
    for (uint32_t x = 0; x < out_width; ++x) {
        const float* w = taps.weights.data() + size_t{x} * taps.stride;
        const float* s = src + size_t{taps.first[x]} * 4;
        const uint32_t n = taps.count[x];
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
        for (uint32_t k = 0; k < n; ++k) {
            const float wk = w[k];
            r += wk * s[0];
            g += wk * s[1];
            b += wk * s[2];
            a += wk * s[3];
            s += 4;
        }
        float* o = out + size_t{x} * 4;
        o[0] = r;
        o[1] = g;
        o[2] = b;
        o[3] = a;
    }
}

}  // namespace

void premultiply_row(const uint8_t* src, uint32_t width, float* out) {
    // The table is built once, on first use, and shared by every thread.
    static const AlphaScale scale;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = src + size_t{x} * 4;
        const float k = scale.of[p[3]];
        float* o = out + size_t{x} * 4;
        o[0] = static_cast<float>(p[0]) * k;
        o[1] = static_cast<float>(p[1]) * k;
        o[2] = static_cast<float>(p[2]) * k;
        // Alpha stays on the 0..255 scale unscaled, so the colours become c × a / 255 and summed
        // alpha keeps the same scale.
        o[3] = static_cast<float>(p[3]);
    }
}

void store_straight_row(const float* acc, uint32_t width, uint8_t* out) {
    for (uint32_t x = 0; x < width; ++x) {
        const float* p = acc + size_t{x} * 4;
        uint8_t* o = out + size_t{x} * 4;
        const uint8_t alpha = round_to_u8(p[3]);
        // A sum whose alpha rounds to 0 is written as transparent black, which also avoids
        // dividing by a near-zero alpha below.
        if (alpha == 0) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        // Dividing by the unrounded alpha sum undoes the premultiplication. For example, red 50
        // with alpha 127.5 gives alpha 128 and red 50 × 255 / 127.5 = 100.
        const double unscale = 255.0 / static_cast<double>(p[3]);
        o[0] = round_to_u8(p[0] * unscale);
        o[1] = round_to_u8(p[1] * unscale);
        o[2] = round_to_u8(p[2] * unscale);
        o[3] = alpha;
    }
}

AxisTaps axis_taps(uint32_t source_size, uint32_t target_size, ResampleFilter filter) {
    AxisTaps taps;
    // Shrinking 1000 to 250 gives ratio 4, so Lanczos support is 12 with stride 26, and box
    // support is 2 with stride 6. Enlarging 100 to 400 gives ratio 0.25, but scale stays 1, so
    // Lanczos support stays 3.
    const double ratio = static_cast<double>(source_size) / target_size;
    const double scale = std::max(1.0, ratio);
    const double support = filter == ResampleFilter::Lanczos3 ? 3.0 * scale : ratio / 2.0;
    taps.stride = static_cast<uint32_t>(std::ceil(support * 2.0)) + 2;
    taps.first.resize(target_size);
    taps.count.resize(target_size);
    taps.weights.assign(size_t{target_size} * taps.stride, 0.0f);
    std::vector<double> w(taps.stride);
    for (uint32_t i = 0; i < target_size; ++i) {
        // This is the output pixel's centre in source coordinates; with ratio 4, output 0 is
        // centred at 2.0.
        const double center = (i + 0.5) * ratio;
        int64_t lo = std::max<int64_t>(0, floor_to_i64(center - support));
        int64_t hi = std::min<int64_t>(source_size, floor_to_i64(center + support) + 1);
        // The window is capped at the stride so its weights always fit in the row reserved for
        // them.
        hi = std::min<int64_t>(hi, lo + taps.stride);
        double sum = 0.0;
        for (int64_t j = lo; j < hi; ++j) {
            double v;
            if (filter == ResampleFilter::Lanczos3) {
                // Distances are divided by scale, so when shrinking the kernel is measured in
                // output pixels and widens to cover every source pixel involved.
                v = lanczos3((j + 0.5 - center) / scale);
            } else {
                // Overlap of source pixel [j, j + 1) with the covered area.
                const double a = std::max<double>(j, center - support);
                const double b = std::min<double>(j + 1, center + support);
                // With ratio 4, output 0 covers [0, 4). Source pixels 0..3 each get overlap 1, and
                // pixel 4 gets 0 and is trimmed below, leaving four weights of 0.25.
                v = std::max(0.0, b - a);
            }
            w[j - lo] = v;
            sum += v;
        }
        // Drop zero weights at both ends so the inner loops stay short.
        int64_t skip = 0;
        // At least one tap is always kept.
        while (lo + skip + 1 < hi && w[skip] == 0.0) {
            ++skip;
        }
        while (hi - 1 > lo + skip && w[hi - lo - 1] == 0.0) {
            --hi;
        }
        if (sum == 0.0) {
            // Only reachable for degenerate spacing: fall back to the nearest pixel.
            lo = std::min<int64_t>(source_size - 1, floor_to_i64(center));
            hi = lo + 1;
            w[0] = 1.0;
            sum = 1.0;
            skip = 0;
        }
        taps.first[i] = static_cast<uint32_t>(lo + skip);
        taps.count[i] = static_cast<uint32_t>(hi - lo - skip);
        float* out = taps.weights.data() + size_t{i} * taps.stride;
        for (int64_t j = skip; j < hi - lo; ++j) {
            // Dividing by the actual sum keeps the weights summing to 1 even where the image
            // border cuts the window, so edges are not darkened.
            out[j - skip] = static_cast<float>(w[j] / sum);
        }
    }
    return taps;
}

RgbaImage resample_image(const RgbaImage& image, uint32_t width, uint32_t height,
                         ResampleFilter filter, unsigned threads) {
    // Empty or invalid input, or a zero target side, yields a RgbaImage::filled canvas of the
    // requested size with the source's srgb tag.
    if (image.empty() || !image.valid() || width == 0 || height == 0) {
        RgbaImage out = RgbaImage::filled(width, height);
        out.srgb = image.srgb;
        return out;
    }
    return filter_separable(image, axis_taps(image.width, width, filter),
                            axis_taps(image.height, height, filter), threads);
}

RgbaImage filter_separable(const RgbaImage& image, const AxisTaps& across, const AxisTaps& down,
                           unsigned threads) {
    const uint32_t width = static_cast<uint32_t>(across.first.size());
    const uint32_t height = static_cast<uint32_t>(down.first.size());
    RgbaImage out = RgbaImage::filled(width, height);
    out.srgb = image.srgb;
    if (image.empty() || !image.valid() || width == 0 || height == 0) {
        return out;
    }
    // The ring holds as many rows as the largest vertical window, so the n rows one output row
    // needs (r % ring_size for consecutive r) never share a slot.
    uint32_t ring_size = 1;
    for (uint32_t n : down.count) {
        ring_size = std::max(ring_size, n);
    }
    const size_t out_row = size_t{width} * 4;

    // Each band keeps the horizontally filtered source rows its current output
    // row needs in a ring; windows only move down, so every row is filtered once
    // per band.
    auto band = [&](uint32_t begin, uint32_t end) {
        std::vector<float> source_row(size_t{image.width} * 4);
        std::vector<float> ring(size_t{ring_size} * out_row);
        // -1 marks an empty slot; it can never equal a row index.
        std::vector<int64_t> ring_holds(ring_size, -1);
        std::vector<float> acc(out_row);
        for (uint32_t y = begin; y < end; ++y) {
            const uint32_t first = down.first[y];
            const uint32_t n = down.count[y];
            for (uint32_t r = first; r < first + n; ++r) {
                const uint32_t slot = r % ring_size;
                // Rows already filtered for the previous output row are reused instead of being
                // filtered again.
                if (ring_holds[slot] != r) {
                    premultiply_row(image.at(0, r), image.width, source_row.data());
                    filter_row(source_row.data(), across, width, ring.data() + slot * out_row);
                    ring_holds[slot] = r;
                }
            }
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = down.weights.data() + size_t{y} * down.stride;
            for (uint32_t k = 0; k < n; ++k) {
                const float wk = w[k];
                const float* row = ring.data() + ((first + k) % ring_size) * out_row;
                for (size_t i = 0; i < out_row; ++i) {
                    acc[i] += wk * row[i];
                }
            }
            store_straight_row(acc.data(), width, out.at(0, y));
        }
    };
    // Bands of at least ~200k multiply-adds each, so small resizes stay on one
    // thread while strong reductions (few output rows, many source rows each)
    // still spread over all of them.
    const double source_rows = static_cast<double>(image.height) / height;
    // The estimated cost of one output row is the source rows per output row times (premultiply
    // plus horizontal taps), plus the vertical taps. For example, 4000 to 1000 wide and high with
    // Lanczos gives 4 × (4000 + 1000 × 26) + 26000 = 146000, so min_rows is 1. Shrinking 200 to
    // 100 gives 4600, so min_rows is 43.
    const double row_cost =
        std::max(1.0, source_rows) * (image.width + static_cast<double>(width) * across.stride) +
        static_cast<double>(width) * down.stride;
    const uint32_t min_rows = static_cast<uint32_t>(std::clamp(200000.0 / row_cost, 1.0, 1e6));
    for_row_bands(height, threads, min_rows, band);
    return out;
}

}  // namespace pelorin
