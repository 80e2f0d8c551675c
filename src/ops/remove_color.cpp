/*
 * Makes pixels close to a given colour transparent, changing only alpha in a copy of the input. A
 * RemovalRule turns the tolerance into a distance in RGB space: pixels within its core become
 * fully transparent, pixels in the band just outside fade, and the rest keep their alpha. With no
 * seeds every pixel is judged on its own. With seeds, remove_from_seeds floods from each in-bounds
 * seed, and its callback reports true only for pixels that became fully transparent.
 */
#include <cmath>

#include "src/ops/colors.h"
#include "src/ops/flood.h"
#include "src/ops/saturate.h"

namespace pelorin {

namespace {

struct RemovalRule {
    float radius;
    float band;
    float core;

    // Tolerance is clamped to 0..100, and NaN becomes 0. For example, 50 gives radius 104, band 26
    // and core 78, while 0 gives radius 4, band 1 and core 3.
    explicit RemovalRule(float tolerance) {
        const float t = static_cast<float>(clamp_or_zero(tolerance, 0.0, 100.0));
        radius = t / 100.0f * 200.0f + 4.0f;
        band = radius / 4.0f;
        core = radius - band;
    }

    // New alpha of a pixel, or -1 when it stays as it is.
    int alpha_for(const uint8_t* p, const Rgba& color) const {
        const int dr = int{p[0]} - color[0];
        const int dg = int{p[1]} - color[1];
        const int db = int{p[2]} - color[2];
        // Plain Euclidean distance over the three colour channels; the pixel's alpha plays no
        // part.
        const float d = std::sqrt(static_cast<float>(dr * dr + dg * dg + db * db));
        if (d <= core) {
            return 0;
        }
        if (d <= radius) {
            const float a = p[3];
            // The alpha ramps from 0 at the core up to the pixel's own alpha at the radius. For
            // example, alpha 200 at d = 91 with core 78 and band 26 gives 200 × 13 / 26 = 100. The
            // min keeps the result from ever exceeding the original alpha.
            const uint8_t ramp = trunc_to_u8(a * (d - core) / band);
            return std::min<int>(p[3], ramp);
        }
        return -1;
    }
};

template <class Index>
void remove_from_seeds(const RgbaImage& image, RgbaImage& out, const RemovalRule& rule,
                       const Rgba& color, const std::vector<PixelPos>& seeds) {
    std::vector<Index> starts;
    starts.reserve(seeds.size());
    for (const PixelPos& s : seeds) {
        if (s.x < image.width && s.y < image.height) {
            // The product is formed in Index so large images do not overflow 32 bits; seeds
            // outside the image are dropped.
            starts.push_back(static_cast<Index>(Index{s.y} * image.width + s.x));
        }
    }
    flood_pixels<Index>(image.width, image.height, starts, [&](Index i) {
        const int alpha = rule.alpha_for(image.pixels.data() + size_t{i} * 4, color);
        if (alpha < 0) {
            return false;
        }
        out.pixels[size_t{i} * 4 + 3] = static_cast<uint8_t>(alpha);
        // A pixel that keeps any opacity is where the removal stops.
        return alpha == 0;
    });
}

}  // namespace

RgbaImage remove_color(const RgbaImage& image, Rgba color, const std::vector<PixelPos>& seeds,
                       float tolerance) {
    RgbaImage out = image;
    if (image.empty() || !image.valid()) {
        return out;
    }
    const RemovalRule rule(tolerance);
    if (seeds.empty()) {
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            const int alpha = rule.alpha_for(image.pixels.data() + i, color);
            if (alpha >= 0) {
                out.pixels[i + 3] = static_cast<uint8_t>(alpha);
            }
        }
        return out;
    }
    // 32-bit indices are used whenever every pixel index fits, and 64-bit ones otherwise.
    if (image.pixel_count() <= UINT32_MAX) {
        remove_from_seeds<uint32_t>(image, out, rule, color, seeds);
    } else {
        remove_from_seeds<uint64_t>(image, out, rule, color, seeds);
    }
    return out;
}

}  // namespace pelorin
