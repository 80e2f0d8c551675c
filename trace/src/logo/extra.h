#pragma once

// Colours the automatic palette missed: small areas that no blend of palette
// colours explains, and thin lines of a colour of their own.

#include <vector>

#include "trace/src/logo/grid.h"
#include "trace/src/logo/palette.h"
#include "trace/src/logo/unmix.h"

namespace trace {

// Most frequent first; possibly empty. Rows of cells are judged on up to
// `threads` workers with the same result.
std::vector<Rgb> find_extra_colors(const CellGrid& grid, const Plane& residual,
                                   const FlatPalette& palette, size_t threads = 1);

struct LineProbe {
    int64_t x = 0, y = 0;  // centre cell
    int64_t along_x = 0, along_y = 0;
    int64_t across_x = 0, across_y = 0;
    int64_t side = 1;  // −1 or +1
};

// Whether a two-cell-thick line of colour `centre` against `side_colour` runs
// through the cell `offset` steps along the probe.
bool line_at(const CellGrid& grid, const LineProbe& probe, int64_t offset, const Colour& centre,
             const Colour& side_colour);

}  // namespace trace
