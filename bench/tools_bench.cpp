// The drawing tools on a 6000 × 4000 picture, each of which runs on the main
// thread while the window waits: a bucket fill that covers the whole picture,
// a brush stroke across it and a filled rectangle over nearly all of it. The
// goal is 150 ms each; there is no peer.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "src/app/documento/tool.h"
#include "src/disegno/tools.h"
#include "src/ops/colors.h"

namespace {

using pelorin::RgbaImage;

constexpr uint32_t W = 6000;
constexpr uint32_t H = 4000;

// A light, slightly noisy background: one fill at tolerance 25 takes it all.
const RgbaImage& picture() {
    static const RgbaImage image = [] {
        RgbaImage img = RgbaImage::filled(W, H, 0, 0, 0, 255);
        uint32_t seed = 5;
        for (size_t i = 0; i < img.pixels.size(); i += 4) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t v = static_cast<uint8_t>(235 + (seed >> 28));
            img.pixels[i] = img.pixels[i + 1] = img.pixels[i + 2] = v;
        }
        return img;
    }();
    return image;
}

void BM_bucket_fill_whole_picture(benchmark::State& state) {
    picture();
    size_t filled = 0;
    for (auto _ : state) {
        RgbaImage out = pelorin::flood_fill(picture(), W / 2, H / 2, {200, 30, 30, 255}, 25.0f);
        filled = out.pixels[0] == 200 ? 1 : 0;
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.counters["corner_filled"] = static_cast<double>(filled);
}

void draw(benchmark::State& state, const pelorin::Stroke& stroke) {
    picture();
    for (auto _ : state) {
        RgbaImage out = pelorin::draw_stroke(picture(), stroke);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void BM_brush_stroke_across(benchmark::State& state) {
    pelorin::Stroke stroke;
    stroke.shape = pelorin::StrokeShape::Freehand;
    stroke.width = 8.0f;
    stroke.color = {200, 30, 30, 255};
    // A wavy stroke from corner to corner, a point every few pixels.
    for (int i = 0; i <= 2000; ++i) {
        const float t = static_cast<float>(i) / 2000.0f;
        stroke.points.push_back(
            {20.0f + t * (W - 40), 20.0f + t * (H - 40) + 300.0f * std::sin(t * 20.0f)});
    }
    draw(state, stroke);
}

void BM_filled_rectangle(benchmark::State& state) {
    pelorin::Stroke stroke;
    stroke.shape = pelorin::StrokeShape::Rectangle;
    stroke.filled = true;
    stroke.width = 8.0f;
    stroke.color = {200, 30, 30, 255};
    stroke.points = {{10.5f, 10.5f}, {W - 10.5f, H - 10.5f}};
    draw(state, stroke);
}

}  // namespace

BENCHMARK(BM_bucket_fill_whole_picture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_brush_stroke_across)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_filled_rectangle)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

BENCHMARK_MAIN();
