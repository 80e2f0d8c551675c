// Resizing a 6000 × 4000 photo-like picture to a longest side of 1600 and of
// 96, side by side with ImageMagick's `convert` doing the same work on the
// same picture when it is installed. At 1600 both sides shrink by more than
// three times, so resize_image takes the area average there: "lanczos_1600"
// runs the Lanczos3 filter itself against convert's Lanczos, "resize_1600"
// the program's own choice against convert's box filter. convert's figures
// are its resize time alone: each iteration also times a plain read of the
// file and subtracts it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/peers.h"
#include "src/ops/geometry.h"
#include "src/ops/parallel.h"
#include "src/ops/resample.h"

namespace {

constexpr uint32_t WIDTH = 6000;
constexpr uint32_t HEIGHT = 4000;
const char* const PPM_PATH = "/tmp/pelorin_resize_bench.ppm";

// Smooth gradients, a few hard-edged shapes and per-pixel noise.
const pelorin::RgbaImage& photo() {
    static const pelorin::RgbaImage image = [] {
        pelorin::RgbaImage img = pelorin::RgbaImage::filled(WIDTH, HEIGHT, 0, 0, 0, 255);
        uint32_t seed = 2024;
        for (uint32_t y = 0; y < HEIGHT; ++y) {
            for (uint32_t x = 0; x < WIDTH; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // `seed >> 27` is 0..31, so the noise is -16..+15. The generator is a linear
                // congruential step, so the same seed gives the same picture.
                const int noise = int(seed >> 27) - 16;
                double r = 128 + 90 * std::sin(x / 310.0) * std::cos(y / 190.0);
                double g = 40 + 170.0 * y / HEIGHT;
                double b = 200 - 150.0 * x / WIDTH;
                const double dx = x - 3800.0, dy = y - 1500.0;
                // The circle and rectangle replace the colour outright, with no ramp, which gives
                // them the hard edges. Their areas do not overlap: the circle spans y 800..2200
                // and the rectangle starts above 2400.
                if (dx * dx + dy * dy < 700.0 * 700.0) {
                    r = 240, g = 220, b = 30;
                }
                if (x > 800 && x < 2200 && y > 2400 && y < 3300) {
                    r = 20, g = 30, b = 60;
                }
                uint8_t* p = img.at(x, y);
                p[0] = static_cast<uint8_t>(std::clamp(r + noise, 0.0, 255.0));
                p[1] = static_cast<uint8_t>(std::clamp(g + noise, 0.0, 255.0));
                p[2] = static_cast<uint8_t>(std::clamp(b + noise, 0.0, 255.0));
            }
        }
        return img;
    }();
    return image;
}

bool write_ppm() {
    // Written once and cached, so a failed write is reported to every convert benchmark without
    // being retried. P6 is binary PPM, so alpha is dropped and each pixel stores three bytes.
    static const bool written = [] {
        const pelorin::RgbaImage& img = photo();
        FILE* f = std::fopen(PPM_PATH, "wb");
        if (f == nullptr) {
            return false;
        }
        std::fprintf(f, "P6\n%u %u\n255\n", img.width, img.height);
        std::string row(size_t{img.width} * 3, '\0');
        bool ok = true;
        for (uint32_t y = 0; y < img.height && ok; ++y) {
            for (uint32_t x = 0; x < img.width; ++x) {
                const uint8_t* p = img.at(x, y);
                row[x * 3] = char(p[0]);
                row[x * 3 + 1] = char(p[1]);
                row[x * 3 + 2] = char(p[2]);
            }
            // Writing stops after the first short write, and the file is still closed.
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
        return std::fclose(f) == 0 && ok;
    }();
    return written;
}

using bench_peers::seconds_of;

void resize_to(benchmark::State& state, uint32_t w, uint32_t h) {
    const pelorin::RgbaImage& img = photo();
    for (auto _ : state) {
        pelorin::RgbaImage out = pelorin::resize_image(img, w, h);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void lanczos_to(benchmark::State& state, unsigned threads) {
    const pelorin::RgbaImage& img = photo();
    for (auto _ : state) {
        pelorin::RgbaImage out =
            pelorin::resample_image(img, 1600, 1067, pelorin::ResampleFilter::Lanczos3, threads);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
void BM_ours_lanczos_1600(benchmark::State& state) {
    // Passes 0 straight to resample_image, and BM_ours_lanczos_1600_one_thread passes 1, so
    // comparing the two shows what the threads parameter changes.
    lanczos_to(state, 0);
}
void BM_ours_lanczos_1600_one_thread(benchmark::State& state) {
    lanczos_to(state, 1);
}
void BM_ours_resize_1600(benchmark::State& state) {
    resize_to(state, 1600, 1067);
}
void BM_ours_box_96_one_thread(benchmark::State& state) {
    const pelorin::RgbaImage& img = photo();
    for (auto _ : state) {
        // Same size as BM_ours_box_96 (6000 × 4000 scales to exactly 96 × 64), but capped at one
        // worker.
        pelorin::RgbaImage out = pelorin::resize_image_threads(img, 96, 64, 1);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
void BM_ours_box_96(benchmark::State& state) {
    resize_to(state, 96, 64);
}

void convert_resize(benchmark::State& state, const std::string& resize) {
    if (!bench_peers::imagemagick_convert()) {
        state.SkipWithError(bench_peers::NO_IMAGEMAGICK);
        return;
    }
    if (!write_ppm()) {
        state.SkipWithError("the temporary picture could not be written");
        return;
    }
    const std::string in = *bench_peers::imagemagick_convert() + " " + PPM_PATH;
    for (auto _ : state) {
        // The crop to one pixel still makes convert read and decode the whole file, with nothing
        // written. Its time stands for the fixed cost that gets subtracted.
        const double read = seconds_of(in + " -crop 1x1+0+0 null:");
        const double full = seconds_of(in + " " + resize + " null:");
        if (read < 0 || full < 0) {
            state.SkipWithError("convert failed");
            return;
        }
        // Run-to-run noise can make the read slower than the full run, so the difference is
        // clamped at 0. For example, 0.42 s − 0.15 s records 0.27 s.
        state.SetIterationTime(std::max(0.0, full - read));
    }
}

void BM_convert_lanczos_1600(benchmark::State& state) {
    convert_resize(state, "-filter Lanczos -resize 1600x1600");
}
void BM_convert_box_1600(benchmark::State& state) {
    convert_resize(state, "-filter Box -resize 1600x1600");
}
void BM_convert_default_96(benchmark::State& state) {
    // No -filter option is given, so convert picks its own default filter for this shrink.
    convert_resize(state, "-resize 96x96");
}
void BM_convert_box_96(benchmark::State& state) {
    convert_resize(state, "-filter Box -resize 96x96");
}

}  // namespace

// Each run of ours is registered next to its convert counterpart so they print side by side. Ours
// repeat for at least 2 s.
BENCHMARK(BM_ours_lanczos_1600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ours_lanczos_1600_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time reports what SetIterationTime recorded. Five fixed iterations bound the number of
// convert processes started.
BENCHMARK(BM_convert_lanczos_1600)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ours_resize_1600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_convert_box_1600)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ours_box_96)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ours_box_96_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_default_96)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_convert_box_96)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK_MAIN();
