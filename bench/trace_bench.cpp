// The vectoriser end to end on generated pictures: a pen line drawing and a
// flat logo, in black and white and in colour.
//
//   trace_bench                      Google Benchmark: presets and thread counts
//   trace_bench --write DIR THREADS [MP]
//                                    the SVG of every preset on generated
//                                    pictures (0.3 MP unless MP is given),
//                                    traced on THREADS workers (an error is
//                                    written as its text): two builds, or two
//                                    thread counts, must give the same files
//   trace_bench --photo MP PRESET THREADS...
//                                    a generated photo of MP megapixels traced
//                                    with the preset row on each thread count:
//                                    seconds, outcome, speed-up over the first
//                                    count, peak resident memory, and whether
//                                    every count gave the same SVG bytes,
//                                    with a digest of them to compare builds
//   trace_bench --noise MP PRESET THREADS...
//                                    the same on colour noise, which fails over
//                                    a tenth of the anchor budget: how soon it fails
//   trace_bench --fidelity [PRESET]  generated logos traced with the preset row
//                                    (default «Logo a colori piatti»): shapes,
//                                    shapes under one square pixel, anchors and
//                                    the PSNR of the preview against the picture
//   trace_bench --scaling DIR [PRESET]
//                                    one drawing and one black-and-white logo
//                                    at 1, 2 and 4 times their sides with the
//                                    preset row (default «Disegno a linee»),
//                                    beside potrace: anchors should stay flat
//   trace_bench --compare DIR [bw [PRESET]]
//                                    side by side with potrace (Debian package;
//                                    "bw": the black-and-white pictures only,
//                                    traced with the preset row, by default
//                                    «Logo in bianco e nero»):
//                                    wall and processor time up to the SVG
//                                    file (the least of three runs),
//                                    anchors, SVG bytes and the
//                                    pixels
//                                    where rsvg-convert's rendering of each SVG
//                                    differs from the input
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/peak_memory.h"
#include "geom/src/path.h"
#include "src/formati/formati.h"
#include "src/ops/geometry.h"
#include "src/vett/preview.h"
#include "src/vett/svg.h"
#include "src/vett/vectorize.h"
#include "trace/src/pipeline/pipeline.h"

namespace fs = std::filesystem;

namespace {

using pelorin::RgbaImage;
using Rgb = trace::Rgb;

// Coverage buffer painted with anti-aliased primitives, then turned into
// colours layer by layer.
struct Canvas {
    int64_t w, h;
    std::vector<float> cover;
    Canvas(int64_t w_, int64_t h_) : w(w_), h(h_), cover(static_cast<size_t>(w_ * h_), 0.f) {}

