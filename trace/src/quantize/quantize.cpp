/*
 * Turns an RGBA picture into a label per pixel plus a palette, by mode. Black-and-white thresholds
 * luma run by run. Grey quantises a luma histogram. Colour fills colour grids and builds a palette
 * from them. Pixels that are not opaque get NO_LABEL. For grey and colour, fringe_mask leaves out
 * anti-aliased rim pixels and pure_mask leaves out pixels that blend two neighbours, so the
 * palette is learnt from interior colours. The labels then pass through compact_palette,
 * merge_similar_labels (skipped for fixed palettes) and relabel_blend_pixels. Parallel parts add
 * up whole-number tallies, so the thread count does not change the result.
 */
#include "trace/src/quantize/quantize.h"

#include <algorithm>
#include <cmath>

#include "geom/src/equal_run.h"
#include "geom/src/large_pages.h"
#include "trace/src/layers/fresh_pages.h"
#include "trace/src/layers/parallel_map.h"
#include "trace/src/quantize/palette.h"
#include "trace/src/quantize/rare.h"

namespace trace {

namespace {

// The smaller of what the buffer holds and what the size claims, so a short buffer is never read
// past its end.
size_t pixel_count(const RgbaImage& image) {
    return static_cast<size_t>(std::min<uint64_t>(image.pixels.size() / 4, image.pixel_count()));
}

// Rounded half away from zero and clamped to a byte; NaN gives 0.
uint8_t to_byte(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= 255.0) {
        return 255;
    }
    return static_cast<uint8_t>(std::round(v));
}

Rgb to_rgb(const RgbF& c) {
    return {to_byte(c[0]), to_byte(c[1]), to_byte(c[2])};
}

// Ink where the luma is below the threshold: floor(x / 1000) < t is x < 1000·t,
// so the division is left out. One label per run of equal pixels: flat
// pictures are mostly long runs of one colour. The lumas of both labels are
// counted on the way, which spares a second sweep of the picture.
void threshold_pixels(const uint8_t* pixels, uint16_t* out, size_t n, uint8_t threshold,
                      LumaLevels& levels) {
    const uint32_t limit = 1000u * threshold;
    for (size_t i = 0; i < n;) {
        const uint8_t* p = pixels + 4 * i;
        // All pixels of a run are equal, so the first one decides the label for the whole run.
        const size_t end = geom::equal_pixel_run_end(pixels, i, n);
        // The +500 rounds: weighted / 1000 is the rounded luma. With threshold 128 the limit is
        // 128000, and grey (128,128,128) gives 128500, so it is light and counted in bin 128.
        const uint32_t weighted = 299u * p[0] + 587u * p[1] + 114u * p[2] + 500u;
        if (!is_opaque(p[3])) {
            geom::fill_run(out, i, end, NO_LABEL);
        } else if (weighted < limit) {
            geom::fill_run(out, i, end, uint16_t{1});
            levels.dark[weighted / 1000u] += end - i;
        } else {
            geom::fill_run(out, i, end, uint16_t{0});
            levels.light[weighted / 1000u] += end - i;
        }
        i = end;
    }
}

// Label 1 is ink and label 0 is paper, matching the palette order black-after-white set at the
// end. No merging step runs in this mode.
QuantizeResult quantize_black_white(const RgbaImage& image, uint8_t threshold, size_t threads) {
    QuantizeResult r;
    const size_t n = pixel_count(image);
    // Left unset: the workers write every label, each touching its own
    // range of the fresh map first.
    geom::reserve_on_large_pages(r.labels, n);
    r.labels.resize(n);
    const uint8_t* pixels = image.pixels.data();
    uint16_t* labels = r.labels.data();
    const std::vector<LumaLevels> parts =
        parallel_ranges(threads, n, PIXELS_PER_RANGE, [&](size_t first, size_t last) {
            LumaLevels levels;
            threshold_pixels(pixels + 4 * first, labels + first, last - first, threshold, levels);
            return levels;
        });
    // The levels must exist before the parts are added into them.
    r.levels.emplace();
    for (const LumaLevels& part : parts) {
        for (size_t v = 0; v < 256; ++v) {
            r.levels->light[v] += part.light[v];
            r.levels->dark[v] += part.dark[v];
        }
    }
    r.palette = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
    return r;
}

std::vector<uint8_t> opaque_set(const RgbaImage& image) {
    size_t n = pixel_count(image);
    std::vector<uint8_t> set(n);
    for (size_t i = 0; i < n; ++i) {
        set[i] = is_opaque(image.pixels[i * 4 + 3]);
    }
    return set;
}

// The pure flags of the opaque pixels and of the fringe set. Without a soft rim
// both sets are the opaque pixels and one mask serves both.
struct PureMasks {
    std::vector<uint8_t> all;
    std::vector<uint8_t> fringe_only;  // empty when equal to `all`
    const std::vector<uint8_t>& fringe() const { return fringe_only.empty() ? all : fringe_only; }
};

// When the fringe set equals the opaque set pixel for pixel, one pure_mask call serves both masks.
// A fringe mask of another length always takes two calls.
PureMasks pure_masks(const RgbaImage& image, const std::vector<uint8_t>& fringe, size_t threads) {
    PureMasks masks;
    size_t n = pixel_count(image);
    bool fringe_is_opaque = fringe.size() == n;
    for (size_t i = 0; i < n && fringe_is_opaque; ++i) {
        fringe_is_opaque = bool(fringe[i]) == is_opaque(image.pixels[i * 4 + 3]);
    }
    if (fringe_is_opaque) {
        masks.all = pure_mask(image, fringe, threads);
        return masks;
    }
    masks.fringe_only = pure_mask(image, fringe, threads);
    masks.all = pure_mask(image, opaque_set(image), threads);
    return masks;
}

// Every opaque pixel's label from its grid cell.
void label_by_cells(const RgbaImage& image, const ColorRange& range,
                    const std::vector<uint16_t>& table, LabelMap& labels, size_t threads) {
    // Table entries are indexed by grid cell; pixels that are not opaque keep NO_LABEL.
    const size_t n = pixel_count(image);
    reserve_on_workers(labels, n, threads);
    labels.assign(n, NO_LABEL);
    uint16_t* out = labels.data();
    const uint8_t* px = image.pixels.data();
    parallel_ranges(threads, n, PIXELS_PER_RANGE, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const uint8_t* p = px + i * 4;
            if (is_opaque(p[3])) {
                out[i] = table[grid_cell(range, p[0], p[1], p[2])];
            }
        }
        return 0;
    });
}

