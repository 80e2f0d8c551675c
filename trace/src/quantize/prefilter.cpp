#include "trace/src/quantize/prefilter.h"

#include <cmath>
#include <numeric>
#include <span>

#include "trace/src/layers/fresh_pages.h"
#include "trace/src/layers/parallel_map.h"
#include "trace/src/quantize/palette.h"

namespace trace {

namespace {

constexpr size_t WEIGHT_ENTRIES = 3 * 255 * 255 + 1;

struct Pass {
    const uint8_t* src;
    uint8_t* dst;
    const double* weight;
    size_t width;
    size_t height;
    bool vertical;
};

uint8_t round_half_up(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= 255.0) {
        return 255;
    }
    return static_cast<uint8_t>(std::floor(v + 0.5));
}

// Rows are disjoint, so every worker writes its own part of `dst`.
bool smooth_row(const Pass& pass, const uint32_t& row) {
    const size_t w = pass.width;
    const size_t y = row;
    for (size_t x = 0; x < w; ++x) {
        size_t i = (y * w + x) * 4;
        const uint8_t* c = pass.src + i;
        uint8_t* out = pass.dst + i;
        out[3] = c[3];
        if (!is_opaque(c[3])) {
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            continue;
        }
        const uint8_t* nb[2];
        int cnt = 0;
        if (!pass.vertical) {
            if (x > 0)
                nb[cnt++] = c - 4;
            if (x + 1 < w)
                nb[cnt++] = c + 4;
        } else {
            if (y > 0)
                nb[cnt++] = c - w * 4;
            if (y + 1 < pass.height)
                nb[cnt++] = c + w * 4;
        }
        double sum_w = 0.0;
        double acc[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < cnt; ++k) {
            const uint8_t* q = nb[k];
            if (!is_opaque(q[3])) {
                continue;
            }
            int d0 = int(q[0]) - c[0], d1 = int(q[1]) - c[1], d2 = int(q[2]) - c[2];
            double wt = pass.weight[d0 * d0 + d1 * d1 + d2 * d2];
            sum_w += wt;
            acc[0] += wt * q[0];
            acc[1] += wt * q[1];
            acc[2] += wt * q[2];
        }
        for (int ch = 0; ch < 3; ++ch) {
            out[ch] = round_half_up((c[ch] + acc[ch]) / (1.0 + sum_w));
        }
    }
    return true;
}

}  // namespace

double reduction_error(const std::vector<CellColor>& cells, size_t k) {
    double total = total_weight(cells);
    if (cells.empty() || !(total > 0.0)) {
        return 0.0;
    }
    std::vector<Cluster> clusters = split_boxes(cells, k, 0.0);
    double sum = 0.0;
    for (const CellColor& c : cells) {
        double best = 0.0;
        for (size_t i = 0; i < clusters.size(); ++i) {
            double d = dist_sq(c.rgb(), RgbF{clusters[i].r, clusters[i].g, clusters[i].b});
            if (i == 0 || d < best) {
                best = d;
            }
        }
        sum += c.weight * best;
    }
    return std::sqrt(sum / total);
}

bool needs_prefilter(const RgbaImage& image, size_t threads) {
    ColorRange range = color_range(image, threads);
    size_t n = std::min<uint64_t>(image.pixels.size() / 4, image.pixel_count());
    std::vector<CellColor> cells;
    {
        // One grid per worker; whole-number sums add up the same in any order.
        const size_t grain =
            std::max(PIXELS_PER_RANGE, n / std::max<size_t>(std::min(threads, n), 1) + 1);
        std::vector<ColorGrid> parts =
            parallel_ranges(threads, n, grain, [&](size_t begin, size_t end) {
                ColorGrid grid;
                const uint8_t* p = image.pixels.data() + begin * 4;
                for (size_t i = begin; i < end; ++i, p += 4) {
                    if (is_opaque(p[3])) {
                        grid.add(grid_cell(range, p[0], p[1], p[2]), p[0], p[1], p[2]);
                    }
                }
                return grid;
            });
        for (size_t k = 1; k < parts.size(); ++k) {
            parts.front().add_grid(parts[k]);
        }
        cells = parts.front().cell_list();
    }
    double err8 = reduction_error(cells, 8);
    if (!(err8 > 6.0)) {
        return false;
    }
    return err8 > 0.1 * reduction_error(cells, 1);
}

RgbaImage prefilter_image(const RgbaImage& image, size_t threads) {
    if (!image.valid() || image.empty()) {
        return image;
    }
    std::vector<double> weight(WEIGHT_ENTRIES);
    for (size_t d = 0; d < WEIGHT_ENTRIES; ++d) {
        double f = 1.0 + double(d) / 400.0;
        weight[d] = 1.0 / (f * f);
    }
    std::vector<uint32_t> rows(image.height);
    std::iota(rows.begin(), rows.end(), uint32_t{0});
    // Every pass writes every byte of its output, so the two buffers need no
    // copy of the picture; the first pass reads the picture itself.
    auto blank = [&image, threads] {
        RgbaImage out;
        out.width = image.width;
        out.height = image.height;
        out.srgb = image.srgb;
        reserve_on_workers(out.pixels, image.pixels.size(), threads);
        out.pixels.resize(image.pixels.size());
        return out;
    };
    RgbaImage current = blank();
    RgbaImage next = blank();
    for (int pass = 0; pass < 6; ++pass) {
        Pass p{pass == 0 ? image.pixels.data() : current.pixels.data(),
               next.pixels.data(),
               weight.data(),
               image.width,
               image.height,
               pass % 2 == 1};
        std::span<const uint32_t> items(rows);
        if (threads == SIZE_MAX) {
            parallel_map(threads, items, p, smooth_row);
        } else {
            parallel_map_on(threads, items, p, smooth_row);
        }
        std::swap(current, next);
    }
    return current;
}

}  // namespace trace
