// Writing the SVG text of a large traced document (tens of MB, like a photo
// traced with many colours), side by side with the writer that made a string
// per number. Reports MB of SVG per second on one core.
//
//   svg_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "src/vett/svg.h"
#include "src/vett/tests/svg_reference.h"

namespace {

// Shapes of curved subpaths with coordinates on the 1/1024 grid of the tracer.
const trace::VectorDocument& big_document() {
    static const trace::VectorDocument doc = [] {
        trace::VectorDocument d;
        d.width = 6000;
        d.height = 4000;
        std::mt19937_64 rng(9);
        std::uniform_real_distribution<double> u(0.0, 6000.0);
        std::uniform_real_distribution<double> step(-3.0, 3.0);
        for (int k = 0; k < 40000; ++k) {
            trace::TraceShape shape;
            shape.color = {uint8_t(k), uint8_t(k >> 8), uint8_t(k * 7)};
            geom::Subpath sub;
            sub.closed = true;
            double x = u(rng), y = u(rng) * 0.66;
            for (int a = 0; a < 40; ++a) {
                auto q = [](double v) { return std::round(v * 1024.0) / 1024.0; };
                x += step(rng);
                y += step(rng);
                geom::Anchor anchor{
                    {q(x), q(y)}, {q(x - 0.4), q(y + 0.3)}, {q(x + 0.5), q(y)}, true};
                sub.anchors.push_back(anchor);
            }
            shape.subpaths.push_back(std::move(sub));
            d.shapes.push_back(std::move(shape));
        }
        return d;
    }();
    return doc;
}

template <class Writer>
void run(benchmark::State& state, Writer write) {
    const trace::VectorDocument& doc = big_document();  // built before the clock runs
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string svg = write(doc, 0.0);
        bytes = svg.size();
        benchmark::DoNotOptimize(svg.data());
    }
    state.SetBytesProcessed(int64_t(bytes * state.iterations()));
    state.counters["svg_MB"] = double(bytes) / 1e6;
}

void BM_WriteSvg(benchmark::State& state) {
    run(state, pelorin::write_svg);
}
void BM_WriteSvgStringPerNumber(benchmark::State& state) {
    run(state, pelorin::reference::reference_write_svg);
}
BENCHMARK(BM_WriteSvg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteSvgStringPerNumber)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    big_document();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
