#pragma once

// Edge-preserving smoothing before quantisation, for pictures whose colours do
// not gather into a few clusters (photographs, scans, dithering).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/src/quantize/color_space.h"

namespace trace {

bool needs_prefilter(const RgbaImage& image, size_t threads = 1);

inline constexpr size_t PREFILTER_BAND_ROWS = 32;

// Six alternating horizontal and vertical passes, done band by band of
// `band_rows` rows, the bands on worker threads: one per processor, or exactly
// `threads` when given. The result depends on neither number.
RgbaImage prefilter_image(const RgbaImage& image, size_t threads = SIZE_MAX,
                          size_t band_rows = PREFILTER_BAND_ROWS);

// Root of the weight-averaged squared RGB distance from each cell to the
// nearest of k box-split colours; 0 for an empty or weightless list.
double reduction_error(const std::vector<CellColor>& cells, size_t k);

}  // namespace trace