    void disc(double cx, double cy, double r, bool erase = false) {
        const int64_t x0 = std::max<int64_t>(0, int64_t(std::floor(cx - r - 1)));
        const int64_t x1 = std::min<int64_t>(w - 1, int64_t(std::ceil(cx + r + 1)));
        const int64_t y0 = std::max<int64_t>(0, int64_t(std::floor(cy - r - 1)));
        const int64_t y1 = std::min<int64_t>(h - 1, int64_t(std::ceil(cy + r + 1)));
        for (int64_t y = y0; y <= y1; ++y) {
            for (int64_t x = x0; x <= x1; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                const auto c = static_cast<float>(std::clamp(r + 0.5 - d, 0.0, 1.0));
                float& v = cover[size_t(y * w + x)];
                v = erase ? std::min(v, 1.f - c) : std::max(v, c);
            }
        }
    }
    void rect(double x0, double y0, double x1, double y1) {
        for (int64_t y = std::max<int64_t>(0, int64_t(y0));
             y < std::min<int64_t>(h, int64_t(y1) + 1); ++y) {
            for (int64_t x = std::max<int64_t>(0, int64_t(x0));
                 x < std::min<int64_t>(w, int64_t(x1) + 1); ++x) {
                const double cx =
                    std::clamp(std::min(x + 1.0, x1) - std::max(double(x), x0), 0.0, 1.0);
                const double cy =
                    std::clamp(std::min(y + 1.0, y1) - std::max(double(y), y0), 0.0, 1.0);
                float& v = cover[size_t(y * w + x)];
                v = std::max(v, float(cx * cy));
            }
        }
    }
    // A pen stroke along a wavy curve; `stamps` discs a step make its sides
    // smoother than the pixels at any scale.
    void stroke(std::mt19937& rng, double scale, int stamps = 1) {
        std::uniform_real_distribution<double> u(0, 1);
        double x = u(rng) * w, y = u(rng) * h, a = u(rng) * 6.283;
        const double width = (0.8 + u(rng) * 2.5) * scale;
        const int steps = int(200 + u(rng) * 600);
        for (int i = 0; i < steps; ++i) {
            a += (u(rng) - 0.5) * 0.15;
            for (int k = 0; k < stamps; ++k) {
                x += std::cos(a) * scale / stamps;
                y += std::sin(a) * scale / stamps;
                disc(x, y, width);
            }
        }
    }
};

void paint(RgbaImage& img, const Canvas& c, Rgb colour) {
    for (size_t i = 0; i < c.cover.size(); ++i) {
        const float a = c.cover[i];
        if (a <= 0.f) {
            continue;
        }
        uint8_t* p = &img.pixels[i * 4];
        for (int k = 0; k < 3; ++k) {
            p[k] = uint8_t(std::lround(p[k] * (1.0 - a) + colour[k] * a));
        }
    }
}

// `strokes` pen strokes, `scale` pixels a step; the same count at k times the
// sides and the scale draws the same picture k times larger.
RgbaImage line_drawing_of(uint32_t w, uint32_t h, int strokes, double scale, int stamps = 1) {
    RgbaImage img = RgbaImage::filled(w, h, 250, 248, 244, 255);
    Canvas c(w, h);
    std::mt19937 rng(7);
    for (int i = 0; i < strokes; ++i) {
        c.stroke(rng, scale, stamps);
    }
    paint(img, c, {20, 20, 25});
    return img;
}

RgbaImage line_drawing(uint32_t w, uint32_t h) {
    const double scale = std::sqrt(double(w) * h / 2e6);
    return line_drawing_of(w, h, int(60 * scale * scale), scale);
}

// Flat logo of `colours` colours (the first is the background).
RgbaImage logo(uint32_t w, uint32_t h, const std::vector<Rgb>& colours) {
    RgbaImage img = RgbaImage::filled(w, h, colours[0][0], colours[0][1], colours[0][2], 255);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    const double s = std::min(w, h);
    for (size_t k = 1; k < colours.size(); ++k) {
        Canvas c(w, h);
        for (int i = 0; i < 4; ++i) {
            const double cx = u(rng) * w, cy = u(rng) * h, r = (0.04 + u(rng) * 0.12) * s;
            if (i % 2 == 0) {
                c.disc(cx, cy, r);
                c.disc(cx, cy, r * 0.55, true);  // a ring
            } else {
                c.rect(cx - r, cy - r * 0.6, cx + r, cy + r * 0.6);
            }
        }
        paint(img, c, colours[k]);
    }
    return img;
}

const std::vector<Rgb> BW = {{255, 255, 255}, {0, 0, 0}};
std::vector<Rgb> palette_of(size_t n) {
    std::vector<Rgb> p = {{255, 255, 255}};
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(0, 215);
    while (p.size() < n) {
        p.push_back({uint8_t(u(rng)), uint8_t(u(rng)), uint8_t(u(rng))});
    }
    return p;
}

std::pair<uint32_t, uint32_t> size_for(double megapixels) {
    const double w = std::sqrt(megapixels * 1e6 * 4.0 / 3.0);
    return {uint32_t(w), uint32_t(w * 0.75)};
}

// Smooth shading with grain, like a photograph.
RgbaImage photo(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    std::mt19937 rng(5);
    std::normal_distribution<double> grain(0.0, 6.0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            const double r = 128 + 100 * std::sin(6.0 * u + 2.0 * v);
            const double g = 128 + 90 * std::cos(4.0 * v - 3.0 * u);
            const double b = 110 + 80 * std::sin(9.0 * u * v);
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(std::clamp(r + grain(rng), 0.0, 255.0));
            p[1] = uint8_t(std::clamp(g + grain(rng), 0.0, 255.0));
            p[2] = uint8_t(std::clamp(b + grain(rng), 0.0, 255.0));
        }
    }
    return img;
}

enum class Picture { Drawing, Logo, Photo, BwLogo };

