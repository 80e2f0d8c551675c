/*
 * Checks that flattening onto a solid colour blends in integers with truncation and leaves every
 * pixel opaque.
 */
#include <gtest/gtest.h>

#include "src/ops/colors.h"

namespace pelorin {
namespace {

TEST(FlattenOntoColor, BlendsInIntegersAndMakesOpaque) {
    struct Case {
        Rgba in;
        Rgb background;
        Rgba want;
    };
    // Red over white at alpha 128 gives green 255 × 127 / 255 = 127. At alpha 1, red 100 / 255
    // truncates to 0 and green is 255 × 254 / 255 = 254.
    const Case cases[] = {
        {{255, 0, 0, 128}, {255, 255, 255}, {255, 127, 127, 255}},
        {{10, 20, 30, 0}, {1, 2, 3}, {1, 2, 3, 255}},
        {{10, 20, 30, 255}, {200, 200, 200}, {10, 20, 30, 255}},
        {{100, 0, 255, 1}, {0, 255, 0}, {0, 254, 1, 255}},
    };
    for (const Case& c : cases) {
        RgbaImage img = RgbaImage::filled(2, 1, c.in[0], c.in[1], c.in[2], c.in[3]);
        const RgbaImage out = flatten_onto_color(img, c.background);
        ASSERT_EQ(out.width, 2u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out.pixels[4 + i], c.want[i]) << i;
        }
    }
}

}  // namespace
}  // namespace pelorin
