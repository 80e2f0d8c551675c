// A batch run again into the folder that holds its outputs, on one worker:
// 500 and 2,000 small PNG files (8 × 8) converted to PNG, with replacing on
// (each output replaced) and off (each output goes to a "_conv" name; each
// run adds its own beside the earlier ones). The pictures cost next to
// nothing, so the CPU time is what choosing the names and writing the files
// costs as the folder grows: 2,000 files should take at most 5 times the
// CPU of 500 (4 times would be linear).
//
// The second argument puts the output folder in memory (/dev/shm) instead
// of on the disk of the temporary folder. On the disk the system's share
// holds the file system's own work (flushes, finding free inodes past the
// ones freed in the last minutes), which the program does not choose; the
// counters give the user and system shares apart.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

const fs::path MEMORY_FOLDER = "/dev/shm";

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

// The process's user and system CPU seconds so far.
struct CpuSeconds {
    double user = 0;
    double system = 0;
};
CpuSeconds cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// The first run fills the output folder, untimed; each timed run meets it
// full.
void rerun(benchmark::State& state, bool overwrite) {
    const int count = static_cast<int>(state.range(0));
    const bool in_memory = state.range(1) != 0;
    if (in_memory && !fs::is_directory(MEMORY_FOLDER)) {
        state.SkipWithError("no /dev/shm here");
        return;
    }
    const std::vector<fs::path> paths = sources(count);
    const fs::path out = (in_memory ? MEMORY_FOLDER / "batch-names-bench" : folder()) /
                         ("out" + std::to_string(count) + (overwrite ? "_sostituisci" : "_nuovi"));
    fs::remove_all(out);
    fs::create_directories(out);
    pelorin::batch_convert_job(png_job(paths, out, true), 1);
    CpuSeconds spent;
    for (auto _ : state) {
        pelorin::BatchJob job = png_job(paths, out, overwrite);
        auto errors = job.errors;
        const CpuSeconds before = cpu_seconds();
        pelorin::batch_convert_job(std::move(job), 1);
        const CpuSeconds after = cpu_seconds();
        spent.user += after.user - before.user;
        spent.system += after.system - before.system;
        if (!errors->lines.empty()) {
            state.SkipWithError(errors->lines.front().c_str());
            return;
        }
    }
    state.counters["files"] = count;
    state.counters["user_ms"] = 1000 * spent.user / double(state.iterations());
    state.counters["system_ms"] = 1000 * spent.system / double(state.iterations());
    if (in_memory) {
        fs::remove_all(out);
    }
}

void BM_rerun_replacing(benchmark::State& state) {
    rerun(state, true);
}
void BM_rerun_not_replacing(benchmark::State& state) {
    rerun(state, false);
}

}  // namespace

BENCHMARK(BM_rerun_replacing)
    ->ArgsProduct({{500, 2000}, {0, 1}})
    ->ArgNames({"files", "in_memory"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(BM_rerun_not_replacing)
    ->ArgsProduct({{500, 2000}, {0, 1}})
    ->ArgNames({"files", "in_memory"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);

BENCHMARK_MAIN();
