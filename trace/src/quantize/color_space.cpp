/*
 * Converts colours and summarises them for quantisation: oklab turns 0..255 sRGB channels into
 * Oklab scaled by 100, and color_range finds, over opaque pixels only, each channel's minimum and
 * a bit shift chosen from its spread, computing partial spreads on parallel pixel ranges and then
 * merging them. ColorGrid holds per-cell counts and channel sums; grids can be added together, and
 * cell_list turns the non-empty cells into mean colours weighted by their counts.
 */
#include "trace/src/quantize/color_space.h"

#include <algorithm>
#include <cmath>

#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

// Decodes one sRGB channel to linear light with the standard sRGB curve; the value is clamped to
// 0..1 after dividing by 255, with NaN taken as 0, so pow never sees a negative base.
double to_linear(double value) {
    double c = value / 255.0;
    if (!(c > 0.0)) {  // also NaN
        c = 0.0;
    } else if (c > 1.0) {
        c = 1.0;
    }
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Lab oklab(double r, double g, double b) {
    double lr = to_linear(r);
    double lg = to_linear(g);
    double lb = to_linear(b);
    // Linear RGB goes to LMS, then through cube roots to L, a and b as in the Oklab definition;
    // the factor 100 puts white's L at 100.
    double l = 0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb;
    double m = 0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb;
    double s = 0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb;
    double l_ = std::cbrt(l);
    double m_ = std::cbrt(m);
    double s_ = std::cbrt(s);
    return {
        (0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_) * 100.0,
        (1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_) * 100.0,
        (0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_) * 100.0,
    };
}

ColorRange color_range(const RgbaImage& image, size_t threads) {
    ColorRange range;
    // Takes the smaller of the buffer's pixel count and width times height, so a short buffer is
    // not read past its end.
    size_t n = std::min<size_t>(image.pixels.size() / 4, image.pixel_count());
    struct Spread {
        std::array<uint8_t, 3> lo{255, 255, 255};
        std::array<uint8_t, 3> hi{0, 0, 0};
        bool any = false;
    };
    const std::vector<Spread> parts =
        parallel_ranges(threads, n, PIXELS_PER_RANGE, [&image](size_t begin, size_t end) {
            Spread s;
            const uint8_t* p = image.pixels.data() + begin * 4;
            for (size_t i = begin; i < end; ++i, p += 4) {
                if (!is_opaque(p[3])) {
                    continue;
                }
                s.any = true;
                for (int c = 0; c < 3; ++c) {
                    s.lo[c] = std::min(s.lo[c], p[c]);
                    s.hi[c] = std::max(s.hi[c], p[c]);
                }
            }
            return s;
        });
    Spread all;
    // A part with no opaque pixel keeps lo 255 and hi 0, which leaves the merged minimum and
    // maximum unchanged.
    for (const Spread& s : parts) {
        all.any = all.any || s.any;
        for (int c = 0; c < 3; ++c) {
            all.lo[c] = std::min(all.lo[c], s.lo[c]);
            all.hi[c] = std::max(all.hi[c], s.hi[c]);
        }
    }
    if (!all.any) {
        return range;
    }
    for (int c = 0; c < 3; ++c) {
        int spread = all.hi[c] - all.lo[c];
        range.min[c] = all.lo[c];
        // The shift grows with the spread: lo 10 and hi 90 give a spread of 80, under 128, so
        // shift 2; spreads of 128 or more get 3.
        range.shift[c] = spread < 32 ? 0 : spread < 64 ? 1 : spread < 128 ? 2 : 3;
    }
    return range;
}

void ColorGrid::add_grid(const ColorGrid& other) {
    // Adds only over the cells both grids have, so grids of different sizes add their common
    // prefix.
    for (size_t i = 0; i < cells.size() && i < other.cells.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            cells[i][k] += other.cells[i][k];
        }
    }
}

std::vector<CellColor> ColorGrid::cell_list() const {
    std::vector<CellColor> list;
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto& c = cells[i];
        // Entry 0 is the count; empty cells are skipped, and the other three entries are divided
        // by the count to give the cell's mean, with the count kept as its weight.
        if (c[0] == 0) {
            continue;
        }
        double n = static_cast<double>(c[0]);
        list.push_back({i, static_cast<double>(c[1]) / n, static_cast<double>(c[2]) / n,
                        static_cast<double>(c[3]) / n, n});
    }
    return list;
}

double total_weight(const std::vector<CellColor>& list) {
    double total = 0.0;
    for (const auto& c : list) {
        total += c.weight;
    }
    return total;
}

}  // namespace trace
