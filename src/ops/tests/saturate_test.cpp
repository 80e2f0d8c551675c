/*
 * Checks round_to_u8 against std::round clamped to 0 … 255, with NaN giving 0, first on edge
 * values and then on every thousandth from −2 to 260.
 */
#include "src/ops/saturate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {
namespace {

// The libm-free rounding must answer exactly as clamping std::round does:
// the resampler, the blur and the retouch tables all rely on it.
TEST(RoundToU8, AgreesWithStdRoundEverywhere) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The largest double below 0.5 must give 0, where adding 0.5 and truncating gives 1; 2.5 must
    // give 3, not the even 2; −0.5 rounds to −1 and is held at 0.
    const double cases[] = {nan,
                            -std::numeric_limits<double>::infinity(),
                            -1e300,
                            -0.5,
                            -0.0,
                            0.0,
                            std::nextafter(0.5, 0.0),
                            0.5,
                            1.5,
                            2.5,
                            127.49999999999999,
                            254.5,
                            std::nextafter(255.0, 0.0),
                            255.0,
                            255.5,
                            1e300,
                            std::numeric_limits<double>::infinity()};
    auto reference = [](double v) -> uint8_t {
        if (std::isnan(v)) {
            return 0;
        }
        return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
    };
    for (double v : cases) {
        EXPECT_EQ(round_to_u8(v), reference(v)) << v;
    }
    // Steps of 0.001 hit every exact .5 tie from −2 to 260; ASSERT stops after the first mismatch.
    for (int i = -2000; i <= 260000; ++i) {
        const double v = i / 1000.0;
        ASSERT_EQ(round_to_u8(v), reference(v)) << v;
    }
}

}  // namespace
}  // namespace pelorin
