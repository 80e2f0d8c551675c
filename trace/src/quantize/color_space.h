#pragma once

// The colour vocabulary shared by colour separation and its clean-up: luma,
// the opaque rule, scaled Oklab and the 32 × 32 × 32 colour grid.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/src/params/records.h"

namespace trace {

inline constexpr uint8_t OPAQUE_ALPHA = 128;  // alpha at or above this counts as opaque
inline constexpr size_t GRID_CELLS = 32768;
// Pixel sweeps are shared among workers in ranges of at least this many pixels.
inline constexpr size_t PIXELS_PER_RANGE = size_t{1} << 18;

inline bool is_opaque(uint8_t alpha) {
    return alpha >= OPAQUE_ALPHA;
}

// (299·R + 587·G + 114·B + 500) / 1000, integer division.
inline uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

using Lab = std::array<double, 3>;
using RgbF = std::array<double, 3>;

// Oklab of an sRGB colour on the 0–255 scale, L, a and b multiplied by 100.
// Channels are clamped to 0–255 first; NaN counts as 0.
Lab oklab(double r, double g, double b);
inline Lab oklab(const RgbF& c) {
    return oklab(c[0], c[1], c[2]);
}

inline double dist_sq(const std::array<double, 3>& p, const std::array<double, 3>& q) {
    double d0 = p[0] - q[0];
    double d1 = p[1] - q[1];
    double d2 = p[2] - q[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Per channel the smallest opaque value and the shift that fits its spread
// into 32 grid steps.
struct ColorRange {
    std::array<uint8_t, 3> min{};
    std::array<uint8_t, 3> shift{};
};

ColorRange color_range(const RgbaImage& image, size_t threads = 1);

inline uint32_t grid_cell(const ColorRange& range, uint8_t r, uint8_t g, uint8_t b) {
    auto q = [&](int c, uint8_t v) -> uint32_t {
        uint32_t d = v > range.min[c] ? uint32_t(v - range.min[c]) : 0u;
        d >>= range.shift[c];
        return d < 31u ? d : 31u;
    };
    return q(0, r) * 1024u + q(1, g) * 32u + q(2, b);
}

// One non-empty grid cell: its mean colour and pixel count.
struct CellColor {
    uint64_t cell = 0;
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double weight = 0.0;
    RgbF rgb() const { return {r, g, b}; }
};

// Per cell: pixel count and the sums of R, G and B.
struct ColorGrid {
    std::vector<std::array<uint64_t, 4>> cells = std::vector<std::array<uint64_t, 4>>(GRID_CELLS);

    void add(uint32_t cell, uint8_t r, uint8_t g, uint8_t b) {
        auto& c = cells[cell];
        c[0] += 1;
        c[1] += r;
        c[2] += g;
        c[3] += b;
    }
    // Adds another grid's counts and sums cell by cell.
    void add_grid(const ColorGrid& other);
    // Non-empty cells in ascending cell order.
    std::vector<CellColor> cell_list() const;
};

double total_weight(const std::vector<CellColor>& list);

}  // namespace trace
