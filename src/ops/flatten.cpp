/*
 * Composites straight-alpha pixels onto a solid colour and checks pixels for full opacity.
 */
#include "src/ops/colors.h"

namespace pelorin {

void flatten_pixels_onto_color(const uint8_t* src, uint8_t* dst, size_t count, Rgb background) {
    for (size_t i = 0; i < count * 4; i += 4) {
        const unsigned a = src[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            // Integer blend, truncated by the division: alpha 0 gives the background and 255 gives
            // the source.
            dst[i + c] = static_cast<uint8_t>((src[i + c] * a + background[c] * (255 - a)) / 255);
        }
        dst[i + 3] = 255;
    }
}

bool pixels_are_opaque(const uint8_t* pixels, size_t count) {
    unsigned all = 255;
    for (size_t i = 3; i < count * 4; i += 4) {
        // The AND stays 255 only if every alpha is 255, and zero pixels count as opaque.
        all &= pixels[i];
    }
    return all == 255;
}

RgbaImage flatten_onto_color(const RgbaImage& image, Rgb background) {
    RgbaImage out = image;
    flatten_pixels_onto_color(out.pixels.data(), out.pixels.data(), out.pixels.size() / 4,
                              background);
    return out;
}

}  // namespace pelorin
