// The batch's memory budget: how files are weighed and admitted, and runs
// of header bombs and of headers that hide their size, which only fit when
// they are taken one at a time.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "src/base/tests/address_space_child.h"
#include "src/base/tests/child_text.h"
#include "src/formati/tests/exif_fixture.h"
#include "src/formati/tests/lying_headers.h"
#include "src/pagine/batch.h"
#include "src/pagine/batch_budget.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint64_t GiB = uint64_t{1} << 30;

// 35 bytes: a 1 × 1 frame on a logical screen of w × h, which the decoder
// allocates whole.
std::vector<uint8_t> gif_bomb(uint16_t w, uint16_t h) {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    b.insert(b.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0x80, 0, 0});
    b.insert(b.end(), {0, 0, 0, 255, 255, 255});           // two colours
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});  // 1 × 1 at 0, 0
    b.insert(b.end(), {2, 2, 0x44, 0x01, 0, 0x3B});        // clear, 0, end
    return b;
}

fs::path write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

BatchJob job_for(const std::vector<fs::path>& paths, const char* extension,
                 const fs::path& output) {
    BatchJob job;
    job.paths = paths;
    job.save_options.extension = extension;
    job.output_folder = output;
    job.errors = std::make_shared<BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    return job;
}

std::string error_lines(const BatchErrors& errors) {
    std::string report;
    for (const std::string& line : errors.lines) {
        report += line + "\n";
    }
    return report;
}

TEST(BatchBudget, IsAGigabyteOrAQuarterOfSmallerMemories) {
    EXPECT_EQ(batch_memory_budget(24 * GiB), GiB);
    EXPECT_EQ(batch_memory_budget(2 * GiB), 512 * MiB);
    EXPECT_EQ(batch_memory_budget(0), GiB) << "unknown memory";
}

