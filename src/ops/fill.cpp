#include <cmath>
#include <cstdlib>

#include "src/ops/colors.h"
#include "src/ops/flood.h"
#include "src/ops/saturate.h"

namespace pelorin {

namespace {

template <class Index>
void fill_from(const RgbaImage& image, RgbaImage& out, Index seed, const Rgba& fill,
               float tolerance) {
    const uint8_t* s = image.pixels.data() + size_t{seed} * 4;
    const float t = static_cast<float>(clamp_or_zero(tolerance, 0.0, 100.0));
    const float h = t / 100.0f * 180.0f;
    const float ha = std::max(h, 1.0f);
    flood_pixels<Index>(image.width, image.height, std::vector<Index>{seed}, [&](Index i) {
        const uint8_t* p = image.pixels.data() + size_t{i} * 4;
        const int dr = int{p[0]} - s[0];
        const int dg = int{p[1]} - s[1];
        const int db = int{p[2]} - s[2];
        const float d = std::sqrt(static_cast<float>(dr * dr + dg * dg + db * db));
        const float da = static_cast<float>(std::abs(int{p[3]} - s[3]));
        if (!(d <= h && da <= ha)) {
            return false;
        }
        uint8_t* o = out.pixels.data() + size_t{i} * 4;
        o[0] = fill[0];
        o[1] = fill[1];
        o[2] = fill[2];
        o[3] = fill[3];
        return true;
    });
}

}  // namespace

RgbaImage flood_fill(const RgbaImage& image, uint32_t x, uint32_t y, Rgba fill, float tolerance) {
    RgbaImage out = image;
    if (!image.valid() || x >= image.width || y >= image.height) {
        return out;
    }
    const uint64_t seed = uint64_t{y} * image.width + x;
    if (image.pixel_count() <= UINT32_MAX) {
        fill_from<uint32_t>(image, out, static_cast<uint32_t>(seed), fill, tolerance);
    } else {
        fill_from<uint64_t>(image, out, seed, fill, tolerance);
    }
    return out;
}

}  // namespace pelorin
