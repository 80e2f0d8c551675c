#include <algorithm>
#include <cmath>

#include "src/ops/retouch.h"
#include "src/ops/saturate.h"

namespace pelorin {

std::vector<float> integral_box_mean(const std::vector<float>& values, uint32_t width,
                                     uint32_t height, uint32_t radius) {
    const size_t w = width;
    const size_t h = height;
    if (values.size() != w * h || values.empty()) {
        return values;
    }
    // Summed-area table with a zero first row and column, in doubles so long
    // sums keep their precision.
    const size_t stride = w + 1;
    std::vector<double> table(stride * (h + 1), 0.0);
    for (size_t i = 0; i < h; ++i) {
        double row = 0.0;
        for (size_t j = 0; j < w; ++j) {
            row += values[i * w + j];
            table[(i + 1) * stride + j + 1] = table[i * stride + j + 1] + row;
        }
    }
    std::vector<float> out(w * h);
    const int64_t r = radius;
    for (int64_t i = 0; i < int64_t(h); ++i) {
        const size_t top = size_t(std::max<int64_t>(0, i - r));
        const size_t bottom = size_t(std::min<int64_t>(h, i + r + 1));
        for (int64_t j = 0; j < int64_t(w); ++j) {
            const size_t left = size_t(std::max<int64_t>(0, j - r));
            const size_t right = size_t(std::min<int64_t>(w, j + r + 1));
            const double sum = table[bottom * stride + right] - table[top * stride + right] -
                               table[bottom * stride + left] + table[top * stride + left];
            const double count = double(bottom - top) * double(right - left);
            out[size_t(i) * w + size_t(j)] = static_cast<float>(sum / count);
        }
    }
    return out;
}

RgbaImage smooth_regions(const RgbaImage& image, float strength) {
    if (!(strength > 0.0f) || image.empty() || !image.valid()) {
        return image;
    }
    const float s = strength / 100.0f;
    const uint32_t radius = round_to_u32(5.0f * s + 1.0f);
    const float eps = 0.02f * s * s + 0.0005f;
    const uint32_t w = image.width;
    const uint32_t h = image.height;
    const size_t n = size_t{w} * h;
    const uint8_t* px = image.pixels.data();

    std::vector<float> guide(n);
    std::vector<float> work(n);
    for (size_t i = 0; i < n; ++i) {
        const float r = px[i * 4], g = px[i * 4 + 1], b = px[i * 4 + 2];
        guide[i] = (0.299f * r + 0.587f * g + 0.114f * b) / 255.0f;
        work[i] = guide[i] * guide[i];
    }
    const std::vector<float> mean_i = integral_box_mean(guide, w, h, radius);
    std::vector<float> var_i = integral_box_mean(work, w, h, radius);
    for (size_t i = 0; i < n; ++i) {
        var_i[i] -= mean_i[i] * mean_i[i];
    }

    RgbaImage out = image;
    std::vector<float> p(n);
    for (size_t c = 0; c < 3; ++c) {
        for (size_t i = 0; i < n; ++i) {
            p[i] = static_cast<float>(px[i * 4 + c]) / 255.0f;
            work[i] = guide[i] * p[i];
        }
        const std::vector<float> mean_p = integral_box_mean(p, w, h, radius);
        const std::vector<float> mean_ip = integral_box_mean(work, w, h, radius);
        // p becomes a, work becomes b.
        for (size_t i = 0; i < n; ++i) {
            const float cov = mean_ip[i] - mean_i[i] * mean_p[i];
            const float a = cov / (var_i[i] + eps);
            p[i] = a;
            work[i] = mean_p[i] - a * mean_i[i];
        }
        const std::vector<float> mean_a = integral_box_mean(p, w, h, radius);
        const std::vector<float> mean_b = integral_box_mean(work, w, h, radius);
        for (size_t i = 0; i < n; ++i) {
            out.pixels[i * 4 + c] = round_to_u8((mean_a[i] * guide[i] + mean_b[i]) * 255.0f);
        }
    }
    return out;
}

}  // namespace pelorin
