#include "src/ops/colors.h"

namespace pelorin {

void count_border_color(const RgbaImage& image, BorderHistogram& histogram, uint32_t x,
                        uint32_t y) {
    if (x >= image.width || y >= image.height || !image.valid()) {
        return;
    }
    const uint8_t* p = image.at(x, y);
    if (p[3] <= 128) {
        return;
    }
    ++histogram[ColorBucket{static_cast<uint8_t>(p[0] >> 3), static_cast<uint8_t>(p[1] >> 3),
                            static_cast<uint8_t>(p[2] >> 3)}];
}

namespace {

// The border in the order it is counted and seeded: top and bottom row pixel by
// pixel, then left and right column. Corners come twice.
template <class Visit>
void walk_border(const RgbaImage& image, Visit visit) {
    for (uint32_t x = 0; x < image.width; ++x) {
        visit(x, 0);
        visit(x, image.height - 1);
    }
    for (uint32_t y = 0; y < image.height; ++y) {
        visit(0, y);
        visit(image.width - 1, y);
    }
}

}  // namespace

Rgba dominant_border_color(const RgbaImage& image) {
    BorderHistogram histogram;
    if (!image.empty()) {
        walk_border(image,
                    [&](uint32_t x, uint32_t y) { count_border_color(image, histogram, x, y); });
    }
    Rgba color{255, 255, 255, 255};
    uint64_t best = 0;
    // The map runs in key order, so a tie keeps the lowest bucket.
    for (const auto& [key, count] : histogram) {
        if (count > best) {
            best = count;
            color = Rgba{static_cast<uint8_t>(key[0] * 8 + 4), static_cast<uint8_t>(key[1] * 8 + 4),
                         static_cast<uint8_t>(key[2] * 8 + 4), 255};
        }
    }
    return color;
}

RgbaImage remove_background(const RgbaImage& image, float tolerance) {
    if (image.empty() || !image.valid()) {
        return image;
    }
    std::vector<PixelPos> seeds;
    seeds.reserve((size_t{image.width} + image.height) * 2);
    walk_border(image, [&](uint32_t x, uint32_t y) { seeds.push_back(PixelPos{x, y}); });
    return remove_color(image, dominant_border_color(image), seeds, tolerance);
}

}  // namespace pelorin
