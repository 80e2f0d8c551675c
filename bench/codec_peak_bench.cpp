// What each writer and each reader holds at its peak beyond what it is
// handed: the batch's memory budget weighs a file by these figures. A writer
// encodes one photo-like picture (gradients with noise, which compresses
// about as badly as a photograph); a reader decodes that picture's file. Each
// runs in a forked child, so the peak resident memory it reports is the
// codec's alone; the counters give the held MiB and the bytes per pixel of
// the picture. Sizes of 0.03 to 24 MP (200 to 5656 pixels wide) show what
// is per pixel and what is constant; the lossless WebP writer's histograms
// make its constant rise and fall with the width.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/peak_memory.h"
#include "bench/photo_like.h"
#include "src/formati/formati.h"

namespace {

using bench::photo_like;

using pelorin::RgbaImage;

pelorin::SaveOptions options_for(const char* extension) {
    pelorin::SaveOptions options;
    options.extension = extension;
    return options;
}

void codec_peak(benchmark::State& state, const char* extension, bool writer) {
    const uint32_t w = uint32_t(state.range(0));
    const uint32_t h = w * 3 / 4;
    const RgbaImage picture = photo_like(w, h);
    const pelorin::SaveOptions options = options_for(extension);
    pelorin::Bytes file;
    if (!writer) {
        auto encoded = pelorin::encode_image(picture, options);
        if (!encoded) {
            state.SkipWithError("the encoding failed");
            return;
        }
        file = std::move(encoded.value());
    }
    const std::string hint = std::string("a.") + extension;
    double held = -1;
    for (auto _ : state) {
        held =
            writer
                ? bench::held_bytes([&] { return bool(pelorin::encode_image(picture, options)); })
                : bench::held_bytes([&] {
                      return bool(pelorin::load_image_bytes(file.data(), file.size(), hint));
                  });
    }
    if (held < 0) {
        state.SkipWithError("the step failed");
        return;
    }
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
    state.counters["per_pixel"] = held / (double(w) * h);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int width : {200, 400, 600, 900, 1156, 2000, 3200, 4000, 5656}) {
        b->Arg(width);
    }
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

#define CODEC_PEAK(ext)                             \
    void BM_writer_##ext(benchmark::State& state) { \
        codec_peak(state, #ext, true);              \
    }                                               \
    void BM_reader_##ext(benchmark::State& state) { \
        codec_peak(state, #ext, false);             \
    }                                               \
    BENCHMARK(BM_writer_##ext)->Apply(sizes);       \
    BENCHMARK(BM_reader_##ext)->Apply(sizes);

CODEC_PEAK(png)
CODEC_PEAK(jpg)
CODEC_PEAK(bmp)
CODEC_PEAK(gif)
CODEC_PEAK(tif)
CODEC_PEAK(tga)
CODEC_PEAK(webp)
CODEC_PEAK(ico)

BENCHMARK_MAIN();
