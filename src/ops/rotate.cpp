/*
 * Rotates images by any angle with alpha-weighted bilinear sampling, and turns or mirrors them
 * exactly by copying pixels. For an arbitrary angle, the output is either the bounding box of the
 * rotated image (expand) or a smaller rectangle scaled to fit inside it. Each output pixel centre
 * is mapped back into the source by the inverse rotation about both centres and blended from up to
 * four neighbours. Rows are split into bands of at least 32 through for_row_bands, and each band
 * writes only its own rows. The quarter turns and flips copy the srgb tag through same_tag.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/ops/geometry.h"
#include "src/ops/parallel.h"
#include "src/ops/saturate.h"

namespace pelorin {

namespace {

RgbaImage same_tag(const RgbaImage& image, uint32_t w, uint32_t h) {
    RgbaImage out = RgbaImage::filled(w, h);
    out.srgb = image.srgb;
    return out;
}

}  // namespace

RgbaImage rotate_by_angle_threads(const RgbaImage& image, bool expand, float degrees,
                                  unsigned threads) {
    // Written as a negated comparison, this test also treats a NaN angle as too small, so the
    // input comes back unchanged.
    if (!(std::fabs(degrees) >= 0.01f) || image.empty() || !image.valid()) {
        return image;
    }
    // Degrees are converted to radians (π / 180).
    const float theta = degrees * 0.017453292f;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    const float as = std::fabs(s);
    const float ac = std::fabs(c);
    const float W = static_cast<float>(image.width);
    const float H = static_cast<float>(image.height);
    uint32_t out_w, out_h;
    if (expand) {
        // For example, 100×100 at 45° gives 141.42 on each side, rounded up to 142×142.
        out_w = trunc_to_u32(std::ceil(as * H + ac * W));
        out_h = trunc_to_u32(std::ceil(ac * H + as * W));
    } else {
        // For example, 100×100 at 45° gives k = 1 / (0.7071 + 0.7071) ≈ 0.7071, so the result is
        // 70×70.
        const float k = 1.0f / (ac + (std::max(W, H) / std::min(W, H)) * as);
        out_w = std::max(1u, trunc_to_u32(std::floor(k * W)));
        out_h = std::max(1u, trunc_to_u32(std::floor(k * H)));
    }
    out_w = std::max(1u, out_w);
    out_h = std::max(1u, out_h);
    RgbaImage out = RgbaImage::filled(out_w, out_h);  // sRGB like every image we make
    const float half_w = static_cast<float>(out_w) / 2.0f;
    const float half_h = static_cast<float>(out_h) / 2.0f;
    const float src_half_w = W / 2.0f;
    const float src_half_h = H / 2.0f;

    auto rows = [&](uint32_t begin, uint32_t end) {
        for (uint32_t y = begin; y < end; ++y) {
            const float dy = static_cast<float>(y) + 0.5f - half_h;
            for (uint32_t x = 0; x < out_w; ++x) {
                const float dx = static_cast<float>(x) + 0.5f - half_w;
                // Inverse rotation about the centres; the −0.5 turns continuous coordinates into
                // pixel-index coordinates, where pixel j sits at j.
                const float sx = c * dx + s * dy + src_half_w - 0.5f;
                const float sy = -s * dx + c * dy + src_half_h - 0.5f;
                // Far outside the source: nothing to sample (also keeps the
                // integer conversions below in range).
                if (!(sx > -1.0f && sy > -1.0f && sx < W && sy < H)) {
                    continue;
                }
                const float fx0 = std::floor(sx);
                const float fy0 = std::floor(sy);
                const float fx = sx - fx0;
                const float fy = sy - fy0;
                const int64_t x0 = static_cast<int64_t>(fx0);
                const int64_t y0 = static_cast<int64_t>(fy0);
                const float weights[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy),
                                          (1.0f - fx) * fy, fx * fy};
                const int64_t nx[4] = {x0, x0 + 1, x0, x0 + 1};
                const int64_t ny[4] = {y0, y0, y0 + 1, y0 + 1};
                float A = 0.0f, cr = 0.0f, cg = 0.0f, cb = 0.0f;
                for (int i = 0; i < 4; ++i) {
                    if (nx[i] < 0 || ny[i] < 0 || nx[i] >= image.width || ny[i] >= image.height ||
                        !(weights[i] > 0.0f)) {
                        continue;
                    }
                    const uint8_t* p =
                        image.at(static_cast<uint32_t>(nx[i]), static_cast<uint32_t>(ny[i]));
                    const float a = static_cast<float>(p[3]) / 255.0f;
                    // Colours are weighted by alpha and divided by A, so transparent neighbours do
                    // not tint the result. For example, half weight on an opaque pixel and half on
                    // a transparent one gives alpha 128 with the opaque pixel's colour.
                    const float wa = weights[i] * a;
                    A += wa;
                    cr += wa * static_cast<float>(p[0]);
                    cg += wa * static_cast<float>(p[1]);
                    cb += wa * static_cast<float>(p[2]);
                }
                // A zero total leaves the pixel as RgbaImage::filled made it.
                if (A > 0.0f) {
                    uint8_t* o = out.at(x, y);
                    o[0] = round_to_u8(cr / A);
                    o[1] = round_to_u8(cg / A);
                    o[2] = round_to_u8(cb / A);
                    o[3] = round_to_u8(A * 255.0f);
                }
            }
        }
    };
    for_row_bands(out_h, threads, 32, rows);
    return out;
}

RgbaImage rotate_by_angle(const RgbaImage& image, bool expand, float degrees) {
    return rotate_by_angle_threads(image, expand, degrees, 0);
}

RgbaImage rotate90(const RgbaImage& image) {
    if (!image.valid()) {
        return image;
    }
    RgbaImage out = same_tag(image, image.height, image.width);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            // Source pixel (sx, sy) lands at (H − 1 − sy, sx), a clockwise quarter turn, so the
            // top-left corner ends up top-right.
            std::memcpy(out.at(x, y), image.at(y, image.height - 1 - x), 4);
        }
    }
    return out;
}

RgbaImage rotate180(const RgbaImage& image) {
    if (!image.valid()) {
        return image;
    }
    RgbaImage out = same_tag(image, image.width, image.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            // Both axes are reversed: (x, y) reads (W − 1 − x, H − 1 − y).
            std::memcpy(out.at(x, y), image.at(image.width - 1 - x, image.height - 1 - y), 4);
        }
    }
    return out;
}

RgbaImage rotate270(const RgbaImage& image) {
    if (!image.valid()) {
        return image;
    }
    RgbaImage out = same_tag(image, image.height, image.width);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            // Source pixel (sx, sy) lands at (sy, W − 1 − sx), a counter-clockwise quarter turn,
            // so the top-left corner ends up bottom-left.
            std::memcpy(out.at(x, y), image.at(image.width - 1 - y, x), 4);
        }
    }
    return out;
}

RgbaImage flip_horizontal(const RgbaImage& image) {
    if (!image.valid()) {
        return image;
    }
    RgbaImage out = same_tag(image, image.width, image.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            std::memcpy(out.at(x, y), image.at(image.width - 1 - x, y), 4);
        }
    }
    return out;
}

RgbaImage flip_vertical(const RgbaImage& image) {
    if (!image.valid()) {
        return image;
    }
    RgbaImage out = same_tag(image, image.width, image.height);
    const size_t row = size_t{image.width} * 4;
    for (uint32_t y = 0; y < out.height; ++y) {
        // A zero-width image gives a zero-length row, and the copy is skipped.
        if (row != 0) {
            std::memcpy(out.at(0, y), image.at(0, image.height - 1 - y), row);
        }
    }
    return out;
}

}  // namespace pelorin
