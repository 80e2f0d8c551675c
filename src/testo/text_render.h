#pragma once

// The text tool's picture: the text laid out line by line in one installed
// face and one colour, rendered into a small straight-alpha image that the
// image view shows under the pointer and stamps onto the document on a click.
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/result.h"
#include "src/base/straight_alpha.h"
#include "src/testo/font_scan.h"

namespace pelorin {

using Rgba8 = std::array<uint8_t, 4>;

inline constexpr float MIN_TEXT_SIZE = 4.0f;
inline constexpr float MAX_TEXT_SIZE = 2000.0f;
// Above this many pixels the text is not rendered at all.
inline constexpr uint64_t MAX_TEXT_PIXELS = 400'000'000;

// One rasterised glyph: coverage 0..1 per pixel of its box, row by row, and
// where the box's top-left pixel lands in the target image.
struct GlyphCoverage {
    int64_t x = 0;
    int64_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> coverage;
};

// The text's lines: split at "\n", a "\r" right before a "\n" dropped with
// it, no extra line after a final "\n".
std::vector<std::string> split_text_lines(std::string_view text);

// Width in pixels of each line at scale `k` (pixels per font unit): the
// advances plus the "kern" table's pair values from the second glyph on.
std::vector<float> measure_text_lines(const std::vector<std::string>& lines, const LoadedFace& face,
                                      float k);

// Blends one glyph in `color` (straight RGBA): a pixel takes the colour with
// alpha × coverage when that is stronger than what it has, so overlapping
// glyphs keep the stronger ink instead of adding up. Pixels outside the
// target are skipped.
void draw_glyph(const GlyphCoverage& glyph, RgbaImage& target, Rgba8 color);

// The text rendered at `size` pixels (clamped to 4..2000) with alignment 0
// left, 1 centre, 2 (or anything else) right, trimmed to its inked pixels.
// None for an empty or white-space text, a face without usable metrics, or
// an image above MAX_TEXT_PIXELS. A failure, in the user's words, when the
// face gives the text's letters no ink at all: a font cut short inside its
// outlines still maps and measures every letter but draws none of them.
Result<std::optional<RgbaImage>> render_text_image(const LoadedFace& face, std::string_view text,
                                                   Rgba8 color, uint8_t alignment, float size);

}  // namespace pelorin
