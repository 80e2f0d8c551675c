// Colour separation on large pictures: the quantiser with speck removal on a
// 12-megapixel photo-like picture and a 2-megapixel flat logo, the pre-filter,
// and the program's colour reduction, next to pngquant reducing the same photo
// to 16 colours at its default speed (when it is installed).
//
// Before the timings, a forked child reduces the photo once and reports the
// peak resident memory it needed beyond the picture itself.

#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/formati/tests/png_fixture.h"
#include "src/ops/reduce.h"
#include "trace/src/quantize/denoise.h"
#include "trace/src/quantize/prefilter.h"
#include "trace/src/quantize/quantize.h"

namespace {

using geom::RgbaImage;

// Marsaglia's xorshift32 step, which updates `state` in place and returns it. A zero state stays
// zero forever, so callers must seed it with a nonzero value.
uint32_t next_random(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

uint8_t to_u8(double v) {
    return !(v > 0.0) ? 0 : v >= 255.0 ? 255 : uint8_t(v);
}

// Smooth sky-like gradients, a few soft-edged objects and sensor noise.
RgbaImage photo(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    // Any nonzero seed works here. Three draws per pixel, taken in r, g, b order, make the picture
    // the same on every run.
    uint32_t rng = 0x9E3779B9u;
    struct Blob {
        double cx, cy, r, cr, cg, cb;
    };
    // Each blob has a centre and radius as fractions of the width, plus a colour. Blobs are
    // blended in array order, so later ones paint over earlier ones.
    const Blob blobs[] = {{0.3, 0.6, 0.18, 180, 60, 40},
                          {0.7, 0.4, 0.12, 40, 120, 60},
                          {0.5, 0.8, 0.25, 90, 70, 50},
                          {0.8, 0.8, 0.08, 230, 200, 40},
                          {0.15, 0.2, 0.06, 250, 250, 250}};
    for (uint32_t y = 0; y < h; ++y) {
        double fy = double(y) / h;
        for (uint32_t x = 0; x < w; ++x) {
            double fx = double(x) / w;
            double r = 60 + 120 * fy + 20 * std::sin(fx * 9.0);
            double g = 110 + 80 * fy + 25 * std::sin(fx * 5.0 + fy * 3.0);
            double b = 220 - 100 * fy + 15 * std::cos(fx * 7.0);
            for (const Blob& bl : blobs) {
                // Scaling dy by h/w puts both offsets in units of the width. This makes each blob
                // a circle in pixels, not an ellipse.
                double dx = fx - bl.cx, dy = (fy - bl.cy) * h / w;
                double d = std::sqrt(dx * dx + dy * dy) / bl.r;
                // Full cover inside 0.9 r, then a linear fade to nothing at 1.1 r. For example, d
                // = 1.0 gives t = 0.5. The shade darkens from 1.0 at the centre to 0.775 at d =
                // 0.9.
                double t = d < 0.9 ? 1.0 : d < 1.1 ? (1.1 - d) / 0.2 : 0.0;
                double shade = 0.75 + 0.25 * (1.0 - d);
                r = r * (1 - t) + bl.cr * shade * t;
                g = g * (1 - t) + bl.cg * shade * t;
                b = b * (1 - t) + bl.cb * shade * t;
            }
            uint8_t* p = img.at(x, y);
            // `% 17 - 8` adds noise in -8..+8 to each channel.
            p[0] = to_u8(r + int(next_random(rng) % 17) - 8);
            p[1] = to_u8(g + int(next_random(rng) % 17) - 8);
            p[2] = to_u8(b + int(next_random(rng) % 17) - 8);
        }
    }
    return img;
}

// Flat shapes on transparency with one-pixel anti-aliased rims.
RgbaImage logo(uint32_t w, uint32_t h) {
    // The picture starts fully transparent, so pixels outside every disc keep alpha 0.
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 0);
    struct Disc {
        double cx, cy, r;
        uint8_t c[3];
    };
    const Disc discs[] = {{0.5, 0.5, 0.45, {20, 60, 140}},
                          {0.5, 0.5, 0.30, {250, 250, 250}},
                          {0.35, 0.45, 0.08, {230, 40, 30}},
                          {0.65, 0.45, 0.08, {230, 40, 30}},
                          {0.5, 0.65, 0.05, {250, 200, 0}}};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.at(x, y);
            for (const Disc& d : discs) {
                // Offsets are taken from the pixel centre (+0.5). The centre x scales with the
                // width, but the radius and centre y scale with the height.
                double dx = x + 0.5 - d.cx * w, dy = y + 0.5 - d.cy * h;
                // Distance inside the rim plus half a pixel. At 1 or more the pixel is covered
                // fully; between 0 and 1 it is covered partly. A pixel centre 0.2 px outside the
                // rim gets cover 0.3.
                double cover = d.r * h - std::sqrt(dx * dx + dy * dy) + 0.5;
                if (cover <= 0.0) {
                    continue;
                }
                double a = cover >= 1.0 ? 1.0 : cover;
                double under = p[3] / 255.0;
                // This is the "over" blend on straight, non-premultiplied colour. out_a is never 0
                // because a > 0 here, so the division is defined.
                double out_a = a + under * (1 - a);
                for (int c = 0; c < 3; ++c) {
                    p[c] = to_u8((d.c[c] * a + p[c] * under * (1 - a)) / out_a + 0.5);
                }
                p[3] = to_u8(out_a * 255.0 + 0.5);
            }
        }
    }
    return img;
}

const RgbaImage& photo_12mp() {
    // Built on the first call only. That call comes before each benchmark's timing loop, so
    // generating the picture is never timed, and every benchmark shares the same 12-megapixel
    // copy.
    static const RgbaImage img = photo(4000, 3000);
    return img;
}

