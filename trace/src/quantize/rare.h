#pragma once

// Small but real colour features (thin outlines, dots, lettering) that weight-
// driven palette building absorbs into a neighbour: found among the clean
// pixels and added to the palette, or, when they are only the soft rim between
// two colours, turned into blend entries.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/src/quantize/color_space.h"

namespace trace {

// A thin colour whose cells go to end_a or end_b, whichever lies nearer along
// the segment between them (indices into the palette with the added colours).
struct BlendEntry {
    RgbF color{};
    size_t end_a = 0;
    size_t end_b = 0;
};

struct RareColors {
    std::vector<RgbF> added;  // at most six
    std::vector<BlendEntry> blends;
};

RareColors find_rare_colors(const RgbaImage& image, const std::vector<uint8_t>& pure,
                            const std::vector<uint8_t>& fringe, const ColorRange& range,
                            const std::vector<RgbF>& palette);

// Four refinement passes in which only the first `base` entries move.
std::vector<RgbF> refine_with_rare(const std::vector<CellColor>& cells, std::vector<RgbF> palette,
                                   size_t base);

}  // namespace trace
