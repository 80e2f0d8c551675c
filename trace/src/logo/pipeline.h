#pragma once

// Vectorises a flat-colour logo whole: analysis grid, palette, coverage
// unmixing, supersampled fields and fitted region outlines.

#include <cstddef>
#include <cstdint>

#include "geom/src/rgba_image.h"
#include "trace/src/logo/grid.h"
#include "trace/src/logo/unmix.h"
#include "trace/src/params/params.h"
#include "trace/src/params/records.h"

namespace trace {

// Reports no progress. The colour planes are worked on by up to `threads`
// workers (SIZE_MAX: one per processor) with the same result for any count.
// A degenerate image or an empty palette gives the empty result, not an error.
TraceOutcome trace_flat_logo(const geom::RgbaImage& image, const TraceParams& params,
                             uint64_t max_anchors, size_t threads = SIZE_MAX);

// Distinct cell values (exact bits) that no unmixing colour explains outright,
// counted up to one past `limit`; the same on any number of workers.
size_t count_unexplained_values(const CellGrid& grid, const std::vector<Quad>& quads, size_t limit,
                                size_t threads = 1);

// Field samples per cell side for a grid padded to pw × ph cells: 2 to 8.
uint32_t field_factor(uint64_t pw, uint64_t ph);

}  // namespace trace
