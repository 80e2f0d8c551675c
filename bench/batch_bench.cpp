// The batch conversion of 20 photo-like PNG files of 3 to 6 MP into JPEG at
// quality 90 with the longest side at most 1600, side by side with
// vipsthumbnail doing the same: one process for all files, and eight
// processes at a time (one file each). For the one-core figures run this
// program under `taskset -c 0`: "ours_one_thread" against
// "vipsthumbnail_one_process".
// Then the memory budget: eight 35-byte GIFs that each declare a 23000 × 23000
// picture (2.1 GB decoded), converted the same way on one worker and on
// eight; the counters give each run's peak memory and failures, and their
// ratio is the budget's goal (at most 1.5). Last, eight 1000 × 750 JPEGs
// enlarged to 1000 % (75 MP each), on one worker and on eight: the size rule
// counts in the budget, so their peaks stay alike too and no file fails.
// And eight 4000 × 3000 photos written as WebP, whose writer holds several
// times the picture, on one worker and on eight. Then long batches on eight
// workers, where what each worker's allocator keeps after its files would
// add up: 24 copies of one of those photos, and 40 such photos, five in each
// of the eight input formats, all to WebP.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/peers.h"
#include "bench/photo_like.h"
#include "src/formati/formati.h"
#include "src/pagine/batch.h"

namespace {

using bench::photo_like;

namespace fs = std::filesystem;
using pelorin::RgbaImage;

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "batch-bench";
        fs::create_directories(d / "in");
        return d;
    }();
    return dir;
}

// Written once and kept between runs: they take a while to encode.
const std::vector<fs::path>& sources() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        for (int i = 0; i < 20; ++i) {
            const uint32_t w = 2000 + 50 * uint32_t(i);  // 2000 × 1500 to 2950 × 2000
            const uint32_t h = 1500 + 25 * uint32_t(i);
            const fs::path path = folder() / "in" / ("foto" + std::to_string(i) + ".png");
            out.push_back(path);
            if (fs::exists(path)) {
                continue;
            }
            pelorin::save_image_file(photo_like(w, h, 11 + uint32_t(i), 200.0 + i), path,
                                     pelorin::SaveOptions{});
        }
        return out;
    }();
    return files;
}

// The job both runs give the batch: JPEG at quality 90, longest side 1600.
pelorin::BatchJob jpg_job(const std::vector<fs::path>& paths, const fs::path& out) {
    pelorin::BatchJob job;
    job.paths = paths;
    job.save_options.extension = "jpg";
    job.save_options.quality = 90;
    job.output_folder = out;
    job.resize.kind = pelorin::ResizeSpec::Kind::LongestSide;
    job.resize.longest_side = 1600;
    job.errors = std::make_shared<pelorin::BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    return job;
}

void ours(benchmark::State& state, unsigned threads) {
    const fs::path out = folder() / "ours";
    sources();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        pelorin::BatchJob job = jpg_job(sources(), out);
        auto errors = job.errors;
        pelorin::batch_convert_job(std::move(job), threads);
        if (!errors->lines.empty()) {
            state.SkipWithError(errors->lines.front().c_str());
            return;
        }
    }
}

void vipsthumbnail(benchmark::State& state, unsigned processes) {
    if (!bench_peers::have("vipsthumbnail")) {
        state.SkipWithError("vipsthumbnail is not installed");
        return;
    }
    const fs::path out = folder() / "vips";
    std::string files;
    for (const fs::path& p : sources()) {
        files += " " + p.string();
    }
    const std::string options = " -s 1600 -o " + out.string() + "/%s.jpg[Q=90]";
    const std::string command = processes <= 1 ? "vipsthumbnail" + options + files
                                               : "printf '%s\\n'" + files + " | xargs -P " +
                                                     std::to_string(processes) +
                                                     " -n 1 vipsthumbnail" + options;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
    }
}

void BM_ours(benchmark::State& state) {
    ours(state, 0);
}
void BM_ours_one_thread(benchmark::State& state) {
    ours(state, 1);
}
void BM_vipsthumbnail_eight_processes(benchmark::State& state) {
    vipsthumbnail(state, 8);
}
void BM_vipsthumbnail_one_process(benchmark::State& state) {
    vipsthumbnail(state, 1);
}

const std::vector<fs::path>& bombs() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        fs::create_directories(folder() / "bombe");
        const uint8_t gif[35] = {'G', 'I', 'F', '8', '9', 'a',  0xD8, 0x59, 0xD8, 0x59, 0x80, 0,
                                 0,   0,   0,   0,   255, 255,  255,  0x2C, 0,    0,    0,    0,
                                 1,   0,   1,   0,   0,   0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
        for (int i = 0; i < 8; ++i) {
            const fs::path path = folder() / "bombe" / ("bomba" + std::to_string(i) + ".gif");
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif), 35);
            out.push_back(path);
        }
        return out;
    }();
    return files;
}

