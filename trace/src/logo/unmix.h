#pragma once

// Splits every analysis cell into coverages of the palette colours, white and
// transparency, and conditions the resulting planes.

#include <array>
#include <cstdint>
#include <vector>

#include "trace/src/logo/grid.h"
#include "trace/src/logo/palette.h"

namespace trace {

// Premultiplied (r, g, b, a) in 0..1.
using Quad = std::array<double, 4>;

// The palette colours, then white (index n), then transparent (index n + 1).
std::vector<Quad> palette_quads(const FlatPalette& palette);

// One coverage value per cell for each unmixing colour.
using Plane = std::vector<float>;

struct Coverage {
    std::vector<Plane> planes;  // one per unmixing colour
    Plane residual;             // squared reconstruction error of the chosen blend
};

// Distance within which a cell is taken as one unmixing colour outright.
inline constexpr double PURE_DISTANCE = 0.01568627450980392;  // 4 / 255

// Index of the nearest unmixing colour (lowest index on ties) and its squared distance.
std::pair<size_t, double> nearest_quad(const std::vector<Quad>& quads, const Quad& x);

// Cells are unmixed on up to `threads` workers; the result is the same on any number.
Coverage unmix_coverage(const CellGrid& grid, const std::vector<Quad>& quads, size_t threads = 1);

// A cell given partly to white between two palette colours that are solid
// within two cells of it, with no white there, is their shared anti-aliased
// edge: drawn side by side, two shapes leave up to a quarter of an edge
// pixel in the paper's colour, and a blend of white with a third colour can
// match it (grey matches red and cyan, and black and white). It goes to those
// two colours; white there would show as a seam, and as a gap once skipped.
// Rows of cells are worked on by up to `threads` workers with the same result.
void assign_edge_blends(Coverage& coverage, const CellGrid& grid, const std::vector<Quad>& quads,
                        size_t threads = 1);

// A cell between cells solid in two different colours on opposite sides (a
// step or two away along a row, column or diagonal) whose value is a blend of
// those two is their shared anti-aliased edge, also when that blend happens
// to lie near a third colour (red against blue near purple): given partly to
// the third colour, every such cell becomes a speck of its own. It goes to
// the two colours, unless it touches a cell solid in the third colour that is
// no such edge cell itself (the tip of a real region of that colour).
// Rows of cells are worked on by up to `threads` workers with the same result.
void assign_between_blends(Coverage& coverage, const CellGrid& grid, const std::vector<Quad>& quads,
                           size_t threads = 1);

// Plane with the greatest coverage at the cell; the higher index wins ties.
uint8_t dominant_plane(const std::vector<Plane>& planes, size_t cell);

// Softens planes of aliased pictures and turns enclosed transparency into
// white; answers whether the planes were blurred (hard edges). Labels and
// blurs go to up to `threads` workers with the same result.
bool condition_planes(std::vector<Plane>& planes, uint32_t width, uint32_t height, size_t n,
                      size_t threads = 1);

std::vector<uint8_t> label_grid(const std::vector<Plane>& planes, size_t cell_count,
                                size_t threads = 1);

}  // namespace trace
