#pragma once

// The coarse analysis image the flat-logo tracer works on: square cells of
// averaged premultiplied colour, and the colour tests every stage shares.

#include <array>
#include <cstdint>
#include <vector>

#include "geom/src/rgba_image.h"

namespace trace {

// Premultiplied (r·a, g·a, b·a, a), every channel 0..1.
using Cell = std::array<float, 4>;

struct CellGrid {
    uint32_t factor = 1;      // pixels per cell side
    uint32_t width = 0;       // cells across: ceil(image width / factor)
    uint32_t height = 0;      // cells down
    std::vector<Cell> cells;  // row-major

    const Cell& at(uint32_t x, uint32_t y) const { return cells[size_t{y} * width + x]; }
    size_t size() const { return cells.size(); }
};

// Straight colour of a cell on the 0..255 scale.
struct Colour {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

// The grid never exceeds 1024 cells on its longer side, whatever factor is asked for.
// Rows of cells are summed on up to `threads` workers.
CellGrid cell_grid(const geom::RgbaImage& image, uint32_t requested_factor, size_t threads = 1);

Colour straight_colour(const Cell& cell);

inline bool is_solid(const Cell& cell) {
    return cell[3] > 0.98f;
}
inline bool is_nearly_solid(const Cell& cell) {
    return cell[3] > 0.9f;
}

inline double colour_distance2(const Colour& a, const Colour& b) {
    double dr = a.r - b.r;
    double dg = a.g - b.g;
    double db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Each channel rounded half away from zero, then clamped to 0..255.
std::array<uint8_t, 3> colour_to_bytes(const Colour& c);

inline Colour colour_of(const std::array<uint8_t, 3>& rgb) {
    return Colour{double(rgb[0]), double(rgb[1]), double(rgb[2])};
}

inline constexpr Colour WHITE_COLOUR{255.0, 255.0, 255.0};

}  // namespace trace
