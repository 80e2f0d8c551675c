#pragma once

// The retouch of the "Ritocca" page and the edge-preserving smoothing.

#include <cstdint>
#include <string>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

// The five light-and-colour adjustments, −100 … 100 each, 0 = unchanged.
struct Regola {
    float luminosita = 0.0f;
    float contrasto = 0.0f;
    float saturazione = 0.0f;
    float ombre = 0.0f;
    float tinta = 0.0f;
    bool operator==(const Regola&) const = default;
};

// Names the five fields with their values; equal texts mean equal settings.
std::string regola_text(const Regola& regola);

inline constexpr uint8_t EFFECT_NONE = 0;
inline constexpr uint8_t EFFECT_BLACK_WHITE = 1;
inline constexpr uint8_t EFFECT_SEPIA = 2;
inline constexpr uint8_t EFFECT_NEGATIVE = 3;
inline constexpr uint8_t EFFECT_HARD_BLACK_WHITE = 4;

// Smoothing (denoise), tone, saturation and tint, blur, sharpening, then the
// effect, in that order. Zero settings leave the image as it is.
RgbaImage apply_retouch(const RgbaImage& image, const Regola& regola, uint8_t effect,
                        uint8_t threshold, float sharpen, float blur, float denoise);

// Guided filter with the image's own luminance as the guide: flat areas are
// smoothed, edges stay. strength 0 … 100; ≤ 0 gives a copy.
RgbaImage smooth_regions(const RgbaImage& image, float strength);

// Mean of each position's (2·radius + 1)² window, shrunk at the borders to the
// positions that exist. A list of the wrong length comes back unchanged.
std::vector<float> integral_box_mean(const std::vector<float>& values, uint32_t width,
                                     uint32_t height, uint32_t radius);

}  // namespace pelorin
