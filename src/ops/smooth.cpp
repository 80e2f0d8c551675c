/*
 * Smooths flat areas while keeping edges, using a guided filter whose guide is each pixel's own
 * luminance; it also provides a plain box mean over a float grid. Both are built on BoxMeanRows
 * streams that are pulled with next() one row at a time, top to bottom. smooth_regions chains two
 * such streams. The second stream's row callback pulls the next row of means from the first, turns
 * it into per-pixel coefficients a and b, and the second stream averages them. The final loop then
 * sets each channel to mean a × I + mean b, leaving alpha as it was.
 */
#include <algorithm>
#include <cmath>

#include "src/ops/box_mean.h"
#include "src/ops/retouch.h"
#include "src/ops/saturate.h"

namespace pelorin {

std::vector<float> integral_box_mean(const std::vector<float>& values, uint32_t width,
                                     uint32_t height, uint32_t radius) {
    const size_t w = width;
    // A grid whose size does not match width × height, or an empty one, is returned unchanged.
    if (values.size() != w * height || values.empty()) {
        return values;
    }
    BoxMeanRows means(width, height, radius, 1,
                      [&](uint32_t row, const std::vector<float*>& planes) {
                          std::copy_n(values.data() + row * w, w, planes[0]);
                      });
    std::vector<float> out(values.size());
    // One next() call per row, in order, gives that row's means.
    for (size_t i = 0; i < height; ++i) {
        std::copy_n(means.next()[0], w, out.data() + i * w);
    }
    return out;
}

namespace {

float luminance(const uint8_t* p) {
    const float r = p[0], g = p[1], b = p[2];
    return (0.299f * r + 0.587f * g + 0.114f * b) / 255.0f;
}

}  // namespace

RgbaImage smooth_regions(const RgbaImage& image, float strength) {
    if (!(strength > 0.0f) || image.empty() || !image.valid()) {
        return image;
    }
    const float s = strength / 100.0f;
    // For example, strength 100 gives radius 6 and eps 0.0205, and strength 10 gives radius 2 (1.5
    // rounded up) and eps 0.0007.
    const uint32_t radius = round_to_u32(5.0f * s + 1.0f);
    const float eps = 0.02f * s * s + 0.0005f;
    const uint32_t w = image.width;
    const uint32_t h = image.height;

    // The guided filter as two streams of box means, so only a few rows live
    // at a time. First: I, I², and p, I·p for each channel (p = channel / 255).
    BoxMeanRows first(w, h, radius, 8, [&](uint32_t row, const std::vector<float*>& planes) {
        const uint8_t* px = image.at(0, row);
        for (uint32_t x = 0; x < w; ++x, px += 4) {
            const float i = luminance(px);
            planes[0][x] = i;
            planes[1][x] = i * i;
            for (size_t c = 0; c < 3; ++c) {
                const float p = static_cast<float>(px[c]) / 255.0f;
                planes[2 + 2 * c][x] = p;
                planes[3 + 2 * c][x] = i * p;
            }
        }
    });
    // Second: the per-pixel line coefficients a and b of each channel.
    BoxMeanRows second(w, h, radius, 6, [&](uint32_t, const std::vector<float*>& planes) {
        // This callback ignores its row number and relies on being called once per row, top to
        // bottom, to stay aligned with the first stream.
        const std::vector<const float*>& m = first.next();
        for (uint32_t x = 0; x < w; ++x) {
            const float mean_i = m[0][x];
            const float var_i = m[1][x] - mean_i * mean_i;
            for (size_t c = 0; c < 3; ++c) {
                const float mean_p = m[2 + 2 * c][x];
                const float cov = m[3 + 2 * c][x] - mean_i * mean_p;
                // In a flat window the variance is far below eps, so a is near 0 and b near the
                // local mean, which smooths. Across an edge the variance dominates, a approaches
                // the channel's slope against luminance and detail survives. Because eps is always
                // positive, the division is never by zero.
                const float a = cov / (var_i + eps);
                planes[2 * c][x] = a;
                planes[2 * c + 1][x] = mean_p - a * mean_i;
            }
        }
    });
    RgbaImage out = image;
    for (uint32_t y = 0; y < h; ++y) {
        const std::vector<const float*>& m = second.next();
        uint8_t* px = out.at(0, y);
        for (uint32_t x = 0; x < w; ++x, px += 4) {
            const float i = luminance(px);  // colour not yet replaced in this pixel
            for (size_t c = 0; c < 3; ++c) {
                // The combined value is rescaled to 0..255 and clamped by round_to_u8.
                px[c] = round_to_u8((m[2 * c][x] * i + m[2 * c + 1][x]) * 255.0f);
            }
        }
    }
    return out;
}

}  // namespace pelorin