// Builds luma histograms of the fringe set (h1) and of its pure pixels (h2), fits grey levels,
// maps each luma to its nearest level, labels the pixels, then compacts, merges and relabels blend
// pixels.
QuantizeResult quantize_grey(const RgbaImage& image, const TraceParams& params, size_t threads) {
    size_t n = pixel_count(image);
    std::vector<uint8_t> fringe = fringe_mask(image, true, threads);
    PureMasks pure = pure_masks(image, fringe, threads);
    const std::vector<uint8_t>& pure_fringe = pure.fringe();
    std::array<uint64_t, 256> h1{}, h2{};
    size_t m = std::min({n, fringe.size(), pure_fringe.size()});
    const uint8_t* px = image.pixels.data();
    for (size_t i = 0; i < m; ++i) {
        const uint8_t* p = px + i * 4;
        if (!is_opaque(p[3]) || !fringe[i]) {
            continue;
        }
        uint8_t y = luma(p[0], p[1], p[2]);
        ++h1[y];
        if (pure_fringe[i]) {
            ++h2[y];
        }
    }
    // Frees the masks before the label map is allocated; only pure.all is needed later.
    fringe = {};
    pure.fringe_only = {};
    double t1 = 0.0, t2 = 0.0;
    for (int v = 0; v < 256; ++v) {
        t1 += double(h1[v]);
        t2 += double(h2[v]);
    }
    // Pure pixels are used only with at least 16 of them and 5% of the set. For example, 40 pure
    // out of 1000 fails the 5% test, so h1 is used.
    const auto& hist = (t2 >= 16.0 && t2 >= 0.05 * t1) ? h2 : h1;
    std::vector<double> levels = grey_levels(hist, wanted_colors(params.colors));
    std::array<uint16_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        size_t best = 0;
        for (size_t j = 1; j < levels.size(); ++j) {
            // The strict `<` sends ties to the lower level.
            if (std::abs(levels[j] - v) < std::abs(levels[best] - v)) {
                best = j;
            }
        }
        table[v] = static_cast<uint16_t>(best);
    }
    QuantizeResult r;
    geom::reserve_on_large_pages(r.labels, n);
    r.labels.assign(n, NO_LABEL);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = px + i * 4;
        if (is_opaque(p[3])) {
            r.labels[i] = table[luma(p[0], p[1], p[2])];
        }
    }
    for (double level : levels) {
        uint8_t v = to_byte(level);
        r.palette.push_back({v, v, v});
    }
    compact_palette(r.labels, r.palette, threads);
    // Grey has no protected colours, so every label may merge.
    r = merge_similar_labels(std::move(r), image.width, image.height, {}, threads);
    return relabel_blend_pixels(std::move(r), image, pure.all, threads);
}