void BM_Trace(benchmark::State& state, Picture picture, uint64_t preset, double megapixels) {
    const auto [w, h] = size_for(megapixels);
    const RgbaImage img = picture == Picture::Drawing  ? line_drawing(w, h)
                          : picture == Picture::Logo   ? logo(w, h, palette_of(8))
                          : picture == Picture::BwLogo ? logo(w, h, BW)
                                                       : photo(w, h);
    pelorin::VectorOptions o;
    pelorin::apply_vector_preset(o, preset);
    const trace::TraceParams params = pelorin::vector_trace_params(o);
    const size_t threads = size_t(state.range(0));
    size_t shapes = 0;
    for (auto _ : state) {
        auto out = trace::trace_image_with_threads(img, params, pelorin::VECTOR_ANCHOR_BUDGET,
                                                   trace::never_cancel, threads);
        if (auto* r = std::get_if<trace::TraceResult>(&out)) {
            shapes = r->shapes.size();
        }
    }
    state.counters["shapes"] = double(shapes);
}

void thread_args(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2)->Arg(int(std::max(1u, std::thread::hardware_concurrency())));
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}

BENCHMARK_CAPTURE(BM_Trace, drawing_bw_logo_2mp, Picture::Drawing, 8, 2.0)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_Trace, drawing_line_art_2mp, Picture::Drawing, 9, 2.0)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_Trace, logo_6_colours_2mp, Picture::Logo, 1, 2.0)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_Trace, logo_16_colours_2mp, Picture::Logo, 3, 2.0)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_Trace, photo_few_colours_2mp, Picture::Photo, 5, 2.0)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_Trace, photo_many_colours_2mp, Picture::Photo, 6, 2.0)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_Trace, drawing_bw_logo_12mp, Picture::Drawing, 8, 12.0)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_Trace, bw_logo_12mp, Picture::BwLogo, 8, 12.0)->Apply(thread_args);
BENCHMARK_CAPTURE(BM_Trace, logo_16_colours_12mp, Picture::Logo, 3, 12.0)->Apply(thread_args);

// ---- comparison with potrace ----

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// User and system seconds of this process (all its threads) or of its
// finished children.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void write_pbm(const fs::path& path, const std::vector<uint8_t>& ink, uint32_t w, uint32_t h) {
    std::ofstream f(path, std::ios::binary);
    f << "P4\n" << w << " " << h << "\n";
    const size_t row = (w + 7) / 8;
    std::vector<uint8_t> bytes(row);
    for (uint32_t y = 0; y < h; ++y) {
        std::fill(bytes.begin(), bytes.end(), 0);
        for (uint32_t x = 0; x < w; ++x) {
            if (ink[size_t(y) * w + x]) {
                bytes[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(row));
    }
}

// Segments of all path elements in an SVG text (each is one anchor).
uint64_t count_segments(const std::string& svg) {
    uint64_t segments = 0;
    size_t at = 0;
    while ((at = svg.find(" d=\"", at)) != std::string::npos) {
        at += 4;
        const size_t end = svg.find('"', at);
        char cmd = 0;
        uint64_t numbers = 0;
        auto flush = [&] {
            const char c = char(std::tolower(cmd));
            if (c == 'c')
                segments += numbers / 6;
            if (c == 'l')
                segments += numbers / 2;
            if (c == 'q' || c == 's')
                segments += numbers / 4;
            numbers = 0;
        };
        bool in_number = false;
        for (size_t i = at; i < end; ++i) {
            const char ch = svg[i];
            if (std::isalpha(static_cast<unsigned char>(ch)) && ch != 'e') {
                flush();
                cmd = ch;
                in_number = false;
            } else if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
                if (!in_number)
                    ++numbers;
                in_number = true;
            } else if (ch == '-' && !(i > 0 && svg[i - 1] == 'e')) {
                ++numbers;
                in_number = true;
            } else if (ch != 'e') {
                in_number = false;
            }
        }
        flush();
        at = end;
    }
    return segments;
}

