/*
 * Cuts rectangles out of pictures. crop_image clamps the requested rectangle into the image and
 * copies its rows. trim_transparent finds the box around the visible pixels and hands it to
 * crop_image.
 */
#include <algorithm>
#include <cstring>

#include "geom/src/large_pages.h"
#include "src/ops/geometry.h"

namespace pelorin {

RgbaImage crop_image(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t width,
                     uint32_t height) {
    // Nothing to clamp into: an empty image stays as it is.
    if (image.empty() || !image.valid()) {
        return image;
    }
    // Out-of-range origins snap to the last row or column, and a zero side becomes 1, so a valid
    // image always yields at least one pixel. For example, in a 100-wide image, x 150 with width
    // 10 gives x 99 and width 1.
    x = std::min(x, image.width - 1);
    y = std::min(y, image.height - 1);
    width = width == 0 ? 1 : std::min(width, image.width - x);
    height = height == 0 ? 1 : std::min(height, image.height - y);
    // Rows are appended into reserved room, so the (possibly huge) piece is
    // written once instead of cleared first.
    RgbaImage out;
    const size_t row_bytes = size_t{width} * 4;
    out.pixels.reserve(row_bytes * height);
    geom::advise_large_pages(out.pixels.data(), row_bytes * height);
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* from = image.at(x, y + row);
        out.pixels.insert(out.pixels.end(), from, from + row_bytes);
    }
    out.width = width;
    out.height = height;
    out.srgb = image.srgb;
    return out;
}

RgbaImage trim_transparent(const RgbaImage& image) {
    if (image.empty() || !image.valid()) {
        return image;
    }
    uint32_t left = image.width, top = image.height, right = 0, bottom = 0;
    bool any = false;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            // Alpha above 8 counts as visible; fainter pixels are trimmed away.
            if (image.at(x, y)[3] > 8) {
                any = true;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // A fully clear image is returned unchanged rather than cropped.
    if (!any) {
        return image;
    }
    return crop_image(image, left, top, right - left + 1, bottom - top + 1);
}

}  // namespace pelorin
