#include "src/ops/blur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "src/ops/resample.h"
#include "src/ops/saturate.h"

namespace pelorin {

namespace {

// Wider kernels than this only cost time: σ would be above 1200.
constexpr double MAX_KERNEL = 8191.0;

// Weights of one axis; samples beyond an edge fold onto the edge pixel.
AxisTaps gaussian_taps(uint32_t size, const std::vector<float>& kernel) {
    const int64_t radius = static_cast<int64_t>(kernel.size() / 2);
    AxisTaps taps;
    taps.stride = static_cast<uint32_t>(std::min<int64_t>(kernel.size(), size));
    taps.first.resize(size);
    taps.count.resize(size);
    taps.weights.assign(size_t{size} * taps.stride, 0.0f);
    for (int64_t i = 0; i < size; ++i) {
        const int64_t lo = std::max<int64_t>(0, i - radius);
        const int64_t hi = std::min<int64_t>(size - 1, i + radius);
        float* w = taps.weights.data() + size_t(i) * taps.stride;
        for (int64_t k = -radius; k <= radius; ++k) {
            const int64_t j = std::clamp<int64_t>(i + k, lo, hi);
            w[j - lo] += kernel[size_t(k + radius)];
        }
        taps.first[size_t(i)] = static_cast<uint32_t>(lo);
        taps.count[size_t(i)] = static_cast<uint32_t>(hi - lo + 1);
    }
    return taps;
}

}  // namespace

uint32_t gaussian_kernel_size(float sigma) {
    const float wanted = 2.0f * ((sigma - 0.8f) / 0.3f + 1.0f) + 1.0f;
    const double size = clamp_or_zero(std::max(3.0, static_cast<double>(wanted)), 3.0, MAX_KERNEL);
    return static_cast<uint32_t>(size) | 1u;
}

RgbaImage gaussian_blur(const RgbaImage& image, float sigma, unsigned threads) {
    if (!(sigma > 0.0f) || image.empty() || !image.valid()) {
        return image;
    }
    const uint32_t size = gaussian_kernel_size(sigma);
    const int64_t radius = size / 2;
    std::vector<float> kernel(size);
    float sum = 0.0f;
    for (int64_t k = -radius; k <= radius; ++k) {
        const float x = static_cast<float>(k);
        const float v = std::exp(-(x * x) / (2.0f * sigma * sigma));
        kernel[size_t(k + radius)] = v;
        sum += v;
    }
    for (float& v : kernel) {
        v /= sum;
    }
    return filter_separable(image, gaussian_taps(image.width, kernel),
                            gaussian_taps(image.height, kernel), threads);
}

RgbaImage unsharp_mask(const RgbaImage& image, float sigma, int threshold, unsigned threads) {
    const RgbaImage blurred = gaussian_blur(image, sigma, threads);
    RgbaImage out = image;
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            const int v = image.pixels[i + c];
            const int diff = v - blurred.pixels[i + c];
            if (std::abs(diff) > threshold) {
                out.pixels[i + c] = static_cast<uint8_t>(std::clamp(v + diff, 0, 255));
            }
        }
    }
    return out;
}

}  // namespace pelorin
