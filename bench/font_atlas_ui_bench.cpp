// The window's font atlas: every face and size the interface uses, built
// and turned into the texture the window uploads, at text size 1 and at the
// largest text size. The counters give the texture's size.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "src/app/piattaforma/platform_ui.h"

namespace pelorin {
namespace {

void BM_FontAtlas(benchmark::State& bench) {
    const float zoom = static_cast<float>(bench.range(0)) / 10.0f;
    ImGuiContext* context = ImGui::CreateContext();
    int width = 0;
    int height = 0;
    int glyphs = 0;
    for (auto _ : bench) {
        Fonts fonts;
        build_fonts(fonts, zoom);
        unsigned char* pixels = nullptr;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        benchmark::DoNotOptimize(pixels);
    }
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        glyphs += font->Glyphs.Size;
    }
    bench.counters["width"] = width;
    bench.counters["height"] = height;
    bench.counters["MiB"] = double(width) * height * 4 / (1 << 20);
    bench.counters["glyphs"] = glyphs;
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_FontAtlas)->Arg(10)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelorin

BENCHMARK_MAIN();