// Pixels where the rendering differs from the reference by more than 64 in
// some channel.
uint64_t render_difference(const fs::path& svg, const RgbaImage& reference, const fs::path& png) {
    const std::string cmd = "rsvg-convert -b white -w " + std::to_string(reference.width) + " -h " +
                            std::to_string(reference.height) + " -o " + png.string() + " " +
                            svg.string();
    if (std::system(cmd.c_str()) != 0) {
        return UINT64_MAX;
    }
    auto img = pelorin::load_image_file(png);
    if (!img.ok() || img->width != reference.width || img->height != reference.height) {
        return UINT64_MAX;
    }
    uint64_t diff = 0;
    for (size_t i = 0; i < reference.pixels.size(); i += 4) {
        int d = 0;
        for (int k = 0; k < 3; ++k) {
            d = std::max(d, std::abs(int(img->pixels[i + k]) - int(reference.pixels[i + k])));
        }
        diff += d > 64 ? 1 : 0;
    }
    return diff;
}

struct Row {
    std::string name;
    double ours_s, theirs_s, ours_cpu, theirs_cpu;
    uint64_t ours_anchors, theirs_anchors, ours_bytes, theirs_bytes, ours_diff, theirs_diff;
};

// Our trace of `img` with the preset row, written to ours.svg: the peers'
// runs write their SVG file too, so ours is timed up to the same point.
// Runs per timing: the least wall and processor time count, as on a shared
// machine the others measure its load.
constexpr int RUNS = 3;

void run_ours(const RgbaImage& img, pelorin::VectorOptions o, const fs::path& dir, Row& row) {
    row.ours_s = row.ours_cpu = 1e30;
    const auto trace_and_write = [&] {
        const auto doc = pelorin::vectorize_image(img, o);
        std::string svg = doc.ok() ? pelorin::write_svg(doc.value(), 0.0) : std::string();
        std::ofstream(dir / "ours.svg") << svg;
        return svg;
    };
    std::string svg = trace_and_write();
    for (int run = 0; run < RUNS; ++run) {
        const auto t = std::chrono::steady_clock::now();
        const double cpu = cpu_seconds(RUSAGE_SELF);
        svg = trace_and_write();
        row.ours_s = std::min(row.ours_s, seconds_since(t));
        row.ours_cpu = std::min(row.ours_cpu, cpu_seconds(RUSAGE_SELF) - cpu);
    }
    row.ours_bytes = svg.size();
    row.ours_anchors = count_segments(svg);
    row.ours_diff = render_difference(dir / "ours.svg", img, dir / "ours.png");
}

