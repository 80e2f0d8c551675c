#include <gtest/gtest.h>

#include "src/base/straight_alpha.h"

namespace pelorin {
namespace {

// Every (c, alpha) pair: the result is c · 255 / alpha rounded half up, or 255
// when that is brighter than a byte.
TEST(Unpremultiply, NearestWithHalvesUpForEveryPair) {
    for (int a = 1; a < 255; ++a) {
        for (int c = 0; c < 256; ++c) {
            const int r = unpremultiply_channel(static_cast<uint8_t>(c), static_cast<uint8_t>(a));
            const int twice = 2 * 255 * c;  // 2 · c · 255, compared with (2r ± 1) · a
            if (r == 255) {
                ASSERT_GE(twice, (2 * 255 - 1) * a) << c << " a" << a;
            } else {
                ASSERT_GE(twice, (2 * r - 1) * a) << c << " a" << a;
                ASSERT_LT(twice, (2 * r + 1) * a) << c << " a" << a;
            }
        }
    }
}

TEST(Unpremultiply, HalfwayCasesRoundUpAndEndsStayUnchanged) {
    struct Case {
        std::array<uint8_t, 4> in, want;
    };
    const Case cases[] = {
        {{7, 14, 28, 14}, {128, 255, 255, 14}},   // 127.5 goes up
        {{25, 45, 29, 50}, {128, 230, 148, 50}},  // 127.5, 229.5, 147.9
        {{9, 8, 7, 0}, {9, 8, 7, 0}},
        {{9, 8, 7, 255}, {9, 8, 7, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpremultiply(c.in), c.want) << int{c.in[3]};
    }
}

}  // namespace
}  // namespace pelorin
