// Saving when memory runs out part way: every writer, under address-space
// limits from one where nothing fits to one where everything does, either
// saves or answers with an error, gives back what it took when it fails, and
// never leaves the file it was saving over half written.

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "src/base/tests/address_space_child.h"
#include "src/formati/formati.h"
#include "src/formati/tests/test_files.h"

namespace pelorin {
namespace {

using testing::ScratchFolder;

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// Bytes this process holds from the allocator.
size_t allocated_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Exit statuses of a child.
constexpr int SAVED = 0;
constexpr int REFUSED = 1;
constexpr int UNREADABLE = 2;
constexpr int LEAKED = 3;
// What a refused save may still hold afterwards: its error text, and the
// first use of a library's own bookkeeping.
constexpr size_t LEAK_SLACK = 64 * KiB;

TEST(SaveMemory, EveryWriterFailsCleanlyWhereverMemoryRunsOut) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
#endif
    ScratchFolder dir;
    // Wide, so that what a codec holds for each row, as a leaked libjpeg
    // compressor would, passes the slack; short, so that the test stays quick.
    const RgbaImage image = testing::noise_image(2048, 128);
    const std::vector<uint8_t> old_bytes = {'v', 'e', 'c', 'c', 'h', 'i', 'o'};
    // Fine steps while the encoders' buffers grow, then coarse ones up to
    // room for a worker thread's stack and heap.
    const uint64_t limits[] = {0,          256 * KiB, 384 * KiB,  512 * KiB,  640 * KiB,
                               768 * KiB,  1 * MiB,   1280 * KiB, 1536 * KiB, 2 * MiB,
                               2560 * KiB, 3 * MiB,   4 * MiB,    5 * MiB,    6 * MiB,
                               8 * MiB,    12 * MiB,  16 * MiB,   24 * MiB,   32 * MiB,
                               48 * MiB,   64 * MiB,  96 * MiB,   160 * MiB,  512 * MiB};
    constexpr size_t COUNT = std::size(limits);
    for (const FormatChoice& format : FORMAT_CHOICES) {
        const std::string ext = format.extension;
        SCOPED_TRACE(ext);
        SaveOptions options;
        options.extension = ext;
        const uint32_t side = ext == "ico" ? 256 : image.width;
        // One target per limit, so the children run side by side. The
        // parent only writes and reads small files: its heap stays as the
        // children find it.
        std::vector<fs::path> targets;
        std::vector<test_support::RunningChild> children;
        for (size_t i = 0; i < COUNT; ++i) {
            targets.push_back(dir / ("foto" + std::to_string(i) + "." + ext));
            testing::write_bytes(targets[i], old_bytes);
            const fs::path& target = targets[i];
            children.push_back(
                test_support::start_with_address_space(limits[i], [&](std::string& text) {
                    const size_t held = allocated_bytes();
                    Result<fs::path> r = save_image_file(image, target, options);
                    test_support::lift_address_space_limit();
                    if (!r.ok()) {
                        const size_t now = allocated_bytes();
                        text = r.error();
                        if (now > held + LEAK_SLACK) {
                            text = std::to_string(now - held) + " bytes kept after: " + text;
                            return LEAKED;
                        }
                        return REFUSED;
                    }
                    Result<RgbaImage> back = load_image_file(r.value());
                    if (r.value() != target || !back.ok() || back.value().width != side) {
                        text = back.ok() ? r.value().string() : back.error();
                        return UNREADABLE;
                    }
                    return SAVED;
                }));
        }
        std::vector<int> codes;
        for (size_t i = 0; i < COUNT; ++i) {
            SCOPED_TRACE(std::to_string(limits[i] / KiB) + " KiB");
            test_support::ChildEnd end = test_support::wait_for(children[i]);
            EXPECT_TRUE(end.exited) << "killed by signal " << end.code;
            codes.push_back(end.exited ? end.code : -1);
            if (end.exited && end.code == REFUSED) {
                EXPECT_EQ(end.text.rfind("Salvataggio non riuscito: ", 0), 0u) << end.text;
                EXPECT_EQ(testing::read_bytes(targets[i]), old_bytes);
            } else if (end.exited) {
                EXPECT_EQ(end.code, SAVED) << end.text;
            }
        }
        EXPECT_EQ(codes.front(), REFUSED) << "nothing fits the smallest limit";
        EXPECT_EQ(codes.back(), SAVED) << "everything fits the largest";
    }
}

// A PNG large enough for several compression chunks, saved where no worker
// thread can start (each would ask for a stack larger than the room left):
// the calling thread does the work alone, and the file is the one written
// with every thread.
TEST(SaveMemory, APngSavesOnTheCallingThreadWhenNoWorkerCanStart) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
#endif
    ScratchFolder dir;
    const RgbaImage image = testing::noise_image(1024, 1024);
    SaveOptions options;
    const Result<std::vector<uint8_t>> expected = encode_image(image, options);
    ASSERT_TRUE(expected.ok()) << expected.error();
    const fs::path target = dir / "foto.png";
    test_support::ChildEnd end = test_support::wait_for(
        test_support::start_with_address_space(256 * MiB, [&](std::string& text) {
            pthread_attr_t huge_stack;
            pthread_attr_init(&huge_stack);
            pthread_attr_setstacksize(&huge_stack, size_t{1} << 30);
            pthread_setattr_default_np(&huge_stack);
            Result<fs::path> r = save_image_file(image, target, options);
            text = r.ok() ? "" : r.error();
            return r.ok() ? SAVED : REFUSED;
        }));
    ASSERT_TRUE(end.exited) << "killed by signal " << end.code;
    ASSERT_EQ(end.code, SAVED) << end.text;
    EXPECT_EQ(testing::read_bytes(target), expected.value());
}

}  // namespace
}  // namespace pelorin
