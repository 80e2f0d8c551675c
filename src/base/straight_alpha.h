#pragma once

// Premultiplied to straight alpha, in exact integers so every caller gets the
// same bytes (float and double quotients round the x.5 ties differently).

#include <array>
#include <cstdint>

namespace pelorin {

// For alpha 1..254: min(255, ⌊c · 255 / alpha + 0.5⌋).
inline uint8_t unpremultiply_channel(uint8_t c, uint8_t alpha) {
    const uint32_t a = alpha;
    const uint32_t v = (2u * 255u * c + a) / (2u * a);
    return static_cast<uint8_t>(v < 255u ? v : 255u);
}

// Alpha 0 and 255 are returned unchanged.
inline std::array<uint8_t, 4> unpremultiply(std::array<uint8_t, 4> premultiplied) {
    const uint8_t a = premultiplied[3];
    if (a == 0 || a == 255) {
        return premultiplied;
    }
    for (int i = 0; i < 3; ++i) {
        premultiplied[i] = unpremultiply_channel(premultiplied[i], a);
    }
    return premultiplied;
}

}  // namespace pelorin
