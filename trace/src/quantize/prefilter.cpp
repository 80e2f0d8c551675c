#include "trace/src/quantize/prefilter.h"

#include <atomic>
#include <cmath>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "trace/src/layers/fresh_pages.h"
#include "trace/src/layers/parallel_map.h"
#include "trace/src/quantize/palette.h"

namespace trace {

namespace {

constexpr size_t WEIGHT_ENTRIES = 3 * 255 * 255 + 1;

// Rows kept on either side of a band: each vertical pass reaches one row
// further out, and there are three.
constexpr size_t BAND_HALO = 3;

uint8_t round_half_up(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= 255.0) {
        return 255;
    }
    return static_cast<uint8_t>(std::floor(v + 0.5));
}

// One pixel against its `count` neighbours along the pass (none, one or two
// at the picture's edge).
inline void smooth_pixel(const uint8_t* c, const uint8_t* const* nb, int count,
                         const double* weight, uint8_t* out) {
    out[3] = c[3];
    if (!is_opaque(c[3])) {
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
        return;
    }
    double sum_w = 0.0;
    double acc[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < count; ++k) {
        const uint8_t* q = nb[k];
        if (!is_opaque(q[3])) {
            continue;
        }
        int d0 = int(q[0]) - c[0], d1 = int(q[1]) - c[1], d2 = int(q[2]) - c[2];
        double wt = weight[d0 * d0 + d1 * d1 + d2 * d2];
        sum_w += wt;
        acc[0] += wt * q[0];
        acc[1] += wt * q[1];
        acc[2] += wt * q[2];
    }
    for (int ch = 0; ch < 3; ++ch) {
        out[ch] = round_half_up((c[ch] + acc[ch]) / (1.0 + sum_w));
    }
}

void smooth_across(const uint8_t* row, size_t width, const double* weight, uint8_t* out) {
    for (size_t x = 0; x < width; ++x) {
        const uint8_t* c = row + x * 4;
        const uint8_t* nb[2];
        int count = 0;
        if (x > 0) {
            nb[count++] = c - 4;
        }
        if (x + 1 < width) {
            nb[count++] = c + 4;
        }
        smooth_pixel(c, nb, count, weight, out + x * 4);
    }
}

void smooth_down(const uint8_t* above, const uint8_t* row, const uint8_t* below, size_t width,
                 const double* weight, uint8_t* out) {
    for (size_t x = 0; x < width; ++x) {
        const uint8_t* nb[2];
        int count = 0;
        if (above != nullptr) {
            nb[count++] = above + x * 4;
        }
        if (below != nullptr) {
            nb[count++] = below + x * 4;
        }
        smooth_pixel(row + x * 4, nb, count, weight, out + x * 4);
    }
}

struct Filter {
    const RgbaImage* image;
    uint8_t* out;
    const double* weight;
    size_t band_rows;
    size_t bands;
    std::atomic<size_t>* next_band;
};

// Rows [first, last) of the result, through all six passes. `a` and `b` hold
// the rows the band reads, from `top` on; pass k needs the rows within
// BAND_HALO - (k + 1) / 2 of the band, and the last pass writes `out`.
void filter_band(const Filter& f, size_t first, size_t last, std::vector<uint8_t>& a,
                 std::vector<uint8_t>& b) {
    const size_t width = f.image->width;
    const size_t height = f.image->height;
    const size_t stride = width * 4;
    const size_t top = first >= BAND_HALO ? first - BAND_HALO : 0;
    a.resize((std::min(last + BAND_HALO, height) - top) * stride);
    b.resize(a.size());
    const uint8_t* src = f.image->pixels.data() + top * stride;
    for (int pass = 0; pass < 6; ++pass) {
        const size_t reach = BAND_HALO - size_t(pass + 1) / 2;
        const size_t from = first >= reach ? first - reach : 0;
        const size_t to = std::min(last + reach, height);
        uint8_t* dst = pass == 5 ? f.out : (pass % 2 == 0 ? a.data() : b.data());
        const size_t dst_top = pass == 5 ? 0 : top;
        for (size_t y = from; y < to; ++y) {
            const uint8_t* row = src + (y - top) * stride;
            uint8_t* out = dst + (y - dst_top) * stride;
            if (pass % 2 == 0) {
                smooth_across(row, width, f.weight, out);
            } else {
                smooth_down(y > 0 ? row - stride : nullptr, row,
                            y + 1 < height ? row + stride : nullptr, width, f.weight, out);
            }
        }
        src = pass % 2 == 0 ? a.data() : b.data();
    }
}

// One worker takes the next band until none is left, every band in the same
// two scratch buffers: fresh scratch per band would be first touched anew.
bool filter_bands(const Filter& f, const size_t& /*worker*/) {
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    const size_t height = f.image->height;
    for (size_t k = f.next_band->fetch_add(1); k < f.bands; k = f.next_band->fetch_add(1)) {
        const size_t first = k * f.band_rows;
        filter_band(f, first, std::min(first + f.band_rows, height), a, b);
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

RgbaImage prefilter_image(const RgbaImage& image, size_t threads, size_t band_rows) {
    if (!image.valid() || image.empty()) {
        return image;
    }
    // A band and its halo stay in the processor's caches through all six
    // passes, where whole-picture passes would stream the picture through
    // memory six times.
    band_rows = std::max<size_t>(band_rows, 1);
    std::vector<double> weight(WEIGHT_ENTRIES);
    for (size_t d = 0; d < WEIGHT_ENTRIES; ++d) {
        double f = 1.0 + double(d) / 400.0;
        weight[d] = 1.0 / (f * f);
    }
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.srgb = image.srgb;
    const size_t workers =
        threads == SIZE_MAX ? available_parallelism() : std::max<size_t>(threads, 1);
    reserve_on_workers(out.pixels, image.pixels.size(), workers);
    out.pixels.resize(image.pixels.size());
    // Bands go to whichever worker is free, so a slow worker holds up little.
    std::atomic<size_t> next_band{0};
    const Filter f{&image,
                   out.pixels.data(),
                   weight.data(),
                   band_rows,
                   (size_t{image.height} + band_rows - 1) / band_rows,
                   &next_band};
    std::vector<size_t> slots(std::min(workers, f.bands));
    std::iota(slots.begin(), slots.end(), size_t{0});
    parallel_map_on(workers, std::span<const size_t>(slots), f, filter_bands);
    return out;
}

}  // namespace trace
