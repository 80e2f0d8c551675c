// Gaussian blur and unsharp masking of a 6000 × 4000 photo-like picture at
// σ 2 and σ 8, side by side with vips' gaussblur and sharpen on the same
// pixels (its defaults otherwise). vips' figures are its operation's time
// alone: each iteration also times a plain copy of the same file and
// subtracts it; its cpu_ms counter is the processor time so measured, to set
// beside our CPU column on a busy machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/peers.h"
#include "src/ops/blur.h"

namespace {

namespace fs = std::filesystem;
using pelorin::RgbaImage;

// The picture is 6000 × 4000, 24 megapixels; at four bytes a pixel that is 96,000,000 bytes for
// each copy a blur returns.
constexpr uint32_t W = 6000;
constexpr uint32_t H = 4000;

// Built on the first call and kept, so every run reads the same pixels. Each channel is a smooth
// pattern plus per-pixel noise, so a blur has both gradients and grain to work on.
const RgbaImage& photo() {
    static const RgbaImage image = [] {
        RgbaImage img = RgbaImage::filled(W, H, 0, 0, 0, 255);
        uint32_t seed = 77;
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                // A linear congruential step; the unsigned arithmetic wraps modulo 2^32.
                seed = seed * 1664525u + 1013904223u;
                // The top five bits give 0 to 31, so the noise runs from -16 to 15.
                const int noise = int(seed >> 27) - 16;
                uint8_t* p = img.at(x, y);
                // Red is a sine along x with a period of about 1948 pixels; at x = 0 it is 128
                // plus the noise.
                p[0] = uint8_t(std::clamp(128 + 90 * std::sin(x / 310.0) + noise, 0.0, 255.0));
                // Green ramps down the rows from 40 to 210, and blue falls across the columns from
                // 200 to 50.
                p[1] = uint8_t(std::clamp(40 + 170.0 * y / H + noise, 0.0, 255.0));
                p[2] = uint8_t(std::clamp(200 - 150.0 * x / W + noise, 0.0, 255.0));
            }
        }
        return img;
    }();
    return image;
}

// The picture in vips' own format, made once through a PPM.
const fs::path& vips_file() {
    // Made once. The pixels go to a binary PPM as RGB rows without alpha, and vips copy turns that
    // into a .v file. If vips fails, the empty path is kept, and vips_operation skips on it.
    static const fs::path path = [] {
        const fs::path dir = fs::temp_directory_path() / "blur-bench";
        fs::create_directories(dir);
        const fs::path ppm = dir / "photo.ppm";
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << W << " " << H << "\n255\n";
        // One row of 18,000 bytes, reused for every line.
        std::string row(size_t{W} * 3, '\0');
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                const uint8_t* p = photo().at(x, y);
                row[x * 3] = char(p[0]);
                row[x * 3 + 1] = char(p[1]);
                row[x * 3 + 2] = char(p[2]);
            }
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        // Closing flushes the buffered rows before vips reads the file.
        out.close();
        const fs::path v = dir / "photo.v";
        if (std::system(("vips copy " + ppm.string() + " " + v.string()).c_str()) != 0) {
            return fs::path();
        }
        return v;
    }();
    return path;
}

void ours_blur(benchmark::State& state, float sigma, unsigned threads) {
    // Calling photo() here builds the picture before the timed loop begins.
    photo();
    for (auto _ : state) {
        // DoNotOptimize keeps the result from being dropped as unused.
        RgbaImage out = pelorin::gaussian_blur(photo(), sigma, threads);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void ours_unsharp(benchmark::State& state, float sigma, unsigned threads) {
    photo();
    for (auto _ : state) {
        RgbaImage out = pelorin::unsharp_mask(photo(), sigma, 2, threads);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void vips_operation(benchmark::State& state, const std::string& operation,
                    const std::string& arguments, unsigned threads) {
    if (!bench_peers::have("vips")) {
        state.SkipWithError("vips is not installed");
        return;
    }
    if (vips_file().empty()) {
        state.SkipWithError("vips could not read the picture");
        return;
    }
    // The thread count is passed to vips through its environment; 0 adds nothing and leaves vips
    // at its own default.
    const std::string env = threads > 0 ? "VIPS_CONCURRENCY=" + std::to_string(threads) + " " : "";
    const std::string in = vips_file().string();
    const std::string out = (vips_file().parent_path() / "out.v").string();
    // Each iteration runs a plain copy and then the operation. Both read the same file and write
    // the same output, so the difference is the operation's own work. For example, with a 0.3 s
    // copy and a 1.1 s gaussblur, the iteration counts 0.8 s.
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = bench_peers::children_cpu_seconds();
        const double copy = bench_peers::seconds_of(env + "vips copy " + in + " " + out);
        const double between = bench_peers::children_cpu_seconds();
        const double full = bench_peers::seconds_of(env + "vips " + operation + " " + in + " " +
                                                    out + " " + arguments);
        if (copy < 0 || full < 0) {
            state.SkipWithError(("vips " + operation + " failed").c_str());
            return;
        }
        const double after = bench_peers::children_cpu_seconds();
        // The children's CPU from before to between belongs to the copy, and from between to after
        // to the operation. It is clamped at zero so noise cannot make it negative.
        cpu += std::max(0.0, (after - between) - (between - before));
        // The registrations use UseManualTime, so this value replaces the measured wall time.
        state.SetIterationTime(std::max(0.0, full - copy));
    }
    // Processor time of the operation alone, for comparing one-thread runs on
    // a busy machine with the CPU column of ours.
    state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
}

void BM_ours_blur_sigma2(benchmark::State& s) {
    ours_blur(s, 2.0f, 0);
}
void BM_ours_blur_sigma8(benchmark::State& s) {
    ours_blur(s, 8.0f, 0);
}
void BM_ours_blur_sigma2_one_thread(benchmark::State& s) {
    ours_blur(s, 2.0f, 1);
}
void BM_ours_blur_sigma8_one_thread(benchmark::State& s) {
    ours_blur(s, 8.0f, 1);
}
void BM_ours_unsharp_sigma2(benchmark::State& s) {
    ours_unsharp(s, 2.0f, 0);
}
void BM_ours_unsharp_sigma2_one_thread(benchmark::State& s) {
    ours_unsharp(s, 2.0f, 1);
}

}  // namespace

// Runs for at least 2 seconds of measurements; the vips peers get a fixed count, since each
// iteration starts two processes.
BENCHMARK(BM_ours_blur_sigma2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(vips_operation, gaussblur_sigma2, "gaussblur", "2", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_ours_blur_sigma8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(vips_operation, gaussblur_sigma8, "gaussblur", "8", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_ours_blur_sigma2_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(vips_operation, gaussblur_sigma2_one_thread, "gaussblur", "2", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_ours_blur_sigma8_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(vips_operation, gaussblur_sigma8_one_thread, "gaussblur", "8", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_ours_unsharp_sigma2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(vips_operation, sharpen_sigma2, "sharpen", "--sigma 2", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_ours_unsharp_sigma2_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
