/*
 * Builds palettes from weighted colour-grid cells. split_boxes starts from one box holding every
 * cell and keeps cutting the highest-scoring box at its best weighted cut along one RGB channel;
 * each final box becomes a weighted-mean Cluster. refine_palette then moves those colours with
 * Oklab k-means passes built on sum_nearest_cells. build_palette chooses the box count and
 * tolerance from palette_kind, using estimate_color_count for the flat-picture case, or ranks
 * caller-given colours through fixed_palette. grey_levels runs the same kind of k-means in one
 * dimension over a luma histogram.
 */
#include "trace/src/quantize/palette.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trace {

namespace {

// A set of cell indices. analyse fills the other fields and reorders `members` so that cutting at
// k gives the best split; score is the drop in weighted squared error that this cut brings.
struct Box {
    std::vector<uint32_t> members;
    bool splittable = false;
    double score = 0.0;
    size_t k = 0;  // the first k of `members` (sorted by the split channel) form the lower part
};

double channel(const CellColor& c, int ch) {
    return ch == 0 ? c.r : ch == 1 ? c.g : c.b;
}

// A box can split only with two or more members and a channel extent above the tolerance. Each
// channel is tried in turn: members are sorted by it, and every cut k scores (ml − mr)² · wl · wr
// / (wl + wr). For example, two cells of weight 1 with red 0 and 10 score 100 · 1 · 1 / 2 = 50.
// Ties keep the earlier cut and the earlier channel.
void analyse(Box& box, const std::vector<CellColor>& cells, double tolerance) {
    box.splittable = false;
    size_t m = box.members.size();
    if (m < 2) {
        return;
    }
    double extent = 0.0;
    for (int ch = 0; ch < 3; ++ch) {
        double lo = channel(cells[box.members[0]], ch);
        double hi = lo;
        for (uint32_t i : box.members) {
            lo = std::min(lo, channel(cells[i], ch));
            hi = std::max(hi, channel(cells[i], ch));
        }
        extent = std::max(extent, hi - lo);
    }
    // A negative tolerance counts as 0, and the negated test also stops a NaN extent.
    if (!(extent > std::max(tolerance, 0.0))) {
        return;
    }
    std::vector<uint32_t> best_order;
    std::vector<uint32_t> order(box.members);
    bool found = false;
    double best_score = 0.0;
    size_t best_k = 0;
    for (int ch = 0; ch < 3; ++ch) {
        // Reset from the unsorted members each time, so every channel starts from the same order
        // and the stable sort gives a repeatable cut.
        order = box.members;
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return channel(cells[a], ch) < channel(cells[b], ch);
        });
        double total_w = 0.0;
        double total_s = 0.0;
        for (uint32_t i : order) {
            total_w += cells[i].weight;
            total_s += cells[i].weight * channel(cells[i], ch);
        }
        bool ch_found = false;
        double ch_score = 0.0;
        size_t ch_k = 0;
        double wl = 0.0;
        double sl = 0.0;
        for (size_t k = 1; k < m; ++k) {
            const CellColor& c = cells[order[k - 1]];
            wl += c.weight;
            sl += c.weight * channel(c, ch);
            double wr = total_w - wl;
            // A side with no weight has no mean, so any cut that leaves a zero-weight side is
            // skipped.
            if (!(wl > 0.0) || !(wr > 0.0)) {
                continue;
            }
            double ml = sl / wl;
            double mr = (total_s - sl) / wr;
            double score = (ml - mr) * (ml - mr) * wl * wr / (wl + wr);
            if (!ch_found || score > ch_score) {
                ch_found = true;
                ch_score = score;
                ch_k = k;
            }
        }
        if (ch_found && (!found || ch_score > best_score)) {
            found = true;
            best_score = ch_score;
            best_k = ch_k;
            best_order = order;
        }
    }
    if (found) {
        box.splittable = true;
        box.score = best_score;
        box.k = best_k;
        // The sorted order is kept so that split_boxes can take the first k members as the lower
        // part.
        box.members = std::move(best_order);
    }
}

