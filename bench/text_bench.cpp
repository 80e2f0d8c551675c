// The text tool renders again on every change of its text, size or font, so
// a slider drag re-renders many times: a short two-line text at the default
// size and at the largest size, in DejaVu Sans. Also the whole font scan of
// this machine's font folders.

#include <benchmark/benchmark.h>

#include "src/app/piattaforma/font_folders.h"
#include "src/testo/font_scan.h"
#include "src/testo/text_render.h"

namespace {

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void render_text(benchmark::State& state) {
    auto face = pelorin::load_font_face({"DejaVu Sans", DEJAVU, 0});
    if (!face) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const auto size = static_cast<float>(state.range(0));
    for (auto _ : state) {
        auto img = pelorin::render_text_image(*face, "Quorvane\nRicamo a mano", {200, 30, 30, 255},
                                              1, size);
        benchmark::DoNotOptimize(img);
        if (img && img.value()) {
            state.counters["width"] = img.value()->width;
            state.counters["height"] = img.value()->height;
        }
    }
}
BENCHMARK(render_text)->Arg(80)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void scan_fonts(benchmark::State& state) {
    for (auto _ : state) {
        auto list = pelorin::font_list_from_folders(pelorin::font_folders());
        benchmark::DoNotOptimize(list);
        state.counters["faces"] = static_cast<double>(list.size());
    }
}
BENCHMARK(scan_fonts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
