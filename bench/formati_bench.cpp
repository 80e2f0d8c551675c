// Image file speed on a 6000 × 4000 photo-like picture: our loading and
// saving in PNG and JPEG beside the codec libraries used plainly (libpng at
// zlib level 9 on one thread, libjpeg-turbo), ImageMagick's convert doing the
// same work (at level 9 and at its default), vips saving PNG at its default,
// and the whole cjpeg program saving JPEG. Counters: bytes of the written
// file. The memory benchmarks run open + save of the JPEG in a process of
// their own (this program with --open-save IN OUT, and vips) and report its
// peak resident memory in MiB.

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/peers.h"
#include "src/formati/formati.h"

namespace {

using pelorin::RgbaImage;
namespace fs = std::filesystem;

// The picture is 6000 × 4000, 24 million pixels; at four bytes each that is 96,000,000 bytes,
// which sizes the raw file, the decode buffers and the counters below.
constexpr uint32_t W = 6000;
constexpr uint32_t H = 4000;

// Smooth light, a few soft shapes and a little sensor noise.
const RgbaImage& photo() {
    // Built once, on the first call, as a function-local static: whichever benchmark touches
    // photo() first pays for generating all 24 million pixels, and every later caller gets the
    // same image.
    static const RgbaImage image = [] {
        RgbaImage img = RgbaImage::filled(W, H);
        // A fixed seed gives identical pixels on every run, so file sizes and times stay
        // comparable between runs.
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                double fx = x / double(W), fy = y / double(H);
                double base[3] = {
                    120 + 80 * std::sin(fx * 5.1 + fy * 2.3) + 30 * std::cos(fy * 13.0),
                    110 + 70 * std::cos(fx * 3.7 - fy * 4.1) + 25 * std::sin(fx * 17.0 * fy),
                    100 + 90 * std::sin(fx * 2.2 * fy + 1.0) + 20 * std::cos(fx * 23.0)};
                uint8_t* p = img.at(x, y);
                for (int c = 0; c < 3; ++c) {
                    // A linear congruential step; the uint32_t arithmetic wraps modulo 2^32, and
                    // one step is taken per channel, so the noise differs between R, G and B.
                    seed = seed * 1664525u + 1013904223u;
                    // The top byte modulo 7 gives 0..6, minus 3 gives noise of −3..+3; for example
                    // a top byte of 200 gives 200 % 7 = 4, so +1.
                    double v = base[c] + static_cast<int>((seed >> 24) % 7) - 3;
                    // The clamp is needed: blue's base can fall to 100 − 90 − 20 = −10 and then
                    // becomes 0, while red's base tops out at 120 + 80 + 30 = 230, plus at most 3
                    // of noise.
                    p[c] = static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
                }
                // Fully opaque, so every format below stores the same visible picture.
                p[3] = 255;
            }
        }
        return img;
    }();
    return image;
}

// One directory under the system temp path, created once and shared by every output, so each run
// overwrites the files of the one before.
fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "formati-bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Files written once by our encoders, read by every loading benchmark.
const fs::path& sample_file(const char* ext) {
    // Two cached paths; any extension other than "png" lands in the jpg slot. Each is encoded and
    // written only once per process, and the path that save_image_file returns is what is kept.
    static fs::path png, jpg;
    fs::path& p = std::strcmp(ext, "png") == 0 ? png : jpg;
    if (p.empty()) {
        pelorin::SaveOptions o;
        o.extension = ext;
        p = pelorin::save_image_file(photo(), scratch() / "sample", o).value();
    }
    return p;
}

// A headerless dump of the RGBA bytes. Because it has no header, convert learns its layout from
// raw_input's -size and -depth.
const fs::path& raw_file() {
    static const fs::path p = [] {
        fs::path f = scratch() / "sample.rgba";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the path is returned.
        std::ofstream(f, std::ios::binary)
            .write(reinterpret_cast<const char*>(photo().pixels.data()),
                   static_cast<std::streamsize>(photo().pixels.size()));
        return f;
    }();
    return p;
}

// Each iteration runs the command through the shell, so process start-up counts in the time. A
// non-zero exit marks the benchmark as failed and ends its loop.
void run_command(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
}