TEST(BatchBudget, WeighsTheHeaviestStepOfAConversion) {
    const uint64_t budget = GiB;
    // Unknown sizes run alone; sizes over the decoder's cap are refused
    // before anything is allocated.
    EXPECT_EQ(batch_file_weight(std::nullopt, 77, budget, {}, "png"), budget);
    EXPECT_EQ(batch_file_weight(DeclaredSize{65535, 65535}, 77, budget, {}, "webp"), 77u);

    // A 1000 × 500 picture: reading holds the file, two pictures and a
    // mebibyte; writing holds the picture and what its writer holds, which
    // weighs most but for JPEG and TGA. The extension is read as the
    // writers read it.
    const uint64_t picture = 2000000;
    const uint64_t reading = 77 + 2 * picture + MiB;
    const struct {
        const char* extension;
        uint64_t weight;
    } writers[] = {
        {"png", picture + 10 * 500000 + 8 * MiB},
        {"jpg", reading},
        {"bmp", picture + 7 * 500000 + MiB},
        {"gif", picture + 2 * 500000 + 2 * MiB},
        {"tif", picture + 5 * 500000 + 2 * MiB},
        {"tga", reading},
        {"webp", picture + 28 * 500000 + 44 * MiB},
        {"ico", picture + 4 * MiB},
        {"WEBP", picture + 28 * 500000 + 44 * MiB},
        {"tiff", picture + 5 * 500000 + 2 * MiB},
        {"jpeg", reading},
        {"xyz", picture + 10 * 500000 + 8 * MiB},  // written as PNG
    };
    for (const auto& w : writers) {
        EXPECT_EQ(batch_file_weight(DeclaredSize{1000, 500}, 77, budget, {}, w.extension), w.weight)
            << w.extension;
    }

    // A size rule weighs the picture it makes: while resizing, both
    // pictures; while writing, the one made.
    auto rule = [](ResizeSpec::Kind kind, uint32_t side, float percent) {
        ResizeSpec r;
        r.kind = kind;
        r.longest_side = side;
        r.percent = percent;
        return r;
    };
    using K = ResizeSpec::Kind;
    const struct {
        ResizeSpec resize;
        DeclaredSize size;
        const char* extension;
        uint64_t weight;
    } rules[] = {
        {rule(K::Percent, 0, 1000.0f), {1000, 500}, "jpg", 200000000 + 75000000 + 2 * MiB},
        {rule(K::Percent, 0, 150.0f), {2000, 1000}, "ico", 8000000 + 18000000},  // resizing
        {rule(K::Percent, 0, 50.0f), {1000, 500}, "png", 500000 + 10 * 125000 + 8 * MiB},
        {rule(K::LongestSide, 400, 100.0f), {1000, 500}, "webp", 320000 + 28 * 80000 + 44 * MiB},
        {rule(K::LongestSide, 5000, 100.0f), {1000, 500}, "bmp", picture + 7 * 500000 + MiB},
        // Sides are limited as resizing limits them, keeping the shape.
        {rule(K::Percent, 0, 100000.0f), {1000, 500}, "tga", 2 * 30000ull * 15000 * 4 + MiB},
        {rule(K::Percent, 0, 1000.0f), {65535, 65535}, "png", 77},
    };
    for (const auto& r : rules) {
        EXPECT_EQ(batch_file_weight(r.size, 77, budget, r.resize, r.extension), r.weight)
            << int(r.resize.kind) << " " << r.resize.longest_side << " " << r.resize.percent << " "
            << r.extension;
    }

    fs::path dir = fs::temp_directory_path() / ("budget_weigh_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path bomb = write_file(dir / "bomba.gif", gif_bomb(23000, 23000));
    EXPECT_EQ(fs::file_size(bomb), 35u);
    EXPECT_EQ(batch_file_weight(bomb, budget, {}, "gif"), 2 * 23000ull * 23000 * 4 + 35 + MiB);
    fs::remove_all(dir);
}

TEST(BatchBudget, AdmitsWhileTheFilesInFlightFitAndAlwaysOne) {
    struct Case {
        uint64_t held;
        size_t files;
        uint64_t weight;
        bool admitted;
    };
    const Case cases[] = {
        {0, 0, 5 * GiB, true},                       // nothing in flight: even a huge file
        {600, 2, 400, true},                         // exactly full
        {600, 2, 401, false},  {0, 1, 1001, false},  // a weightless file in flight still counts
        {999, 1, 1, true},
    };
    for (const Case& c : cases) {
        BatchBudget budget;
        budget.limit = 1000;
        budget.held = c.held;
        budget.files = c.files;
        EXPECT_EQ(budget.admits(c.weight), c.admitted)
            << c.held << " " << c.files << " " << c.weight;
    }
}

// Eight files of one kind on eight workers, in a child whose data segment
// holds a few of their conversions: taken together they run out of memory;
// within the budget they are taken one at a time and every one converts. The
// bombs declare a huge screen; the TIFFs name their size twice, and the
// decoder reads the first; the small JPEGs are enlarged tenfold by the size
// rule.
TEST(BatchBudget, BombsOnEightWorkersConvertLikeOneAtATime) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory does not fit a data limit";
#endif
    const uint32_t side = 3000;
    const uint64_t picture = uint64_t{side} * side * 4;  // 36 MB
    ResizeSpec tenfold;
    tenfold.kind = ResizeSpec::Kind::Percent;
    tenfold.percent = 1000.0f;
    const struct {
        const char* extension;
        std::vector<uint8_t> bytes;
        ResizeSpec resize;
    } kinds[] = {
        {"gif", gif_bomb(side, side), ResizeSpec{}},
        {"tif", testing::tiff_with_repeated_size(side, side), ResizeSpec{}},
        {"jpg", testing::encoded(side / 10, side / 10, "jpg"), tenfold},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.extension);
        fs::path dir = fs::temp_directory_path() / ("budget_bombs_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        std::vector<fs::path> paths;
        for (int i = 0; i < 8; ++i) {
            paths.push_back(
                write_file(dir / ("b" + std::to_string(i) + "." + kind.extension), kind.bytes));
        }

        const std::string report = test_support::text_of_child([&] {
            // Room for the eight thread stacks and a few conversions (each
            // holds a picture, its PNG rows and the compressed file), not for
            // eight.
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max =
                test_support::process_status_bytes("VmData:") + 8 * 8 * MiB + 10 * picture;
            ::setrlimit(RLIMIT_DATA, &limit);
            BatchJob job = job_for(paths, "png", dir / "out");
            job.resize = kind.resize;
            job.memory_budget = picture;  // each file fills it alone
            auto errors = job.errors;
            batch_convert_job(std::move(job), 8);
            return error_lines(*errors);
        });
        EXPECT_EQ(report, "");
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(fs::exists(dir / "out" / ("b" + std::to_string(i) + ".png"))) << i;
        }
        fs::remove_all(dir);
    }
}

