// Flat-logo tracing of generated logos: flat shapes with anti-aliased edges
// and a few thin lines, at one and eight megapixels.
//
//   logo_bench                  Google Benchmark, one worker and one per processor
//   logo_bench --compare DIR [ROUNDS]
//                               side by side with vtracer on ~0.8 MP logos: its
//                               WebAssembly build (npm package vtracer-wasm, run
//                               with node; installed into $VTRACER_DIR, by
//                               default /tmp/pelorin-vtracer, when missing), in
//                               ROUNDS (default 5) alternating rounds, medians

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/peak_memory.h"
#include "geom/src/rgba_image.h"
#include "trace/src/logo/pipeline.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// Colour of the artwork at a point given in units of the shorter side.
std::optional<Rgb> logo_colour(double u, double v) {
    std::optional<Rgb> c = Rgb{255, 255, 255};
    const double dx = u - 0.5, dy = v - 0.5;
    if (dx * dx + dy * dy < 0.42 * 0.42) {
        c = Rgb{20, 40, 120};  // disc
    }
    // Rounded rectangle.
    const double rx = std::max(std::abs(u - 0.5) - 0.22, 0.0);
    const double ry = std::max(std::abs(v - 0.62) - 0.08, 0.0);
    if (rx * rx + ry * ry < 0.04 * 0.04) {
        c = Rgb{220, 30, 40};
    }
    // Triangle.
    if (v > 0.18 && v < 0.45 && std::abs(u - 0.5) < (v - 0.18) * 0.8) {
        c = Rgb{250, 200, 0};
    }
    // A ring.
    const double r = std::hypot(u - 0.5, v - 0.62);
    if (r > 0.3 && r < 0.33 && v > 0.62) {
        c = Rgb{0, 140, 70};
    }
    // Thin lines: under 1% of the shorter side, a few analysis cells wide.
    const double w = 0.004;
    if (std::abs(v - 0.86) < w && u > 0.2 && u < 0.8) {
        c = Rgb{40, 40, 40};
    }
    if (std::abs((u - 0.1) - (v - 0.1) * 0.3) < w && v > 0.1 && v < 0.9) {
        c = Rgb{40, 40, 40};
    }
    if (std::abs(u - 0.12) < w * 0.8 && v > 0.3 && v < 0.7) {
        c = Rgb{220, 30, 40};
    }
    return c;
}

geom::RgbaImage make_logo(uint32_t w, uint32_t h) {
    geom::RgbaImage img = geom::RgbaImage::filled(w, h);
    const double scale = 1.0 / std::min(w, h);
    const double ox = (double(w) - std::min(w, h)) / 2.0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            double r = 0, g = 0, b = 0;
            for (int s = 0; s < 16; ++s) {
                const double px = x + (s % 4 + 0.5) / 4.0 - ox;
                const double py = y + (s / 4 + 0.5) / 4.0;
                const Rgb c = *logo_colour(px * scale, py * scale);
                r += c[0];
                g += c[1];
                b += c[2];
            }
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(std::lround(r / 16));
            p[1] = uint8_t(std::lround(g / 16));
            p[2] = uint8_t(std::lround(b / 16));
            p[3] = 255;
        }
    }
    return img;
}

const geom::RgbaImage& logo(uint32_t w, uint32_t h) {
    static std::map<std::pair<uint32_t, uint32_t>, geom::RgbaImage> cache;
    auto key = std::make_pair(w, h);
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache.emplace(key, make_logo(w, h)).first;
    }
    return it->second;
}