// ImageMagick's convert followed by a space, or none (the benchmark skips).
std::optional<std::string> magick(benchmark::State& state) {
    // When no convert program is found, the benchmark is skipped with the shared message and the
    // caller returns at once.
    if (!bench_peers::imagemagick_convert()) {
        state.SkipWithError(bench_peers::NO_IMAGEMAGICK);
        return std::nullopt;
    }
    // The trailing space lets callers append arguments directly.
    return *bench_peers::imagemagick_convert() + " ";
}

bool need(benchmark::State& state, const char* program) {
    if (!bench_peers::have(program)) {
        state.SkipWithError((std::string(program) + " is not installed").c_str());
        return false;
    }
    return true;
}

// PPM P6: a text header with width, height and a maximum value of 255, then RGB bytes. Alpha is
// dropped, which is fine because the picture is opaque. vips and cjpeg read this file.
const fs::path& ppm_file() {
    static const fs::path p = [] {
        fs::path f = scratch() / "sample.ppm";
        std::ofstream out(f, std::ios::binary);
        out << "P6\n" << W << " " << H << "\n255\n";
        // One row buffer of 6000 × 3 = 18000 bytes, reused for each of the 4000 rows.
        std::string row(size_t{W} * 3, '\0');
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                const uint8_t* px = photo().at(x, y);
                row[x * 3] = char(px[0]);
                row[x * 3 + 1] = char(px[1]);
                row[x * 3 + 2] = char(px[2]);
            }
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        return f;
    }();
    return p;
}

// --- ours ---

void BM_Ours_SavePng(benchmark::State& state) {
    pelorin::SaveOptions o;
    o.extension = "png";
    size_t bytes = 0;
    for (auto _ : state) {
        // The image is encoded in memory and no file is written; only the last iteration's size
        // reaches the counter.
        bytes = pelorin::encode_image(photo(), o).value().size();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_Ours_SaveJpeg(benchmark::State& state) {
    pelorin::SaveOptions o;
    o.extension = "jpg";
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = pelorin::encode_image(photo(), o).value().size();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_Ours_LoadPng(benchmark::State& state) {
    // The sample is fetched before the loop, so its one-time encode and write are not timed.
    const fs::path& p = sample_file("png");
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelorin::load_image_file(p).value().pixels.data());
    }
}

void BM_Ours_LoadJpeg(benchmark::State& state) {
    const fs::path& p = sample_file("jpg");
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelorin::load_image_file(p).value().pixels.data());
    }
}

// --- the codec libraries on their own ---

struct MemReader {
    // A cursor over a file held in memory, handed to libpng as its I/O pointer.
    const uint8_t* data;
    size_t pos;
};