// Weighted mean colour of the box. `peak` records its heaviest single cell, which
// estimate_color_count uses to test whether one colour dominates the box.
Cluster to_cluster(const Box& box, const std::vector<CellColor>& cells) {
    Cluster c;
    double sr = 0.0, sg = 0.0, sb = 0.0;
    for (uint32_t i : box.members) {
        const CellColor& e = cells[i];
        sr += e.weight * e.r;
        sg += e.weight * e.g;
        sb += e.weight * e.b;
        c.weight += e.weight;
        c.peak = std::max(c.peak, e.weight);
    }
    if (c.weight > 0.0) {
        c.r = sr / c.weight;
        c.g = sg / c.weight;
        c.b = sb / c.weight;
    } else if (!box.members.empty()) {
        // Weightless cells: their plain mean keeps the result defined.
        for (uint32_t i : box.members) {
            c.r += cells[i].r;
            c.g += cells[i].g;
            c.b += cells[i].b;
        }
        double n = static_cast<double>(box.members.size());
        c.r /= n;
        c.g /= n;
        c.b /= n;
    }
    return c;
}

// Drops duplicate caller colours, weighs each remaining colour by the cells nearest to it in
// weighted Oklab, and keeps the heaviest wanted_colors of them. Equal weights keep the caller's
// order because the sort is stable.
std::vector<RgbF> fixed_palette(const std::vector<CellColor>& cells, const TraceParams& params) {
    std::vector<Rgb> distinct;
    for (const Rgb& c : params.fixed_colors) {
        if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) {
            distinct.push_back(c);
        }
    }
    std::vector<Lab> labs;
    for (const Rgb& c : distinct) {
        labs.push_back(oklab(c[0], c[1], c[2]));
    }
    std::vector<double> weight(distinct.size(), 0.0);
    for (const CellColor& e : cells) {
        weight[nearest_oklab_weighted(labs, oklab(e.rgb()))] += e.weight;
    }
    std::vector<size_t> order(distinct.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return weight[a] > weight[b]; });
    // With fewer distinct colours than wanted, the palette is shorter than `colors`.
    size_t c = std::min<size_t>(wanted_colors(params.colors), order.size());
    std::vector<RgbF> palette;
    for (size_t i = 0; i < c; ++i) {
        const Rgb& col = distinct[order[i]];
        palette.push_back({double(col[0]), double(col[1]), double(col[2])});
    }
    return palette;
}

}  // namespace

uint32_t wanted_colors(uint32_t colors) {
    // For example, 0 or 1 becomes 2 and 300 becomes 256.
    return colors < 3 ? 2 : colors > 256 ? 256 : colors;
}

std::vector<Cluster> split_boxes(const std::vector<CellColor>& cells, size_t target,
                                 double tolerance) {
    // No cells gives one white cluster of zero weight, so callers still get a palette entry.
    if (cells.empty()) {
        return {Cluster{255.0, 255.0, 255.0, 0.0, 0.0}};
    }
    std::vector<Box> boxes(1);
    boxes[0].members.resize(cells.size());
    std::iota(boxes[0].members.begin(), boxes[0].members.end(), uint32_t{0});
    analyse(boxes[0], cells, tolerance);
    // Stops at `target` boxes or when no box can split; a target of 0 or 1 leaves the single box
    // whole.
    while (boxes.size() < target) {
        size_t chosen = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].splittable &&
                (chosen == boxes.size() || boxes[i].score >= boxes[chosen].score)) {
                chosen = i;
            }
        }
        if (chosen == boxes.size()) {
            break;
        }
        // The chosen box is swapped with the last one and popped; its two halves are then appended
        // at the end.
        Box box = std::move(boxes[chosen]);
        if (chosen + 1 != boxes.size()) {
            boxes[chosen] = std::move(boxes.back());
        }
        boxes.pop_back();
        Box lower, upper;
        lower.members.assign(box.members.begin(), box.members.begin() + box.k);
        upper.members.assign(box.members.begin() + box.k, box.members.end());
        analyse(lower, cells, tolerance);
        analyse(upper, cells, tolerance);
        boxes.push_back(std::move(lower));
        boxes.push_back(std::move(upper));
    }
    std::vector<Cluster> clusters;
    clusters.reserve(boxes.size());
    for (const Box& b : boxes) {
        clusters.push_back(to_cluster(b, cells));
    }
    return clusters;
}

