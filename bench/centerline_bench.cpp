// Centre-line tracing of one ink layer of a scanned-looking line drawing:
// thin and thick pen strokes, a few solid blots, dust and sensor noise.
// Reports the time per trace and the peak resident memory the trace adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "trace/src/centerline/centerline.h"

namespace {

// Gray levels of paper and ink. The labelling threshold of 135 sits exactly midway between them.
constexpr uint8_t PAPER = 245;
constexpr uint8_t INK = 25;

struct Drawing {
    geom::RgbaImage image;
    trace::LabelMap labels;  // 0 ink, 1 paper
};

// Anti-aliased disc stamped into a coverage buffer.
void stamp(std::vector<float>& cover, int64_t w, int64_t h, double cx, double cy, double r) {
    // The box reaches one pixel past the radius, clamped to the picture, so the anti-aliased rim
    // is included.
    const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(cx - r - 1)));
    const int64_t x1 = std::min<int64_t>(w - 1, static_cast<int64_t>(std::ceil(cx + r + 1)));
    const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(cy - r - 1)));
    const int64_t y1 = std::min<int64_t>(h - 1, static_cast<int64_t>(std::ceil(cy + r + 1)));
    for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
            // Distance from the pixel's centre, which is why 0.5 is added.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Coverage is r + 0.5 − d, kept within 0 to 1. With r = 2 and d = 2.2, the coverage is
            // 0.3.
            const auto c = static_cast<float>(std::clamp(r + 0.5 - d, 0.0, 1.0));
            float& v = cover[static_cast<size_t>(y * w + x)];
            // Overlapping stamps take the maximum rather than a sum, so ink never goes past full
            // coverage.
            v = std::max(v, c);
        }
    }
}

Drawing make_drawing(uint32_t w, uint32_t h) {
    // A fixed seed, so each run traces the same drawing.
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> ux(0.0, w);
    std::uniform_real_distribution<double> uy(0.0, h);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 8.0);
    std::vector<float> cover(size_t{w} * h, 0.0f);
    // Counts scale with the area. At 2 MP this gives 120 strokes, 6 blots and 600 dust specks.
    const double mp = static_cast<double>(w) * h / 1e6;

    const int strokes = static_cast<int>(60 * mp);
    for (int s = 0; s < strokes; ++s) {
        // A cubic pen stroke; most are thin, some thick enough for the fill.
        const double r = unit(rng) < 0.75 ? 0.6 + 1.6 * unit(rng) : 3.0 + 3.5 * unit(rng);
        const double x0 = ux(rng), y0 = uy(rng);
        const double span = 80 + 400 * unit(rng);
        double px[4] = {x0, 0, 0, 0}, py[4] = {y0, 0, 0, 0};
        for (int k = 1; k < 4; ++k) {
            // Each control point is a random step of up to half the span from the previous one.
            px[k] = px[k - 1] + (unit(rng) - 0.5) * span;
            py[k] = py[k - 1] + (unit(rng) - 0.5) * span;
        }
        // Three stamps per unit of span, with t running from 0 to 1 inclusive. A 200-pixel span
        // gives 601 stamps along the cubic Bézier.
        const int steps = static_cast<int>(span * 3);
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps, u = 1 - t;
            const double bx = u * u * u * px[0] + 3 * u * u * t * px[1] + 3 * u * t * t * px[2] +
                              t * t * t * px[3];
            const double by = u * u * u * py[0] + 3 * u * u * t * py[1] + 3 * u * t * t * py[2] +
                              t * t * t * py[3];
            stamp(cover, w, h, bx, by, r);
        }
    }
    for (int b = 0; b < static_cast<int>(3 * mp); ++b) {  // solid blots
        stamp(cover, w, h, ux(rng), uy(rng), 15 + 40 * unit(rng));
    }
    for (int d = 0; d < static_cast<int>(300 * mp); ++d) {  // dust
        stamp(cover, w, h, ux(rng), uy(rng), 0.3 + 0.9 * unit(rng));
    }

    Drawing out{geom::RgbaImage::filled(w, h, PAPER, PAPER, PAPER, 255),
                trace::LabelMap(size_t{w} * h, 1)};
    for (size_t i = 0; i < cover.size(); ++i) {
        // Full coverage lands on INK and none on PAPER, before a Gaussian noise with σ 8 is added.
        const double v = PAPER - cover[i] * (PAPER - INK) + noise(rng);
        const auto g = static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
        uint8_t* p = out.image.pixels.data() + i * 4;
        p[0] = p[1] = p[2] = g;
        // Labels come from the noisy gray, so noise can flip pixels near stroke edges and on faint
        // dust.
        out.labels[i] = g < 135 ? 0 : 1;
    }
    return out;
}

void BM_TraceCenterlines(benchmark::State& state) {
    const auto mp = static_cast<double>(state.range(0));
    // A 4:3 picture of about mp megapixels. For 12, w = √16,000,000 = 4000 and h = 3000; for 2, w
    // = 1633 and h = 1225.
    const auto w = static_cast<uint32_t>(std::round(std::sqrt(mp * 1e6 * 4.0 / 3.0)));
    const auto h = static_cast<uint32_t>(std::round(mp * 1e6 / w));
    const Drawing drawing = make_drawing(w, h);
    const trace::FitSettings settings;
    long baseline = 0;
    long peak = 0;
    size_t strokes = 0;
    for (auto _ : state) {
        // The drawing is built before the loop, so it is part of the baseline. VmHWM minus VmRSS,
        // in KiB, is what the trace adds at its peak, and the largest over all iterations is kept.
        bench::reset_peak_rss();
        baseline = bench::status_kib("VmRSS");
        trace::CenterlineResult r = trace::trace_centerlines(
            drawing.labels, w, h, 0, 10.0, drawing.image, {INK, INK, INK}, settings);
        peak = std::max(peak, bench::status_kib("VmHWM") - baseline);
        strokes = r.strokes.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["strokes"] = static_cast<double>(strokes);
    // Converts the KiB difference to units of 1024 KiB.
    state.counters["peak_extra_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["pixels"] = static_cast<double>(w) * h;
}
BENCHMARK(BM_TraceCenterlines)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(2);

// One sparse component spanning a 32-megapixel picture (a grid of 2-pixel
// lines every 200 pixels): its mask covers the whole picture, so this shows
// what the per-mask-pixel bookkeeping costs.
void BM_SpanningGrid(benchmark::State& state) {
    // 6600 × 4900 is 32.34 megapixels.
    const uint32_t w = 6600;
    const uint32_t h = 4900;
    geom::RgbaImage image = geom::RgbaImage::filled(w, h, PAPER, PAPER, PAPER, 255);
    trace::LabelMap labels(size_t{w} * h, 1);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Two-pixel lines every 200 pixels in both directions. Every row and column line
            // crosses the others, so the ink forms one connected component.
            if (x % 200 < 2 || y % 200 < 2) {
                uint8_t* p = image.at(x, y);
                p[0] = p[1] = p[2] = INK;
                labels[size_t{y} * w + x] = 0;
            }
        }
    }
    long peak = 0;
    for (auto _ : state) {
        bench::reset_peak_rss();
        const long baseline = bench::status_kib("VmRSS");
        trace::CenterlineResult r = trace::trace_centerlines(labels, w, h, 0, 10.0, image,
                                                             {INK, INK, INK}, trace::FitSettings{});
        peak = std::max(peak, bench::status_kib("VmHWM") - baseline);
        benchmark::DoNotOptimize(r);
    }
    state.counters["peak_extra_MB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_SpanningGrid)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