void BM_FlatLogo(benchmark::State& state) {
    const geom::RgbaImage& img = logo(uint32_t(state.range(0)), uint32_t(state.range(1)));
    const size_t threads = size_t(state.range(2));
    trace::TraceParams params;
    params.mode = 3;
    size_t shapes = 0;
    bench::reset_peak_rss();
    const double before = bench::peak_rss_mib();
    for (auto _ : state) {
        trace::TraceOutcome out = trace::trace_flat_logo(img, params, 2000000, threads);
        if (auto* r = std::get_if<trace::TraceResult>(&out)) {
            shapes = r->shapes.size();
        } else {
            state.SkipWithError("trace failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["shapes"] = double(shapes);
    state.counters["peak_rss_MiB"] = bench::peak_rss_mib();
    state.counters["image_MiB"] = double(img.pixels.size()) / (1024.0 * 1024.0);
    state.counters["rss_before_MiB"] = before;
}

void logo_args(benchmark::internal::Benchmark* b) {
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int threads : {1, all}) {
        b->Args({1000, 1000, threads})->Args({3464, 2309, threads});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}
BENCHMARK(BM_FlatLogo)->Apply(logo_args);

namespace fs = std::filesystem;

// Processor milliseconds of this process (all threads) or of this thread.
double cpu_ms(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One trace of ours on `threads` workers: wall ms, and processor ms of the
// whole process and of the calling thread alone.
struct OurRun {
    double wall = 0.0, cpu = 0.0, calling = 0.0;
};
OurRun time_ours(const geom::RgbaImage& img, size_t threads) {
    trace::TraceParams params;
    params.mode = 3;
    const auto t = std::chrono::steady_clock::now();
    const double cpu = cpu_ms(RUSAGE_SELF);
    const double own = cpu_ms(RUSAGE_THREAD);
    const trace::TraceOutcome out = trace::trace_flat_logo(img, params, 2000000, threads);
    OurRun run;
    run.wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    run.cpu = cpu_ms(RUSAGE_SELF) - cpu;
    run.calling = cpu_ms(RUSAGE_THREAD) - own;
    benchmark::DoNotOptimize(out);
    return run;
}

// The run of median wall time of three, like vtracer's.
OurRun median_run(const geom::RgbaImage& img, size_t threads) {
    std::vector<OurRun> runs;
    for (int k = 0; k < 3; ++k) {
        runs.push_back(time_ours(img, threads));
    }
    std::sort(runs.begin(), runs.end(),
              [](const OurRun& a, const OurRun& b) { return a.wall < b.wall; });
    return runs[1];
}

// vtracer's median of three runs in one node process, or 0 when it did not run.
double time_vtracer(const fs::path& vtracer, const fs::path& raw, uint32_t w, uint32_t h) {
    const std::string cmd = "node " + std::string(PELORIN_SOURCE_DIR) + "/bench/vtracer_time.mjs " +
                            vtracer.string() + " " + raw.string() + " " + std::to_string(w) + " " +
                            std::to_string(h) + " 3";
    FILE* pipe = popen(cmd.c_str(), "r");
    double theirs = 0.0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &theirs) != 1) {
        std::fprintf(stderr, "vtracer did not run: %s\n", cmd.c_str());
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return theirs;
}

// Our flat-logo trace and vtracer's colour mode on the same pictures, in
// `rounds` rounds of ours on one worker, ours on N and vtracer (each the
// median of three runs), so that both meet the same load; medians over the
// rounds, and the median of each round's ratio.
int compare(const fs::path& dir, int rounds) {
    const char* env = std::getenv("VTRACER_DIR");
    const fs::path vtracer = env && *env ? fs::path(env) : fs::path("/tmp/pelorin-vtracer");
    if (!fs::exists(vtracer / "node_modules" / "vtracer-wasm")) {
        const std::string install =
            "npm install --silent --ignore-scripts --prefix " + vtracer.string() +
            " vtracer-wasm@0.1.0 > /dev/null";  // pinned, no install scripts
        if (std::system(install.c_str()) != 0) {
            std::fprintf(stderr, "vtracer-wasm could not be installed with npm\n");
            return 1;
        }
    }
    fs::create_directories(dir);
    const size_t all = size_t(std::max(1u, std::thread::hardware_concurrency()));
    // cpu: processor ms of one run on N workers, and of the calling thread
    // alone, which works only where nothing runs on the workers.
    std::printf("%-10s %10s %10s %11s %14s %14s %10s %11s\n", "logo", "ours 1 ms", "ours N ms",
                "vtracer ms", "ours1/vtracer", "oursN/vtracer", "N cpu ms", "calling ms");
    const std::pair<uint32_t, uint32_t> sizes[] = {{1033, 775}, {1000, 800}, {900, 900}};
    for (const auto& [w, h] : sizes) {
        const geom::RgbaImage& img = logo(w, h);
        const fs::path raw =
            dir / ("logo_" + std::to_string(w) + "x" + std::to_string(h) + ".rgba");
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(img.pixels.data()),
                   std::streamsize(img.pixels.size()));
        std::vector<double> one, many, theirs, ratio1, ratio_n, cpu, calling;
        for (int r = 0; r < rounds; ++r) {
            one.push_back(median_run(img, 1).wall);
            const OurRun n = median_run(img, all);
            many.push_back(n.wall);
            cpu.push_back(n.cpu);
            calling.push_back(n.calling);
            theirs.push_back(time_vtracer(vtracer, raw, w, h));
            ratio1.push_back(one.back() / theirs.back());
            ratio_n.push_back(many.back() / theirs.back());
        }
        std::printf("%-10s %10.1f %10.1f %11.1f %14.2f %14.2f %10.0f %11.0f\n",
                    (std::to_string(w) + "x" + std::to_string(h)).c_str(), median_ms(one),
                    median_ms(many), median_ms(theirs), median_ms(ratio1), median_ms(ratio_n),
                    median_ms(cpu), median_ms(calling));
    }
    std::printf("(N = %zu workers; medians of %d rounds, ratios per round)\n", all, rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--compare") {
        return compare(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
