// The batch conversion on a real thread, and the report at its end.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "src/app/piattaforma/settings.h"
#include "src/formati/formati.h"
#include "src/formati/tests/exif_fixture.h"
#include "src/pagine/batch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("batch_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write_png(const std::string& name, uint32_t w, uint32_t h) {
        fs::path path = dir_ / name;
        RgbaImage image = RgbaImage::filled(w, h, 10, 200, 30, 128);
        EXPECT_TRUE(save_image_file(image, path, SaveOptions{}).ok());
        return path;
    }
    fs::path write_junk(const std::string& name) {
        fs::path path = dir_ / name;
        std::ofstream(path) << "not a picture";
        return path;
    }

    // Polls as the page does once per frame, until the end is handled.
    static void run_to_end(AppState& state) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!finish_batch_if_done(state)) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "batch never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    fs::path dir_;
};

TEST_F(BatchTest, ConvertsOnItsThreadAndReportsFailuresInListOrder) {
    AppState state;
    state.batch_paths = {write_png("a.png", 40, 20), write_junk("rotto.png"),
                         write_png("b.png", 10, 30), write_junk("guasto.png")};
    fs::create_directories(dir_ / "out");
    state.batch_output = dir_ / "out";
    state.batch_options.extension = "jpg";
    state.batch_options.quality = 55;
    state.batch_resize_rule = 2;
    state.batch_percent = 50.0f;
    state.error_text.reset();

    start_batch(state);
    ASSERT_TRUE(state.batch_thread.has_value());
    EXPECT_EQ(state.batch_total, 4u);
    // The run keeps its own copy of the list.
    state.batch_paths.clear();
    run_to_end(state);

    EXPECT_FALSE(state.batch_thread.has_value());
    EXPECT_EQ(state.batch_done->load(), 4u);
    EXPECT_EQ(state.status_text, "Conversione finita: 2 immagini, 2 errori");
    ASSERT_TRUE(state.error_text.has_value());
    EXPECT_EQ(state.error_text->rfind("Alcune immagini non sono state convertite:\nrotto.png: ", 0),
              0u)
        << *state.error_text;
    EXPECT_NE(state.error_text->find("\nguasto.png: "), std::string::npos);
    EXPECT_EQ(state.error_text->find("rotto.png: rotto.png"), std::string::npos)
        << "the name once a line";
    {
        std::lock_guard lock(state.batch_errors->mutex);
        EXPECT_TRUE(state.batch_errors->lines.empty());
    }

    auto a = load_image_file(dir_ / "out" / "a.jpg");
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->width, 20u);
    EXPECT_EQ(a->height, 10u);
    auto b = load_image_file(dir_ / "out" / "b.jpg");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->width, 5u);
    EXPECT_EQ(b->height, 15u);
    // Half-transparent green over white, as JPEG has no transparency.
    EXPECT_GT(a->pixels[0], 100);

    Settings saved = load_settings();
    EXPECT_EQ(saved.formato, "jpg");
    EXPECT_EQ(saved.qualita, 55);
}

TEST_F(BatchTest, SecondRunStartsFromZeroAndCleanRunKeepsEarlierMessage) {
    AppState state;
    state.batch_paths = {write_junk("x.png")};
    start_batch(state);
    run_to_end(state);
    EXPECT_EQ(state.status_text, "Conversione finita: 0 immagini, 1 errore");
    ASSERT_TRUE(state.error_text.has_value());
    EXPECT_EQ(std::count(state.error_text->begin(), state.error_text->end(), '\n'), 1);

    state.error_text = "prima";
    state.batch_paths = {write_png("c.png", 3, 3)};
    start_batch(state);
    EXPECT_EQ(state.batch_total, 1u);
    run_to_end(state);
    EXPECT_EQ(state.status_text, "Conversione finita: 1 immagine, 0 errori");
    EXPECT_EQ(state.error_text, std::optional<std::string>("prima"));
    // Next to its source, since no output folder was chosen.
    EXPECT_TRUE(fs::exists(dir_ / "c_conv.png"));
}

