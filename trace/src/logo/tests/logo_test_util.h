/*
 * Builds opaque cell grids and writes single cells or pixels for the flat-logo tests; colours come
 * in straight 0..255 and are stored as 0..1 floats with alpha 1.
 */
#pragma once

// Small builders shared by the flat-logo tests.

#include <cstdint>
#include <vector>

#include "geom/src/rgba_image.h"
#include "trace/src/logo/grid.h"

namespace trace::testing {

// A grid of opaque cells from straight 0..255 colours, row-major.
inline CellGrid opaque_grid(uint32_t w, uint32_t h, const std::vector<Colour>& colours) {
    CellGrid g;
    g.width = w;
    g.height = h;
    for (const Colour& c : colours) {
        g.cells.push_back(Cell{float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0), 1.0f});
    }
    return g;
}

inline CellGrid uniform_grid(uint32_t w, uint32_t h, Colour c) {
    // Fills all w × h cells with c; widening w to size_t keeps the product from wrapping in 32
    // bits.
    return opaque_grid(w, h, std::vector<Colour>(size_t{w} * h, c));
}

inline void set_cell(CellGrid& g, uint32_t x, uint32_t y, Colour c) {
    // Cells are row-major, so (x, y) sits at y × width + x.
    g.cells[size_t{y} * g.width + x] =
        Cell{float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0), 1.0f};
}

inline void set_pixel(geom::RgbaImage& img, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b,
                      uint8_t a = 255) {
    uint8_t* p = img.at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

}  // namespace trace::testing