void png_mem_read(png_structp png, png_bytep out, size_t n) {
    MemReader* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // Copies the next n bytes libpng asks for and moves the cursor past them.
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

// Plain libpng decode of an RGBA file from memory, no transforms.
void libpng_decode(const uint8_t* data, uint8_t* pixels) {
    // The caller's buffer must hold height × rowbytes bytes; for the 8-bit RGBA sample that is
    // 4000 × 24000.
    MemReader reader{data, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps back here on an error; the structs are freed and the buffer is left partly
    // filled.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, &reader, png_mem_read);
    png_read_info(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    size_t rowbytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < h; ++y) {
        // Each row is written straight to its place at y × rowbytes, so no row pointers or copies
        // are needed.
        png_read_row(png, pixels + y * rowbytes, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

// The libraries alone: decoding from memory into one buffer made and
// touched beforehand, so neither reading the file nor allocating counts.
void BM_Libpng_Decode(benchmark::State& state) {
    std::vector<uint8_t> file = read_all(sample_file("png"));
    // The vector zero-fills all 96,000,000 bytes, which touches its pages before the timed loop
    // starts.
    std::vector<uint8_t> pixels(size_t{W} * H * 4);
    for (auto _ : state) {
        libpng_decode(file.data(), pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}

struct MemWriter {
    std::vector<uint8_t>* out;
};

void png_mem_write(png_structp png, png_bytep data, size_t n) {
    MemWriter* w = static_cast<MemWriter*>(png_get_io_ptr(png));
    // Appends each chunk libpng emits; the vector grows as needed.
    w->out->insert(w->out->end(), data, data + n);
}
// There is nothing to flush when writing to memory.
void png_mem_flush(png_structp) {}

// libpng as most programs use it: zlib level 9, all filters, one thread.
void libpng_encode(const RgbaImage* image, std::vector<uint8_t>* out) {
    MemWriter writer{out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return;
    }
    png_set_write_fn(png, &writer, png_mem_write, png_mem_flush);
    png_set_compression_level(png, 9);
    // With all filters enabled, libpng tries each filter on every row and keeps the best one.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, image->width, image->height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image->height; ++y) {
        png_write_row(png, image->at(0, y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

void BM_Libpng_SaveLevel9(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // clear() keeps the capacity, so after the first iteration the appends rarely reallocate.
        out.clear();
        libpng_encode(&photo(), &out);
    }
    state.counters["file_bytes"] = static_cast<double>(out.size());
}

void BM_Libjpeg_Decode(benchmark::State& state) {
    std::vector<uint8_t> file = read_all(sample_file("jpg"));
    std::vector<uint8_t> pixels(size_t{W} * H * 4);
    for (auto _ : state) {
        // A fresh decompressor each iteration, so setting it up counts in the time, as it does in
        // a loader.
        jpeg_decompress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
        jpeg_mem_src(&c, file.data(), file.size());
        jpeg_read_header(&c, TRUE);
        c.out_color_space = JCS_EXT_RGBA;  // the layout a loader hands on
        jpeg_start_decompress(&c);
        while (c.output_scanline < c.output_height) {
            // Rows are placed at scanline × W × 4, which assumes the file is W pixels wide;
            // reading one scanline at a time keeps the row pointer simple.
            JSAMPROW row = pixels.data() + size_t{c.output_scanline} * W * 4;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// --- ImageMagick's convert ---

const std::string raw_input() {
    // Produces "-size 6000x4000 -depth 8 rgba:<path>", which tells convert the layout of the
    // headerless file.
    return "-size " + std::to_string(W) + "x" + std::to_string(H) +
           " -depth 8 rgba:" + raw_file().string();
}

void BM_Convert_SavePng(benchmark::State& state) {
    auto convert = magick(state);
    if (!convert) {
        return;
    }
    // For PNG, ImageMagick reads -quality 95 as zlib level 9 (the tens digit) with adaptive
    // filtering (the ones digit, 5).
    run_command(state,
                *convert + raw_input() + " -quality 95 " + (scratch() / "magick.png").string());
    // The size is read after the loop, so it is the output of the last run.
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(scratch() / "magick.png"));
}

// ImageMagick's own default for PNG (zlib level 7, adaptive filtering).
void BM_Convert_SavePngDefault(benchmark::State& state) {
    auto convert = magick(state);
    if (!convert) {
        return;
    }
    // No -quality, so ImageMagick chooses its own PNG settings.
    run_command(state, *convert + raw_input() + " " + (scratch() / "magick-default.png").string());
    state.counters["file_bytes"] =
        static_cast<double>(fs::file_size(scratch() / "magick-default.png"));
}

// vips' own default for PNG (zlib level 6), reading the same pixels.
void BM_Vips_SavePngDefault(benchmark::State& state) {
    if (!need(state, "vips")) {
        return;
    }
    // vips picks the PNG writer from the output's extension.
    run_command(state, "vips copy " + ppm_file().string() + " " +
                           (scratch() / "vips-default.png").string());
    state.counters["file_bytes"] =
        static_cast<double>(fs::file_size(scratch() / "vips-default.png"));
}

void BM_Convert_SaveJpeg(benchmark::State& state) {
    auto convert = magick(state);
    if (!convert) {
        return;
    }
    run_command(state,
                *convert + raw_input() + " -quality 90 " + (scratch() / "magick.jpg").string());
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(scratch() / "magick.jpg"));
}

// The whole cjpeg program, reading the picture as PPM.
void BM_Cjpeg_SaveJpeg(benchmark::State& state) {
    if (!need(state, "cjpeg")) {
        return;
    }
    const fs::path out = scratch() / "cjpeg.jpg";
    // Quality 90 matches the convert JPEG benchmark.
    run_command(state, "cjpeg -quality 90 -outfile " + out.string() + " " + ppm_file().string());
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(out));
}

void BM_Convert_LoadPng(benchmark::State& state) {
    auto convert = magick(state);
    if (!convert) {
        return;
    }
    // Writing to rgba:/dev/null makes convert decode and convert the pixels while no output file
    // is stored.
    run_command(state, *convert + sample_file("png").string() + " -depth 8 rgba:/dev/null");
}

void BM_Convert_LoadJpeg(benchmark::State& state) {
    auto convert = magick(state);
    if (!convert) {
        return;
    }
    run_command(state, *convert + sample_file("jpg").string() + " -depth 8 rgba:/dev/null");
}

// Set in main before any benchmark runs; the memory benchmarks start this same binary as their
// child.
std::string self_path;

void report_peak(benchmark::State& state, const std::string& command) {
    double peak = 0.0;
    for (auto _ : state) {
        // A negative result means the command failed; each iteration overwrites the value, so the
        // counter shows the last run's peak.
        peak = bench_peers::peak_mib_of(command);
        if (peak < 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
    state.counters["peak_MiB"] = peak;
}

// Open and save of the 24 MP JPEG as the program does it, in a process of its own.
void BM_Ours_OpenSaveJpegMemory(benchmark::State& state) {
    // The child takes main's --open-save branch: it loads the sample JPEG and saves it again.
    report_peak(state, self_path + " --open-save " + sample_file("jpg").string() + " " +
                           (scratch() / "ours-resaved.jpg").string());
}

void BM_Vips_OpenSaveJpegMemory(benchmark::State& state) {
    if (!need(state, "vips")) {
        return;
    }
    // The [Q=90] suffix is a vips save option that sets JPEG quality 90, matching our save and
    // cjpeg.
    report_peak(state, "vips copy " + sample_file("jpg").string() + " " +
                           (scratch() / "vips-resaved.jpg").string() + "[Q=90]");
}

}  // namespace

// Loads: repeated after a warm-up so the first touch of fresh memory does not decide.
BENCHMARK(BM_Ours_LoadPng)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1)
    ->MinTime(4)
    ->UseRealTime();
BENCHMARK(BM_Libpng_Decode)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1)
    ->MinTime(4)
    ->UseRealTime();
// The ImageMagick loads run a fixed two iterations, since each one starts a new process.
BENCHMARK(BM_Convert_LoadPng)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Ours_LoadJpeg)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1)
    ->MinTime(3)
    ->UseRealTime();
BENCHMARK(BM_Libjpeg_Decode)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1)
    ->MinTime(3)
    ->UseRealTime();
BENCHMARK(BM_Convert_LoadJpeg)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Ours_SavePng)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// A single iteration, so the counter reports that one run's output.
BENCHMARK(BM_Libpng_SaveLevel9)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Convert_SavePng)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Convert_SavePngDefault)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Vips_SavePngDefault)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Ours_SaveJpeg)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Cjpeg_SaveJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Convert_SaveJpeg)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Ours_OpenSaveJpegMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Vips_OpenSaveJpegMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    // The memory benchmarks' child: open and save one file, as the program does.
    if (argc == 4 && std::string(argv[1]) == "--open-save") {
        // argv[2] is the input and argv[3] the output; the exit status of 0 or 1 is what the
        // parent's command sees.
        auto image = pelorin::load_image_file(argv[2]);
        if (!image) {
            std::fprintf(stderr, "%s\n", image.error().c_str());
            return 1;
        }
        pelorin::SaveOptions options;
        options.extension = "jpg";
        auto saved = pelorin::save_image_file(image.value(), argv[3], options);
        return saved ? 0 : 1;
    }
    // Resolving /proc/self/exe gives the real path of this binary, which the memory benchmarks run
    // again; /proc/self/exe exists only on Linux.
    self_path = fs::canonical("/proc/self/exe").string();
    // Initialize runs only after the --open-save check, so that flag never reaches the benchmark
    // library's own argument parsing.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