// At most 12 passes. An entry with no nearest cells keeps its colour. The loop stops once no entry
// moved by a squared RGB distance of 0.25 or more, that is, half a unit.
std::vector<RgbF> refine_palette(const std::vector<CellColor>& cells, std::vector<RgbF> palette) {
    if (cells.empty() || palette.empty()) {
        return palette;
    }
    const std::vector<Lab> cell_lab = cells_oklab(cells);
    std::vector<Lab> pal_lab;
    std::vector<std::array<double, 4>> sums;
    for (int pass = 0; pass < 12; ++pass) {
        sum_nearest_cells(cells, cell_lab, palette, pal_lab, sums);
        double largest_move = 0.0;
        for (size_t i = 0; i < palette.size(); ++i) {
            if (!(sums[i][0] > 0.0)) {
                continue;
            }
            RgbF moved{sums[i][1] / sums[i][0], sums[i][2] / sums[i][0], sums[i][3] / sums[i][0]};
            largest_move = std::max(largest_move, dist_sq(moved, palette[i]));
            palette[i] = moved;
        }
        if (largest_move < 0.25) {
            break;
        }
    }
    return palette;
}

// Empty or weightless input counts as flat with 2 colours.
ColorEstimate estimate_color_count(const std::vector<CellColor>& cells, double quality) {
    double total = total_weight(cells);
    if (cells.empty() || !(total > 0.0)) {
        return {true, 2};
    }
    std::vector<double> weights;
    weights.reserve(cells.size());
    for (const CellColor& e : cells) {
        weights.push_back(e.weight);
    }
    std::stable_sort(weights.begin(), weights.end(), std::greater<double>());
    double covered = 0.0;
    size_t needed = 0;
    // Counts how many of the heaviest cells it takes to cover 90% of the weight; more than 96
    // means the colours are spread out, not flat.
    for (double w : weights) {
        if (covered >= 0.9 * total) {
            break;
        }
        covered += w;
        ++needed;
    }
    if (needed > 96) {
        return {false, 2};
    }
    std::vector<Cluster> clusters = split_boxes(cells, 64, 24.0);
    // Clusters lighter than this are ignored: 4% of the weight at quality 0, down to 0.5% at
    // quality 1.
    double threshold = (0.04 - 0.035 * quality) * total;
    uint32_t g = 0;
    double w_kept = 0.0;
    double p_kept = 0.0;
    for (const Cluster& c : clusters) {
        if (c.weight >= threshold) {
            ++g;
            w_kept += c.weight;
            p_kept += c.peak;
        }
    }
    // Flat when the kept clusters hold 90% of the weight and their heaviest cells make up at least
    // half of it. Above 32 clusters the count is still returned, but not as flat.
    if (w_kept >= 0.9 * total && p_kept >= 0.5 * w_kept) {
        return {g <= 32, g < 3 ? 2u : g};
    }
    return {false, static_cast<uint32_t>(std::min<size_t>(cells.size(), UINT32_MAX))};
}

std::vector<RgbF> build_palette(const std::vector<CellColor>& cells, const TraceParams& params) {
    uint32_t c = wanted_colors(params.colors);
    double q = params.quant_level / 100.0;
    // quant_level 50 gives q = 0.5, and so a tolerance of 96 − 44 = 52.
    q = q > 0.0 ? (q < 1.0 ? q : 1.0) : 0.0;  // NaN counts as 0
    double quality_tolerance = 96.0 - 88.0 * q;
    std::vector<Cluster> clusters;
    switch (params.palette_kind) {
        case 1:
            // Up to 256 boxes, but the tolerance stops splitting once boxes are tight, so a higher
            // quality gives more colours.
            clusters = split_boxes(cells, 256, quality_tolerance);
            break;
        case 2: {
            ColorEstimate est = estimate_color_count(cells, q);
            clusters = est.flat ? split_boxes(cells, est.count, 0.0)
                                : split_boxes(cells, 256, quality_tolerance);
            break;
        }
        case 3:
            if (!params.fixed_colors.empty()) {
                // Caller colours are returned exactly, without refine_palette.
                return fixed_palette(cells, params);
            }
            clusters = split_boxes(cells, c, 0.0);
            break;
        default:
            clusters = split_boxes(cells, c, 0.0);
            break;
    }
    std::vector<RgbF> palette;
    palette.reserve(clusters.size());
    for (const Cluster& cl : clusters) {
        palette.push_back({cl.r, cl.g, cl.b});
    }
    return refine_palette(cells, std::move(palette));
}

