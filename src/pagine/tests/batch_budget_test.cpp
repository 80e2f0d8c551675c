// The batch's memory budget: how files are weighed and admitted, and runs
// of header bombs and of headers that hide their size, which only fit when
// they are taken one at a time.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/base/tests/address_space_child.h"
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

TEST(BatchBudget, IsAGigabyteOrAQuarterOfSmallerMemories) {
    EXPECT_EQ(batch_memory_budget(24 * GiB), GiB);
    EXPECT_EQ(batch_memory_budget(2 * GiB), 512 * MiB);
    EXPECT_EQ(batch_memory_budget(0), GiB) << "unknown memory";
}

TEST(BatchBudget, WeighsTwoPicturesAndTheFile) {
    const uint64_t budget = GiB;
    EXPECT_EQ(batch_file_weight(DeclaredSize{1000, 500}, 77, budget), 2 * 2000000u + 77);
    // Unknown sizes run alone; sizes over the decoder's cap are refused
    // before anything is allocated.
    EXPECT_EQ(batch_file_weight(std::nullopt, 77, budget), budget);
    EXPECT_EQ(batch_file_weight(DeclaredSize{65535, 65535}, 77, budget), 77u);

    // A size rule that enlarges weighs what it makes; one that shrinks or
    // does nothing leaves the source the larger picture.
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
        uint64_t weight;
    } rules[] = {
        {rule(K::Percent, 0, 1000.0f), {1000, 500}, 2 * 200000000ull + 77},
        {rule(K::Percent, 0, 150.0f), {1000, 500}, 2 * 4500000ull + 77},
        {rule(K::Percent, 0, 50.0f), {1000, 500}, 2 * 2000000ull + 77},
        {rule(K::LongestSide, 400, 100.0f), {1000, 500}, 2 * 2000000ull + 77},
        {rule(K::LongestSide, 5000, 100.0f), {1000, 500}, 2 * 2000000ull + 77},
        // Sides are limited as resizing limits them, keeping the shape.
        {rule(K::Percent, 0, 100000.0f), {1000, 500}, 2 * 30000ull * 15000 * 4 + 77},
        {rule(K::Percent, 0, 1000.0f), {65535, 65535}, 77},
    };
    for (const auto& r : rules) {
        EXPECT_EQ(batch_file_weight(r.size, 77, budget, r.resize), r.weight)
            << int(r.resize.kind) << " " << r.resize.longest_side << " " << r.resize.percent;
    }

    fs::path dir = fs::temp_directory_path() / ("budget_weigh_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path bomb = write_file(dir / "bomba.gif", gif_bomb(23000, 23000));
    EXPECT_EQ(fs::file_size(bomb), 35u);
    EXPECT_EQ(batch_file_weight(bomb, budget), 2 * 23000ull * 23000 * 4 + 35);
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

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // Room for the eight thread stacks and a few conversions (each
            // holds a picture, its PNG rows and the compressed file), not for
            // eight.
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max =
                test_support::process_status_bytes("VmData:") + 8 * 8 * MiB + 10 * picture;
            ::setrlimit(RLIMIT_DATA, &limit);
            BatchJob job;
            job.paths = paths;
            job.save_options.extension = "png";
            job.resize = kind.resize;
            job.output_folder = dir / "out";
            job.errors = std::make_shared<BatchErrors>();
            job.done = std::make_shared<std::atomic<size_t>>(0);
            job.memory_budget = picture;  // each file fills it alone
            auto errors = job.errors;
            batch_convert_job(std::move(job), 8);
            std::string report;
            for (const std::string& line : errors->lines) {
                report += line + "\n";
            }
            [[maybe_unused]] ssize_t n = ::write(fds[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string report;
        char buf[512];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
            report.append(buf, size_t(n));
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(report, "");
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(fs::exists(dir / "out" / ("b" + std::to_string(i) + ".png"))) << i;
        }
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace pelorin
