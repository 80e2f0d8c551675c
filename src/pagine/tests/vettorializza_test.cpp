/*
 * Tests the vectorising page: preset picking, pulling the sliders and the real width into their
 * ranges, the height line, the counts with their singular forms, the colour swatches, the
 * one-job-at-a-time rule, where the SVG chooser starts and what it proposes, and the hand-off that
 * fixes a floating piece on the way. drawing() builds documents with default anchors, enough for
 * counting without tracing. Only the job test runs the real tracer, polling until it ends.
 */
#include "src/pagine/vettorializza.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "src/app/documento/app_state.h"
#include "src/app/documento/jobs.h"
#include "src/vett/vectorize.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// `colours` shapes coloured 0..colours-1 in turn, `shapes` in all, each with
// `anchors_each` anchors in one subpath.
trace::VectorDocument drawing(size_t shapes, size_t colours, size_t anchors_each) {
    trace::VectorDocument doc;
    doc.width = 10;
    doc.height = 10;
    for (size_t i = 0; i < shapes; ++i) {
        trace::TraceShape shape;
        const size_t k = i % colours;
        // Red carries k and green k ÷ 256, so colours stay distinct past 255; blue is always 7.
        shape.color = {static_cast<uint8_t>(k), static_cast<uint8_t>(k / 256), 7};
        shape.subpaths.emplace_back();
        shape.subpaths.back().anchors.resize(anchors_each);
        doc.shapes.push_back(std::move(shape));
    }
    return doc;
}

TEST(VectorPresetPick, AnotherRowOverwritesTheSameRowKeepsHandChanges) {
    VectorOptions options;
    apply_vector_preset(options, 0);
    options.colors = 31;
    options.skip_white = !options.skip_white;
    const VectorOptions hand_made = options;

    // Picking the row already chosen keeps the hand-made changes.
    pick_vector_preset(options, 0);
    EXPECT_EQ(options, hand_made);

    for (uint64_t row = 1; row < VECTOR_PRESETS.size(); ++row) {
        VectorOptions fresh;
        apply_vector_preset(fresh, row);
        VectorOptions picked = hand_made;
        // Picking any other row sets every option to that preset, hand changes included.
        pick_vector_preset(picked, row);
        EXPECT_EQ(picked, fresh) << row;
        EXPECT_EQ(picked.preset, row);
    }
}

TEST(VectorOptionsRanges, SlidersHoldTheirRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        uint64_t preset;
        uint32_t colors, noise;
        double paths, corners;
        uint64_t want_preset;
        uint32_t want_colors, want_noise;
        double want_paths, want_corners;
    };
    const Case cases[] = {
        {3, 8, 25, 50.0, 75.0, 3, 8, 25, 50.0, 75.0},
        {20, 1, 300, -5.0, 150.0, 13, 2, 200, 0.0, 100.0},
        {13, 40, 0, nan, 100.0, 13, 32, 0, 0.0, 100.0},
    };
    for (const Case& c : cases) {
        VectorOptions o;
        o.preset = c.preset;
        o.colors = c.colors;
        o.noise = c.noise;
        o.paths = c.paths;
        o.corners = c.corners;
        clamp_vector_options(o);
        EXPECT_EQ(o.preset, c.want_preset);
        EXPECT_EQ(o.colors, c.want_colors);
        EXPECT_EQ(o.noise, c.want_noise);
        EXPECT_EQ(o.paths, c.want_paths);
        EXPECT_EQ(o.corners, c.want_corners);
    }
}

