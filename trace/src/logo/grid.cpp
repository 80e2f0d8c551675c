/*
 * Averages an RGBA image over square pixel blocks into a grid of premultiplied cells, and turns
 * cells back into straight 0..255 colours and bytes. cell_grid picks the block side, sizes the
 * grid by ceiling division so edge cells may cover fewer pixels, and fills whole rows of cells on
 * workers.
 */
#include "trace/src/logo/grid.h"

#include <algorithm>
#include <cmath>

#include "trace/src/layers/parallel_map.h"

namespace trace {

CellGrid cell_grid(const geom::RgbaImage& image, uint32_t requested_factor, size_t threads) {
    CellGrid grid;
    const uint32_t w = image.width;
    const uint32_t h = image.height;
    const uint32_t longer = std::max(w, h);
    // Ceiling of longer / 1024: a 2500-pixel side gives 3, so ceil(2500 / 3) = 834 cells; a
    // requested factor of 0 still becomes at least 1.
    const uint32_t needed = longer / 1024 + (longer % 1024 != 0 ? 1 : 0);
    grid.factor = std::max({requested_factor, needed, 1u});
    // An empty or invalid image gives a grid with its factor set but no cells.
    if (w == 0 || h == 0 || !image.valid()) {
        return grid;
    }
    const uint32_t f = grid.factor;
    grid.width = w / f + (w % f != 0 ? 1 : 0);
    grid.height = h / f + (h % f != 0 ? 1 : 0);
    grid.cells.assign(size_t{grid.width} * grid.height, Cell{});

    std::array<double, 256> unit{};
    for (int v = 0; v < 256; ++v) {
        unit[v] = v / 255.0;
    }
    // One row of cells at a time: accumulate its pixel rows, then divide.
    // Rows of cells are independent, so ranges of them go to workers.
    parallel_ranges(threads, grid.height, 16, [&](size_t first, size_t last) {
        // One sum per cell column, cleared again for each row of cells in the range.
        std::vector<std::array<double, 4>> sums(grid.width);
        for (size_t cy = first; cy < last; ++cy) {
            std::fill(sums.begin(), sums.end(), std::array<double, 4>{});
            const uint32_t y0 = uint32_t(cy) * f;
            const uint32_t y1 = std::min(h, y0 + f);
            for (uint32_t y = y0; y < y1; ++y) {
                const uint8_t* row = image.at(0, y);
                for (uint32_t x = 0; x < w; ++x) {
                    const uint8_t* p = row + size_t{x} * 4;
                    const double a = unit[p[3]];
                    auto& s = sums[x / f];
                    s[0] += unit[p[0]] * a;
                    s[1] += unit[p[1]] * a;
                    s[2] += unit[p[2]] * a;
                    s[3] += a;
                }
            }
            for (uint32_t cx = 0; cx < grid.width; ++cx) {
                const uint32_t x0 = cx * f;
                const uint32_t x1 = std::min(w, x0 + f);
                // Dividing by the pixel count, not the alpha sum, keeps the result premultiplied;
                // with w = 10 and f = 4 the last column covers x 8..9, so count is 2 × rows.
                const double count = double(x1 - x0) * double(y1 - y0);
                Cell& cell = grid.cells[cy * grid.width + cx];
                for (int k = 0; k < 4; ++k) {
                    cell[k] = static_cast<float>(sums[cx][k] / count);
                }
            }
        }
        return 0;
    });
    return grid;
}

Colour straight_colour(const Cell& cell) {
    // The floor only guards the division: a fully transparent cell has zero premultiplied channels
    // and comes out black.
    const double a = std::max(double(cell[3]), 0.000001);
    return Colour{double(cell[0]) / a * 255.0, double(cell[1]) / a * 255.0,
                  double(cell[2]) / a * 255.0};
}

std::array<uint8_t, 3> colour_to_bytes(const Colour& c) {
    auto one = [](double v) -> uint8_t {
        double r = std::round(v);
        if (!(r >= 0.0)) {
            return 0;  // negative or NaN
        }
        return r > 255.0 ? 255 : static_cast<uint8_t>(r);
    };
    return {one(c.r), one(c.g), one(c.b)};
}

}  // namespace trace