// Grids of all opaque pixels (a), of the fringe set (b) and of its pure
// pixels (c). Counts and sums are whole numbers, so the grids of parts add up
// to the same grid in any order.
struct SourceGrids {
    ColorGrid a, b, c;
};

SourceGrids source_grids(const RgbaImage& image, const ColorRange& range,
                         const std::vector<uint8_t>& fringe, const std::vector<uint8_t>& pure,
                         size_t threads) {
    const size_t m = std::min({pixel_count(image), fringe.size(), pure.size()});
    const uint8_t* px = image.pixels.data();
    // One part per worker: every part holds three whole grids.
    const size_t grain = std::max(PIXELS_PER_RANGE, m / std::max<size_t>(threads, 1) + 1);
    std::vector<SourceGrids> parts =
        parallel_ranges(threads, m, grain, [&](size_t begin, size_t end) {
            SourceGrids g;
            for (size_t i = begin; i < end; ++i) {
                const uint8_t* p = px + i * 4;
                if (!is_opaque(p[3])) {
                    continue;
                }
                uint32_t cell = grid_cell(range, p[0], p[1], p[2]);
                g.a.add(cell, p[0], p[1], p[2]);
                if (fringe[i]) {
                    g.b.add(cell, p[0], p[1], p[2]);
                    if (pure[i]) {
                        g.c.add(cell, p[0], p[1], p[2]);
                    }
                }
            }
            return g;
        });
    SourceGrids all = std::move(parts.front());
    for (size_t k = 1; k < parts.size(); ++k) {
        all.a.add_grid(parts[k].a);
        all.b.add_grid(parts[k].b);
        all.c.add_grid(parts[k].c);
    }
    return all;
}

