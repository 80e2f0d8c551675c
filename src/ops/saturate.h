#pragma once

// Float-to-integer conversions that never overflow: the value is clamped in
// double precision first, NaN gives 0. Rounding means halves away from zero.

#include <cmath>
#include <cstdint>

namespace pelorin {

inline double clamp_or_zero(double v, double lo, double hi) {
    if (std::isnan(v)) {
        return 0.0;
    }
    return v < lo ? lo : (v > hi ? hi : v);
}

// Halves away from zero, clamped to 0..255 (NaN gives 0), as std::round
// would, without a call into libm: it runs once per channel of every pixel.
inline uint8_t round_to_u8(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= 255.0) {
        return 255;
    }
    const int64_t whole = static_cast<int64_t>(v);
    return static_cast<uint8_t>(whole + (v - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}

inline uint8_t trunc_to_u8(double v) {
    return static_cast<uint8_t>(clamp_or_zero(v, 0.0, 255.0));
}

inline uint32_t trunc_to_u32(double v) {
    return static_cast<uint32_t>(clamp_or_zero(v, 0.0, 4294967295.0));
}

inline uint32_t round_to_u32(double v) {
    return static_cast<uint32_t>(clamp_or_zero(std::round(v), 0.0, 4294967295.0));
}

inline int64_t floor_to_i64(double v) {
    // ±2^62 is far outside any image and still exact in double.
    return static_cast<int64_t>(
        clamp_or_zero(std::floor(v), -4611686018427387904.0, 4611686018427387904.0));
}

}  // namespace pelorin
