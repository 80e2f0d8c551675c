// Outline fitting throughput: every contour of a generated flat logo and of a
// noisy photo-like layer is refined to sub-pixel edges and fitted, on one
// thread and on all of them. Items are outline points (unit contour steps).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "trace/src/contour/contour_types.h"
#include "trace/src/params/params.h"
#include "trace/src/subpixel/refine_contour.h"

namespace {

using trace::Contour;
using trace::ContourPoint;

struct Layer {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> labels;
    // Zero for the flat logo, so its edge offsets all vanish; 0.35 for the photo layer.
    double noise = 0.0;  // size of the measured edge offsets
    std::vector<Contour> contours;
    // Sum of the perimeters of all contours in unit pixel steps; it is the item count per
    // iteration.
    uint64_t points = 0;

    // Row-major lookup that answers NO_LABEL off the grid, so the tracer sees the picture's border
    // as a foreign region and never reads outside `labels`.
    uint16_t at(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return trace::NO_LABEL;
        }
        return labels[static_cast<size_t>(y * width + x)];
    }
};

// Boundaries of every region of one label, region on the right of the walk.
void trace_label(Layer& layer, uint16_t label) {
    // Walks pixel corners, not pixels: (cx, cy) is the corner reached and (px, py) the one before.
    // A walk starts at the top-left corner of a pixel of `label` whose upper neighbour is not
    // `label`, heading right; this catches the bottom edge of holes as well as outer tops.
    const int w = layer.width;
    const int h = layer.height;
    auto in = [&](int64_t x, int64_t y) { return layer.at(x, y) == label; };
    std::vector<uint8_t> visited(static_cast<size_t>(w) * h, 0);
    const int dxs[4] = {1, 0, -1, 0};  // right, down, left, up
    const int dys[4] = {0, 1, 0, -1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A pixel with `label` above has no boundary on top, and a visited one already lies on
            // a traced contour.
            if (!in(x, y) || visited[static_cast<size_t>(y) * w + x] || in(x, y - 1)) {
                continue;
            }
            visited[static_cast<size_t>(y) * w + x] = 1;
            Contour c;
            c.points.push_back({x, y});
            int64_t cx = x + 1, cy = y, px = x, py = y;
            int heading = 0;
            // Bounds the walk by the count of directed corner-to-corner steps in the grid, so a
            // walk that never returns still ends.
            const int64_t limit = 4LL * (w + 1) * (h + 1);
            for (int64_t steps = 0; steps < limit; ++steps) {
                // Shoelace term of the step just taken, accumulated over the closed walk.
                c.doubled_area += px * cy - py * cx;
                int64_t rx = 0, ry = 0, lx = 0, ly = 0;
                // For each heading, (rx, ry) is the pixel ahead on the right and (lx, ly) the
                // pixel ahead on the left of corner (cx, cy).
                switch (heading) {
                    case 0:
                        rx = cx, ry = cy, lx = cx, ly = cy - 1;
                        break;
                    case 1:
                        rx = cx - 1, ry = cy, lx = cx, ly = cy;
                        break;
                    case 2:
                        rx = cx - 1, ry = cy - 1, lx = cx - 1, ly = cy;
                        break;
                    default:
                        rx = cx, ry = cy - 1, lx = cx - 1, ly = cy - 1;
                        break;
                }
                int next = heading;
                // Losing the region on the right turns right; meeting it on the left turns left;
                // otherwise the walk goes straight, keeping the region on the right.
                if (!in(rx, ry)) {
                    next = (heading + 1) % 4;
                } else if (in(lx, ly)) {
                    next = (heading + 3) % 4;
                }
                // Back at the start corner about to head right closes the loop.
                if (cx == x && cy == y && next == 0) {
                    break;
                }
                // Leaving a corner rightwards runs along the top edge of pixel (cx, cy), so that
                // pixel must not start another walk.
                if (next == 0) {
                    visited[static_cast<size_t>(cy) * w + cx] = 1;
                }
                // Only corners are stored; straight runs between them are implied.
                if (next != heading) {
                    c.points.push_back({static_cast<int32_t>(cx), static_cast<int32_t>(cy)});
                }
                heading = next;
                px = cx, py = cy;
                cx += dxs[heading];
                cy += dys[heading];
            }
            // Adds each corner-to-corner run, including the closing one back to the first point; a
            // 3 × 2 rectangle gives 3 + 2 + 3 + 2 = 10.
            for (size_t i = 0; i < c.points.size(); ++i) {
                const ContourPoint a = c.points[i];
                const ContourPoint b = c.points[(i + 1) % c.points.size()];
                layer.points += static_cast<uint64_t>(std::abs(b.x - a.x) + std::abs(b.y - a.y));
            }
            layer.contours.push_back(std::move(c));
        }
    }
}

