// What flushing to disk costs a save: a 24 MP photo (6000 × 4000) encoded
// once as PNG and as JPEG, then its bytes written the program's way (a new
// temporary file, flushed, renamed over the target, the folder flushed)
// beside the plain way without any flush (write, close, rename), to the same
// folder. The encode itself is timed too, as the rest of a save. Counters:
// bytes written.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "src/formati/formati.h"
#include "src/scrittura/temp_file.h"

namespace {

using pelorin::RgbaImage;
namespace fs = std::filesystem;

constexpr uint32_t W = 6000;
constexpr uint32_t H = 4000;

// Smooth light and a little sensor noise: compresses as a photo does.
const RgbaImage& photo() {
    static const RgbaImage image = [] {
        RgbaImage img = RgbaImage::filled(W, H);
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                double fx = x / double(W), fy = y / double(H);
                uint8_t* p = img.at(x, y);
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    double v = 120 + 80 * std::sin(fx * (3 + c) + fy * (2 + c)) +
                               static_cast<int>((seed >> 24) % 7) - 3;
                    p[c] = static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
                }
                p[3] = 255;
            }
        }
        return img;
    }();
    return image;
}

const std::string& encoded(const char* ext) {
    static std::string png, jpg;
    std::string& bytes = std::string(ext) == "png" ? png : jpg;
    if (bytes.empty()) {
        pelorin::SaveOptions options;
        options.extension = ext;
        options.quality = 90;
        auto data = pelorin::encode_image(photo(), options);
        bytes.assign(reinterpret_cast<const char*>(data.value().data()), data.value().size());
    }
    return bytes;
}

fs::path bench_folder() {
    static const fs::path dir = [] {
        fs::path d = fs::current_path() / ("save_sync_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void BM_ProgramWrite(benchmark::State& state, const char* ext) {
    const std::string& bytes = encoded(ext);
    fs::path target = bench_folder() / (std::string("foto.") + ext);
    for (auto _ : state) {
        auto done = pelorin::write_file_whole(target, bytes);
        if (!done) {
            state.SkipWithError(done.error().c_str());
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// The old way: no flush of the file nor of the folder.
void BM_PlainWriteNoFlush(benchmark::State& state, const char* ext) {
    const std::string& bytes = encoded(ext);
    fs::path target = bench_folder() / (std::string("foto.") + ext);
    fs::path temp = bench_folder() / (std::string("foto.") + ext + ".tmp");
    for (auto _ : state) {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        ::rename(temp.c_str(), target.c_str());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_Encode(benchmark::State& state, const char* ext) {
    pelorin::SaveOptions options;
    options.extension = ext;
    options.quality = 90;
    for (auto _ : state) {
        auto data = pelorin::encode_image(photo(), options);
        benchmark::DoNotOptimize(data);
    }
}

BENCHMARK_CAPTURE(BM_Encode, png, "png")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Encode, jpg, "jpg")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ProgramWrite, png, "png")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_PlainWriteNoFlush, png, "png")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_ProgramWrite, jpg, "jpg")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_PlainWriteNoFlush, jpg, "jpg")->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_folder(), ec);
    return 0;
}
