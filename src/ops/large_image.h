#pragma once

// Pictures made fresh for an operation's result. Large ones ask for huge
// pages: faulting in a new picture 4 KiB at a time costs more than most
// operations that then fill it.

#include <cstddef>
#include <cstdint>

#include "geom/src/large_pages.h"
#include "src/base/result.h"

namespace pelorin {

// A transparent black width × height picture with the sRGB tag of `like`.
RgbaImage new_image(uint32_t width, uint32_t height, const RgbaImage& like);
// A copy of `image`.
RgbaImage copy_image(const RgbaImage& image);

}  // namespace pelorin
