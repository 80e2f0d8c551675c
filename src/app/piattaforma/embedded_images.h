#pragma once

// The two pictures the program carries: its icon and the logo banner.

#include <cstdint>
#include <optional>
#include <span>

#include "src/base/result.h"

namespace pelorin {

inline constexpr uint32_t APP_ICON_SIDE = 256;

// The stored PNG files, byte for byte.
std::span<const unsigned char> app_icon_png();
std::span<const unsigned char> logo_banner_png();

// The icon at size × size (Lanczos3); fully transparent when it cannot be
// decoded, so a window always gets an icon of the asked size.
RgbaImage app_icon_rgba(uint32_t size);

// The 600 × 156 banner; none when it cannot be decoded.
std::optional<RgbaImage> decode_logo_banner();

}  // namespace pelorin
