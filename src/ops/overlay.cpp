/*
 * Composites straight-alpha pixels source-over, one pixel at a time, and overlay_image clips a
 * placed piece to the base.
 */
#include "src/ops/overlay.h"

#include <algorithm>

namespace pelorin {

void overlay_pixel(uint8_t* dst, const uint8_t* src) {
    if (src[3] == 0) {
        return;
    }
    if (src[3] == 255) {
        std::copy(src, src + 4, dst);
        return;
    }
    // out_a ≥ fa > 0, so the division is safe.
    float fa = src[3] / 255.0f;
    float ba = dst[3] / 255.0f;
    // Resulting alpha: for example, fa 0.5 over an opaque pixel gives 1, and over a clear one
    // gives 0.5.
    float out_a = fa + ba - fa * ba;
    for (int c = 0; c < 3; ++c) {
        float f = src[c] / 255.0f * fa;
        float b = dst[c] / 255.0f * ba;
        // Colours are premultiplied, combined and divided back by out_a, so a clear dst adds
        // nothing and the source colour comes through unchanged.
        float v = (f + b * (1.0f - fa)) / out_a * 255.0f;
        dst[c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
    dst[3] = static_cast<uint8_t>(std::clamp(out_a * 255.0f, 0.0f, 255.0f));
}

RgbaImage overlay_image(const RgbaImage& base, const RgbaImage& piece, int64_t x, int64_t y) {
    RgbaImage out = base;
    for (uint32_t py = 0; py < piece.height; ++py) {
        // Offsets are signed, so a piece may start left of or above base; rows and columns outside
        // base are skipped.
        const int64_t ty = y + py;
        if (ty < 0 || ty >= static_cast<int64_t>(out.height)) {
            continue;
        }
        for (uint32_t px = 0; px < piece.width; ++px) {
            const int64_t tx = x + px;
            if (tx < 0 || tx >= static_cast<int64_t>(out.width)) {
                continue;
            }
            overlay_pixel(out.at(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty)),
                          piece.at(px, py));
        }
    }
    return out;
}

}  // namespace pelorin
