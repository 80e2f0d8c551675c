/*
 * Finds colours that the palette misses. Rows 1 to height − 2 are split into ranges, and each
 * range is scanned by missed_colours. That function keeps a cell that is far from every reference
 * (the palette plus white) when it is either a flat area flagged by the residual or part of a thin
 * line whose flanking colour is a reference. The collected colours are then clustered serially by
 * running mean. Clusters of fewer than three are dropped and the rest are returned most frequent
 * first. line_at tests one cross-section of such a line.
 */
#include "trace/src/logo/extra.h"

#include <algorithm>
#include <optional>

#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

// The cell at (x, y) when it lies inside the grid and is solid.
const Cell* solid_cell(const CellGrid& grid, int64_t x, int64_t y) {
    // The bounds test is done in int64_t before the casts, so negative coordinates produced by
    // probe offsets are rejected instead of wrapping into huge uint32_t values.
    if (x < 0 || y < 0 || x >= int64_t(grid.width) || y >= int64_t(grid.height)) {
        return nullptr;
    }
    const Cell& c = grid.at(uint32_t(x), uint32_t(y));
    return is_solid(c) ? &c : nullptr;
}

// colour is the running mean of every colour merged into the cluster, and count is how many were
// merged.
struct RunningCluster {
    Colour colour;
    uint64_t count = 0;
};

}  // namespace

// The line is taken to cover the cell and its neighbour on the probe's side. Both must be within
// 12 of centre, and the two flanking cells beyond them must be near side_colour while staying at
// least 625 away from centre. If any of the four cells is off the grid or not solid, the result is
// false.
bool line_at(const CellGrid& grid, const LineProbe& probe, int64_t offset, const Colour& centre,
             const Colour& side_colour) {
    // This is the cell `offset` steps along the line from the probe centre.
    const int64_t px = probe.x + offset * probe.along_x;
    const int64_t py = probe.y + offset * probe.along_y;
    // This is the signed step across the line, pointing towards the probe's side.
    const int64_t sx = probe.side * probe.across_x;
    const int64_t sy = probe.side * probe.across_y;
    const Cell* p0 = solid_cell(grid, px, py);
    const Cell* p1 = solid_cell(grid, px + sx, py + sy);
    const Cell* pm = solid_cell(grid, px - sx, py - sy);
    const Cell* p2 = solid_cell(grid, px + 2 * sx, py + 2 * sy);
    if (!p0 || !p1 || !pm || !p2) {
        return false;
    }
    const Colour c0 = straight_colour(*p0);
    const Colour c1 = straight_colour(*p1);
    const Colour cm = straight_colour(*pm);
    const Colour c2 = straight_colour(*p2);
    return colour_distance2(c0, centre) <= 12.0 && colour_distance2(c1, centre) <= 12.0 &&
           colour_distance2(cm, side_colour) < 100.0 && colour_distance2(cm, centre) >= 625.0 &&
           colour_distance2(c2, side_colour) < 100.0 && colour_distance2(c2, centre) >= 625.0;
}

