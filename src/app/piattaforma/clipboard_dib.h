#pragma once

// Pictures as device-independent bitmaps (a header, then rows of pixels), a
// form the Windows clipboard carries them in. Pure byte work, so it is
// tested on every system.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/app/piattaforma/clipboard.h"

namespace pelorin {

// For CF_DIBV5: a 124-byte version-5 header, 32 bits a pixel with masks that
// name the fourth byte straight alpha, sRGB, rows bottom-up.
std::vector<uint8_t> image_to_dibv5(const RgbaImage& image);

// For CF_DIB: a 40-byte header, 32 bits a pixel without masks, rows
// bottom-up; the fourth byte holds straight alpha for readers that take it
// and is ignored by those that do not.
std::vector<uint8_t> image_to_dib(const RgbaImage& image);

// A bitmap of either kind as straight RGBA rows, top row first: headers of
// 40 bytes or more, rows bottom-up or top-down, 16, 24 or 32 bits a pixel,
// plain or with colour masks (after a 40-byte header or inside a longer
// one). Without an alpha mask a fourth byte that is zero everywhere means
// an opaque picture (such bitmaps leave it unused). None for anything else
// or a block too short for its rows.
std::optional<ClipboardImage> image_from_dib(const uint8_t* data, size_t size);

}  // namespace pelorin
