#include <algorithm>

#include "src/ops/geometry.h"
#include "src/ops/parallel.h"
#include "src/ops/resample.h"

namespace pelorin {

RgbaImage resize_image_threads(const RgbaImage& image, uint32_t width, uint32_t height,
                               unsigned threads) {
    width = std::clamp<uint32_t>(width, 1, MAX_RESIZE_SIDE);
    height = std::clamp<uint32_t>(height, 1, MAX_RESIZE_SIDE);
    if (width == image.width && height == image.height) {
        return image;
    }
    // Strong reductions on both axes take the cheaper area average.
    const bool thumbnail = uint64_t{width} * 3 < image.width && uint64_t{height} * 3 < image.height;
    return resample_image(image, width, height,
                          thumbnail ? ResampleFilter::Box : ResampleFilter::Lanczos3, threads);
}

SideLengths with_longer_side(uint32_t width, uint32_t height, uint32_t longest) {
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    const uint32_t longer = std::max(width, height);
    // side × longest / longer to the nearest whole pixel, halves up, in exact
    // integers so the longer side lands on `longest` itself.
    auto side = [&](uint32_t v) {
        const uint64_t scaled = (uint64_t{v} * longest * 2 + longer) / (uint64_t{longer} * 2);
        return static_cast<uint32_t>(std::max<uint64_t>(scaled, 1));
    };
    return {side(width), side(height)};
}

SideLengths within_side_limit(uint32_t width, uint32_t height) {
    if (std::max(width, height) > MAX_RESIZE_SIDE) {
        return with_longer_side(width, height, MAX_RESIZE_SIDE);
    }
    return {std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1)};
}

RgbaImage resize_image(const RgbaImage& image, uint32_t width, uint32_t height) {
    return resize_image_threads(image, width, height, 0);
}

RgbaImage preview_image(const RgbaImage& image) {
    constexpr uint32_t PREVIEW_SIDE = 1400;
    const uint32_t longer = std::max(image.width, image.height);
    if (longer <= PREVIEW_SIDE) {
        return image;
    }
    // side × (1400 / longer) truncated, in exact integers so the longer side
    // lands on 1400 and not one below it.
    auto side = [&](uint32_t v) {
        const uint64_t scaled = uint64_t{v} * PREVIEW_SIDE / longer;
        return static_cast<uint32_t>(std::clamp<uint64_t>(scaled, 1, MAX_RESIZE_SIDE));
    };
    return resize_image(image, side(image.width), side(image.height));
}

}  // namespace pelorin
