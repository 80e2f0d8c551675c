#include "src/ops/colors.h"

namespace pelorin {

RgbaImage flatten_onto_color(const RgbaImage& image, Rgb background) {
    RgbaImage out = image;
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        const unsigned a = out.pixels[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            out.pixels[i + c] =
                static_cast<uint8_t>((out.pixels[i + c] * a + background[c] * (255 - a)) / 255);
        }
        out.pixels[i + 3] = 255;
    }
    return out;
}

}  // namespace pelorin