void trace_all(Layer& layer, uint16_t labels) {
    // Label 0, the background, is traced too.
    for (uint16_t l = 0; l < labels; ++l) {
        trace_label(layer, l);
    }
}

// Circles, rings, rounded boxes, a rotated square and a star on white.
Layer flat_logo() {
    Layer layer{900, 600, {}, 0.0, {}, 0};
    layer.labels.assign(static_cast<size_t>(layer.width) * layer.height, 0);
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
            const double fx = x + 0.5, fy = y + 0.5;
            uint16_t v = 0;
            // Later shapes overwrite earlier ones, so the drawing order decides overlaps and the
            // final bar cuts across the star.
            const double ring = std::hypot(fx - 200, fy - 200);
            if (ring < 150 && ring > 90)
                v = 1;
            if (std::hypot(fx - 200, fy - 200) < 60)
                v = 2;
            // Distance from a 300 × 140 box centred at (560, 180); under 30 gives a box with
            // rounded corners of radius 30.
            const double bx = std::max(std::fabs(fx - 560) - 150, 0.0);
            const double by = std::max(std::fabs(fy - 180) - 70, 0.0);
            if (std::hypot(bx, by) < 30)
                v = 3;
            // Coordinates rotated by 30 degrees about (450, 450): a tilted square of side 180.
            const double u = (fx - 450) * 0.8660254 + (fy - 450) * 0.5;
            const double t = -(fx - 450) * 0.5 + (fy - 450) * 0.8660254;
            if (std::fabs(u) < 90 && std::fabs(t) < 90)
                v = 4;
            const double a = std::atan2(fy - 420, fx - 750);
            const double r = std::hypot(fx - 750, fy - 420);
            // Radius swings between 40 and 120 over five lobes.
            if (r < 80 + 40 * std::cos(5 * a))
                v = 5;
            if (x > 520 && x < 880 && y > 290 && y < 320)
                v = 1;
            layer.labels[static_cast<size_t>(y) * layer.width + x] = v;
        }
    }
    trace_all(layer, 6);
    return layer;
}

// Four levels of a smooth random-looking field: many wiggly regions.
Layer photo_layer() {
    Layer layer{700, 500, {}, 0.35, {}, 0};
    layer.labels.assign(static_cast<size_t>(layer.width) * layer.height, 0);
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
            // The four amplitudes add to 2.9, so f lies in [-2.9, 2.9].
            const double f = std::sin(x * 0.031 + std::sin(y * 0.017) * 2) +
                             std::sin(y * 0.043 + x * 0.011) + 0.6 * std::sin((x + y) * 0.09) +
                             0.3 * std::sin(x * 0.21) * std::cos(y * 0.19);
            // Shifts f into [0, 5.8] and cuts it into four bands of 1.45; f = 0 gives 2.0, level
            // 2, and the clamp folds f = 2.9 exactly into level 3.
            const int level = std::clamp(static_cast<int>(std::floor((f + 2.9) / 1.45)), 0, 3);
            layer.labels[static_cast<size_t>(y) * layer.width + x] = static_cast<uint16_t>(level);
        }
    }
    trace_all(layer, 4);
    return layer;
}