// Gradients with noise, which the writers without loss cannot make much
// smaller, as with a photograph.
RgbaImage photo_like(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(std::clamp(128 + int(x * 90 / w) + noise, 0, 255));
            p[1] = uint8_t(std::clamp(40 + int(y * 170 / h) + noise, 0, 255));
            p[2] = uint8_t(std::clamp(200 - int(x * 150 / w) + noise, 0, 255));
        }
    }
    return img;
}

// The resident bytes a batch of `paths` to `extension` adds at its peak on
// eight threads, run in a child of its own, what it still adds once it has
// ended, and its error lines.
struct BatchPeak {
    uint64_t bytes = 0;
    uint64_t left = 0;
    std::string report;
};
BatchPeak batch_peak(const std::vector<fs::path>& paths, const char* extension, uint64_t budget,
                     const fs::path& output, const ResizeSpec& resize = {}) {
    const std::string text = test_support::text_of_child([&] {
        BatchJob job = job_for(paths, extension, output);
        job.memory_budget = budget;
        job.resize = resize;
        auto errors = job.errors;
        const uint64_t before = test_support::process_status_bytes("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        batch_convert_job(std::move(job), 8);
        const uint64_t peak = test_support::process_status_bytes("VmHWM:");
        const uint64_t after = test_support::process_status_bytes("VmRSS:");
        return std::to_string(peak - before) + "\n" +
               std::to_string(after > before ? after - before : 0) + "\n" + error_lines(*errors);
    });
    BatchPeak run;
    const size_t peak_end = text.find('\n');
    const size_t left_end =
        peak_end == std::string::npos ? peak_end : text.find('\n', peak_end + 1);
    if (left_end == std::string::npos) {
        run.report = text;
        return run;
    }
    run.bytes = std::stoull(text.substr(0, peak_end));
    run.left = std::stoull(text.substr(peak_end + 1, left_end - peak_end - 1));
    run.report = text.substr(left_end + 1);
    return run;
}

// Eight photographs on eight workers, for every writer: files are taken only
// while their weights fit the budget, so the run holds at most the budget,
// or one file's peak when a file alone is heavier, and no file is lost. The
// budget fits several files' weights before they counted what their writers
// hold.
TEST(BatchBudget, EveryWriterOnEightWorkersStaysWithinTheBudget) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory hides the batch's peak";
#endif
    const uint64_t budget = 32 * MiB;
    SaveOptions as_jpeg;
    as_jpeg.extension = "jpg";
    const std::vector<uint8_t> photo = encode_image(photo_like(800, 600), as_jpeg).value();
    const char* writers[] = {"png", "jpg", "bmp", "gif", "tif", "tga", "webp", "ico"};
    for (const char* extension : writers) {
        SCOPED_TRACE(extension);
        const fs::path dir =
            fs::temp_directory_path() / ("budget_writers_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        std::vector<fs::path> paths;
        for (int i = 0; i < 8; ++i) {
            paths.push_back(write_file(dir / ("f" + std::to_string(i) + ".jpg"), photo));
        }
        const BatchPeak one = batch_peak({paths[0]}, extension, budget, dir / "one");
        ASSERT_EQ(one.report, "");
        const BatchPeak eight = batch_peak(paths, extension, budget, dir / "out");
        EXPECT_EQ(eight.report, "");
        EXPECT_LE(eight.bytes, budget + one.bytes)
            << "eight files held " << eight.bytes / MiB << " MiB; one held " << one.bytes / MiB;
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(fs::exists(dir / "out" / ("f" + std::to_string(i) + "." + extension))) << i;
        }
        fs::remove_all(dir);
    }
}

