#pragma once

// The flat colours of a logo: a fixed list from the caller or an automatic
// one from the analysis grid, and the test whether the picture is flat at all.

#include <cstdint>
#include <variant>
#include <vector>

#include "trace/src/logo/grid.h"
#include "trace/src/params/params.h"
#include "trace/src/params/records.h"

namespace trace {

// At most ten colours; the order is the colour index of everything downstream.
using FlatPalette = std::vector<Rgb>;

inline constexpr size_t MAX_FLAT_COLOURS = 10;

struct ColourCluster {
    Colour colour;
    uint64_t count = 0;
};

// Fixed palette when `palette_texts` is not empty (a bad text is a BadColour
// error), else the automatic palette; may be empty.
std::variant<FlatPalette, TraceError> flat_palette(const CellGrid& grid, const TraceParams& params,
                                                   size_t threads = 1);
// The same with the grid's flat_cells already at hand.
std::variant<FlatPalette, TraceError> flat_palette(const CellGrid& grid,
                                                   const std::vector<uint8_t>& flat,
                                                   const TraceParams& params, size_t threads = 1);

FlatPalette fixed_palette_colours(const std::vector<Rgb>& parsed);

// How flat the solid 3 × 3 block centred on each cell is: strict below a
// colour variance of 20 (the palette's samples), loose below 60 (the
// flatness test), else not flat; on a grid too small for blocks every solid
// cell is strict. Rows go to up to `threads` workers with the same result.
inline constexpr uint8_t NOT_FLAT = 0;
inline constexpr uint8_t FLAT_LOOSE = 1;
inline constexpr uint8_t FLAT_STRICT = 2;
inline constexpr double STRICT_VARIANCE = 20.0;
inline constexpr double LOOSE_VARIANCE = 60.0;
std::vector<uint8_t> flat_cells(const CellGrid& grid, size_t threads = 1);

// The straight colours of the strict cells of `flat` in scan order: how many
// there are, and every step-th of them from the first (step = total / limit
// + 1 when there are more than `limit`, else 1). Rows are read on up to
// `threads` workers with the same result.
struct FlatSamplePool {
    size_t total = 0;
    std::vector<Colour> pool;
};
FlatSamplePool flat_sample_pool(const CellGrid& grid, const std::vector<uint8_t>& flat,
                                size_t limit, size_t threads = 1);

// More samples than this are thinned before k-means.
inline constexpr size_t MAX_KMEANS_SAMPLES = 20000;

// One seeded k-means run; the centroids and, per sample, its centroid index.
struct KmeansRun {
    std::vector<Colour> centroids;
    std::vector<uint32_t> assignment;
    double cost = 0.0;
};
KmeansRun kmeans_run(const std::vector<Colour>& samples, uint32_t k, uint64_t seed);

// Most populous first, colours already rounded to bytes. The seeded runs go
// to up to `threads` workers with the same result.
std::vector<ColourCluster> kmeans_palette(const std::vector<Colour>& samples, uint32_t k,
                                          size_t threads = 1);

// Folds pairs of colours that are the two ends of a shading into one.
FlatPalette merge_mixed_colors(const CellGrid& grid, FlatPalette palette);

// Share of flat solid samples that match a palette colour or white.
double flatness_share(const CellGrid& grid, const FlatPalette& palette, size_t threads = 1);
double flatness_share(const CellGrid& grid, const std::vector<uint8_t>& flat,
                      const FlatPalette& palette, size_t threads = 1);

inline constexpr double MIN_FLATNESS_SHARE = 0.93;

}  // namespace trace