QuantizeResult quantize_colour(const RgbaImage& image, const TraceParams& params, size_t threads) {
    ColorRange range = color_range(image, threads);
    std::vector<uint8_t> fringe = fringe_mask(image, false, threads);
    PureMasks pure = pure_masks(image, fringe, threads);

    std::vector<CellColor> la, source;
    {
        const SourceGrids grids = source_grids(image, range, fringe, pure.fringe(), threads);
        const ColorGrid& ga = grids.a;
        const ColorGrid& gb = grids.b;
        const ColorGrid& gc = grids.c;
        la = ga.cell_list();
        std::vector<CellColor> lb = gb.cell_list();
        std::vector<CellColor> lc = gc.cell_list();
        double wc = total_weight(lc);
        // Same rule as the grey mode: pure pixels only when there are at least 16 of them and at
        // least 5% of the fringe set.
        source = (wc >= 16.0 && wc >= 0.05 * total_weight(lb)) ? std::move(lc) : std::move(lb);
    }

    double q = params.quant_level / 100.0;
    q = q > 0.0 ? (q < 1.0 ? q : 1.0) : 0.0;
    // Rare colours are sought only for the estimated palette kind on a flat picture.
    bool rare_on = params.palette_kind == 2 && estimate_color_count(source, q).flat;
    std::vector<RgbF> palette = build_palette(source, params);

    std::vector<BlendEntry> blends;
    std::vector<Rgb> rare_list;
    if (rare_on) {
        // Rare colours are appended after `base`, refined together with the rest, and remembered
        // as bytes so that merging keeps them.
        RareColors rare = find_rare_colors(image, pure.fringe(), fringe, range, palette);
        if (!rare.added.empty()) {
            size_t base = palette.size();
            palette.insert(palette.end(), rare.added.begin(), rare.added.end());
            palette = refine_with_rare(source, std::move(palette), base);
            for (size_t i = base; i < palette.size(); ++i) {
                rare_list.push_back(to_rgb(palette[i]));
            }
            blends = std::move(rare.blends);
        }
    }
    fringe = {};
    pure.fringe_only = {};

    // Fixed palettes are matched with the weighted distance, the same one fixed_palette ranks by.
    bool fixed = params.palette_kind == 3 && !params.fixed_colors.empty();
    std::vector<Lab> targets;
    // Palette entries come first and blend colours after them, so a nearest index of
    // palette.size() or more means a blend.
    for (const RgbF& c : palette) {
        targets.push_back(oklab(c));
    }
    for (const BlendEntry& b : blends) {
        targets.push_back(oklab(b.color));
    }
    // Only cells from opaque pixels are looked up; every other entry stays 0.
    std::vector<uint16_t> table(GRID_CELLS, 0);
    for (const CellColor& cell : la) {
        Lab o = oklab(cell.rgb());
        size_t t = fixed ? nearest_oklab_weighted(targets, o) : nearest_oklab(targets, o);
        uint16_t label;
        if (t < palette.size()) {
            label = static_cast<uint16_t>(t);
        } else {
            const BlendEntry& b = blends[t - palette.size()];
            const RgbF& pc = palette[b.end_a];
            const RgbF& qc = palette[b.end_b];
            RgbF d{pc[0] - qc[0], pc[1] - qc[1], pc[2] - qc[2]};
            double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            bool to_p = true;
            if (dd > 0.0) {
                // Projects the cell onto the segment from end_b to end_a and takes the nearer end.
                // With end_a (200,0,0), end_b black and red 120, tt = 0.6, which gives end_a.
                // Coincident ends go to end_a.
                double tt =
                    ((cell.r - qc[0]) * d[0] + (cell.g - qc[1]) * d[1] + (cell.b - qc[2]) * d[2]) /
                    dd;
                to_p = tt >= 0.5;
            }
            label = static_cast<uint16_t>(to_p ? b.end_a : b.end_b);
        }
        table[cell.cell] = label;
    }

    QuantizeResult r;
    label_by_cells(image, range, table, r.labels, threads);
    for (const RgbF& c : palette) {
        r.palette.push_back(to_rgb(c));
    }
    compact_palette(r.labels, r.palette, threads);
    // Fixed palettes are not merged, so the caller's colours stay exact.
    if (!fixed) {
        r = merge_similar_labels(std::move(r), image.width, image.height, rare_list, threads);
    }
    r = relabel_blend_pixels(std::move(r), image, pure.all, threads);
    // Only rare colours still in the final palette are reported.
    for (const Rgb& c : rare_list) {
        if (std::find(r.palette.begin(), r.palette.end(), c) != r.palette.end()) {
            r.rare_colors.push_back(c);
        }
    }
    return r;
}

}  // namespace

QuantizeResult quantize_colors(const RgbaImage& image, const TraceParams& params, size_t threads) {
    // A thread count of 0 is treated as 1. Mode 0 is black-and-white, mode 1 is grey, and any
    // other value is colour.
    threads = std::max<size_t>(threads, 1);
    switch (params.mode) {
        case 0:
            return quantize_black_white(image, params.threshold, threads);
        case 1:
            return quantize_grey(image, params, threads);
        default:
            return quantize_colour(image, params, threads);
    }
}

// Flood-fills 4-connected opaque pixels inside the 5×5 window around `index`, starting from the
// pixel itself. It answers true as soon as a fully opaque pixel matches the start colour at the
// start's alpha under rim_color_matches. Grey mode compares lumas. The rows are taken as n /
// width.
bool is_fringe_pixel(const RgbaImage& image, size_t index, bool grey) {
    size_t n = pixel_count(image);
    if (index >= n || image.width == 0) {
        return false;
    }
    const size_t w = image.width;
    const size_t h = n / w;
    const uint8_t* px = image.pixels.data();
    const uint8_t* p = px + index * 4;
    auto color_of = [&](const uint8_t* q) -> RgbF {
        if (grey) {
            double y = luma(q[0], q[1], q[2]);
            return {y, y, y};
        }
        return {double(q[0]), double(q[1]), double(q[2])};
    };
    Lab lab = oklab(color_of(p));
    uint8_t alpha = p[3];
    size_t cx = index % w, cy = index / w;
    size_t x0 = cx >= 2 ? cx - 2 : 0, x1 = std::min(w - 1, cx + 2);
    size_t y0 = cy >= 2 ? cy - 2 : 0, y1 = std::min(h - 1, cy + 2);
    // The window holds at most 25 pixels: a small list is the visited set.
    size_t visited[25];
    size_t nv = 0;
    size_t stack[25];
    size_t ns = 0;
    visited[nv++] = index;
    stack[ns++] = index;
    while (ns > 0) {
        size_t q = stack[--ns];
        const uint8_t* qp = px + q * 4;
        if (qp[3] == 255 && rim_color_matches(lab, color_of(qp), alpha).matches) {
            return true;
        }
        size_t qx = q % w, qy = q / w;
        size_t next[4];
        int cnt = 0;
        if (qx > x0)
            next[cnt++] = q - 1;
        if (qx < x1)
            next[cnt++] = q + 1;
        if (qy > y0)
            next[cnt++] = q - w;
        if (qy < y1)
            next[cnt++] = q + w;
        for (int j = 0; j < cnt; ++j) {
            size_t nq = next[j];
            // Pixels that are not opaque block the fill.
            if (!is_opaque(px[nq * 4 + 3]) ||
                std::find(visited, visited + nv, nq) != visited + nv) {
                continue;
            }
            visited[nv++] = nq;
            stack[ns++] = nq;
        }
    }
    return false;
}