struct Locators {
    trace::EdgeLocator edge;
    trace::JunctionLocator junction;
};

// Both locators capture `layer` by reference, so the layer must outlive the returned Locators; the
// static layers below do.
Locators locators_for(const Layer& layer) {
    Locators l;
    l.edge = [&layer](const trace::EdgeQuery& q) {
        const int64_t nx = q.x + q.dx, ny = q.y + q.dy;
        // Antisymmetric, like a measured edge: the other side sees the negation.
        auto g = [](int64_t x, int64_t y) { return std::sin(x * 0.37 + y * 0.61); };
        // Answers the label across the edge and a noise-scaled offset; swapping the two pixels
        // negates the difference of g.
        return trace::EdgeMeasure{layer.at(nx, ny), layer.noise * (g(q.x, q.y) - g(nx, ny))};
    };
    l.junction = [&layer](uint32_t x, uint32_t y) -> std::optional<geom::Point> {
        const int64_t cx = x, cy = y;
        const uint16_t tl = layer.at(cx - 1, cy - 1), tr = layer.at(cx, cy - 1);
        const uint16_t bl = layer.at(cx - 1, cy), br = layer.at(cx, cy);
        // Counts unequal neighbour pairs among the four pixels round corner (x, y). A straight
        // edge (A A over B B) scores 2 and a lone corner pixel scores 2, so neither is a junction;
        // three labels (A B over C C) score 3 and a checkerboard scores 4.
        if ((tl != tr) + (bl != br) + (tl != bl) + (tr != br) <= 2) {
            return std::nullopt;
        }
        return geom::Point{static_cast<double>(cx), static_cast<double>(cy)};
    };
    return l;
}

void refine_all(benchmark::State& state, const Layer& layer) {
    const auto threads = static_cast<size_t>(state.range(0));
    const Locators loc = locators_for(layer);
    trace::TraceParams params;
    const trace::FitSettings settings = trace::fit_settings(params);
    // Summed over every iteration and divided by the iteration count at the end.
    std::atomic<uint64_t> anchors = 0;
    for (auto _ : state) {
        std::atomic<size_t> next = 0;
        auto work = [&] {
            try {
                // Workers take contours from one shared atomic index, so each contour goes to one
                // worker per iteration; an exception ends only the thrown worker's loop.
                for (size_t i = next++; i < layer.contours.size(); i = next++) {
                    const auto out =
                        trace::refine_contour(layer.contours[i], layer.width, layer.height,
                                              loc.edge, loc.junction, settings);
                    if (out) {
                        anchors += out->subpath.anchors.size();
                    }
                }
            } catch (...) {
            }
        };
        std::vector<std::thread> pool;
        // The calling thread is the last worker, so only threads - 1 extra threads start.
        for (size_t t = 1; t < threads; ++t) {
            pool.emplace_back(work);
        }
        work();
        for (std::thread& t : pool) {
            t.join();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * layer.points));
    state.counters["contours"] = static_cast<double>(layer.contours.size());
    size_t largest = 0;
    for (const Contour& c : layer.contours) {
        largest = std::max(largest, c.points.size());
    }
    state.counters["largest"] = static_cast<double>(largest);
    state.counters["anchors"] = static_cast<double>(anchors.load()) / state.iterations();
}

void BM_FitFlatLogo(benchmark::State& state) {
    // Built once on first call, outside the timed loop, and shared by both thread counts.
    static const Layer layer = flat_logo();
    refine_all(state, layer);
}

void BM_FitPhotoLayer(benchmark::State& state) {
    static const Layer layer = photo_layer();
    refine_all(state, layer);
}

// hardware_concurrency may report 0, hence the floor of 1.
const int64_t ALL_THREADS = std::max<int64_t>(1, std::thread::hardware_concurrency());

BENCHMARK(BM_FitFlatLogo)->Arg(1)->Arg(ALL_THREADS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FitPhotoLayer)->Arg(1)->Arg(ALL_THREADS)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