// The initial levels are spread evenly over the used luma span, with an empty histogram using
// 0..255. For example, lo = 10, hi = 200 and k = 3 give 10, 105 and 200. Then up to 20
// one-dimensional k-means passes run; ties go to the lower level, and empty levels stay where they
// are.
std::vector<double> grey_levels(const std::array<uint64_t, 256>& histogram, size_t k) {
    if (k == 0) {
        return {};
    }
    int lo = 0;
    int hi = 255;
    while (lo < 256 && histogram[lo] == 0) {
        ++lo;
    }
    if (lo == 256) {
        lo = 0;
        hi = 255;
    } else {
        // This loop ends, because bin `lo` is known to be non-empty.
        while (histogram[hi] == 0) {
            --hi;
        }
    }
    std::vector<double> levels(k);
    for (size_t j = 0; j < k; ++j) {
        levels[j] = k == 1 ? double(lo) : lo + double(j) * double(hi - lo) / double(k - 1);
    }
    std::vector<double> count(k), sum(k);
    for (int pass = 0; pass < 20; ++pass) {
        std::fill(count.begin(), count.end(), 0.0);
        std::fill(sum.begin(), sum.end(), 0.0);
        for (int v = 0; v < 256; ++v) {
            if (histogram[v] == 0) {
                continue;
            }
            size_t best = 0;
            double best_d = std::abs(levels[0] - v);
            for (size_t j = 1; j < k; ++j) {
                double d = std::abs(levels[j] - v);
                if (d < best_d) {
                    best_d = d;
                    best = j;
                }
            }
            count[best] += double(histogram[v]);
            sum[best] += double(histogram[v]) * v;
        }
        double moved = 0.0;
        for (size_t j = 0; j < k; ++j) {
            if (count[j] > 0.0) {
                double next = sum[j] / count[j];
                moved = std::max(moved, std::abs(next - levels[j]));
                levels[j] = next;
            }
        }
        if (!(moved > 0.01)) {
            break;
        }
    }
    return levels;
}

namespace {

// The first index wins ties, and an empty list yields 0.
template <class Distance>
size_t nearest_by(const std::vector<Lab>& list, const Lab& color, Distance distance) {
    size_t best = 0;
    double best_d = 0.0;
    for (size_t i = 0; i < list.size(); ++i) {
        double d = distance(list[i], color);
        if (i == 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

}  // namespace

size_t nearest_oklab(const std::vector<Lab>& list, const Lab& color) {
    return nearest_by(list, color, [](const Lab& p, const Lab& q) { return dist_sq(p, q); });
}

size_t nearest_oklab_weighted(const std::vector<Lab>& list, const Lab& color) {
    return nearest_by(list, color, weighted_lab_dist_sq);
}

std::vector<Lab> cells_oklab(const std::vector<CellColor>& cells) {
    std::vector<Lab> out;
    out.reserve(cells.size());
    for (const CellColor& e : cells) {
        out.push_back(oklab(e.rgb()));
    }
    return out;
}

void sum_nearest_cells(const std::vector<CellColor>& cells, const std::vector<Lab>& cell_lab,
                       const std::vector<RgbF>& palette, std::vector<Lab>& pal_lab,
                       std::vector<std::array<double, 4>>& sums) {
    // pal_lab is recomputed on each call because the palette moves between passes. cell_lab must
    // be parallel to cells.
    pal_lab.resize(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) {
        pal_lab[i] = oklab(palette[i]);
    }
    sums.assign(palette.size(), std::array<double, 4>{});
    for (size_t j = 0; j < cells.size(); ++j) {
        auto& s = sums[nearest_oklab(pal_lab, cell_lab[j])];
        const CellColor& e = cells[j];
        s[0] += e.weight;
        s[1] += e.weight * e.r;
        s[2] += e.weight * e.g;
        s[3] += e.weight * e.b;
    }
}

}  // namespace trace
