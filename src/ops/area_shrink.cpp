/*
 * Shrinks pictures two ways. The area mean maps each source column to its output cell once, then
 * sums one output row of cells from the source rows it covers. Nearest sampling reads a single
 * source pixel per output pixel. Both copy the source's srgb flag.
 */
#include "src/ops/area_shrink.h"

#include <algorithm>
#include <vector>

namespace pelorin {

namespace {

// First source index of output cell i when `source` cells are shared by
// `target`: cell i reads [start(i), start(i + 1)).
uint32_t cell_start(uint64_t i, uint32_t source, uint32_t target) {
    // Example: source 10, target 3 gives starts 0, 3, 6 and 10, so the cells are 3, 3 and 4 wide.
    // Since the target is at most the source, no cell is empty; the 64-bit `i` keeps i × source
    // from overflowing.
    return static_cast<uint32_t>(i * source / target);
}

}  // namespace

std::optional<RgbaImage> shrink_by_area(const RgbaImage& image, uint32_t width, uint32_t height,
                                        const std::atomic<bool>* stop) {
    if (!image.valid() || image.empty()) {
        // An invalid or empty source gives a filled picture of the asked size, at least 1 × 1,
        // rather than a failure.
        return RgbaImage::filled(std::max(width, 1u), std::max(height, 1u));
    }
    const uint32_t out_w = std::clamp<uint32_t>(width, 1, image.width);
    const uint32_t out_h = std::clamp<uint32_t>(height, 1, image.height);
    RgbaImage out = RgbaImage::filled(out_w, out_h);
    out.srgb = image.srgb;

    // A lookup built once, so the inner loop needs no division per pixel.
    std::vector<uint32_t> column_cell(image.width);
    for (uint32_t ox = 0; ox < out_w; ++ox) {
        uint32_t end = cell_start(ox + 1, image.width, out_w);
        for (uint32_t x = cell_start(ox, image.width, out_w); x < end; ++x) {
            column_cell[x] = ox;
        }
    }
    // Per output pixel: sums of r·a, g·a, b·a and a. Even a whole 2 GiB
    // picture in one cell stays far below 2^64.
    std::vector<uint64_t> sums(size_t{out_w} * 4);
    for (uint32_t oy = 0; oy < out_h; ++oy) {
        const uint32_t y0 = cell_start(oy, image.height, out_h);
        const uint32_t y1 = cell_start(oy + 1, image.height, out_h);
        std::fill(sums.begin(), sums.end(), uint64_t{0});
        for (uint32_t y = y0; y < y1; ++y) {
            // Checked once per source row; stopping discards the partial result.
            if (stop && stop->load(std::memory_order_relaxed)) {
                return std::nullopt;
            }
            const uint8_t* p = image.at(0, y);
            for (uint32_t x = 0; x < image.width; ++x, p += 4) {
                const uint64_t a = p[3];
                uint64_t* s = sums.data() + size_t{column_cell[x]} * 4;
                // Weighting by alpha keeps the colours of transparent pixels out of the mean; a
                // pixel with alpha 0 adds nothing.
                s[0] += p[0] * a;
                s[1] += p[1] * a;
                s[2] += p[2] * a;
                s[3] += a;
            }
        }
        const uint64_t rows = y1 - y0;
        for (uint32_t ox = 0; ox < out_w; ++ox) {
            const uint64_t* s = sums.data() + size_t{ox} * 4;
            uint8_t* o = out.at(ox, oy);
            if (s[3] == 0) {
                continue;  // fully transparent stays 0, 0, 0, 0
            }
            // The cell's area: 3 rows by 4 columns gives 12.
            const uint64_t count = rows * (cell_start(ox + 1, image.width, out_w) -
                                           cell_start(ox, image.width, out_w));
            for (int k = 0; k < 3; ++k) {
                // The alpha-weighted mean, rounded: red 200 at alpha 255 and red 0 at alpha 85
                // give (51000 + 170) / 340, which is 150.
                o[k] = static_cast<uint8_t>((s[k] + s[3] / 2) / s[3]);
            }
            // Alpha is the plain mean over the whole cell, transparent pixels included: alphas
            // 255, 85, 0 and 0 give (340 + 2) / 4, which is 85.
            o[3] = static_cast<uint8_t>((s[3] + count / 2) / count);
        }
    }
    return out;
}

RgbaImage sample_nearest(const RgbaImage& image, uint32_t width, uint32_t height) {
    RgbaImage out = RgbaImage::filled(std::max(width, 1u), std::max(height, 1u));
    out.srgb = image.srgb;
    if (!image.valid() || image.empty()) {
        return out;
    }
    for (uint32_t y = 0; y < out.height; ++y) {
        // Samples at each output pixel's centre: a source of 10 to 3 rows reads rows 1, 5 and 8.
        // (2y + 1) stays below twice the output size, so the index is always inside the source,
        // even when enlarging.
        const uint32_t sy = static_cast<uint32_t>((2 * uint64_t{y} + 1) * image.height /
                                                  (2 * uint64_t{out.height}));
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t sx = static_cast<uint32_t>((2 * uint64_t{x} + 1) * image.width /
                                                      (2 * uint64_t{out.width}));
            std::copy_n(image.at(sx, sy), 4, out.at(x, y));
        }
    }
    return out;
}

}  // namespace pelorin