void compare_bw(const std::string& name, const RgbaImage& img, const fs::path& dir,
                std::vector<Row>& rows, uint64_t preset = 8 /* black and white logo */) {
    fs::create_directories(dir);
    Row row{name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pelorin::VectorOptions o;
    pelorin::apply_vector_preset(o, preset);
    run_ours(img, o, dir, row);

    // potrace gets the same threshold our black-and-white mode starts from.
    std::vector<uint8_t> ink(size_t(img.width) * img.height);
    for (size_t i = 0; i < ink.size(); ++i) {
        const uint8_t* p = &img.pixels[i * 4];
        ink[i] = (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000 < 128 ? 1 : 0;
    }
    write_pbm(dir / "input.pbm", ink, img.width, img.height);
    row.theirs_s = row.theirs_cpu = 1e30;
    for (int run = 0; run < RUNS; ++run) {
        const auto t = std::chrono::steady_clock::now();
        const double cpu = cpu_seconds(RUSAGE_CHILDREN);
        std::system(
            ("potrace -s -o " + (dir / "potrace.svg").string() + " " + (dir / "input.pbm").string())
                .c_str());
        row.theirs_s = std::min(row.theirs_s, seconds_since(t));
        row.theirs_cpu = std::min(row.theirs_cpu, cpu_seconds(RUSAGE_CHILDREN) - cpu);
    }
    std::ifstream f(dir / "potrace.svg");
    const std::string svg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    row.theirs_bytes = svg.size();
    row.theirs_anchors = count_segments(svg);
    row.theirs_diff = render_difference(dir / "potrace.svg", img, dir / "potrace.png");
    rows.push_back(row);
}

void compare_colour(const std::string& name, const RgbaImage& img, const std::vector<Rgb>& palette,
                    uint64_t preset, uint32_t colours, const fs::path& dir,
                    std::vector<Row>& rows) {
    fs::create_directories(dir);
    Row row{name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pelorin::VectorOptions o;
    pelorin::apply_vector_preset(o, preset);
    o.colors = colours;
    run_ours(img, o, dir, row);

    // potrace once per colour of the known palette, stacked: each layer
    // holds the pixels nearest that colour, the background first.
    const size_t n = size_t(img.width) * img.height;
    std::vector<uint8_t> nearest(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &img.pixels[i * 4];
        int best = 0, best_d = INT32_MAX;
        for (size_t k = 0; k < palette.size(); ++k) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d += (p[c] - palette[k][c]) * (p[c] - palette[k][c]);
            if (d < best_d)
                best_d = d, best = int(k);
        }
        nearest[i] = uint8_t(best);
    }
    std::string stacked =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"" +
        std::to_string(img.width) + "\" height=\"" + std::to_string(img.height) +
        "\" viewBox=\"0 0 " + std::to_string(img.width) + " " + std::to_string(img.height) +
        "\">\n";
    const auto t = std::chrono::steady_clock::now();
    const double cpu = cpu_seconds(RUSAGE_CHILDREN);
    for (size_t k = 1; k < palette.size(); ++k) {
        std::vector<uint8_t> ink(n);
        for (size_t i = 0; i < n; ++i)
            ink[i] = nearest[i] == k ? 1 : 0;
        const fs::path pbm = dir / ("layer" + std::to_string(k) + ".pbm");
        const fs::path out = dir / ("layer" + std::to_string(k) + ".svg");
        write_pbm(pbm, ink, img.width, img.height);
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", palette[k][0], palette[k][1],
                      palette[k][2]);
        std::system(("potrace -b svg --flat -C '" + std::string(colour) + "' -o " + out.string() +
                     " " + pbm.string())
                        .c_str());
        std::ifstream f(out);
        std::string svg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const size_t g = svg.find("<g ");
        const size_t end = svg.rfind("</svg>");
        if (g != std::string::npos && end != std::string::npos) {
            stacked += svg.substr(g, end - g);
        }
    }
    row.theirs_s = seconds_since(t);
    row.theirs_cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu;
    stacked += "</svg>\n";
    std::ofstream(dir / "potrace.svg") << stacked;
    row.theirs_bytes = stacked.size();
    row.theirs_anchors = count_segments(stacked);
    row.theirs_diff = render_difference(dir / "potrace.svg", img, dir / "potrace.png");
    rows.push_back(row);
}

void print_rows(const std::vector<Row>& rows) {
    std::printf("%-20s %9s %9s %7s %9s %9s %7s %10s %10s %11s %11s %10s %10s\n", "picture",
                "ours s", "potrace s", "ratio", "ours cpu", "pot cpu", "ratio", "ours anch",
                "pot anch", "ours bytes", "pot bytes", "ours diff", "pot diff");
    for (const Row& r : rows) {
        std::printf(
            "%-20s %9.2f %9.2f %7.2f %9.2f %9.2f %7.2f %10llu %10llu %11llu %11llu %10llu "
            "%10llu\n",
            r.name.c_str(), r.ours_s, r.theirs_s, r.ours_s / r.theirs_s, r.ours_cpu, r.theirs_cpu,
            r.ours_cpu / r.theirs_cpu, (unsigned long long)r.ours_anchors,
            (unsigned long long)r.theirs_anchors, (unsigned long long)r.ours_bytes,
            (unsigned long long)r.theirs_bytes, (unsigned long long)r.ours_diff,
            (unsigned long long)r.theirs_diff);
    }
}

// One drawing and one black-and-white logo at 1, 2 and 4 times their sides,
// beside potrace: a fitter's anchor count should stay nearly flat.
int scaling(const fs::path& dir, uint64_t preset) {
    std::vector<Row> rows;
    // Pen lines 1.6 to 6.6 pixels wide at 1x: every one resolved at every size.
    const auto [w0, h0] = size_for(0.6);
    for (uint32_t k : {1u, 2u, 4u}) {
        const std::string tag = std::to_string(k) + "x";
        compare_bw("line drawing " + tag,
                   line_drawing_of(k * w0, k * h0, 12, double(k), 8 * int(k)),
                   dir / ("drawing_" + tag), rows, preset);
        compare_bw("b/w logo " + tag, logo(k * w0, k * h0, BW), dir / ("bwlogo_" + tag), rows,
                   preset);
        // The 1x drawing enlarged, as a scan at a higher resolution: its edges
        // are k pixels soft.
        compare_bw("enlarged drawing " + tag,
                   pelorin::resize_image(line_drawing_of(w0, h0, 12, 1.0, 8), k * w0, k * h0),
                   dir / ("enlarged_" + tag), rows, preset);
    }
    std::printf("preset %llu (%s), %ux%u at 1x\n", (unsigned long long)preset,
                pelorin::VECTOR_PRESETS[preset].label, w0, h0);
    print_rows(rows);
    return 0;
}

// Flat logos whose edges between two colours blend into a third palette
// colour: red against blue makes purple, yellow against blue makes green,
// both of which are regions of their own elsewhere.
RgbaImage blend_logo(uint32_t w, uint32_t h) {
    const std::vector<Rgb> colours = {{255, 255, 255}, {200, 20, 30},  {20, 30, 190},
                                      {110, 25, 110},  {240, 210, 20}, {130, 120, 105}};
    RgbaImage img = RgbaImage::filled(w, h, 255, 255, 255, 255);
    const double s = std::min(w, h);
    auto layer = [&](Rgb colour, auto&& shapes) {
        Canvas c(w, h);
        shapes(c);
        paint(img, c, colour);
    };
    layer(colours[3], [&](Canvas& c) { c.rect(0.05 * s, 0.05 * s, 0.3 * s, 0.3 * s); });
    layer(colours[5], [&](Canvas& c) { c.disc(0.2 * s, 0.75 * s, 0.12 * s); });
    layer(colours[2], [&](Canvas& c) {
        c.disc(0.62 * s, 0.5 * s, 0.3 * s);
        c.rect(0.35 * s, 0.72 * s, 1.2 * s, 0.9 * s);
    });
    layer(colours[1], [&](Canvas& c) {
        c.disc(0.55 * s, 0.42 * s, 0.17 * s);
        c.disc(0.85 * s, 0.25 * s, 0.1 * s);
    });
    layer(colours[4], [&](Canvas& c) {
        c.disc(0.75 * s, 0.62 * s, 0.08 * s);
        c.disc(1.05 * s, 0.8 * s, 0.05 * s);
    });
    return img;
}

// Flat-logo fidelity: PSNR of the preview against the picture (both over
// white), and the shapes that cover less than one and less than sixteen
// pixels.
int fidelity(uint64_t preset) {
    const auto [w, h] = size_for(0.8);
    const std::pair<const char*, RgbaImage> pictures[] = {
        {"logo 8 colours", logo(w, h, palette_of(8))},
        {"logo 6 colours", logo(w, h, palette_of(6))},
        {"b/w logo", logo(w, h, BW)},
        {"blend logo", blend_logo(w, h)},
    };
    std::printf("preset %llu (%s), %ux%u\n", (unsigned long long)preset,
                pelorin::VECTOR_PRESETS[preset].label, w, h);
    std::printf("%-16s %8s %8s %8s %10s %9s\n", "picture", "shapes", "< 1 px2", "< 16 px2",
                "anchors", "PSNR dB");
    for (const auto& [name, img] : pictures) {
        pelorin::VectorOptions o;
        pelorin::apply_vector_preset(o, preset);
        auto doc = pelorin::vectorize_image(img, o);
        if (!doc.ok()) {
            std::printf("%-16s %s\n", name, doc.error().c_str());
            continue;
        }
        size_t tiny = 0, specks = 0;
        uint64_t anchors = 0;
        for (const trace::TraceShape& shape : doc->shapes) {
            double area = 0.0;
            for (const trace::Subpath& sp : shape.subpaths) {
                area += geom::subpath_signed_area(sp);
                anchors += sp.anchors.size();
            }
            tiny += std::abs(area) < 1.0 ? 1 : 0;
            specks += std::abs(area) < 16.0 ? 1 : 0;
        }
        auto preview = pelorin::render_vector_preview(doc.value(), img.width, false);
        double se = 0.0;
        for (size_t i = 0; preview && i < img.pixels.size(); i += 4) {
            const double a = preview->pixels[i + 3] / 255.0;
            for (int k = 0; k < 3; ++k) {
                const double ours = preview->pixels[i + k] * a + 255.0 * (1.0 - a);
                const double d = ours - img.pixels[i + k];
                se += d * d;
            }
        }
        const double mse = se / (3.0 * double(img.width) * img.height);
        std::printf("%-16s %8zu %8zu %8zu %10llu %9.2f\n", name, doc->shapes.size(), tiny, specks,
                    (unsigned long long)anchors, 10.0 * std::log10(255.0 * 255.0 / mse));
    }
    return 0;
}

int compare(const fs::path& dir, bool only_bw, uint64_t bw_preset) {
    std::vector<Row> rows;
    for (double mp : {2.0, 12.0}) {
        const auto [w, h] = size_for(mp);
        const std::string tag = std::to_string(int(mp)) + "mp";
        compare_bw("line drawing " + tag, line_drawing(w, h), dir / ("drawing_" + tag), rows,
                   bw_preset);
        compare_bw("b/w logo " + tag, logo(w, h, BW), dir / ("bwlogo_" + tag), rows, bw_preset);
        if (only_bw) {
            continue;
        }
        compare_colour("8-colour logo " + tag, logo(w, h, palette_of(8)), palette_of(8), 1, 8,
                       dir / ("logo8_" + tag), rows);
        compare_colour("16-colour logo " + tag, logo(w, h, palette_of(16)), palette_of(16), 3, 16,
                       dir / ("logo16_" + tag), rows);
    }
    std::printf("black and white: preset %llu (%s)\n", (unsigned long long)bw_preset,
                pelorin::VECTOR_PRESETS[bw_preset].label);
    print_rows(rows);
    return 0;
}

std::string svg_or_error(const trace::TraceOutcome& out, const RgbaImage& img) {
    if (auto* r = std::get_if<trace::TraceResult>(&out)) {
        trace::VectorDocument doc;
        doc.shapes = r->shapes;
        doc.colors = r->colors;
        doc.width = img.width;
        doc.height = img.height;
        return pelorin::write_svg(doc, 0.0);
    }
    return trace::describe_trace_error(std::get<trace::TraceError>(out));
}

// Colour noise in blocks of 7 × 7 pixels, each too large to be a speck: at
// 12 MP far over the anchor budget.
RgbaImage noise(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    std::mt19937 rng(13);
    const uint32_t bw = (w + 6) / 7;
    std::vector<uint32_t> block(size_t(bw) * ((h + 6) / 7));
    for (uint32_t& b : block) {
        b = uint32_t(rng());
    }
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = block[size_t(y / 7) * bw + x / 7];
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
        }
    }
    return img;
}

