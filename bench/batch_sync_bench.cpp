// What the flush of each written file at its new name costs a batch, on the
// disk of the working folder (run it from a folder on the disk to measure,
// not on a RAM disk, which hides every flush): 500 small pictures (320 × 240
// PNG to JPEG at quality 90) and 24 photos of 12 MP (4000 × 3000 JPEG to
// JPEG at quality 90), each batch run the program's way and the previous
// way, which left that flush out (the temporary file flushed, renamed, the
// folder flushed). The previous way is today's with this program's own
// fsync skipping the flush of a file that is not under a temporary name,
// so both run the same batch. The goal: today's at most 1.3 × the previous.
// Counter: the flushes (fsync calls) of one batch. For steadier figures run
// it with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/photo_like.h"
#include "src/formati/formati.h"
#include "src/pagine/batch.h"

namespace {

namespace fs = std::filesystem;

std::atomic<bool> previous_way{false};
std::atomic<long> flushes{0};

// A regular file whose name is not a temporary one: the written file,
// flushed again after its rename.
bool placed_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
    return n > 0 && !std::string(path, static_cast<size_t>(n)).ends_with(".tmp");
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    if (previous_way && placed_file(fd)) {
        return 0;
    }
    ++flushes;
    return real(fd);
}

namespace {

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::current_path() / ("batch_sync_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

struct Kind {
    const char* name;
    int count;
    uint32_t width;
    uint32_t height;
    const char* source_format;
};

constexpr Kind SMALL{"piccole", 500, 320, 240, "png"};
constexpr Kind PHOTOS{"foto", 24, 4000, 3000, "jpg"};

// Written once for the run.
const std::vector<fs::path>& sources(const Kind& kind) {
    static std::vector<fs::path> small, photos;
    std::vector<fs::path>& files = std::string(kind.name) == SMALL.name ? small : photos;
    if (files.empty()) {
        fs::create_directories(folder() / kind.name);
        pelorin::SaveOptions options;
        options.extension = kind.source_format;
        options.quality = 92;
        for (int i = 0; i < kind.count; ++i) {
            // A few distinct pictures, copied: their content is not measured.
            const fs::path path =
                folder() / kind.name / ("foto_" + std::to_string(i) + "." + kind.source_format);
            if (i < 4) {
                pelorin::save_image_file(
                    bench::photo_like(kind.width, kind.height, 7 + uint32_t(i)), path, options);
            } else {
                fs::copy_file(files[size_t(i) % 4], path);
            }
            files.push_back(path);
        }
    }
    return files;
}

void BM_Batch(benchmark::State& state, const Kind& kind, bool previous) {
    const std::vector<fs::path>& paths = sources(kind);
    const fs::path out = folder() / (std::string(kind.name) + "_uscita");
    flushes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        ::sync();
        pelorin::BatchJob job;
        job.paths = paths;
        job.save_options.extension = "jpg";
        job.save_options.quality = 90;
        job.output_folder = out;
        job.errors = std::make_shared<pelorin::BatchErrors>();
        job.done = std::make_shared<std::atomic<size_t>>(0);
        previous_way = previous;
        state.ResumeTiming();
        pelorin::batch_convert_job(job);
        state.PauseTiming();
        previous_way = false;
        if (!job.errors->lines.empty()) {
            state.SkipWithError(job.errors->lines.front().c_str());
        }
        state.ResumeTiming();
    }
    state.counters["files"] = kind.count;
    state.counters["flushes"] =
        benchmark::Counter(static_cast<double>(flushes), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_Batch, small_previous, SMALL, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Batch, small_now, SMALL, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Batch, photos_previous, PHOTOS, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Batch, photos_now, PHOTOS, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(folder(), ec);
    return 0;
}
