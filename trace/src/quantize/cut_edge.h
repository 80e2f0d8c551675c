#pragma once

// Giving anti-aliased rim pixels and blend pixels the label of a solid
// neighbour that explains their colour, and dropping unused palette entries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace/src/params/records.h"
#include "trace/src/quantize/color_space.h"

namespace trace {

// Per luma, the pixels of that luma labelled 0 (light) and 1 (dark).
struct LumaLevels {
    std::array<uint64_t, 256> light{};
    std::array<uint64_t, 256> dark{};
};

struct QuantizeResult {
    LabelMap labels;
    std::vector<Rgb> palette;
    std::vector<Rgb> rare_colors;  // added rare colours still in the palette
    // Black and white only: the levels of the labels as they were thresholded.
    std::optional<LumaLevels> levels;
};

struct RimMatch {
    bool matches = false;
    double dist_sq = 0.0;
};

// Whether Oklab colour p lies within 8 of the segment from solid colour n
// faded by alpha/510 to n itself.
RimMatch rim_color_matches(const Lab& p, const RgbF& n, uint8_t alpha);

// Per index in [begin, end): alpha 128–254 with a 4-neighbour of alpha below 128.
std::vector<uint8_t> edge_pixel_mask(const RgbaImage& image, size_t begin, size_t end);

void reassign_edge_pixels(QuantizeResult& result, const RgbaImage& image, bool grey,
                          size_t threads = 1);

QuantizeResult relabel_blend_pixels(QuantizeResult result, const RgbaImage& image,
                                    const std::vector<uint8_t>& pure, size_t threads = 1);

// Drops unused and duplicate entries; survivors keep their order. The labels
// are swept on up to `threads` workers, with the same result on any number.
void compact_palette(LabelMap& labels, std::vector<Rgb>& palette, size_t threads = 1);

}  // namespace trace
