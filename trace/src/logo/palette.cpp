/*
 * Chooses the flat colours of a logo from a cell grid. A caller list is parsed and filtered;
 * otherwise flat_cells marks cells whose solid 3 × 3 block has low colour variance,
 * flat_sample_pool thins the strict ones, and kmeans_palette keeps the cheapest of four seeded
 * k-means runs, with dark_palette used when no cluster survives. merge_mixed_colors then folds
 * pairs that look like the two ends of a shading. flatness_share reuses the same flatness marks to
 * measure how much of the flat area the palette and white explain, so callers holding flat_cells
 * can pass it to both.
 */
#include "trace/src/logo/palette.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

// Near-white colours are never kept as palette entries, neither from a caller list nor from
// clusters.
bool near_white(const Colour& c) {
    return c.r >= 245.0 && c.g >= 245.0 && c.b >= 245.0;
}

// 64-bit linear congruential generator; the constants fix the palette order.
struct Lcg {
    uint64_t state;
    explicit Lcg(uint64_t seed) : state(seed * 0xF20454404790103ull + 0xEA8120A1137ADD4ull) {}
    void step() { state = state * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full; }
    // The top 31 bits of the state scaled by 2^-31, so the value lies in [0, 1).
    double unit() const { return double(state >> 33) * 0x1p-31; }
};

