// Replays the loader's fuzzing corpus: every file under every name hint must
// come back as an image or an error, never a crash; the seeds (all but the
// "regress-" files, which reproduce faults found by fuzzing) must load.

#include <gtest/gtest.h>

#include "src/formati/formati.h"
#include "src/formati/tests/test_files.h"

namespace pelorin {
namespace {

TEST(FuzzCorpus, EveryFileLoadsOrFailsCleanly) {
    fs::path root = PELORIN_SOURCE_DIR;
    fs::path folder = root / "fuzz/corpus/load_image";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    const char* hints[] = {"f.tga", "f.png", "f.jpg", "f.gif", "f.webp",
                           "f.tif", "f.bmp", "f.ico", "f"};
    for (const fs::path& file : files) {
        std::vector<uint8_t> bytes = testing::read_bytes(file);
        const std::string name = file.filename().string();
        Result<RgbaImage> own = load_image_bytes(bytes.data(), bytes.size(), file);
        if (name.rfind("regress-", 0) != 0) {
            EXPECT_TRUE(own.ok()) << name << ": " << (own.ok() ? "" : own.error());
        }
        if (own.ok()) {
            EXPECT_TRUE(own->valid() && !own->empty()) << name;
        }
        for (const char* hint : hints) {
            Result<RgbaImage> r =
                load_image_bytes(bytes.data(), bytes.size(), hint, uint64_t{64} << 20);
            if (r.ok()) {
                EXPECT_TRUE(r->valid() && !r->empty()) << name << " as " << hint;
            }
        }
    }
}

}  // namespace
}  // namespace pelorin
