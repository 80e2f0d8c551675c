// A batch run again into the folder that holds its outputs, on one worker:
// 500 and 2,000 small PNG files (8 × 8) converted to PNG, with replacing on
// (each output replaced) and off (each output goes to its "_conv" name).
// The pictures cost next to nothing, so the CPU time is what choosing the
// names and writing the files costs as the folder grows: 2,000 files should
// take at most 5 times the CPU of 500 (4 times would be linear).

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "src/formati/formati.h"
#include "src/pagine/batch.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path dir = fs::temp_directory_path() / "batch-names-bench";
    return dir;
}

// `count` small pictures of their own folder, written once and kept.
std::vector<fs::path> sources(int count) {
    const fs::path in = folder() / ("in" + std::to_string(count));
    fs::create_directories(in);
    std::vector<fs::path> out;
    for (int i = 0; i < count; ++i) {
        const fs::path path = in / ("foto" + std::to_string(i) + ".png");
        out.push_back(path);
        if (!fs::exists(path)) {
            const uint8_t shade = static_cast<uint8_t>(i);
            pelorin::save_image_file(pelorin::RgbaImage::filled(8, 8, shade, 90, 200, 255), path,
                                     pelorin::SaveOptions{});
        }
    }
    return out;
}

pelorin::BatchJob png_job(const std::vector<fs::path>& paths, const fs::path& out, bool overwrite) {
    pelorin::BatchJob job;
    job.paths = paths;
    job.output_folder = out;
    job.overwrite = overwrite;
    job.errors = std::make_shared<pelorin::BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    return job;
}

// The first run fills the output folder, untimed; each timed run meets it
// full. Without replacing, the "_conv" files a run made go before the next.
void rerun(benchmark::State& state, bool overwrite) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<fs::path> paths = sources(count);
    const fs::path out =
        folder() / ("out" + std::to_string(count) + (overwrite ? "_sostituisci" : "_nuovi"));
    fs::remove_all(out);
    fs::create_directories(out);
    pelorin::batch_convert_job(png_job(paths, out, true), 1);
    for (auto _ : state) {
        pelorin::BatchJob job = png_job(paths, out, overwrite);
        auto errors = job.errors;
        pelorin::batch_convert_job(std::move(job), 1);
        if (!errors->lines.empty()) {
            state.SkipWithError(errors->lines.front().c_str());
            return;
        }
        if (!overwrite) {
            state.PauseTiming();
            for (int i = 0; i < count; ++i) {
                fs::remove(out / ("foto" + std::to_string(i) + "_conv.png"));
            }
            state.ResumeTiming();
        }
    }
    state.counters["files"] = count;
}

void BM_rerun_replacing(benchmark::State& state) {
    rerun(state, true);
}
void BM_rerun_not_replacing(benchmark::State& state) {
    rerun(state, false);
}

}  // namespace

BENCHMARK(BM_rerun_replacing)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(BM_rerun_not_replacing)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);

BENCHMARK_MAIN();