namespace {

// The colours of the cells of rows first … last − 1 that the palette misses,
// in scan order: flat areas no blend explains and thin lines.
std::vector<Colour> missed_colours(const CellGrid& grid, const Plane& residual,
                                   const std::vector<Colour>& refs, int64_t first, int64_t last) {
    // Colours are appended in scan order within the range, and a colour can appear once for every
    // cell that passes.
    std::vector<Colour> found;
    auto add = [&](const Colour& c) { found.push_back(c); };
    const int64_t w = grid.width;
    for (int64_t y = first; y < last; ++y) {
        // The first and last columns are skipped, so every tested cell has a left and a right
        // neighbour.
        for (int64_t x = 1; x + 1 < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // A residual shorter than the grid just leaves the cell unflagged rather than reading
            // past the end.
            const bool flag = residual.size() > i && residual[i] >= 0.0064f;
            const Cell* cell = solid_cell(grid, x, y);
            if (!cell) {
                continue;
            }
            const Colour c = straight_colour(*cell);
            bool explained = false;
            for (const Colour& r : refs) {
                if (colour_distance2(c, r) < 625.0) {
                    explained = true;
                    break;
                }
            }
            if (explained) {
                continue;
            }
            // A cell counts as flat only when all four neighbours exist, are solid and lie within
            // 100 of its colour. A flat cell is kept only if the residual flags it.
            bool flat = true;
            const int64_t dx[4] = {-1, 1, 0, 0};
            const int64_t dy[4] = {0, 0, -1, 1};
            for (int k = 0; k < 4 && flat; ++k) {
                const Cell* nb = solid_cell(grid, x + dx[k], y + dy[k]);
                flat = nb && colour_distance2(straight_colour(*nb), c) < 100.0;
            }
            if (flat) {
                if (flag) {
                    add(c);
                }
                continue;
            }
            // Thin line: horizontal first, then vertical; the upper/left side first.
            std::optional<Colour> side_colour;
            // Each row is {along_x, along_y, across_x, across_y}. The first row describes a
            // horizontal line with its side above or below, and the second a vertical line with
            // its side to the left or right.
            const int64_t orient[2][4] = {{1, 0, 0, 1}, {0, 1, 1, 0}};
            for (int o = 0; o < 2 && !side_colour; ++o) {
                for (int64_t s : {int64_t(-1), int64_t(1)}) {
                    LineProbe probe{x, y, orient[o][0], orient[o][1], orient[o][2], orient[o][3],
                                    s};
                    // This is the cell two steps across, which is the outer flank at offset 0. Its
                    // colour is the candidate side colour q.
                    const Cell* side =
                        solid_cell(grid, x + 2 * s * probe.across_x, y + 2 * s * probe.across_y);
                    if (!side) {
                        continue;
                    }
                    const Colour q = straight_colour(*side);
                    bool found = false;
                    // Three consecutive positions must all pass, and the window may start 2, 1 or
                    // 0 steps before the cell. For example, first = −1 checks offsets −1, 0 and 1,
                    // which puts the cell in the middle of the stretch.
                    for (int64_t first : {int64_t(-2), int64_t(-1), int64_t(0)}) {
                        if (line_at(grid, probe, first, c, q) &&
                            line_at(grid, probe, first + 1, c, q) &&
                            line_at(grid, probe, first + 2, c, q)) {
                            found = true;
                            break;
                        }
                    }
                    if (found) {
                        side_colour = q;
                        break;
                    }
                }
            }
            if (!side_colour) {
                continue;
            }
            // The first reference within 625 of the side colour is used. A line against a colour
            // outside the palette is not reported.
            const Colour* r = nullptr;
            for (const Colour& ref : refs) {
                if (colour_distance2(*side_colour, ref) < 625.0) {
                    r = &ref;
                    break;
                }
            }
            if (!r) {
                continue;
            }
            // For an unflagged cell, take its distance to_r from r. If some reference clearly
            // distinct from r lies no further than 2.25 × to_r from the cell, the cell is dropped.
            // For example, with to_r = 400, any such reference within 900 rejects the cell.
            if (!flag) {
                // A blend towards another reference would explain the cell as well.
                const double to_r = colour_distance2(c, *r);
                bool blend = false;
                for (const Colour& r2 : refs) {
                    if (colour_distance2(r2, *r) >= 625.0 &&
                        colour_distance2(c, r2) <= 2.25 * to_r) {
                        blend = true;
                        break;
                    }
                }
                if (blend) {
                    continue;
                }
            }
            add(c);
        }
    }
    return found;
}

}  // namespace

std::vector<Rgb> find_extra_colors(const CellGrid& grid, const Plane& residual,
                                   const FlatPalette& palette, size_t threads) {
    // White is added after the palette colours, so cells close to white are never reported.
    std::vector<Colour> refs;
    for (const Rgb& rgb : palette) {
        refs.push_back(colour_of(rgb));
    }
    refs.push_back(WHITE_COLOUR);
    // The cells are judged on the workers; the clusters, which depend on
    // the order colours arrive in, are grown here in scan order.
    const int64_t h = grid.height;
    // Grid rows 1 … h − 2 are mapped to the indexes 0 … h − 3, and the lambda adds one back. A
    // grid of two rows or fewer yields no rows and an empty result.
    const size_t inner = h > 2 ? size_t(h - 2) : 0;
    const std::vector<std::vector<Colour>> parts =
        parallel_ranges(threads, inner, 16, [&](size_t first, size_t last) {
            return missed_colours(grid, residual, refs, int64_t(first) + 1, int64_t(last) + 1);
        });
    std::vector<RunningCluster> clusters;
    // A colour merges into the first cluster within 400 and moves that cluster's mean. For
    // example, a cluster of count 2 with r = 10 that takes c.r = 40 becomes r = (10·2 + 40)/3 =
    // 20. Because the first match wins and means drift, the result depends on the order of
    // arrival.
    auto add = [&](const Colour& c) {
        for (RunningCluster& k : clusters) {
            if (colour_distance2(k.colour, c) < 400.0) {
                const double n = double(k.count);
                k.colour =
                    Colour{(k.colour.r * n + c.r) / (n + 1.0), (k.colour.g * n + c.g) / (n + 1.0),
                           (k.colour.b * n + c.b) / (n + 1.0)};
                ++k.count;
                return;
            }
        }
        clusters.push_back(RunningCluster{c, 1});
    };
    for (const std::vector<Colour>& part : parts) {
        for (const Colour& c : part) {
            add(c);
        }
    }
    std::vector<RunningCluster> kept;
    for (const RunningCluster& k : clusters) {
        // Clusters seen fewer than three times are treated as noise.
        if (k.count >= 3) {
            kept.push_back(k);
        }
    }
    // A stable sort keeps equally frequent clusters in the order they were first created.
    std::stable_sort(
        kept.begin(), kept.end(),
        [](const RunningCluster& a, const RunningCluster& b) { return a.count > b.count; });
    std::vector<Rgb> out;
    for (const RunningCluster& k : kept) {
        out.push_back(colour_to_bytes(k.colour));
    }
    return out;
}

}  // namespace trace
