// Curve geometry costs: the fitting stages call the nearest point for every
// sample of short runs, the corner treatment the arc length and its inverse.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "geom/src/bezier.h"
#include "geom/src/corners.h"
#include "geom/src/path.h"

namespace {

std::vector<geom::Cubic> random_cubics(size_t count) {
    // A fixed seed, so every run measures the same 256 curves with control points in −100..100.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> coord(-100.0, 100.0);
    std::vector<geom::Cubic> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back({{coord(rng), coord(rng)},
                       {coord(rng), coord(rng)},
                       {coord(rng), coord(rng)},
                       {coord(rng), coord(rng)}});
    }
    return out;
}

void BM_ArcLength(benchmark::State& state) {
    const std::vector<geom::Cubic> cubics = random_cubics(256);
    size_t i = 0;
    for (auto _ : state) {
        // The index cycles through the 256 curves, so consecutive iterations work on different
        // shapes.
        benchmark::DoNotOptimize(geom::cubic_arc_length(cubics[i++ % cubics.size()]));
    }
}
BENCHMARK(BM_ArcLength);

void BM_TimeAtLength(benchmark::State& state) {
    const std::vector<geom::Cubic> cubics = random_cubics(256);
    std::vector<double> halves;
    for (const geom::Cubic& c : cubics) {
        // The target is 37% of each curve's length, computed before the loop so that only the
        // inverse lookup is timed.
        halves.push_back(0.37 * geom::cubic_arc_length(c));
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % cubics.size();
        benchmark::DoNotOptimize(geom::cubic_time_at_length(cubics[k], halves[k]));
    }
}
BENCHMARK(BM_TimeAtLength);

void BM_NearestPoint(benchmark::State& state) {
    const std::vector<geom::Cubic> cubics = random_cubics(256);
    std::mt19937_64 rng(6789);
    // Probes reach 20 units past the curves' box, so some fall outside every curve.
    std::uniform_real_distribution<double> coord(-120.0, 120.0);
    std::vector<geom::Point> probes;
    for (size_t i = 0; i < 256; ++i) {
        probes.push_back({coord(rng), coord(rng)});
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++;
        // The probe index shifts by one after each full pass over the curves, which changes the
        // pairing: k = 0..255 pairs curve k with probe k, and k = 256 pairs curve 0 with probe (1
        // + 256) % 256 = 1.
        benchmark::DoNotOptimize(
            geom::nearest_point_on_cubic(cubics[k % 256], probes[(k / 256 + k) % 256]));
    }
}
BENCHMARK(BM_NearestPoint);

void BM_RoundedRectangle(benchmark::State& state) {
    const auto r = geom::CornerKind::Rounded;
    for (auto _ : state) {
        // A 100 × 50 rectangle at the origin with every corner rounded at 10 units.
        benchmark::DoNotOptimize(
            geom::cornered_rectangle_subpaths({0, 0}, {100, 50}, {10, 10, 10, 10}, {r, r, r, r}));
    }
}
BENCHMARK(BM_RoundedRectangle);

}  // namespace

BENCHMARK_MAIN();