// Converts `files` to `extension` (JPEG at quality 90 by default) with
// `resize` on `threads`, and counts the run's peak memory and failed files.
void batch_peak_on(benchmark::State& state, const std::vector<fs::path>& files,
                   const char* out_name, pelorin::ResizeSpec resize, unsigned threads,
                   const char* extension = "jpg") {
    const fs::path out = folder() / out_name;
    double peak = 0;
    size_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        bench::reset_peak_rss();
        state.ResumeTiming();
        pelorin::BatchJob job = jpg_job(files, out);
        job.resize = resize;
        job.save_options.extension = extension;
        auto errors = job.errors;
        pelorin::batch_convert_job(std::move(job), threads);
        peak = bench::peak_rss_mib();
        failed = errors->lines.size();
    }
    state.counters["peak_MiB"] = peak;
    state.counters["failed"] = static_cast<double>(failed);
}

void bombs_on(benchmark::State& state, unsigned threads) {
    batch_peak_on(state, bombs(), "bombe_out", pelorin::ResizeSpec{}, threads);
}

void BM_bombs_one_worker(benchmark::State& state) {
    bombs_on(state, 1);
}
void BM_bombs_eight_workers(benchmark::State& state) {
    bombs_on(state, 8);
}

const std::vector<fs::path>& small_photos() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        fs::create_directories(folder() / "piccole");
        RgbaImage img = RgbaImage::filled(1000, 750, 0, 0, 0, 255);
        for (uint32_t y = 0; y < img.height; ++y) {
            for (uint32_t x = 0; x < img.width; ++x) {
                uint8_t* p = img.at(x, y);
                p[0] = uint8_t(x * 255 / img.width);
                p[1] = uint8_t(y * 255 / img.height);
                p[2] = uint8_t((x ^ y) & 0xFF);
            }
        }
        pelorin::SaveOptions options;
        options.extension = "jpg";
        for (int i = 0; i < 8; ++i) {
            const fs::path path = folder() / "piccole" / ("foto" + std::to_string(i) + ".jpg");
            if (!fs::exists(path)) {
                pelorin::save_image_file(img, path, options);
            }
            out.push_back(path);
        }
        return out;
    }();
    return files;
}

void enlarged_on(benchmark::State& state, unsigned threads) {
    pelorin::ResizeSpec tenfold;
    tenfold.kind = pelorin::ResizeSpec::Kind::Percent;
    tenfold.percent = 1000.0f;
    batch_peak_on(state, small_photos(), "piccole_out", tenfold, threads);
}

void BM_enlarged_one_worker(benchmark::State& state) {
    enlarged_on(state, 1);
}
void BM_enlarged_eight_workers(benchmark::State& state) {
    enlarged_on(state, 8);
}

const std::vector<fs::path>& large_photos() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        fs::create_directories(folder() / "grandi");
        const uint32_t w = 4000;
        const uint32_t h = 3000;
        pelorin::SaveOptions options;
        options.extension = "jpg";
        for (int i = 0; i < 8; ++i) {
            const fs::path path = folder() / "grandi" / ("foto" + std::to_string(i) + ".jpg");
            out.push_back(path);
            if (fs::exists(path)) {
                continue;
            }
            pelorin::save_image_file(photo_like(w, h, 31 + uint32_t(i), 300.0 + i), path, options);
        }
        return out;
    }();
    return files;
}

void webp_on(benchmark::State& state, unsigned threads) {
    batch_peak_on(state, large_photos(), "grandi_out", pelorin::ResizeSpec{}, threads, "webp");
}

void BM_webp_one_worker(benchmark::State& state) {
    webp_on(state, 1);
}
void BM_webp_eight_workers(benchmark::State& state) {
    webp_on(state, 8);
}

const std::vector<fs::path>& long_webp_sources() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        fs::create_directories(folder() / "lunga");
        const fs::path first = large_photos().front();
        for (int i = 0; i < 24; ++i) {
            const fs::path path = folder() / "lunga" / ("foto" + std::to_string(i) + ".jpg");
            if (!fs::exists(path)) {
                fs::copy_file(first, path);
            }
            out.push_back(path);
        }
        return out;
    }();
    return files;
}

const std::vector<fs::path>& long_mixed_sources() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        fs::create_directories(folder() / "mista");
        const char* formats[] = {"png", "jpg", "bmp", "gif", "tif", "tga", "webp", "ico"};
        for (int i = 0; i < 40; ++i) {
            const char* format = formats[i % 8];
            const fs::path path = folder() / "mista" / ("foto" + std::to_string(i) + "." + format);
            out.push_back(path);
            if (fs::exists(path)) {
                continue;
            }
            pelorin::SaveOptions options;
            options.extension = format;
            pelorin::save_image_file(photo_like(4000, 3000, 51 + uint32_t(i), 250.0 + i), path,
                                     options);
        }
        return out;
    }();
    return files;
}

void BM_long_webp_eight_workers(benchmark::State& state) {
    batch_peak_on(state, long_webp_sources(), "lunga_out", pelorin::ResizeSpec{}, 8, "webp");
}
void BM_long_mixed_eight_workers(benchmark::State& state) {
    batch_peak_on(state, long_mixed_sources(), "mista_out", pelorin::ResizeSpec{}, 8, "webp");
}

}  // namespace

BENCHMARK(BM_bombs_one_worker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_bombs_eight_workers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_enlarged_one_worker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_enlarged_eight_workers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_webp_one_worker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_webp_eight_workers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_long_webp_eight_workers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_long_mixed_eight_workers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_vipsthumbnail_eight_processes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_ours_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_vipsthumbnail_one_process)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
