/*
 * Makes result pictures whose buffers are reserved and advised for large pages before the first
 * write, so the pages are first touched only when assign fills them.
 */
#include "src/ops/large_image.h"

#include <cstddef>

#include "geom/src/large_pages.h"

namespace pelorin {

namespace {

void reserve_on_huge_pages(std::vector<uint8_t>& pixels, size_t n) {
    pixels.reserve(n);
    geom::advise_large_pages(pixels.data(), n);
}

}  // namespace

RgbaImage new_image(uint32_t width, uint32_t height, const RgbaImage& like) {
    RgbaImage out;
    const size_t n = static_cast<size_t>(RgbaImage::byte_length(width, height));
    reserve_on_huge_pages(out.pixels, n);
    // Zero bytes make every pixel transparent black; the buffer size comes from
    // RgbaImage::byte_length.
    out.pixels.assign(n, 0);
    out.width = width;
    out.height = height;
    out.srgb = like.srgb;
    return out;
}

RgbaImage copy_image(const RgbaImage& image) {
    RgbaImage out;
    reserve_on_huge_pages(out.pixels, image.pixels.size());
    out.pixels.assign(image.pixels.begin(), image.pixels.end());
    out.width = image.width;
    out.height = image.height;
    out.srgb = image.srgb;
    return out;
}

}  // namespace pelorin
