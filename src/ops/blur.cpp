#include "src/ops/blur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geom/src/cpu_clones.h"
#include "src/ops/large_image.h"
#include "src/ops/parallel.h"
#include "src/ops/resample.h"
#include "src/ops/saturate.h"

namespace pelorin {

namespace {

// Wider kernels than this only cost time: σ would be above 1200.
constexpr double MAX_KERNEL = 8191.0;

// Two RGBA pixels of floats. Every lane is summed in the same order as one
// pixel at a time would, so the result does not depend on the vector width.
typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));

inline Floats4 load4(const float* p) {
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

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

std::vector<float> gaussian_kernel(float sigma) {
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
    return kernel;
}

// One pixel with its own (folded) weights.
inline void blur_pixel(const float* src, const float* w, uint32_t n, float* out) {
    Floats4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k < n; ++k) {
        acc = acc + w[k] * load4(src + size_t{k} * 4);
    }
    std::memcpy(out, &acc, sizeof acc);
}

// The horizontal pass of one row for the pixels [x_begin, x_end), written
// from `out` on: inside, every pixel has the same kernel, so its weights stay
// in registers; near the edges the folded weights.
PELORIN_AVX2_CLONES void blur_row(const float* src, uint32_t width, const AxisTaps& taps,
                                  const float* kernel, uint32_t n, uint32_t x_begin, uint32_t x_end,
                                  float* out) {
    const uint32_t radius = n / 2;
    const uint32_t inner_end = width > radius ? width - radius : 0;
    auto edge = [&](uint32_t x) {
        blur_pixel(src + size_t{taps.first[x]} * 4, taps.weights.data() + size_t{x} * taps.stride,
                   taps.count[x], out + size_t{x - x_begin} * 4);
    };
    uint32_t x = x_begin;
    for (; x < x_end && x < radius; ++x) {
        edge(x);
    }
    for (; x + 1 < inner_end && x + 1 < x_end; x += 2) {
        const float* s = src + size_t{x - radius} * 4;
        Floats8 acc = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < n; ++k) {
            Floats8 v;
            std::memcpy(&v, s + size_t{k} * 4, sizeof v);
            acc = acc + kernel[k] * v;
        }
        std::memcpy(out + size_t{x - x_begin} * 4, &acc, sizeof acc);
    }
    for (; x < x_end; ++x) {
        if (x >= radius && x < inner_end) {
            blur_pixel(src + size_t{x - radius} * 4, kernel, n, out + size_t{x - x_begin} * 4);
        } else {
            edge(x);
        }
    }
}

// The vertical pass of one row: the weighted sum of n filtered rows, in their
// order, for every float of the row.
PELORIN_AVX2_CLONES void sum_rows(const float* const* rows, const float* w, uint32_t n,
                                  size_t floats, float* out) {
    size_t i = 0;
    for (; i + 16 <= floats; i += 16) {
        Floats8 a = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        Floats8 b = a;
        for (uint32_t k = 0; k < n; ++k) {
            Floats8 u, v;
            std::memcpy(&u, rows[k] + i, sizeof u);
            std::memcpy(&v, rows[k] + i + 8, sizeof v);
            a = a + w[k] * u;
            b = b + w[k] * v;
        }
        std::memcpy(out + i, &a, sizeof a);
        std::memcpy(out + i + 8, &b, sizeof b);
    }
    for (; i < floats; i += 4) {
        Floats4 a = {0.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < n; ++k) {
            a = a + w[k] * load4(rows[k] + i);
        }
        std::memcpy(out + i, &a, sizeof a);
    }
}

// Two neighbouring inner rows at once: rows[0 .. n) give the first and
// rows[1 .. n] the second, each with the kernel `w` in the same order as
// sum_rows, so each filtered row is read once for both.
PELORIN_AVX2_CLONES void sum_two_rows(const float* const* rows, const float* w, uint32_t n,
                                      size_t floats, float* out_a, float* out_b) {
    size_t i = 0;
    for (; i + 16 <= floats; i += 16) {
        Floats8 a0 = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        Floats8 a1 = a0, b0 = a0, b1 = a0;
        Floats8 u, v;
        std::memcpy(&u, rows[0] + i, sizeof u);
        std::memcpy(&v, rows[0] + i + 8, sizeof v);
        a0 = a0 + w[0] * u;
        a1 = a1 + w[0] * v;
        for (uint32_t k = 1; k < n; ++k) {
            std::memcpy(&u, rows[k] + i, sizeof u);
            std::memcpy(&v, rows[k] + i + 8, sizeof v);
            a0 = a0 + w[k] * u;
            a1 = a1 + w[k] * v;
            b0 = b0 + w[k - 1] * u;
            b1 = b1 + w[k - 1] * v;
        }
        std::memcpy(&u, rows[n] + i, sizeof u);
        std::memcpy(&v, rows[n] + i + 8, sizeof v);
        b0 = b0 + w[n - 1] * u;
        b1 = b1 + w[n - 1] * v;
        std::memcpy(out_a + i, &a0, sizeof a0);
        std::memcpy(out_a + i + 8, &a1, sizeof a1);
        std::memcpy(out_b + i, &b0, sizeof b0);
        std::memcpy(out_b + i + 8, &b1, sizeof b1);
    }
    for (; i < floats; i += 4) {
        Floats4 a = {0.0f, 0.0f, 0.0f, 0.0f};
        Floats4 b = a;
        a = a + w[0] * load4(rows[0] + i);
        for (uint32_t k = 1; k < n; ++k) {
            const Floats4 u = load4(rows[k] + i);
            a = a + w[k] * u;
            b = b + w[k - 1] * u;
        }
        b = b + w[n - 1] * load4(rows[n] + i);
        std::memcpy(out_a + i, &a, sizeof a);
        std::memcpy(out_b + i, &b, sizeof b);
    }
}

