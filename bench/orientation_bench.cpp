// What a phone photo stored on its side costs to open beside the same photo
// stored upright: one 24 MP photo-like JPEG, loaded untagged and with an
// Exif Orientation of 3, 5, 6 and 8 (the same bytes but for the APP1
// segment); then panoramas four rows high, untagged and tagged 6, through
// each reader's way. Each load reports its processor time (every thread) and
// its peak resident memory, the latter measured in a forked child so that it
// is the load's alone; the *_vs_untagged counters divide by the untagged
// figures, which run first. vips, when installed, decodes the same files as a
// reference: `vips copy` of the untagged file against `vips autorot` of a
// tagged one, both into a .v file (its cpu_s is the child's). Then the turn
// of a whole decoded photo, which the readers that cannot place rows as they
// decode them make, beside the editor's own mirrors and turns composed. Last
// a batch of 24 photos of 12 MP to JPEG, untagged and tagged 6, one run each
// with its time and peak.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/peers.h"
#include "bench/photo_like.h"
#include "src/formati/formati.h"
#include "src/formati/tests/exif_fixture.h"
#include "src/formati/tests/grey_files.h"
#include "src/formati/tests/test_files.h"
#include "src/formati/upright.h"
#include "src/ops/geometry.h"
#include "src/ops/large_image.h"
#include "src/pagine/batch.h"

namespace {

namespace fs = std::filesystem;
using bench::photo_like;

constexpr uint8_t UNTAGGED = 1;

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "orientation-bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The photo as our JPEG writer stores it, with the Exif segment of
// `orientation` (none for UNTAGGED).
std::vector<uint8_t> tagged(const std::vector<uint8_t>& plain, uint8_t orientation) {
    if (orientation == UNTAGGED) {
        return plain;
    }
    return pelorin::testing::jpeg_with_exif(plain,
                                            pelorin::testing::orientation_block(orientation, true));
}

const std::vector<uint8_t>& phone_photo() {
    static const std::vector<uint8_t> file = [] {
        pelorin::SaveOptions options;
        options.extension = "jpg";
        return pelorin::encode_image(photo_like(6000, 4000), options).value();
    }();
    return file;
}

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Figures {
    double cpu_seconds = 0;
    double peak_mib = 0;
};

// The untagged figures of each benchmark family, for the ratios.
std::map<std::string, Figures>& untagged_figures() {
    static std::map<std::string, Figures> figures;
    return figures;
}

void report(benchmark::State& state, const std::string& family, uint8_t orientation,
            Figures figures) {
    state.counters["cpu_s"] = figures.cpu_seconds;
    state.counters["peak_MiB"] = figures.peak_mib;
    if (orientation == UNTAGGED) {
        untagged_figures()[family] = figures;
        return;
    }
    const auto base = untagged_figures().find(family);
    if (base != untagged_figures().end() && base->second.cpu_seconds > 0 &&
        base->second.peak_mib > 0) {
        state.counters["cpu_vs_untagged"] = figures.cpu_seconds / base->second.cpu_seconds;
        state.counters["peak_vs_untagged"] = figures.peak_mib / base->second.peak_mib;
    }
}

// Loads `file` (named `name`) every iteration for its CPU time, then once
// in a child for what it holds, and reports both.
void report_open(benchmark::State& state, const std::string& family, uint8_t orientation,
                 const std::vector<uint8_t>& file, const char* name) {
    auto load = [&] { return bool(pelorin::load_image_bytes(file.data(), file.size(), name)); };
    double cpu = 0;
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        if (!load()) {
            state.SkipWithError("the load failed");
            return;
        }
        cpu += process_cpu_seconds() - start;
    }
    const double held = bench::held_bytes(load);
    if (held < 0) {
        state.SkipWithError("the load failed in the child");
        return;
    }
    report(state, family, orientation,
           {cpu / static_cast<double>(state.iterations()), held / (1024.0 * 1024.0)});
}

void BM_open_photo(benchmark::State& state) {
    const uint8_t orientation = static_cast<uint8_t>(state.range(0));
    const std::vector<uint8_t> file = tagged(phone_photo(), orientation);
    report_open(state, "open", orientation, file, "a.jpg");
}

// A panorama four rows high, grey so that a reader holds little beside the
// picture, through each reader's way: a PNG read row by row, an interlaced
// one turned whole, a TIFF strip, a TIFF tile as wide as the picture, a
// TIFF of one bit a pixel through libtiff's RGBA interface, turned whole
// (all 4194304 pixels wide), a JPEG at its widest, 65500 pixels, and WebPs
// at their widest, 16383 pixels, whose decoder's rows of blocks would
// outweigh four rows: 1024 rows high, turned whole. A lossy one, and a
// lossless one as the program writes them, whose decoder holds a picture of
// its own.
enum class Panorama { Png, InterlacedPng, TiffStrip, TiffTile, Jpeg, TiffRgba, Webp, LosslessWebp };

