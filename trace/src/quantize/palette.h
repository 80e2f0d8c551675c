#pragma once

// Choosing the palette of the colour mode from grid statistics: weighted box
// splitting, Oklab k-means refinement, the flat-picture estimate, caller-given
// palettes and the grey levels of the grey mode.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "trace/src/params/params.h"
#include "trace/src/quantize/color_space.h"

namespace trace {

// What a box of cells becomes: weighted mean colour, total weight and the
// weight of its heaviest cell.
struct Cluster {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double weight = 0.0;
    double peak = 0.0;
};

// `colors` as the palette builders read it: 2 to 256.
uint32_t wanted_colors(uint32_t colors);

std::vector<RgbF> build_palette(const std::vector<CellColor>& cells, const TraceParams& params);
std::vector<Cluster> split_boxes(const std::vector<CellColor>& cells, size_t target,
                                 double tolerance);
std::vector<RgbF> refine_palette(const std::vector<CellColor>& cells, std::vector<RgbF> palette);

struct ColorEstimate {
    bool flat = false;
    uint32_t count = 2;
};
ColorEstimate estimate_color_count(const std::vector<CellColor>& cells, double quality);

std::vector<double> grey_levels(const std::array<uint64_t, 256>& histogram, size_t k);

// One k-means step in Oklab over fixed cells: per palette entry, the total
// weight and the weighted R, G, B sums of the cells nearest to it. cell_lab
// holds oklab() of every cell; pal_lab and sums are scratch reused by passes.
void sum_nearest_cells(const std::vector<CellColor>& cells, const std::vector<Lab>& cell_lab,
                       const std::vector<RgbF>& palette, std::vector<Lab>& pal_lab,
                       std::vector<std::array<double, 4>>& sums);
std::vector<Lab> cells_oklab(const std::vector<CellColor>& cells);

// Index of the nearest colour; lower index on ties; 0 for an empty list.
size_t nearest_oklab(const std::vector<Lab>& list, const Lab& color);
// The same with a and b weighed three times.
size_t nearest_oklab_weighted(const std::vector<Lab>& list, const Lab& color);

inline double weighted_lab_dist_sq(const Lab& p, const Lab& q) {
    double dl = p[0] - q[0];
    double da = 3.0 * (p[1] - q[1]);
    double db = 3.0 * (p[2] - q[2]);
    return dl * dl + da * da + db * db;
}

}  // namespace trace