// Marks rim pixels: edge pixels that pass is_fringe_pixel are the seeds. Two growth rounds then
// add 4-neighbours with alpha in [128, 255) that also pass, each round growing only from the
// previous round's finds. The map returned is the opposite: 1 for opaque pixels outside the rim.
std::vector<uint8_t> fringe_mask(const RgbaImage& image, bool grey, size_t threads) {
    size_t n = pixel_count(image);
    std::vector<uint8_t> marked;
    reserve_on_workers(marked, n, threads);
    marked.resize(n, 0);
    const uint8_t* px = image.pixels.data();
    const size_t w = image.width;
    std::vector<size_t> seeds;
    if (image.valid()) {
        // Seeds of each range in pixel order, the ranges in order: the list
        // one sweep would make.
        const std::vector<std::vector<size_t>> parts =
            parallel_ranges(threads, n, PIXELS_PER_RANGE, [&](size_t first, size_t last) {
                std::vector<size_t> found;
                // In slices, so that the edge flags never take a byte per pixel.
                constexpr size_t SLICE = 65536;
                for (size_t begin = first; begin < last; begin += SLICE) {
                    size_t end = std::min(last, begin + SLICE);
                    std::vector<uint8_t> edges = edge_pixel_mask(image, begin, end);
                    for (size_t i = begin; i < end; ++i) {
                        if (edges[i - begin] && is_fringe_pixel(image, i, grey)) {
                            found.push_back(i);
                        }
                    }
                }
                return found;
            });
        // Merging the parts in order keeps the seed list in pixel order whatever the thread count.
        for (const std::vector<size_t>& part : parts) {
            for (size_t i : part) {
                marked[i] = 1;
                seeds.push_back(i);
            }
        }
    }
    auto candidate = [&](size_t i) {
        uint8_t a = px[i * 4 + 3];
        return a >= 128 && a < 255 && !marked[i] && is_fringe_pixel(image, i, grey);
    };
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<size_t> found;
        for (size_t s : seeds) {
            size_t x = s % w;
            size_t next[4];
            int cnt = 0;
            if (x > 0)
                next[cnt++] = s - 1;
            if (x + 1 < w)
                next[cnt++] = s + 1;
            if (s >= w)
                next[cnt++] = s - w;
            if (s + w < n)
                next[cnt++] = s + w;
            for (int j = 0; j < cnt; ++j) {
                if (candidate(next[j])) {
                    marked[next[j]] = 1;
                    found.push_back(next[j]);
                }
            }
        }
        seeds = std::move(found);
    }
    // Inverts the marks in place. An invalid image has no seeds, so the result is just its opaque
    // pixels.
    parallel_ranges(threads, n, PIXELS_PER_RANGE, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            marked[i] = is_opaque(px[i * 4 + 3]) && !marked[i];
        }
        return 0;
    });
    return marked;
}