// Requires at least one centre; on equal distances the lower index wins.
size_t nearest_index(const std::vector<Colour>& centres, const Colour& c) {
    size_t best = 0;
    double best_d = colour_distance2(c, centres[0]);
    for (size_t i = 1; i < centres.size(); ++i) {
        double d = colour_distance2(c, centres[i]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

uint32_t palette_k(uint32_t colors) {
    // For example 0 becomes 2 and 15 becomes 10.
    return std::clamp(colors, 2u, 10u);
}

// Fallback for pictures without enough flat area: dark local extremes.
FlatPalette dark_palette(const CellGrid& grid, uint32_t k) {
    // Counts solid cells and the dark ones among them; a cell is dark when any channel is at most
    // 207.
    uint64_t solid = 0;
    uint64_t dark = 0;
    auto is_dark = [](const Colour& c) { return c.r <= 207.0 || c.g <= 207.0 || c.b <= 207.0; };
    for (const Cell& cell : grid.cells) {
        if (is_solid(cell)) {
            ++solid;
            if (is_dark(straight_colour(cell))) {
                ++dark;
            }
        }
    }
    // Fewer than 1% dark solid cells gives an empty palette: with 1000 solid cells, 9 dark ones
    // return {} and 10 go on.
    if (double(solid) * 0.01 > double(dark)) {
        return {};
    }
    // Non-solid neighbours score 0, so a transparent neighbour never disqualifies a cell.
    auto whiteness = [&](int64_t x, int64_t y) {
        const Cell& c = grid.at(uint32_t(x), uint32_t(y));
        return is_solid(c) ? colour_distance2(straight_colour(c), WHITE_COLOUR) : 0.0;
    };
    std::vector<Colour> candidates;
    const int64_t w = grid.width;
    const int64_t h = grid.height;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const Cell& cell = grid.at(uint32_t(x), uint32_t(y));
            if (!is_solid(cell)) {
                continue;
            }
            Colour c = straight_colour(cell);
            if (!is_dark(c)) {
                continue;
            }
            // A dark cell is a candidate only when no 4-neighbour is farther from white than
            // itself; equal neighbours do not remove it.
            double own = colour_distance2(c, WHITE_COLOUR);
            bool keep = true;
            const int64_t dx[4] = {-1, 1, 0, 0};
            const int64_t dy[4] = {0, 0, -1, 1};
            for (int n = 0; n < 4 && keep; ++n) {
                int64_t nx = x + dx[n];
                int64_t ny = y + dy[n];
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && whiteness(nx, ny) > own) {
                    keep = false;
                }
            }
            if (keep) {
                candidates.push_back(c);
            }
        }
    }
    // kmeans_palette here runs on one worker and already drops near-white and very small clusters.
    std::vector<ColourCluster> clusters = kmeans_palette(candidates, k);
    // Summed distance below white per channel; ascending order puts the lightest cluster first,
    // with ties kept in k-means order.
    auto key = [](const ColourCluster& c) {
        return (255.0 - c.colour.r) + (255.0 - c.colour.g) + (255.0 - c.colour.b);
    };
    std::stable_sort(
        clusters.begin(), clusters.end(),
        [&](const ColourCluster& a, const ColourCluster& b) { return key(a) < key(b); });
    // Fold a lighter cluster that is a tint of a darker one towards white into it.
    size_t i = 0;
    // For cluster i, v and u are the offsets of i and of a later, darker cluster j below white; t
    // projects v onto u. With t in [0, 1) and a residual of at most 20, i lies near the line from
    // white to j and is folded into the best fitting j, its count added. Example: i = (128, 128,
    // 228), j = (0, 0, 200) gives t ≈ 0.50 and residual ≈ 0.5. i is not advanced after an erase,
    // since the next cluster moved into its place.
    while (i < clusters.size()) {
        const Colour& ci = clusters[i].colour;
        const double vr = 255.0 - ci.r, vg = 255.0 - ci.g, vb = 255.0 - ci.b;
        size_t best = clusters.size();
        double best_residual = 0.0;
        for (size_t j = i + 1; j < clusters.size(); ++j) {
            const Colour& cj = clusters[j].colour;
            const double ur = 255.0 - cj.r, ug = 255.0 - cj.g, ub = 255.0 - cj.b;
            const double uu = ur * ur + ug * ug + ub * ub;
            // A white j gives no direction to project onto.
            if (uu <= 0.0) {
                continue;
            }
            const double t = (vr * ur + vg * ug + vb * ub) / uu;
            if (!(t >= 0.0 && t < 1.0)) {
                continue;
            }
            const double er = vr - t * ur, eg = vg - t * ug, eb = vb - t * ub;
            const double residual = std::sqrt(er * er + eg * eg + eb * eb);
            if (residual <= 20.0 && (best == clusters.size() || residual < best_residual)) {
                best = j;
                best_residual = residual;
            }
        }
        if (best != clusters.size()) {
            clusters[best].count += clusters[i].count;
            clusters.erase(clusters.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // Folding changed the counts, so the result is reordered most populous first.
    std::stable_sort(
        clusters.begin(), clusters.end(),
        [](const ColourCluster& a, const ColourCluster& b) { return a.count > b.count; });
    FlatPalette palette;
    for (const ColourCluster& c : clusters) {
        palette.push_back(colour_to_bytes(c.colour));
    }
    return palette;
}

// The centres of solid 3 × 3 blocks in rows first … last − 1 and their
// colour variance (every solid cell, variance 0, on a grid too small for
// blocks), in scan order.
template <class Visit>
void visit_solid_blocks(const CellGrid& grid, size_t first, size_t last, Visit&& visit) {
    // A grid narrower or shorter than 3 cells visits every solid cell with variance 0 and ignores
    // first and last, so it must be called with a single range.
    if (grid.width < 3 || grid.height < 3) {
        for (size_t i = 0; i < grid.cells.size(); ++i) {
            if (is_solid(grid.cells[i])) {
                visit(i, 0.0);
            }
        }
        return;
    }
    // Only rows 1 to height − 2 can centre a block.
    first = std::max<size_t>(first, 1);
    last = std::min<size_t>(last, grid.height - 1);
    if (first >= last) {
        return;
    }
    // Straight colours of three rows at a time: the block test reads each cell nine times.
    const size_t w = grid.width;
    // A ring of three rows indexed by y % 3; loading row y + 1 overwrites the slot of row y − 2,
    // which the scan no longer needs.
    std::vector<Colour> colour(3 * w);
    std::vector<uint8_t> solid(3 * w);
    auto load = [&](size_t y) {
        const size_t base = (y % 3) * w;
        for (size_t x = 0; x < w; ++x) {
            const Cell& cell = grid.cells[y * w + x];
            colour[base + x] = straight_colour(cell);
            solid[base + x] = is_solid(cell) ? 1 : 0;
        }
    };
    // The rows above and at the first centre row are loaded before the loop, which loads the row
    // below each centre.
    load(first - 1);
    load(first);
    for (size_t y = first; y < last; ++y) {
        load(y + 1);
        for (size_t x = 1; x + 1 < w; ++x) {
            bool all_solid = true;
            for (size_t by = y - 1; by <= y + 1 && all_solid; ++by) {
                for (size_t bx = x - 1; bx <= x + 1; ++bx) {
                    if (!solid[(by % 3) * w + bx]) {
                        all_solid = false;
                        break;
                    }
                }
            }
            if (!all_solid) {
                continue;
            }
            double s[3] = {0, 0, 0};
            double s2[3] = {0, 0, 0};
            for (size_t by = y - 1; by <= y + 1; ++by) {
                for (size_t bx = x - 1; bx <= x + 1; ++bx) {
                    const Colour& c = colour[(by % 3) * w + bx];
                    s[0] += c.r;
                    s[1] += c.g;
                    s[2] += c.b;
                    s2[0] += c.r * c.r;
                    s2[1] += c.g * c.g;
                    s2[2] += c.b * c.b;
                }
            }
            // The sum over channels of E[c²] − E[c]², the population variance of the nine straight
            // colours on the 0..255 scale.
            double variance = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double mean = s[k] / 9.0;
                variance += s2[k] / 9.0 - mean * mean;
            }
            // The visitor receives the index of the centre cell.
            visit(y * w + x, variance);
        }
    }
}

// fn(first, last) over ranges of cells, whole rows each, on up to `threads`
// workers: each range's result, in order.
template <class Fn>
auto map_cell_rows(const CellGrid& grid, size_t threads, Fn&& fn) {
    // Row ranges of 64 are turned into cell index ranges; the first cell index of a range
    // identifies it in flat_sample_pool.
    const size_t w = grid.width;
    return parallel_ranges(threads, grid.height, 64,
                           [&](size_t first, size_t last) { return fn(first * w, last * w); });
}

}  // namespace

// Keeps the caller's order, skipping near-white colours, colours closer than 12 to one already
// kept, and everything once ten are kept.
FlatPalette fixed_palette_colours(const std::vector<Rgb>& parsed) {
    FlatPalette palette;
    for (const Rgb& rgb : parsed) {
        const Colour c = colour_of(rgb);
        if (palette.size() >= MAX_FLAT_COLOURS || near_white(c)) {
            continue;
        }
        bool distinct = true;
        for (const Rgb& other : palette) {
            if (std::sqrt(colour_distance2(c, colour_of(other))) < 12.0) {
                distinct = false;
                break;
            }
        }
        if (distinct) {
            palette.push_back(rgb);
        }
    }
    return palette;
}

std::variant<FlatPalette, TraceError> flat_palette(const CellGrid& grid, const TraceParams& params,
                                                   size_t threads) {
    return flat_palette(grid, flat_cells(grid, threads), params, threads);
}

std::variant<FlatPalette, TraceError> flat_palette(const CellGrid& grid,
                                                   const std::vector<uint8_t>& flat,
                                                   const TraceParams& params, size_t threads) {
    // The first unparsable text ends the call with BadColour for that text; a fixed palette skips
    // clustering and merge_mixed_colors.
    if (!params.palette_texts.empty()) {
        std::vector<Rgb> parsed;
        for (const std::string& text : params.palette_texts) {
            std::optional<Rgb> rgb = parse_hex_color(text);
            if (!rgb) {
                return TraceError{trace_error::BadColour{text}};
            }
            parsed.push_back(*rgb);
        }
        return fixed_palette_colours(parsed);
    }
    const uint32_t k = palette_k(params.colors);
    FlatSamplePool pool = flat_sample_pool(grid, flat, MAX_KMEANS_SAMPLES, threads);
    std::vector<Colour> samples = std::move(pool.pool);
    // Fewer than 20 strict samples per colour (100 for k = 5) falls back to every nearly solid
    // cell, unthinned here; kmeans_palette thins it if needed.
    if (pool.total < size_t{20} * k) {
        samples.clear();
        for (const Cell& cell : grid.cells) {
            if (is_nearly_solid(cell)) {
                samples.push_back(straight_colour(cell));
            }
        }
    }
    std::vector<ColourCluster> clusters = kmeans_palette(samples, k, threads);
    FlatPalette palette;
    if (!clusters.empty()) {
        for (const ColourCluster& c : clusters) {
            palette.push_back(colour_to_bytes(c.colour));
        }
    } else {
        // Reached when there are no samples or every cluster was near-white or too small.
        palette = dark_palette(grid, k);
    }
    return merge_mixed_colors(grid, std::move(palette));
}

std::vector<uint8_t> flat_cells(const CellGrid& grid, size_t threads) {
    // Cells never visited, such as border cells and centres of blocks with a non-solid cell, stay
    // NOT_FLAT.
    std::vector<uint8_t> flat(grid.size(), NOT_FLAT);
    // A small grid is one range, so the whole-grid scan of visit_solid_blocks runs once; otherwise
    // each worker writes only the centres of its own rows.
    const size_t rows = grid.width < 3 || grid.height < 3 ? 1 : grid.height;
    parallel_ranges(threads, rows, 64, [&](size_t first, size_t last) {
        visit_solid_blocks(grid, first, last, [&](size_t i, double variance) {
            flat[i] = variance < STRICT_VARIANCE  ? FLAT_STRICT
                      : variance < LOOSE_VARIANCE ? FLAT_LOOSE
                                                  : NOT_FLAT;
        });
        return 0;
    });
    return flat;
}

FlatSamplePool flat_sample_pool(const CellGrid& grid, const std::vector<uint8_t>& flat,
                                size_t limit, size_t threads) {
    FlatSamplePool out;
    // A flat vector of another size gives a total of 0, which in flat_palette leads to the nearly
    // solid fallback.
    if (flat.size() != grid.size()) {
        return out;
    }
    // Counted first, so that only the kept samples are ever stored.
    struct RangeCount {
        size_t first_cell = 0;
        size_t count = 0;
    };
    const std::vector<RangeCount> counts =
        map_cell_rows(grid, threads, [&](size_t first, size_t last) {
            return RangeCount{first,
                              size_t(std::count(flat.begin() + std::ptrdiff_t(first),
                                                flat.begin() + std::ptrdiff_t(last), FLAT_STRICT))};
        });
    std::vector<size_t> offsets;  // index of each range's first sample among all
    for (const RangeCount& r : counts) {
        offsets.push_back(out.total);
        out.total += r.count;
    }
    // For a total of 50000 and a limit of 20000, step is 3 and about 16667 samples are kept; a
    // total equal to the limit keeps all.
    const size_t step = out.total > limit ? out.total / limit + 1 : 1;
    // The same ranges again: each keeps its samples whose index is a multiple of step.
    const std::vector<std::vector<Colour>> parts =
        map_cell_rows(grid, threads, [&](size_t first, size_t last) {
            // Finds this range's count by its first cell, which relies on this second pass
            // splitting the rows exactly as the first did.
            const auto range = std::find_if(counts.begin(), counts.end(), [&](const RangeCount& r) {
                return r.first_cell == first;
            });
            // Starting from the range's global index keeps the same samples as one sequential
            // scan, whatever the number of workers.
            size_t index = offsets[size_t(range - counts.begin())];
            std::vector<Colour> kept;
            kept.reserve(range->count / step + 1);
            for (size_t i = first; i < last; ++i) {
                if (flat[i] != FLAT_STRICT) {
                    continue;
                }
                if (index % step == 0) {
                    kept.push_back(straight_colour(grid.cells[i]));
                }
                ++index;
            }
            return kept;
        });
    for (const std::vector<Colour>& part : parts) {
        out.pool.insert(out.pool.end(), part.begin(), part.end());
    }
    return out;
}

// k-means++ seeding: the first centroid is a uniformly chosen sample, each further one a sample
// drawn with probability proportional to its squared distance to the nearest centroid so far; then
// 30 Lloyd iterations.
KmeansRun kmeans_run(const std::vector<Colour>& samples, uint32_t k, uint64_t seed) {
    KmeansRun run;
    const size_t n = samples.size();
    if (n == 0 || k == 0) {
        return run;
    }
    Lcg rng(seed);
    // The modulo keeps the index below n even if the product rounds up to n.
    size_t first = size_t(std::floor(double(n) * rng.unit())) % n;
    run.centroids.push_back(samples[first]);
    std::vector<double> nearest(n);
    for (size_t i = 0; i < n; ++i) {
        nearest[i] = colour_distance2(samples[i], run.centroids[0]);
    }
    while (run.centroids.size() < k) {
        double total = 0.0;
        for (double d : nearest) {
            total += d;
        }
        rng.step();
        // A zero total means every sample equals a centroid, so the run ends with fewer than k
        // centroids.
        if (total <= 0.0) {
            break;
        }
        double target = rng.unit() * total;
        // The last sample is the fallback if rounding leaves the target slightly above zero.
        size_t chosen = n - 1;
        for (size_t i = 0; i < n; ++i) {
            target -= nearest[i];
            if (target <= 0.0) {
                chosen = i;
                break;
            }
        }
        run.centroids.push_back(samples[chosen]);
        for (size_t i = 0; i < n; ++i) {
            nearest[i] = std::min(nearest[i], colour_distance2(samples[i], run.centroids.back()));
        }
    }
    const size_t kc = run.centroids.size();
    run.assignment.assign(n, 0);
    std::vector<double> sum(kc * 3);
    std::vector<uint64_t> count(kc);
    // A fixed number of iterations with no convergence test; a centroid with no samples keeps its
    // previous colour.
    for (int iteration = 0; iteration < 30; ++iteration) {
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(count.begin(), count.end(), 0);
        for (size_t i = 0; i < n; ++i) {
            const size_t c = nearest_index(run.centroids, samples[i]);
            run.assignment[i] = uint32_t(c);
            sum[c * 3] += samples[i].r;
            sum[c * 3 + 1] += samples[i].g;
            sum[c * 3 + 2] += samples[i].b;
            ++count[c];
        }
        for (size_t c = 0; c < kc; ++c) {
            if (count[c] > 0) {
                const double m = double(count[c]);
                run.centroids[c] = Colour{sum[c * 3] / m, sum[c * 3 + 1] / m, sum[c * 3 + 2] / m};
            }
        }
    }
    // Cost uses each sample's last assignment against the final centroids.
    run.cost = 0.0;
    for (size_t i = 0; i < n; ++i) {
        run.cost += colour_distance2(samples[i], run.centroids[run.assignment[i]]);
    }
    return run;
}

std::vector<ColourCluster> kmeans_palette(const std::vector<Colour>& samples, uint32_t k,
                                          size_t threads) {
    if (samples.empty()) {
        return {};
    }
    std::vector<Colour> used;
    const std::vector<Colour>* pool = &samples;
    if (samples.size() > MAX_KMEANS_SAMPLES) {
        // For 45000 samples step is 3, leaving 15000.
        const size_t step = samples.size() / MAX_KMEANS_SAMPLES + 1;
        for (size_t i = 0; i < samples.size(); i += step) {
            used.push_back(samples[i]);
        }
        pool = &used;
    }
    const size_t m = pool->size();
    // k is capped at the sample count, so no run asks for more centroids than samples.
    const uint32_t kk = uint32_t(std::min<size_t>(k, m));
    // Four seeded runs, each on its own worker; the first of the cheapest wins.
    const uint64_t seeds[] = {0, 1, 2, 3};
    // Each seed is its own deterministic run, so the chosen result does not depend on the worker
    // count.
    std::vector<KmeansRun> runs =
        parallel_map(threads, std::span<const uint64_t>(seeds), pool,
                     [kk](const std::vector<Colour>* const& p, uint64_t seed) {
                         return kmeans_run(*p, kk, seed);
                     });
    KmeansRun best;
    for (size_t seed = 0; seed < runs.size(); ++seed) {
        // The strict comparison keeps the lowest seed among equal costs.
        if (seed == 0 || runs[seed].cost < best.cost) {
            best = std::move(runs[seed]);
        }
    }
    std::vector<uint64_t> counts(best.centroids.size(), 0);
    for (uint32_t a : best.assignment) {
        ++counts[a];
    }
    std::vector<ColourCluster> clusters;
    for (size_t c = 0; c < best.centroids.size(); ++c) {
        // A cluster must hold more than 0.1% of the samples: with 15000 samples, at least 16.
        if (counts[c] * 1000 > std::max<uint64_t>(m, 1) && !near_white(best.centroids[c])) {
            clusters.push_back(ColourCluster{best.centroids[c], counts[c]});
        }
    }
    // Merge clusters closer than 20, restarting the scan after every merge.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < clusters.size() && !merged; ++i) {
            for (size_t j = i + 1; j < clusters.size(); ++j) {
                // 400 is 20 squared; the merged colour is the count-weighted mean, and the restart
                // compares it with every other cluster again.
                if (colour_distance2(clusters[i].colour, clusters[j].colour) < 400.0) {
                    const double wi = double(clusters[i].count);
                    const double wj = double(clusters[j].count);
                    const double ws = wi + wj;
                    const Colour& a = clusters[i].colour;
                    const Colour& b = clusters[j].colour;
                    clusters[i].colour =
                        Colour{(a.r * wi + b.r * wj) / ws, (a.g * wi + b.g * wj) / ws,
                               (a.b * wi + b.b * wj) / ws};
                    clusters[i].count += clusters[j].count;
                    clusters.erase(clusters.begin() + std::ptrdiff_t(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    std::stable_sort(
        clusters.begin(), clusters.end(),
        [](const ColourCluster& a, const ColourCluster& b) { return a.count > b.count; });
    for (ColourCluster& c : clusters) {
        // Rounding here makes each cluster colour equal the palette entry built from it.
        c.colour = colour_of(colour_to_bytes(c.colour));
    }
    return clusters;
}

FlatPalette merge_mixed_colors(const CellGrid& grid, FlatPalette palette) {
    // Each pass merges at most one pair and removes one colour, returning when no pair qualifies.
    while (true) {
        struct Pair {
            size_t i, j;
            uint64_t near_i = 0, middle = 0, near_j = 0;
        };
        std::vector<Colour> colours;
        for (const Rgb& rgb : palette) {
            colours.push_back(colour_of(rgb));
        }
        std::vector<Pair> pairs;
        for (size_t i = 0; i < colours.size(); ++i) {
            for (size_t j = i + 1; j < colours.size(); ++j) {
                // Only pairs closer than 60 (3600 squared) are candidates.
                if (colour_distance2(colours[i], colours[j]) <= 3600.0) {
                    pairs.push_back(Pair{i, j});
                }
            }
        }
        if (pairs.empty()) {
            return palette;
        }
        for (const Cell& cell : grid.cells) {
            if (!is_nearly_solid(cell)) {
                continue;
            }
            const Colour c = straight_colour(cell);
            const size_t q = nearest_index(colours, c);
            for (Pair& p : pairs) {
                // A cell counts only for pairs where its nearest palette colour is one of the two
                // ends; t is its position along the segment from i to j, in thirds.
                if (p.i != q && p.j != q) {
                    continue;
                }
                const Colour& pi = colours[p.i];
                const Colour& pj = colours[p.j];
                const double dr = pj.r - pi.r, dg = pj.g - pi.g, db = pj.b - pi.b;
                // The floor avoids division by zero for two equal palette colours.
                const double len2 = std::max(dr * dr + dg * dg + db * db, 1e-9);
                const double t = ((c.r - pi.r) * dr + (c.g - pi.g) * dg + (c.b - pi.b) * db) / len2;
                if (t < 1.0 / 3.0) {
                    ++p.near_i;
                } else if (t > 2.0 / 3.0) {
                    ++p.near_j;
                } else {
                    ++p.middle;
                }
            }
        }
        const Pair* chosen = nullptr;
        double chosen_ratio = 0.0;
        for (const Pair& p : pairs) {
            // Middle cells against the weaker end: near_i = 300, near_j = 90, middle = 40 gives
            // 0.44, enough; max(1, …) covers an end with no cells. On equal ratios the later pair
            // wins.
            const double ratio =
                double(p.middle) / double(std::max<uint64_t>(1, std::min(p.near_i, p.near_j)));
            if (ratio >= 1.0 / 3.0 && (chosen == nullptr || ratio >= chosen_ratio)) {
                chosen = &p;
                chosen_ratio = ratio;
            }
        }
        if (chosen == nullptr) {
            return palette;
        }
        // Half the middle cells, rounded down, weigh towards each end.
        const double wi = double(chosen->near_i + chosen->middle / 2);
        const double wj = double(chosen->near_j + chosen->middle / 2);
        const Colour& pi = colours[chosen->i];
        const Colour& pj = colours[chosen->j];
        Colour merged{0.0, 0.0, 0.0};
        // A lone middle cell with nothing near either end gives no weights: black, not NaN.
        if (wi + wj > 0.0) {
            merged =
                Colour{(pi.r * wi + pj.r * wj) / (wi + wj), (pi.g * wi + pj.g * wj) / (wi + wj),
                       (pi.b * wi + pj.b * wj) / (wi + wj)};
        }
        // j is greater than i, so erasing j leaves the merged colour at index i.
        palette[chosen->i] = colour_to_bytes(merged);
        palette.erase(palette.begin() + std::ptrdiff_t(chosen->j));
    }
}

double flatness_share(const CellGrid& grid, const FlatPalette& palette, size_t threads) {
    return flatness_share(grid, flat_cells(grid, threads), palette, threads);
}

double flatness_share(const CellGrid& grid, const std::vector<uint8_t>& flat,
                      const FlatPalette& palette, size_t threads) {
    // A flat vector of another size gives 0.
    if (flat.size() != grid.size()) {
        return 0.0;
    }
    std::vector<Colour> refs;
    for (const Rgb& rgb : palette) {
        refs.push_back(colour_of(rgb));
    }
    // White is always a reference, so white areas count as matching without being palette entries.
    refs.push_back(WHITE_COLOUR);
    struct Tally {
        uint64_t matching = 0;
        uint64_t samples = 0;
    };
    const std::vector<Tally> parts = map_cell_rows(grid, threads, [&](size_t first, size_t last) {
        Tally t;
        for (size_t i = first; i < last; ++i) {
            // Both loose and strict cells are samples.
            if (flat[i] == NOT_FLAT) {
                continue;
            }
            const Colour s = straight_colour(grid.cells[i]);
            ++t.samples;
            for (const Colour& r : refs) {
                // Within a distance of 22 (484 squared) of any reference.
                if (colour_distance2(s, r) < 484.0) {
                    ++t.matching;
                    break;
                }
            }
        }
        return t;
    });
    uint64_t matching = 0;
    uint64_t samples = 0;
    for (const Tally& t : parts) {
        matching += t.matching;
        samples += t.samples;
    }
    // No flat cells gives 0 rather than dividing by zero.
    return samples == 0 ? 0.0 : double(matching) / double(samples);
}

}  // namespace trace