// A photo stored on its side is decoded straight into its upright picture:
// it weighs what the same photo stored upright weighs, and one file's peak
// stays within that weight, also where a mirror goes with the turn
// (orientation 5).
TEST(BatchBudget, APhotoTurnedUprightStaysWithinItsWeight) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory hides the batch's peak";
#endif
    const RgbaImage picture = photo_like(3000, 2000);
    SaveOptions as_jpeg;
    as_jpeg.extension = "jpg";
    const std::vector<uint8_t> plain = encode_image(picture, as_jpeg).value();
    const fs::path dir =
        fs::temp_directory_path() / ("budget_turned_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const uint64_t untagged =
        batch_file_weight(write_file(dir / "dritta.jpg", plain), GiB, {}, "jpg");
    for (uint16_t orientation : {6, 5}) {
        SCOPED_TRACE(orientation);
        const fs::path path = write_file(
            dir / "telefono.jpg",
            testing::jpeg_with_exif(plain, testing::orientation_block(orientation, true)));
        const uint64_t weight = batch_file_weight(path, GiB, {}, "jpg");
        // Only the Exif segment's bytes more.
        EXPECT_EQ(weight, untagged + (fs::file_size(path) - plain.size()));
        const BatchPeak one = batch_peak({path}, "jpg", GiB, dir / std::to_string(orientation));
        ASSERT_EQ(one.report, "");
        // Give or take one huge page, which a picture's room may round up to.
        EXPECT_LE(one.bytes, weight + 2 * MiB)
            << "held " << one.bytes / MiB << " MiB, weighed " << weight / MiB;
    }
    fs::remove_all(dir);
}

// A long batch of the heaviest writer, three files' weights at a time, so its
// files pass from worker to worker: what a finished file freed has to go back
// to the system, or each worker's allocator keeps the most it has held and,
// file by file, the run outgrows the budget and stays large after it. The
// pictures stay under 32 MiB, which the C library keeps in a thread's own
// heap instead of mapping them apart, and are written at a quarter of their
// size, which keeps the writer quick.
TEST(BatchBudget, ALongWebpBatchOnEightWorkersStaysWithinTheBudget) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory hides the batch's peak";
#endif
    SaveOptions as_jpeg;
    as_jpeg.extension = "jpg";
    const std::vector<uint8_t> photo = encode_image(photo_like(2800, 2100), as_jpeg).value();
    ResizeSpec quarter;
    quarter.kind = ResizeSpec::Kind::Percent;
    quarter.percent = 25.0f;
    const fs::path dir = fs::temp_directory_path() / ("budget_long_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    const int files = 32;
    std::vector<fs::path> paths;
    for (int i = 0; i < files; ++i) {
        paths.push_back(write_file(dir / ("f" + std::to_string(i) + ".jpg"), photo));
    }
    const uint64_t budget = 3 * batch_file_weight(paths[0], GiB, quarter, "webp");
    const BatchPeak one = batch_peak({paths[0]}, "webp", budget, dir / "one", quarter);
    ASSERT_EQ(one.report, "");
    const BatchPeak all = batch_peak(paths, "webp", budget, dir / "out", quarter);
    EXPECT_EQ(all.report, "");
    EXPECT_LE(all.bytes, budget + one.bytes)
        << files << " files held " << all.bytes / MiB << " MiB in a budget of " << budget / MiB
        << "; one held " << one.bytes / MiB;
    EXPECT_LT(all.left, one.bytes)
        << files << " files left " << all.left / MiB << " MiB behind; one held " << one.bytes / MiB;
    for (int i = 0; i < files; ++i) {
        EXPECT_TRUE(fs::exists(dir / "out" / ("f" + std::to_string(i) + ".webp"))) << i;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pelorin
