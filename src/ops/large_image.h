#pragma once

// Pictures made fresh for an operation's result. Large ones ask for huge
// pages: faulting in a new picture 4 KiB at a time costs more than most
// operations that then fill it.

#include <cstddef>
#include <cstdint>

#include "src/base/result.h"

namespace pelorin {

// A transparent black width × height picture with the sRGB tag of `like`.
RgbaImage new_image(uint32_t width, uint32_t height, const RgbaImage& like);
// A copy of `image`.
RgbaImage copy_image(const RgbaImage& image);
// Asks for huge pages over a large buffer not yet touched (a hint only).
void advise_huge_pages(void* data, size_t n);

}  // namespace pelorin
