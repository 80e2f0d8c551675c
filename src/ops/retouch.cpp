/*
 * Applies the retouch settings to a copy of the image. First comes optional guided smoothing, then
 * a shared per-channel tone lookup table combined with saturation and a red/blue tint shift, an
 * optional Gaussian blur, an optional unsharp mask, and last one fixed colour effect. The tone and
 * effect steps write only the colour channels, never alpha. regola_text prints each field with
 * %.9g, which is enough digits to tell any two different floats apart.
 */
#include "src/ops/retouch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "src/ops/blur.h"
#include "src/ops/saturate.h"

namespace pelorin {

std::string regola_text(const Regola& regola) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Regola { luminosita: %.9g, contrasto: %.9g, saturazione: %.9g, ombre: %.9g, "
                  "tinta: %.9g }",
                  regola.luminosita, regola.contrasto, regola.saturazione, regola.ombre,
                  regola.tinta);
    return text;
}

namespace {

bool all_zero(const Regola& r) {
    return r.luminosita == 0.0f && r.contrasto == 0.0f && r.saturazione == 0.0f &&
           r.ombre == 0.0f && r.tinta == 0.0f;
}

std::array<uint8_t, 256> tone_table(const Regola& regola) {
    // Shadows at 100 give k 1.2 and gamma 1/2.2, which lightens; at −100 they give gamma 2.2,
    // which darkens. Contrast at 100 stretches by 3, while at −100 it flattens everything to
    // mid-grey plus lift. Brightness at ±100 shifts by ±0.5. For example, v = 255 with brightness
    // −100 and nothing else maps to 0.5, then 128.
    const float k = regola.ombre / 100.0f * 1.2f;
    // Positive shadow values lighten the dark tones, negative ones darken them.
    const float gamma = regola.ombre >= 0.0f ? 1.0f / (1.0f + k) : 1.0f - k;
    const float contrast = regola.contrasto >= 0.0f ? 1.0f + regola.contrasto / 100.0f * 2.0f
                                                    : 1.0f + regola.contrasto / 100.0f;
    const float lift = regola.luminosita / 100.0f * 0.5f;
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        const float x = std::pow(static_cast<float>(v) / 255.0f, gamma);
        const float y = (x - 0.5f) * contrast + 0.5f + lift;
        // Clamping to 0..1 before scaling keeps strong settings from wrapping.
        table[size_t(v)] = round_to_u8(std::clamp(y, 0.0f, 1.0f) * 255.0f);
    }
    return table;
}

void adjust_tone_and_color(RgbaImage& img, const Regola& regola) {
    const std::array<uint8_t, 256> table = tone_table(regola);
    // Saturation at −100 gives factor 0, full grey, and at 100 gives factor 2. Tint at ±100 adds
    // ±30 to red and subtracts it from blue.
    const float sat = regola.saturazione / 100.0f + 1.0f;
    const float tint = regola.tinta / 100.0f * 30.0f;
    // The i + 3 bound stops before any incomplete pixel at the end of the buffer.
    for (size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        uint8_t* p = img.pixels.data() + i;
        float r = table[p[0]];
        float g = table[p[1]];
        float b = table[p[2]];
        if (sat != 1.0f) {
            // Each channel is pushed away from or toward this luma by the factor, so grey pixels
            // stay unchanged.
            const float y = 0.299f * r + 0.587f * g + 0.114f * b;
            r = (r - y) * sat + y;
            g = std::round((g - y) * sat + y);
            b = (b - y) * sat + y;
        }
        p[0] = round_to_u8(r + tint);
        p[1] = round_to_u8(g);
        p[2] = round_to_u8(b - tint);
    }
}

void apply_effect(RgbaImage& img, uint8_t effect, uint8_t threshold) {
    // EFFECT_NONE and any value above 4 leave the pixels unchanged.
    if (effect < EFFECT_BLACK_WHITE || effect > EFFECT_HARD_BLACK_WHITE) {
        return;
    }
    for (size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        uint8_t* p = img.pixels.data() + i;
        const float r = p[0], g = p[1], b = p[2];
        switch (effect) {
            case EFFECT_BLACK_WHITE:
                p[0] = p[1] = p[2] = round_to_u8(0.299f * r + 0.587f * g + 0.114f * b);
                break;
            case EFFECT_SEPIA:
                // Sepia sums can exceed 255, so trunc_to_u8 clamps them.
                p[0] = trunc_to_u8(0.393f * r + 0.769f * g + 0.189f * b);
                p[1] = trunc_to_u8(0.349f * r + 0.686f * g + 0.168f * b);
                p[2] = trunc_to_u8(0.272f * r + 0.534f * g + 0.131f * b);
                break;
            case EFFECT_NEGATIVE:
                p[0] = static_cast<uint8_t>(255 - p[0]);
                p[1] = static_cast<uint8_t>(255 - p[1]);
                p[2] = static_cast<uint8_t>(255 - p[2]);
                break;
            case EFFECT_HARD_BLACK_WHITE: {
                const uint8_t v = trunc_to_u8(0.299f * r + 0.587f * g + 0.114f * b);
                // Truncated luma is compared with the threshold; threshold 0 turns every pixel
                // white.
                p[0] = p[1] = p[2] = v >= threshold ? 255 : 0;
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

RgbaImage apply_retouch(const RgbaImage& image, const Regola& regola, uint8_t effect,
                        uint8_t threshold, float sharpen, float blur, float denoise) {
    RgbaImage img = denoise > 0.0f ? smooth_regions(image, denoise) : image;
    if (!all_zero(regola)) {
        adjust_tone_and_color(img, regola);
    }
    if (blur > 0.0f) {
        img = gaussian_blur(img, blur);
    }
    if (sharpen > 0.0f) {
        // Sharpen 0..100 maps sigma from 0.8 to 2.3 and the limit from 8 down to 2; values past
        // about 133 clamp the limit at −1.
        const float sigma = sharpen / 100.0f * 1.5f + 0.8f;
        const int limit =
            static_cast<int>(clamp_or_zero(8.0f - 6.0f * sharpen / 100.0f, -1.0, 255.0));
        img = unsharp_mask(img, sigma, limit);
    }
    apply_effect(img, effect, threshold);
    return img;
}

}  // namespace pelorin