TEST(VectorResultArea, RealWidthAndHeightLine) {
    // The real width is held between 5 and 2000 mm, and NaN falls back to 100.
    EXPECT_EQ(clamp_real_width(3.0f), 5.0f);
    EXPECT_EQ(clamp_real_width(5000.0f), 2000.0f);
    EXPECT_EQ(clamp_real_width(100.0f), 100.0f);
    EXPECT_EQ(clamp_real_width(std::numeric_limits<float>::quiet_NaN()), 100.0f);

    // Height is real width × height ÷ width: 100 × 1000 ÷ 2000 = 50, 100 × 2 ÷ 3 = 66.7 → 67, and
    // a zero width gives 0 mm.
    EXPECT_EQ(vector_height_text(vector_height_mm(2000, 1000, 100.0f)), "Altezza: 50 mm");
    EXPECT_EQ(vector_height_text(vector_height_mm(3, 2, 100.0f)), "Altezza: 67 mm");
    EXPECT_EQ(vector_height_text(vector_height_mm(0, 2, 100.0f)), "Altezza: 0 mm");
}

// The counts of a drawing read the same in the status line and on the page:
// the noun is singular for exactly one.
TEST(VectorResultArea, CountsTakeTheSingularForOne) {
    struct Case {
        size_t shapes, colours, anchors_each;
        const char* counts;  // as in the status line
        const char* page;
    } cases[] = {
        {0, 1, 0, "0 forme, 0 colori, 0 punti", "0 forme \u00b7 0 colori \u00b7 0 punti"},
        {1, 1, 1, "1 forma, 1 colore, 1 punto", "1 forma \u00b7 1 colore \u00b7 1 punto"},
        {2, 1, 3, "2 forme, 1 colore, 6 punti", "2 forme \u00b7 1 colore \u00b7 6 punti"},
        {1, 1, 867, "1 forma, 1 colore, 867 punti", "1 forma \u00b7 1 colore \u00b7 867 punti"},
        {3, 2, 1, "3 forme, 2 colori, 3 punti", "3 forme \u00b7 2 colori \u00b7 3 punti"},
    };
    for (const Case& c : cases) {
        const trace::VectorDocument doc = drawing(c.shapes, c.colours, c.anchors_each);
        EXPECT_EQ(vector_counts_text(vector_counts(doc)), c.page);
        AppState state;
        // A finished tracing job writes the same counts, with commas instead of dots, into the
        // status line.
        apply_job_result(state, job_result::Vectorized{doc});
        EXPECT_EQ(state.status_text, std::string("Fatto: ") + c.counts +
                                         ". Ora puoi salvare l'SVG o mandarlo a Nodaria.");
    }
}

TEST(VectorResultArea, CountsAndSwatches) {
    trace::VectorDocument doc = drawing(120, 7, 0);
    // 3400 anchors spread unevenly, one shape with two subpaths.
    doc.shapes[0].subpaths.back().anchors.resize(3400 - 119 - 5);
    for (size_t i = 1; i < 120; ++i) {
        doc.shapes[i].subpaths.back().anchors.resize(1);
    }
    doc.shapes[5].subpaths.emplace_back().anchors.resize(5);
    VectorCounts counts = vector_counts(doc);
    EXPECT_EQ(vector_counts_text(counts), "120 forme \u00b7 7 colori \u00b7 3400 punti");
    std::vector<Rgb> swatches = shape_colors(doc, VECTOR_SWATCH_LIMIT);
    ASSERT_EQ(swatches.size(), 7u);
    for (size_t k = 0; k < 7; ++k) {
        // Swatches come in the order each colour first appears.
        EXPECT_EQ(swatches[k], (Rgb{static_cast<uint8_t>(k), 0, 7}));  // first appearance
    }

    trace::VectorDocument many = drawing(300, 300, 2);
    EXPECT_EQ(vector_counts(many).colors, 300u);
    // All 300 colours are counted, but the swatch list stops at 40.
    EXPECT_EQ(shape_colors(many, VECTOR_SWATCH_LIMIT).size(), 40u);
}

struct PageFixture : ::testing::Test {
    void SetUp() override {
        Document doc;
        // An 8×8 white picture whose 4×4 centre is red, giving the tracer something to trace.
        doc.image = RgbaImage::filled(8, 8, 255, 255, 255, 255);
        for (uint32_t y = 2; y < 6; ++y) {
            for (uint32_t x = 2; x < 6; ++x) {
                uint8_t* p = doc.image.at(x, y);
                p[1] = p[2] = 0;
            }
        }
        doc.name = "logo.png";
        state.document = std::move(doc);
        apply_vector_preset(state.vector_options, 0);
    }
    AppState state;
};

