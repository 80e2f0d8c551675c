// The Sfondo page's buttons and its colour rule.

#include <gtest/gtest.h>

#include "src/app/documento/document.h"
#include "src/app/documento/jobs.h"
#include "src/app/documento/tests/finish_job.h"
#include "src/ops/colors.h"
#include "src/pagine/sfondo.h"

namespace pelorin {
namespace {

TEST(Sfondo, StraightColourOfTheEditor) {
    struct Case {
        Rgba8 premultiplied;
        Rgb straight;
    };
    for (const Case& c : {
             Case{{64, 0, 0, 128}, {128, 0, 0}},     // 64 × 255 ÷ 128 + 0.5 = 128.0
             Case{{10, 20, 30, 255}, {10, 20, 30}},  // opaque: as it is
             Case{{10, 20, 30, 0}, {10, 20, 30}},    // transparent: as it is
             Case{{200, 1, 0, 100}, {255, 3, 0}},    // above 255 saturates
             Case{{1, 1, 1, 1}, {255, 255, 255}},
             Case{{127, 63, 0, 254}, {128, 63, 0}},
         }) {
        // On failure the message shows the red and alpha bytes of the case.
        EXPECT_EQ(straight_rgb(c.premultiplied), c.straight)
            << int(c.premultiplied[0]) << "," << int(c.premultiplied[3]);
    }
    // The editor's straight colour goes back to what the state held.
    for (Rgba8 c : {Rgba8{255, 255, 255, 255}, Rgba8{64, 0, 0, 128}, Rgba8{3, 90, 200, 255}}) {
        // Turning these colours into the editor's straight colour and back gives the same bytes.
        EXPECT_EQ(premultiplied_color(editor_color(c)), c);
    }
    // Half alpha: 1.0 × 0.5 × 255 = 127.5 → 128, 0.5 × 0.5 × 255 = 63.75 → 64, and alpha 0.5 × 255
    // = 127.5 → 128.
    EXPECT_EQ(premultiplied_color({1.0f, 0.5f, 0.0f, 0.5f}), (Rgba8{128, 64, 0, 128}));
}

TEST(Sfondo, FillUsesTheStraightOpaqueColour) {
    AppState state;
    // Both pixels start fully transparent; the second is then made opaque with red 10.
    RgbaImage image = RgbaImage::filled(2, 1, 0, 0, 0, 0);
    image.at(1, 0)[0] = 10;
    image.at(1, 0)[3] = 255;
    set_document(state, new_document(image, std::nullopt));
    state.background_fill_color = {64, 0, 0, 128};
    // The transparent pixel gets the straight colour 128, 0, 0 at full alpha; the opaque pixel
    // keeps red 10.
    fill_transparency(state);
    EXPECT_EQ(state.document->undo.back().description, "Riempi lo sfondo");
    const uint8_t* p = state.document->image.at(0, 0);
    EXPECT_EQ((Rgba8{p[0], p[1], p[2], p[3]}), (Rgba8{128, 0, 0, 255}));
    EXPECT_EQ(state.document->image.at(1, 0)[0], 10);
}

TEST(Sfondo, TrimAlwaysAddsOneStepAndFitsTheView) {
    AppState state;
    RgbaImage bordered = RgbaImage::filled(6, 5, 0, 0, 0, 0);
    // The only two opaque pixels, at (2, 1) and (3, 2), bound a 2×2 box.
    bordered.at(2, 1)[3] = 255;
    bordered.at(3, 2)[3] = 255;
    set_document(state, new_document(bordered, std::nullopt));
    // fit_to_window is cleared first so the test can see the trim set it again.
    state.fit_to_window = false;
    trim_empty_border(state);
    EXPECT_EQ(state.document->image.width, 2u);
    EXPECT_EQ(state.document->image.height, 2u);
    EXPECT_TRUE(state.fit_to_window);

    // Nothing to trim: still one step, an unchanged copy.
    RgbaImage full = RgbaImage::filled(3, 3, 1, 2, 3, 255);
    // The new document starts with no undo steps, so the single step counted is the trim's own.
    set_document(state, new_document(full, std::nullopt));
    state.fit_to_window = false;
    trim_empty_border(state);
    ASSERT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.document->undo.back().description, "Togli i bordi vuoti");
    EXPECT_EQ(state.document->image.pixels, full.pixels);
    EXPECT_TRUE(state.fit_to_window);
}

TEST(Sfondo, AutomaticJobKeepsTheToleranceItStartedWith) {
    AppState state;
    // A 12×12 near-white picture with a 4×4 block in the middle whose red drops to 20.
    RgbaImage image = RgbaImage::filled(12, 12, 250, 250, 250, 255);
    for (uint32_t y = 4; y < 8; ++y) {
        for (uint32_t x = 4; x < 8; ++x) {
            image.at(x, y)[0] = 20;
        }
    }
    set_document(state, new_document(image, std::nullopt));
    state.background_tolerance = 25.0f;
    start_auto_background(state);
    ASSERT_TRUE(state.running_job.has_value());
    EXPECT_EQ(state.running_job->label, "Togli sfondo…");
    // Changing the tolerance after the start must not reach the job: the result equals
    // remove_background at 25.
    state.background_tolerance = 100.0f;
    finish_job(state);
    EXPECT_EQ(state.document->undo.back().description, "Togli sfondo");
    EXPECT_EQ(state.document->image.pixels, remove_background(image, 25.0f).pixels);

    // Without an image the buttons do nothing.
    AppState empty;
    // With no document, none of the three buttons starts a job or creates a document.
    start_auto_background(empty);
    trim_empty_border(empty);
    fill_transparency(empty);
    EXPECT_FALSE(empty.running_job.has_value());
    EXPECT_FALSE(empty.document.has_value());
}

}  // namespace
}  // namespace pelorin
