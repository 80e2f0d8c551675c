#include "src/ops/large_image.h"

#include <sys/mman.h>

#include <cstddef>

namespace pelorin {

void advise_huge_pages(void* data, size_t n) {
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    if (n < 2 * HUGE_PAGE) {
        return;
    }
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (start + n) & ~(HUGE_PAGE - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

namespace {

void reserve_on_huge_pages(std::vector<uint8_t>& pixels, size_t n) {
    pixels.reserve(n);
    advise_huge_pages(pixels.data(), n);
}

}  // namespace

RgbaImage new_image(uint32_t width, uint32_t height, const RgbaImage& like) {
    RgbaImage out;
    const size_t n = static_cast<size_t>(RgbaImage::byte_length(width, height));
    reserve_on_huge_pages(out.pixels, n);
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