const RgbaImage& logo_2mp() {
    static const RgbaImage img = logo(1600, 1250);
    return img;
}

bool write_png(const RgbaImage& img, const char* path) {
    // `row_bytes` is the width times 4 because each RGBA pixel is stored as four bytes.
    return pelorin::testing::write_png_fixture(path, {.width = img.width,
                                                      .height = img.height,
                                                      .rows = img.pixels.data(),
                                                      .row_bytes = size_t{img.width} * 4,
                                                      .compression_level = 1});
}

trace::TraceParams sixteen() {
    return pelorin::reduce_params(16);
}

void BM_QuantizeDenoisePhoto(benchmark::State& state) {
    const RgbaImage& img = photo_12mp();
    for (auto _ : state) {
        trace::QuantizeResult q = trace::quantize_colors(img, sixteen());
        // Runs in place on the labels the quantiser just produced, so each iteration times
        // quantising and speck removal together.
        trace::denoise_labels(q.labels, img.width, img.height, 25, {});
        benchmark::DoNotOptimize(q.labels.data());
    }
}
BENCHMARK(BM_QuantizeDenoisePhoto)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QuantizeDenoiseLogo(benchmark::State& state) {
    const RgbaImage& img = logo_2mp();
    for (auto _ : state) {
        trace::QuantizeResult q = trace::quantize_colors(img, sixteen());
        trace::denoise_labels(q.labels, img.width, img.height, 25, {});
        benchmark::DoNotOptimize(q.labels.data());
    }
}
BENCHMARK(BM_QuantizeDenoiseLogo)->Unit(benchmark::kMillisecond)->Iterations(5);

// Argument: workers (1 against 8 shows how far the step scales).
void BM_PrefilterPhoto(benchmark::State& state) {
    const RgbaImage& img = photo_12mp();
    const auto threads = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // The check's answer is discarded, but keeping it through DoNotOptimize makes its cost
        // part of the figure. The filter then runs whatever it answered.
        benchmark::DoNotOptimize(trace::needs_prefilter(img, threads));
        RgbaImage out = trace::prefilter_image(img, threads);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
// Real time is used because the library's default measures only the main thread's CPU time, which
// would leave out work done by the 8 workers.
BENCHMARK(BM_PrefilterPhoto)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime();

void BM_ReduceColorsPhoto(benchmark::State& state) {
    const RgbaImage& img = photo_12mp();
    for (auto _ : state) {
        pelorin::ReducedImage r = pelorin::reduce_colors(img, 16, 25);
        benchmark::DoNotOptimize(r.image.pixels.data());
    }
}
BENCHMARK(BM_ReduceColorsPhoto)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlatShapesPhoto(benchmark::State& state) {
    const RgbaImage& img = photo_12mp();
    for (auto _ : state) {
        pelorin::ReducedImage r = pelorin::flat_shapes(img, 16, 50.0f);
        benchmark::DoNotOptimize(r.image.pixels.data());
    }
}
BENCHMARK(BM_FlatShapesPhoto)->Unit(benchmark::kMillisecond)->Iterations(2);

// pngquant's own decode, quantise (16 colours, default speed) and encode.
void BM_PngquantPhoto(benchmark::State& state) {
    const char* in = "/tmp/quantize_bench_photo.png";
    if (std::system("command -v pngquant >/dev/null 2>&1") != 0) {
        state.SkipWithError("pngquant is not installed");
        return;
    }
    // The PNG is written before the loop, so only pngquant's run is timed: process start, decode,
    // quantise and encode.
    if (!write_png(photo_12mp(), in)) {
        state.SkipWithError("cannot write the photo as PNG");
        return;
    }
    // --force lets every iteration overwrite the output left by the one before.
    const std::string cmd =
        std::string("pngquant 16 --force --output /tmp/quantize_bench_photo-16.png ") + in;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("pngquant failed");
            return;
        }
    }
}
// pngquant runs in a child process, whose CPU time this process does not record, so wall time is
// the only usable figure.
BENCHMARK(BM_PngquantPhoto)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

long max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux, ru_maxrss is in KiB and is the lifetime peak, so it never falls. A reading taken
    // after a step therefore gives the highest point reached up to then.
    return u.ru_maxrss;
}

// Reduces the photo once in a child process and prints its memory peak.
void report_memory() {
    // Flushing first keeps the child, which inherits the stdio buffers, from writing any pending
    // parent output a second time.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // The child builds its own picture. The parent has not built photo_12mp at this point, so
        // the parent's memory stays untouched. `before` already counts the picture, so `added`
        // leaves it out.
        const RgbaImage img = photo(4000, 3000);
        long before = max_rss_kib();
        pelorin::ReducedImage r = pelorin::reduce_colors(img, 16, 25);
        long after = max_rss_kib();
        // 4000 × 3000 × 4 bytes is about 45.8 MiB. A 91.6 MiB rise would print "added 2.00 ×".
        double image_mib = double(img.pixels.size()) / 1048576.0;
        std::printf(
            "memory: photo %.1f MiB; peak RSS %.1f MiB before, %.1f MiB during the reduction; "
            "added %.2f × the picture (%zu colours)\n",
            image_mib, before / 1024.0, after / 1024.0, (after - before) / 1024.0 / image_mib,
            r.palette.size());
        std::fflush(stdout);
        // _exit skips destructors and stdio flushing, which is why stdout is flushed explicitly
        // just above.
        _exit(0);
    }
    if (pid > 0) {
        int status = 0;
        // Waiting here makes the memory line appear before any benchmark output. A failed fork
        // (pid < 0) skips the report without a message.
        waitpid(pid, &status, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    report_memory();
    benchmark::Initialize(&argc, argv);
    // Returns nonzero when arguments the library did not consume remain, so the program stops
    // instead of ignoring them.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