// Blurs in bands of rows, each in strips of columns narrow enough that the
// filtered rows a strip needs stay in the processor's cache;
// `finish`(y, x_begin, x_end, blurred pixels) writes each piece of a row.
template <class Finish>
void blur_rows(const RgbaImage& image, float sigma, unsigned threads, Finish finish) {
    constexpr uint32_t STRIP = 512;
    const std::vector<float> kernel = gaussian_kernel(sigma);
    const uint32_t n = static_cast<uint32_t>(kernel.size());
    const uint32_t radius = n / 2;
    const AxisTaps across = gaussian_taps(image.width, kernel);
    const AxisTaps down = gaussian_taps(image.height, kernel);
    const uint32_t width = image.width;
    // One more than a window, so two neighbouring rows' windows fit.
    const uint32_t ring_size = down.stride + 1;
    auto band = [&](uint32_t begin, uint32_t end) {
        const size_t strip_floats = size_t{std::min(width, STRIP)} * 4;
        std::vector<float> source(size_t{width} * 4);
        std::vector<float> ring(size_t{ring_size} * strip_floats);
        std::vector<int64_t> ring_holds(ring_size);
        std::vector<float> acc(strip_floats);
        std::vector<float> acc_next(strip_floats);
        std::vector<uint8_t> blurred(strip_floats);
        std::vector<const float*> rows(ring_size);
        for (uint32_t x_begin = 0; x_begin < width; x_begin += STRIP) {
            const uint32_t x_end = std::min(width, x_begin + STRIP);
            const size_t floats = size_t{x_end - x_begin} * 4;
            // The source pixels the strip's filter reaches.
            const uint32_t read_begin = x_begin > radius ? x_begin - radius : 0;
            const uint32_t read_end =
                static_cast<uint32_t>(std::min<uint64_t>(width, uint64_t{x_end} + radius));
            std::fill(ring_holds.begin(), ring_holds.end(), -1);
            auto gather = [&](uint32_t first, uint32_t count) {
                for (uint32_t k = 0; k < count; ++k) {
                    const uint32_t r = first + k;
                    const uint32_t slot = r % ring_size;
                    float* held = ring.data() + slot * strip_floats;
                    if (ring_holds[slot] != r) {
                        premultiply_row(image.at(read_begin, r), read_end - read_begin,
                                        source.data() + size_t{read_begin} * 4);
                        blur_row(source.data(), width, across, kernel.data(), n, x_begin, x_end,
                                 held);
                        ring_holds[slot] = r;
                    }
                    rows[k] = held;
                }
            };
            for (uint32_t y = begin; y < end; ++y) {
                const uint32_t first = down.first[y];
                const uint32_t count = down.count[y];
                // Inner rows have the whole kernel, unfolded, as their weights.
                if (y + 1 < end && count == n && down.count[y + 1] == n) {
                    gather(first, n + 1);
                    sum_two_rows(rows.data(), kernel.data(), n, floats, acc.data(),
                                 acc_next.data());
                    store_straight_row(acc.data(), x_end - x_begin, blurred.data());
                    finish(y, x_begin, x_end, blurred.data());
                    store_straight_row(acc_next.data(), x_end - x_begin, blurred.data());
                    finish(y + 1, x_begin, x_end, blurred.data());
                    ++y;
                    continue;
                }
                gather(first, count);
                sum_rows(rows.data(), down.weights.data() + size_t{y} * down.stride, count, floats,
                         acc.data());
                store_straight_row(acc.data(), x_end - x_begin, blurred.data());
                finish(y, x_begin, x_end, blurred.data());
            }
        }
    };
    // Bands of at least ~200k multiply-adds each.
    const double row_cost = static_cast<double>(width) * n * 2.0;
    const uint32_t min_rows = static_cast<uint32_t>(std::clamp(200000.0 / row_cost, 1.0, 1e6));
    for_row_bands(image.height, threads, min_rows, band);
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
    RgbaImage out = new_image(image.width, image.height, image);
    blur_rows(image, sigma, threads,
              [&](uint32_t y, uint32_t x_begin, uint32_t x_end, const uint8_t* blurred) {
                  std::memcpy(out.at(x_begin, y), blurred, size_t{x_end - x_begin} * 4);
              });
    return out;
}

RgbaImage unsharp_mask(const RgbaImage& image, float sigma, int threshold, unsigned threads) {
    if (!(sigma > 0.0f) || image.empty() || !image.valid()) {
        // Blurring changes nothing here, so no difference passes the threshold.
        return image;
    }
    RgbaImage out = new_image(image.width, image.height, image);
    blur_rows(image, sigma, threads,
              [&](uint32_t y, uint32_t x_begin, uint32_t x_end, const uint8_t* blurred) {
                  const uint8_t* in = image.at(x_begin, y);
                  uint8_t* o = out.at(x_begin, y);
                  for (size_t i = 0; i < size_t{x_end - x_begin} * 4; i += 4) {
                      for (size_t c = 0; c < 3; ++c) {
                          const int v = in[i + c];
                          const int diff = v - blurred[i + c];
                          o[i + c] = std::abs(diff) > threshold
                                         ? static_cast<uint8_t>(std::clamp(v + diff, 0, 255))
                                         : static_cast<uint8_t>(v);
                      }
                      o[i + 3] = in[i + 3];
                  }
              });
    return out;
}

}  // namespace pelorin