const char* panorama_name(Panorama kind) {
    switch (kind) {
        case Panorama::Png:
            return "png";
        case Panorama::InterlacedPng:
            return "interlaced png";
        case Panorama::TiffStrip:
            return "tiff strip";
        case Panorama::TiffTile:
            return "tiff tile";
        case Panorama::Jpeg:
            return "jpeg";
        case Panorama::TiffRgba:
            return "tiff rgba";
        case Panorama::Webp:
            return "webp";
        case Panorama::LosslessWebp:
            return "lossless webp";
    }
    return "";
}

const char* panorama_file_name(Panorama kind) {
    switch (kind) {
        case Panorama::Jpeg:
            return "a.jpg";
        case Panorama::TiffStrip:
        case Panorama::TiffTile:
        case Panorama::TiffRgba:
            return "a.tif";
        case Panorama::Webp:
        case Panorama::LosslessWebp:
            return "a.webp";
        default:
            return "a.png";
    }
}

std::vector<uint8_t> panorama_file(Panorama kind, uint8_t orientation) {
    constexpr uint32_t WIDTH = 4194304;
    constexpr uint32_t HEIGHT = 4;
    const fs::path path = folder() / "panorama";
    switch (kind) {
        case Panorama::Png:
            return pelorin::testing::grey_png(path, WIDTH, HEIGHT, orientation);
        case Panorama::InterlacedPng:
            return pelorin::testing::grey_png(path, WIDTH, HEIGHT, orientation, true);
        case Panorama::TiffStrip:
            return pelorin::testing::grey_tiff(path, WIDTH, HEIGHT, orientation);
        case Panorama::TiffTile:
            return pelorin::testing::grey_tiff(path, WIDTH, HEIGHT, orientation, WIDTH);
        case Panorama::Jpeg: {
            pelorin::SaveOptions options;
            options.extension = "jpg";
            return tagged(pelorin::encode_image(photo_like(65500, HEIGHT), options).value(),
                          orientation);
        }
        case Panorama::TiffRgba:
            return pelorin::testing::bilevel_tiff(path, WIDTH, HEIGHT, orientation);
        case Panorama::Webp:
            return pelorin::testing::grey_webp(16383, 1024, orientation);
        case Panorama::LosslessWebp: {
            pelorin::SaveOptions options;
            options.extension = "webp";
            const std::vector<uint8_t> plain =
                pelorin::encode_image(photo_like(16383, 1024), options).value();
            return orientation == UNTAGGED
                       ? plain
                       : pelorin::testing::webp_with_exif(
                             plain, 16383, 1024,
                             pelorin::testing::orientation_block(orientation, true));
        }
    }
    return {};
}

void BM_open_panorama(benchmark::State& state) {
    const Panorama kind = static_cast<Panorama>(state.range(0));
    const uint8_t orientation = static_cast<uint8_t>(state.range(1));
    const std::vector<uint8_t> file = panorama_file(kind, orientation);
    report_open(state, std::string("panorama ") + panorama_name(kind), orientation, file,
                panorama_file_name(kind));
}

// Readers that cannot place rows as they decode them (WebP, interlaced PNG,
// TIFF through libtiff's RGBA interface) turn the whole stored picture in
// its own buffer (the copy it starts from is timed too: the untagged row
// is that copy alone), beside the editor's own mirrors and turns composed
// as they were before it, on the decoded photo.
const pelorin::RgbaImage& decoded_photo() {
    static const pelorin::RgbaImage image =
        pelorin::load_image_bytes(phone_photo().data(), phone_photo().size(), "a.jpg").value();
    return image;
}

pelorin::RgbaImage composed_turn(const pelorin::RgbaImage& stored, uint8_t orientation) {
    switch (orientation) {
        case 3:
            return pelorin::rotate180(stored);
        case 5:
            return pelorin::flip_horizontal(pelorin::rotate90(stored));
        case 6:
            return pelorin::rotate90(stored);
        case 8:
            return pelorin::rotate270(stored);
        default:
            return pelorin::copy_image(stored);
    }
}