TEST_F(BatchTest, StateMayGoWhileTheThreadRuns) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(write_png("p" + std::to_string(i) + ".png", 300, 300));
    }
    auto done = std::make_shared<std::atomic<size_t>>(0);
    {
        AppState state;
        state.batch_paths = paths;
        state.batch_options.extension = "bmp";
        state.batch_done = done;
        start_batch(state);
    }
    // The thread holds its own handles: it finishes after the state is gone.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done->load() < paths.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (done.use_count() > 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(fs::exists(dir_ / "p5.bmp"));
}

// A run on several threads gives the names, files, error lines and count that
// one file after another gives: files that want the same name take the
// "_conv" names in list order, whichever finished first, and never replace a
// source or an earlier output of the run, even when replacing is on.
TEST_F(BatchTest, SeveralThreadsKeepListOrderForNamesAndErrors) {
    struct Case {
        bool overwrite;
        unsigned threads;
    };
    for (Case c : {Case{false, 1}, Case{false, 4}, Case{true, 4}}) {
        SCOPED_TRACE(std::to_string(c.overwrite) + " " + std::to_string(c.threads));
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        std::ofstream(dir_ / "out" / "x.bmp") << "vecchio";
        BatchJob job;
        // The first file is the largest, so later ones tend to finish first.
        const uint32_t widths[] = {900, 3, 5, 7, 9, 11};
        for (int i = 0; i < 6; ++i) {
            fs::create_directories(dir_ / std::to_string(i));
            if (i == 2 || i == 4) {
                job.paths.push_back(write_junk(std::to_string(i) + "/x.png"));
            } else {
                job.paths.push_back(write_png(std::to_string(i) + "/x.png", widths[i], 2));
            }
        }
        job.save_options.extension = "bmp";
        job.output_folder = dir_ / "out";
        job.overwrite = c.overwrite;
        job.errors = std::make_shared<BatchErrors>();
        job.done = std::make_shared<std::atomic<size_t>>(0);
        auto errors = job.errors;
        auto done = job.done;
        batch_convert_job(std::move(job), c.threads);

        EXPECT_EQ(done->load(), 6u);
        ASSERT_EQ(errors->lines.size(), 2u);
        EXPECT_EQ(errors->lines[0].rfind("x.png: ", 0), 0u);
        // The old x.bmp is replaced only when replacing is on; the others
        // follow in list order.
        const std::vector<std::pair<std::string, uint32_t>> expected =
            c.overwrite ? std::vector<std::pair<std::string, uint32_t>>{{"x.bmp", 900},
                                                                        {"x_conv.bmp", 3},
                                                                        {"x_conv_1.bmp", 7},
                                                                        {"x_conv_2.bmp", 11}}
                        : std::vector<std::pair<std::string, uint32_t>>{{"x_conv.bmp", 900},
                                                                        {"x_conv_1.bmp", 3},
                                                                        {"x_conv_2.bmp", 7},
                                                                        {"x_conv_3.bmp", 11}};
        for (const auto& [name, width] : expected) {
            auto out = load_image_file(dir_ / "out" / name);
            ASSERT_TRUE(out.ok()) << name;
            EXPECT_EQ(out->width, width) << name;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()),
                  c.overwrite ? 4 : 5);
    }
}

TEST_F(BatchTest, ReplacingNeverDestroysAQueuedSource) {
    RgbaImage bmp_pixels = RgbaImage::filled(4, 4, 1, 2, 3, 255);
    SaveOptions as_bmp;
    as_bmp.extension = "bmp";
    ASSERT_TRUE(save_image_file(bmp_pixels, dir_ / "vacanza.bmp", as_bmp).ok());
    const fs::path png = write_png("vacanza.png", 6, 5);
    AppState state;
    state.batch_paths = {dir_ / "vacanza.bmp", png};
    state.batch_options.extension = "png";
    state.batch_overwrite = true;
    start_batch(state);
    run_to_end(state);
    EXPECT_EQ(state.status_text, "Conversione finita: 2 immagini, 0 errori");

    auto original = load_image_file(png);
    ASSERT_TRUE(original.ok());
    EXPECT_EQ(original->width, 6u);
    auto from_bmp = load_image_file(dir_ / "vacanza_conv.png");
    ASSERT_TRUE(from_bmp.ok());
    EXPECT_EQ(from_bmp->pixels, bmp_pixels.pixels);
    auto from_png = load_image_file(dir_ / "vacanza_conv_1.png");
    ASSERT_TRUE(from_png.ok());
    EXPECT_EQ(from_png->width, 6u);
}