TEST_F(PageFixture, VectoriseRunsOnceAtATimeAndItsResultArrives) {
    AppState empty;
    EXPECT_FALSE(can_vectorize(empty));

    // A job of another page blocks the button too.
    auto [sender, receiver] = make_oneshot<JobResult>();
    install_job(state, "Ritocco…", true, std::move(receiver));
    EXPECT_FALSE(can_vectorize(state));
    start_vectorize(state);
    EXPECT_EQ(state.running_job->label, "Ritocco…");
    // Dropping the job frees the button for the rest of the test.
    state.running_job.reset();

    ASSERT_TRUE(can_vectorize(state));
    start_vectorize(state);
    ASSERT_TRUE(state.running_job);
    EXPECT_EQ(state.running_job->label, "Vettorializzo (qualche secondo)…");
    EXPECT_FALSE(can_vectorize(state));

    // Polls every 5 ms until the job ends, giving up after 60 seconds so a stuck job cannot hang
    // the test.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (poll_running_job(state) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(state.error_text) << *state.error_text;
    ASSERT_TRUE(state.vector_result);
    EXPECT_FALSE(state.vector_result->shapes.empty());
    EXPECT_TRUE(can_vectorize(state));
}

TEST_F(PageFixture, SvgChooserStartsInTheSaveFolderElseTheLastOne) {
    const fs::path root = fs::temp_directory_path() / ("pelorin_vett_" + std::to_string(getpid()));
    fs::create_directories(root / "salva");
    fs::create_directories(root / "ultima");
    state.settings.ultima_cartella = root / "ultima";
    // Another purpose is set first so the test sees the chooser switch it to SaveSvg.
    state.chooser_purpose = ChooserPurpose::Open;

    // With no save folder set, the chooser starts in the last folder used.
    open_svg_chooser(state);
    ASSERT_TRUE(state.chooser);
    EXPECT_EQ(state.chooser->folder, root / "ultima");
    EXPECT_EQ(state.chooser->mode, ChooserMode::SaveSvg);
    EXPECT_EQ(state.chooser->title, "Salva il disegno a contorni");
    EXPECT_EQ(state.chooser->ext, "svg");
    EXPECT_EQ(state.chooser_purpose, ChooserPurpose::SaveSvg);
    // The name field beside ".svg" reads as the file that will be written.
    EXPECT_EQ(state.chooser->name, "logo");
    const ChooserResult confirmed = state.chooser->chooser_result();
    ASSERT_TRUE(std::holds_alternative<chooser_result::Save>(confirmed));
    // Confirming joins the folder, the proposed name and the .svg extension.
    EXPECT_EQ(std::get<chooser_result::Save>(confirmed).path, root / "ultima" / "logo.svg");

    // Once a save folder is set it wins over the last folder, and the thumbnails setting reaches
    // the chooser.
    state.settings.cartella_salva = root / "salva";
    state.settings.anteprime = false;
    open_svg_chooser(state);
    EXPECT_EQ(state.chooser->folder, root / "salva");
    EXPECT_FALSE(state.chooser->show_thumbnails);
    fs::remove_all(root);
}

TEST_F(PageFixture, SendingTicksTheSvgBoxAndFixesThePieceOnTheWay) {
    state.page = Page::Vettorializza;
    state.send_svg = false;
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 0, 0, 0, 255), {0.0f, 0.0f}};
    // Going to the hand-off from this page ticks the SVG box, moves to the hand-off page and fixes
    // the floating piece as an "Incolla" step.
    go_to_handoff(state);
    EXPECT_TRUE(state.send_svg);
    EXPECT_EQ(state.page, Page::ANodaria);
    EXPECT_FALSE(state.floating_piece);
    EXPECT_EQ(state.document->undo.back().description, "Incolla");
}

}  // namespace
}  // namespace pelorin
