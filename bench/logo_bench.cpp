// Flat-logo tracing of generated logos: flat shapes with anti-aliased edges
// and a few thin lines, at one and eight megapixels.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>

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

// Peak resident memory since the last reset, in MiB (Linux).
double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

void reset_peak_rss() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_FlatLogo(benchmark::State& state) {
    const geom::RgbaImage& img = logo(uint32_t(state.range(0)), uint32_t(state.range(1)));
    trace::TraceParams params;
    params.mode = 3;
    size_t shapes = 0;
    reset_peak_rss();
    const double before = peak_rss_mib();
    for (auto _ : state) {
        trace::TraceOutcome out = trace::trace_flat_logo(img, params, 2000000);
        if (auto* r = std::get_if<trace::TraceResult>(&out)) {
            shapes = r->shapes.size();
        } else {
            state.SkipWithError("trace failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["shapes"] = double(shapes);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.counters["image_MiB"] = double(img.pixels.size()) / (1024.0 * 1024.0);
    state.counters["rss_before_MiB"] = before;
}

BENCHMARK(BM_FlatLogo)
    ->Args({1000, 1000})
    ->Args({3464, 2309})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
