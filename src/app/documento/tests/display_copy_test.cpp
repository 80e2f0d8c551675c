/*
 * Tests how an image too large for one texture gets a smaller display copy. display_size is
 * checked on a table of sizes against the texture side and the two pixel budgets. The later tests
 * drive the job through AppState: request_display_copy starts one background job at a time and
 * poll_display_job is polled until it ends. current_display_copy hands back a copy only while its
 * revision matches the document's. A copy can also arrive with the open job, and then no separate
 * request is needed.
 */
#include "src/app/documento/display_copy.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "src/app/documento/app_state.h"
#include "src/app/documento/tests/finish_job.h"
#include "src/formati/formati.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// Polls the display job, not the running job that finish_job waits on, and fails the test rather
// than hanging if it is still busy after a minute.
void finish_display_job(AppState& state) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (poll_display_job(state)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "display job never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Every result stays within DISPLAY_MAX_PIXELS, and any result that had to shrink also stays
// within the smaller DISPLAY_COPY_PIXELS. For 300 × 100 in a side of 200 the factor is 2/3, so the
// height 66.7 is cut to 66. 8192 × 8193 is one row over the full budget, so it drops to the copy
// size: long side 4096, short side 4095. A zero side still yields 1 × 1.
TEST(DisplaySize, FitsTheTextureSideAndThePixelBudget) {
    struct Case {
        uint32_t w, h, side;
        std::pair<uint32_t, uint32_t> want;
    };
    const Case cases[] = {
        {100, 100, 200, {100, 100}},
        {8192, 8192, 16384, {8192, 8192}},  // the budget exactly: shown as it is
        {300, 100, 200, {200, 66}},
        {8192, 8193, 16384, {4095, 4096}},
        {23000, 23000, 16384, {4096, 4096}},  // the 35-byte GIF's screen
        {16383, 16383, 16384, {4096, 4096}},
        {40000, 10, 16384, {16384, 4}},
        {1, 600000000, 16384, {1, 16384}},
        {5, 5, 0, {1, 1}},
    };
    for (const Case& c : cases) {
        auto got = display_size(c.w, c.h, c.side);
        EXPECT_EQ(got, c.want) << c.w << " × " << c.h << " within " << c.side;
        EXPECT_LE(uint64_t{got.first} * got.second, DISPLAY_MAX_PIXELS);
        if (got != std::pair{c.w, c.h}) {
            EXPECT_LE(uint64_t{got.first} * got.second, DISPLAY_COPY_PIXELS);
        }
    }
}

// Makes a picture whose left w/2 columns are opaque red and the rest opaque blue, so a scaled copy
// can be checked at two corners; with an odd width the middle column is blue.
RgbaImage halves(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 255, 255);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w / 2; ++x) {
            img.at(x, y)[0] = 255;
            img.at(x, y)[2] = 0;
        }
    }
    return img;
}

TEST(DisplayCopy, MadeByAJobForTheCurrentRevisionOnly) {
    AppState state;
    // A side of 64 makes the 200 × 50 picture too large: scaled by 0.32 it becomes 64 × 16. The 40
    // × 10 picture fits and gets no job.
    state.texture_max_side = 64;
    set_document(state, new_document(RgbaImage::filled(40, 10), std::nullopt));
    EXPECT_FALSE(needs_display_copy(state));
    request_display_copy(state);
    EXPECT_FALSE(state.display_job) << "a picture that fits needs no copy";

    set_document(state, new_document(halves(200, 50), std::nullopt));
    ASSERT_TRUE(needs_display_copy(state));
    request_display_copy(state);
    ASSERT_TRUE(state.display_job);
    finish_display_job(state);
    const DisplayCopy* copy = current_display_copy(state);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->image.width, 64u);
    ASSERT_EQ(copy->image.height, 16u);
    EXPECT_EQ(copy->image.at(0, 0)[0], 255);
    EXPECT_EQ(copy->image.at(63, 15)[2], 255);

    // An edit makes the copy stale; a job still busy with an old revision is
    // told to stop, and the next one starts only once it has ended.
    push_history(state, halves(200, 50), "Pennello");
    EXPECT_FALSE(current_display_copy(state));
    request_display_copy(state);
    ASSERT_TRUE(state.display_job);
    // Keeps the first job's stop flag so the test can see it raised once a newer revision asks for
    // a copy.
    std::shared_ptr<std::atomic<bool>> first_stop = state.display_job->stop;
    push_history(state, RgbaImage::filled(200, 50, 0, 255, 0, 255), "Pennello");
    request_display_copy(state);
    EXPECT_TRUE(first_stop->load());
    EXPECT_EQ(state.display_job->stop, first_stop) << "one job at a time";
    finish_display_job(state);
    EXPECT_FALSE(current_display_copy(state)) << "the old revision's picture is dropped";
    // Only a request made after the old job has ended starts a new one, this time for the green
    // revision.
    request_display_copy(state);
    finish_display_job(state);
    copy = current_display_copy(state);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->image.at(0, 0)[1], 255);
    EXPECT_EQ(copy->revision, state.document->revision);
}

TEST(DisplayCopy, TheOpenJobBringsItAlong) {
    fs::path dir = fs::temp_directory_path() / ("pelorin_display_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    fs::path file = dir / "grande.png";
    ASSERT_TRUE(save_image_file(halves(200, 50), file, SaveOptions{}).ok());

    AppState state;
    state.texture_max_side = 64;
    spawn_open_job(state, file.string());
    finish_job(state);
    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.document->image.width, 200u) << "the document keeps every pixel";
    const DisplayCopy* copy = current_display_copy(state);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->image.width, 64u);
    request_display_copy(state);
    EXPECT_FALSE(state.display_job) << "nothing more to make";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pelorin