void BM_turn_whole_picture(benchmark::State& state) {
    const uint8_t orientation = static_cast<uint8_t>(state.range(0));
    const pelorin::RgbaImage& stored = decoded_photo();
    for (auto _ : state) {
        pelorin::RgbaImage copy = pelorin::copy_image(stored);
        benchmark::DoNotOptimize(pelorin::turn_upright(std::move(copy), orientation));
    }
}

void BM_composed_turn(benchmark::State& state) {
    const uint8_t orientation = static_cast<uint8_t>(state.range(0));
    const pelorin::RgbaImage& stored = decoded_photo();
    for (auto _ : state) {
        pelorin::RgbaImage copy = pelorin::copy_image(stored);
        benchmark::DoNotOptimize(composed_turn(copy, orientation));
    }
}

// 24 files of 12 MP, each its own photo, stored with `orientation`.
std::vector<fs::path> batch_sources(uint8_t orientation) {
    const fs::path dir = folder() / ("batch" + std::to_string(orientation));
    fs::create_directories(dir);
    std::vector<fs::path> out;
    pelorin::SaveOptions options;
    options.extension = "jpg";
    for (uint32_t i = 0; i < 24; ++i) {
        const fs::path path = dir / ("foto" + std::to_string(i) + ".jpg");
        out.push_back(path);
        if (fs::exists(path)) {
            continue;
        }
        const std::vector<uint8_t> plain =
            pelorin::encode_image(photo_like(4000, 3000, 71 + i, 220.0 + i), options).value();
        pelorin::testing::write_bytes(path, tagged(plain, orientation));
    }
    return out;
}

void BM_batch_to_jpeg(benchmark::State& state) {
    const uint8_t orientation = static_cast<uint8_t>(state.range(0));
    const std::vector<fs::path> files = batch_sources(orientation);
    const fs::path out = folder() / ("batch_out" + std::to_string(orientation));
    Figures figures;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        ::malloc_trim(0);
        bench::reset_peak_rss();
        const long before = bench::status_kib("VmRSS");
        state.ResumeTiming();
        pelorin::BatchJob job;
        job.paths = files;
        job.save_options.extension = "jpg";
        job.output_folder = out;
        job.errors = std::make_shared<pelorin::BatchErrors>();
        job.done = std::make_shared<std::atomic<size_t>>(0);
        auto errors = job.errors;
        const double start = process_cpu_seconds();
        pelorin::batch_convert_job(std::move(job), 0);
        figures.cpu_seconds = process_cpu_seconds() - start;
        figures.peak_mib = double(bench::status_kib("VmHWM") - before) / 1024.0;
        if (!errors->lines.empty()) {
            state.SkipWithError(errors->lines.front().c_str());
            return;
        }
    }
    report(state, "batch", orientation, figures);
}

// vips decoding the same photo into its own format: untagged as it is,
// tagged turned upright.
void BM_vips_reference(benchmark::State& state) {
    const uint8_t orientation = static_cast<uint8_t>(state.range(0));
    if (!bench_peers::have("vips")) {
        state.SkipWithError("vips is not installed");
        return;
    }
    const fs::path in = folder() / ("foto" + std::to_string(orientation) + ".jpg");
    if (!fs::exists(in)) {
        pelorin::testing::write_bytes(in, tagged(phone_photo(), orientation));
    }
    const fs::path out = folder() / "vips_out.v";
    const std::string command = std::string("vips ") +
                                (orientation == UNTAGGED ? "copy " : "autorot ") + in.string() +
                                " " + out.string();
    double cpu = 0;
    for (auto _ : state) {
        const double start = bench_peers::children_cpu_seconds();
        if (bench_peers::seconds_of(command) < 0) {
            state.SkipWithError("vips failed");
            return;
        }
        cpu += bench_peers::children_cpu_seconds() - start;
    }
    const double peak = bench_peers::peak_mib_of(command);
    fs::remove(out);
    report(state, "vips", orientation, {cpu / static_cast<double>(state.iterations()), peak});
}

void orientations(benchmark::internal::Benchmark* b) {
    for (int orientation : {int{UNTAGGED}, 3, 5, 6, 8}) {
        b->Arg(orientation);
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

}  // namespace

BENCHMARK(BM_open_photo)->Apply(orientations)->Iterations(8);
BENCHMARK(BM_open_panorama)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {UNTAGGED, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2);
BENCHMARK(BM_vips_reference)->Apply(orientations)->Iterations(4);
BENCHMARK(BM_turn_whole_picture)->Apply(orientations)->Iterations(4);
BENCHMARK(BM_composed_turn)->Apply(orientations)->Iterations(4);
BENCHMARK(BM_batch_to_jpeg)
    ->Arg(UNTAGGED)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

BENCHMARK_MAIN();