// A phone's portrait photo is stored on its side with Orientation 6; the
// converted file holds no Exif, so it is written as viewers show the source.
TEST_F(BatchTest, APhotoStoredOnItsSideIsWrittenUpright) {
    const RgbaImage stored = testing::block_picture("AB/DE", 20, 10);  // 40 × 20
    const std::vector<uint8_t> photo =
        testing::with_exif(stored, "jpg", testing::orientation_block(6, false));
    std::ofstream(dir_ / "telefono.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(photo.data()), std::streamsize(photo.size()));
    for (const char* extension : {"jpg", "png"}) {
        SCOPED_TRACE(extension);
        AppState state;
        state.batch_paths = {dir_ / "telefono.jpg"};
        state.batch_output = dir_ / extension;
        state.batch_options.extension = extension;
        state.batch_options.quality = 100;
        start_batch(state);
        run_to_end(state);
        EXPECT_EQ(state.status_text, "Conversione finita: 1 immagine, 0 errori");
        Result<RgbaImage> written =
            load_image_file(dir_ / extension / (std::string("telefono.") + extension));
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(written->width, 20u);
        EXPECT_EQ(written->height, 40u);
        EXPECT_EQ(testing::blocks_of(written.value(), 2, 2), "DA/EB");
    }
}

TEST(BatchRules, OutputFolderProgressAndSizeRule) {
    BatchJob job;
    EXPECT_EQ(batch_output_folder(job, "/foto/a.png"), fs::path("/foto"));
    EXPECT_EQ(batch_output_folder(job, "a.png"), fs::path());
    EXPECT_EQ(batch_output_folder(job, "/"), fs::path());
    EXPECT_EQ(batch_output_folder(job, ""), fs::path());
    job.output_folder = "/uscita";
    EXPECT_EQ(batch_output_folder(job, "/foto/a.png"), fs::path("/uscita"));

    struct Case {
        size_t done, total;
        float fraction;
        const char* text;
    };
    for (const Case& c : {Case{3, 10, 0.3f, "3 di 10"}, Case{0, 0, 0.0f, "0 di 0"},
                          Case{5, 0, 1.0f, "5 di 0"}, Case{12, 10, 1.0f, "12 di 10"}}) {
        BatchProgress p = batch_progress(c.done, c.total);
        EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.text;
        EXPECT_EQ(p.text, c.text);
    }

    EXPECT_EQ(batch_resize_spec(0, 800, 20.0f).kind, ResizeSpec::Kind::Same);
    EXPECT_EQ(batch_resize_spec(7, 800, 20.0f).kind, ResizeSpec::Kind::Same);
    ResizeSpec longest = batch_resize_spec(1, 800, 20.0f);
    EXPECT_EQ(longest.kind, ResizeSpec::Kind::LongestSide);
    EXPECT_EQ(longest.longest_side, 800u);
    ResizeSpec percent = batch_resize_spec(2, 800, 20.0f);
    EXPECT_EQ(percent.kind, ResizeSpec::Kind::Percent);
    EXPECT_EQ(percent.percent, 20.0f);
}

TEST(BatchRules, NothingHappensWithoutARunningBatch) {
    AppState state;
    state.status_text = "invariato";
    EXPECT_FALSE(finish_batch_if_done(state));
    EXPECT_EQ(state.status_text, "invariato");
}

}  // namespace
}  // namespace pelorin