namespace {

// The pure flags of pixels begin … end − 1.
void pure_mask_range(const RgbaImage& image, const std::vector<uint8_t>& set, size_t m,
                     size_t begin, size_t end, std::vector<uint8_t>& pure) {
    const size_t w = image.width;
    const size_t h = pixel_count(image) / w;
    const uint8_t* px = image.pixels.data();
    // Horizontal, vertical and both diagonals. Each pair of opposite neighbours a and b is tested
    // against the centre pixel c.
    static constexpr int DIRS[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (size_t i = begin; i < end; ++i) {
        if (!set[i]) {
            continue;
        }
        size_t x = i % w, y = i / w;
        const uint8_t* c = px + i * 4;
        bool blend = false;
        for (const auto& d : DIRS) {
            int64_t ax = int64_t(x) - d[0], ay = int64_t(y) - d[1];
            int64_t bx = int64_t(x) + d[0], by = int64_t(y) + d[1];
            if (ax < 0 || ay < 0 || ay >= int64_t(h) || bx >= int64_t(w) || by < 0 ||
                by >= int64_t(h)) {
                continue;
            }
            size_t ia = size_t(ay) * w + size_t(ax);
            size_t ib = size_t(by) * w + size_t(bx);
            // Both neighbours must lie in the set; neighbours from outside it never make c a
            // blend.
            if (ia >= m || ib >= m || !set[ia] || !set[ib]) {
                continue;
            }
            const uint8_t* a = px + ia * 4;
            const uint8_t* b = px + ib * 4;
            double ba0 = double(b[0]) - a[0], ba1 = double(b[1]) - a[1], ba2 = double(b[2]) - a[2];
            double yy = ba0 * ba0 + ba1 * ba1 + ba2 * ba2;
            // Neighbours closer than 20 in RGB distance are too alike to blend between.
            if (!(yy > 400.0)) {
                continue;
            }
            double ca0 = double(c[0]) - a[0], ca1 = double(c[1]) - a[1], ca2 = double(c[2]) - a[2];
            double t = (ca0 * ba0 + ca1 * ba1 + ca2 * ba2) / yy;
            if (!(t > 0.06 && t < 0.94)) {
                continue;
            }
            double o0 = ca0 - t * ba0, o1 = ca1 - t * ba1, o2 = ca2 - t * ba2;
            // c is a blend when it lies between a and b, off the line by less than a quarter of |b
            // − a|. For example, a black, b (100,0,0) and c (50,10,0) give t = 0.5 and an offset
            // of 100 < 625.
            if (o0 * o0 + o1 * o1 + o2 * o2 < 0.0625 * yy) {
                blend = true;
                break;
            }
        }
        pure[i] = !blend;
    }
}

}  // namespace

// The mask has set.size() entries; pixels past the image or outside the set stay 0, and a zero
// width gives all zeros.
std::vector<uint8_t> pure_mask(const RgbaImage& image, const std::vector<uint8_t>& set,
                               size_t threads) {
    size_t m = std::min(set.size(), pixel_count(image));
    std::vector<uint8_t> pure;
    reserve_on_workers(pure, set.size(), threads);
    pure.resize(set.size(), 0);
    if (image.width == 0) {
        return pure;
    }
    // Each pixel is decided on its own: ranges go to workers.
    parallel_ranges(threads, m, PIXELS_PER_RANGE, [&](size_t begin, size_t end) {
        pure_mask_range(image, set, m, begin, end, pure);
        return 0;
    });
    return pure;
}

// Greedy merging of palette labels. Each round joins the unprotected pair with the largest shared
// border relative to the smaller label. A pair qualifies if the ratio is above 0.5 with colours
// under 30 apart, or above 0.15 under 12 apart. For example, 100 and 40 pixels sharing 30 border
// pairs give 0.75. The merged colour is the pixel-weighted mean.
QuantizeResult merge_similar_labels(QuantizeResult result, size_t width, size_t height,
                                    const std::vector<Rgb>& protected_colors, size_t threads) {
    const size_t n = result.palette.size();
    const size_t count_px = result.labels.size();
    // The division test keeps width · height from overflowing; a map of the wrong size is returned
    // unchanged.
    if (n <= 1 || width == 0 || height > SIZE_MAX / width || width * height != count_px) {
        return result;
    }
    std::vector<uint8_t> prot(n, 0);
    for (size_t i = 0; i < n; ++i) {
        prot[i] = std::find(protected_colors.begin(), protected_colors.end(), result.palette[i]) !=
                  protected_colors.end();
    }
    std::vector<double> count(n, 0.0);
    // Pixel counts and border lengths of ranges of pixels, added up: whole
    // numbers, so the same in any order.
    struct Tally {
        std::vector<uint64_t> count_u, border_px;
    };
    const uint16_t* lab = result.labels.data();
    std::vector<Tally> parts =
        parallel_ranges(threads, count_px, PIXELS_PER_RANGE, [&](size_t begin, size_t end) {
            Tally t{std::vector<uint64_t>(n, 0), std::vector<uint64_t>(n * n, 0)};
            for (size_t i = begin; i < end; ++i) {
                uint16_t f = lab[i];
                if (f >= n) {
                    continue;
                }
                ++t.count_u[f];
                // Not the last column, so the right-hand neighbour is on the same row.
                if ((i + 1) % width != 0) {
                    uint16_t g = lab[i + 1];
                    if (g < n && g != f) {
                        ++t.border_px[f * n + g];
                        ++t.border_px[g * n + f];
                    }
                }
                if (i + width < count_px) {
                    uint16_t g = lab[i + width];
                    if (g < n && g != f) {
                        ++t.border_px[f * n + g];
                        ++t.border_px[g * n + f];
                    }
                }
            }
            return t;
        });
    std::vector<uint64_t> count_u = std::move(parts.front().count_u);
    std::vector<uint64_t> border_px = std::move(parts.front().border_px);
    for (size_t k = 1; k < parts.size(); ++k) {
        for (size_t i = 0; i < n; ++i) {
            count_u[i] += parts[k].count_u[i];
        }
        for (size_t i = 0; i < n * n; ++i) {
            border_px[i] += parts[k].border_px[i];
        }
    }
    parts.clear();
    std::vector<double> border(n * n);
    for (size_t i = 0; i < n * n; ++i) {
        border[i] = double(border_px[i]);
    }
    border_px = {};
    std::vector<RgbF> colour(n);
    std::vector<size_t> parent(n);
    for (size_t i = 0; i < n; ++i) {
        count[i] = double(count_u[i]);
        colour[i] = {double(result.palette[i][0]), double(result.palette[i][1]),
                     double(result.palette[i][2])};
        parent[i] = i;
    }
    bool merged = false;
    for (;;) {
        bool found = false;
        double best_b = 0.0;
        size_t bi = 0, bj = 0;
        for (size_t i = 0; i < n; ++i) {
            if (parent[i] != i || !(count[i] > 0.0) || prot[i]) {
                continue;
            }
            for (size_t j = i + 1; j < n; ++j) {
                if (parent[j] != j || !(count[j] > 0.0) || prot[j]) {
                    continue;
                }
                // Both counts are above zero here, so the division is defined.
                double b = border[i * n + j] / std::min(count[i], count[j]);
                double d = std::sqrt(dist_sq(colour[i], colour[j]));
                bool candidate = (b > 0.5 && d < 30.0) || (b > 0.15 && d < 12.0);
                if (candidate && (!found || b > best_b)) {
                    found = true;
                    best_b = b;
                    bi = i;
                    bj = j;
                }
            }
        }
        if (!found) {
            break;
        }
        merged = true;
        double ci = count[bi], cj = count[bj];
        for (int c = 0; c < 3; ++c) {
            colour[bi][c] = (ci * colour[bi][c] + cj * colour[bj][c]) / (ci + cj);
        }
        count[bi] = ci + cj;
        count[bj] = 0.0;
        parent[bj] = bi;
        // bj's borders are folded into bi's row and column; bj is left inactive through parent and
        // a zero count.
        for (size_t k = 0; k < n; ++k) {
            if (k == bi || k == bj) {
                continue;
            }
            double s = border[bi * n + k] + border[bj * n + k];
            border[bi * n + k] = s;
            border[k * n + bi] = s;
        }
    }
    if (!merged) {
        return result;
    }
    std::vector<uint16_t> root(n);
    for (size_t i = 0; i < n; ++i) {
        size_t r = i;
        // Follows merge chains, since a label merged earlier may point to one merged later.
        while (parent[r] != r) {
            r = parent[r];
        }
        root[i] = static_cast<uint16_t>(r);
    }
    parallel_ranges(threads, result.labels.size(), PIXELS_PER_RANGE,
                    [&](size_t first, size_t last) {
                        for (size_t i = first; i < last; ++i) {
                            uint16_t& l = result.labels[i];
                            if (l < n) {
                                l = root[l];
                            }
                        }
                        return true;
                    });
    for (size_t i = 0; i < n; ++i) {
        result.palette[i] = to_rgb(colour[i]);
    }
    compact_palette(result.labels, result.palette, threads);
    return result;
}

}  // namespace trace