int photo_scaling(double megapixels, uint64_t preset, const std::vector<size_t>& threads,
                  bool noisy) {
    const auto [w, h] = size_for(megapixels);
    const RgbaImage img = noisy ? noise(w, h) : photo(w, h);
    pelorin::VectorOptions o;
    pelorin::apply_vector_preset(o, preset);
    const trace::TraceParams params = pelorin::vector_trace_params(o);
    std::printf("%s %ux%u, preset %llu (%s)\n", noisy ? "noise" : "photo", w, h,
                (unsigned long long)preset, pelorin::VECTOR_PRESETS[preset].label);
    std::string first_svg;
    double first_s = 0.0;
    bool same = true;
    for (size_t k = 0; k < threads.size(); ++k) {
        bench::reset_peak_rss();
        const double before = bench::peak_rss_mib();
        const auto t = std::chrono::steady_clock::now();
        double layers_from = 0.0;  // when the layers start: the stages before run once
        const trace::ProgressCallback note = [&](size_t done, size_t total) {
            if (done == 0 && total > 0) {
                layers_from = seconds_since(t);
            }
            return true;
        };
        // Noise runs over a tenth of the program's budget, so it fails soon enough.
        const uint64_t budget =
            noisy ? pelorin::VECTOR_ANCHOR_BUDGET / 10 : pelorin::VECTOR_ANCHOR_BUDGET;
        const double cpu = cpu_seconds(RUSAGE_SELF);
        const double own_cpu = cpu_seconds(RUSAGE_THREAD);
        const auto out = trace::trace_image_with_threads(img, params, budget, note, threads[k]);
        // The calling thread works only where nothing runs on the workers:
        // its share bounds the speed-up on idle processors, whatever the load.
        const double serial = cpu_seconds(RUSAGE_THREAD) - own_cpu;
        const double total = cpu_seconds(RUSAGE_SELF) - cpu;
        const double s = seconds_since(t);
        const double peak = bench::peak_rss_mib();
        const std::string svg = svg_or_error(out, img);
        if (k == 0) {
            first_svg = svg;
            first_s = s;
        } else {
            same = same && svg == first_svg;
        }
        const auto* r = std::get_if<trace::TraceResult>(&out);
        std::printf(
            "threads %2zu: %7.2f s (layers from %5.2f s)  speed-up %5.2f  peak %7.0f MiB "
            "(before %5.0f)  cpu %6.2f s, calling thread %6.2f s: at most %4.2fx on %zu idle "
            "processors  %s\n",
            threads[k], s, layers_from, first_s / s, peak, before, total, serial,
            total / (serial + (total - serial) / double(std::max<size_t>(threads[k], 1))),
            threads[k], r ? (std::to_string(r->shapes.size()) + " shapes").c_str() : svg.c_str());
    }
    // Two builds gave the same bytes when they print the same digest.
    uint64_t digest = 14695981039346656037ull;  // FNV-1a
    for (const char c : first_svg) {
        digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    std::printf("same SVG bytes on every count: %s (%zu bytes, digest %016llx)\n",
                same ? "yes" : "NO", first_svg.size(), (unsigned long long)digest);
    return same ? 0 : 1;
}

int write_all(const fs::path& dir, size_t threads, double megapixels) {
    fs::create_directories(dir);
    const auto [w, h] = size_for(megapixels);
    const std::pair<const char*, RgbaImage> pictures[] = {
        {"drawing", line_drawing(w, h)},
        {"logo8", logo(w, h, palette_of(8))},
        {"logo16", logo(w, h, palette_of(16))},
        {"bwlogo", logo(w, h, BW)},
        {"photo", photo(w, h)},
    };
    for (const auto& [name, img] : pictures) {
        for (uint64_t preset = 0; preset < pelorin::VECTOR_PRESETS.size(); ++preset) {
            pelorin::VectorOptions o;
            pelorin::apply_vector_preset(o, preset);
            const trace::TraceParams params = pelorin::vector_trace_params(o);
            auto out = trace::trace_image_with_threads(img, params, pelorin::VECTOR_ANCHOR_BUDGET,
                                                       trace::never_cancel, threads);
            std::string text;
            if (auto* r = std::get_if<trace::TraceResult>(&out)) {
                trace::VectorDocument doc;
                doc.shapes = std::move(r->shapes);
                doc.colors = std::move(r->colors);
                doc.width = img.width;
                doc.height = img.height;
                text = pelorin::write_svg(doc, 0.0);
            } else {
                text = trace::describe_trace_error(std::get<trace::TraceError>(out)) + "\n";
            }
            std::ofstream(dir / (std::string(name) + "_" + std::to_string(preset) + ".svg"))
                << text;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc >= 3 && argc <= 5) && std::string(argv[1]) == "--compare") {
        const uint64_t bw_preset = argc == 5 ? std::stoull(argv[4]) : 8;
        if (bw_preset >= pelorin::VECTOR_PRESETS.size()) {
            std::fprintf(stderr, "no preset row %s\n", argv[4]);
            return 2;
        }
        return compare(argv[2], argc >= 4 && std::string(argv[3]) == "bw", bw_preset);
    }
    if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--fidelity") {
        return fidelity(argc == 3 ? std::stoull(argv[2]) : 0);
    }
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--scaling") {
        return scaling(argv[2], argc == 4 ? std::stoull(argv[3]) : 9);
    }
    if (argc >= 5 && (std::string(argv[1]) == "--photo" || std::string(argv[1]) == "--noise")) {
        std::vector<size_t> threads;
        for (int i = 4; i < argc; ++i) {
            threads.push_back(size_t(std::stoul(argv[i])));
        }
        return photo_scaling(std::stod(argv[2]), std::stoull(argv[3]), threads,
                             std::string(argv[1]) == "--noise");
    }
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--write") {
        return write_all(argv[2], size_t(std::stoul(argv[3])),
                         argc == 5 ? std::stod(argv[4]) : 0.3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
