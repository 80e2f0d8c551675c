// The Ritocca page's neutral rule, live preview and buttons.

#include <gtest/gtest.h>

#include "src/app/documento/document.h"
#include "src/app/documento/jobs.h"
#include "src/app/documento/tests/finish_job.h"
#include "src/ops/geometry.h"
#include "src/pagine/ritocca.h"

namespace pelorin {
namespace {

// A small picture with some structure, so blur and contrast show.
RgbaImage stripes(uint32_t w, uint32_t h) {
    // Opaque black base; red switches between 30 and 220 every 7 columns, green rises by 3 per row
    // and blue stays at 90.
    RgbaImage image = RgbaImage::filled(w, h, 0, 0, 0, 255);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>((x / 7) % 2 ? 220 : 30);
            p[1] = static_cast<uint8_t>(y * 3);
            p[2] = 90;
        }
    }
    return image;
}

TEST(Ritocca, NeutralRule) {
    struct Case {
        const char* name;
        RetouchValues values;
        bool neutral;
    };
    // Default values, expected to count as neutral.
    RetouchValues zero;
    RetouchValues hard = zero;
    hard.effect = 4;
    RetouchValues threshold_only = zero;
    // A threshold with no effect changes nothing, so these values still count as neutral.
    threshold_only.threshold = 40;
    RetouchValues tint = zero;
    tint.regola.tinta = -1.0f;
    RetouchValues blur = zero;
    blur.blur = 0.5f;
    for (const Case& c : {Case{"zero", zero, true}, Case{"hard b/w", hard, false},
                          Case{"threshold only", threshold_only, true}, Case{"tint", tint, false},
                          Case{"blur", blur, false}}) {
        EXPECT_EQ(retouch_neutral(c.values), c.neutral) << c.name;
    }
    // Each of the six values shows in the key, the threshold too.
    EXPECT_NE(retouch_key(zero), retouch_key(threshold_only));
    EXPECT_NE(retouch_key(zero), retouch_key(tint));
    RetouchValues tiny = zero;
    // Even a sharpen of 1e-7 changes the key, so the key does not round the values away.
    tiny.sharpen = 1e-7f;
    EXPECT_NE(retouch_key(zero), retouch_key(tiny));
}

TEST(Ritocca, PreviewFollowsTheValuesAndScalesTheBlur) {
    AppState state;
    // The 2800-pixel-wide picture gives a preview 1400 pixels wide.
    set_document(state, new_document(stripes(2800, 30), std::nullopt));
    // The blur is scaled by preview width over full width: 10 × 1400 ÷ 5600 = 2.5.
    EXPECT_FLOAT_EQ(preview_blur(10.0f, 1400, 5600), 2.5f);

    // Neutral values: nothing to preview.
    state.preview_dirty = false;
    // With neutral values the first refresh reports a change, leaves no preview and marks it
    // dirty; the second finds the same key and reports none.
    EXPECT_TRUE(refresh_retouch_preview(state));
    EXPECT_FALSE(state.preview_picture.has_value());
    EXPECT_TRUE(state.preview_dirty);
    EXPECT_FALSE(refresh_retouch_preview(state));

    state.blur = 10.0f;
    state.regola.contrasto = 30.0f;
    ASSERT_TRUE(refresh_retouch_preview(state));
    ASSERT_TRUE(state.preview_picture.has_value());
    RgbaImage small = preview_image(state.document->image);
    ASSERT_EQ(small.width, 1400u);
    // The expected preview uses the blur scaled to the preview: 10 × 1400 ÷ 2800 = 5.
    RgbaImage want = apply_retouch(small, state.regola, 0, 128, 0.0f, 5.0f, 0.0f);
    EXPECT_EQ(state.preview_picture->pixels, want.pixels);
    // Unchanged values are not computed again.
    state.preview_dirty = false;
    EXPECT_FALSE(refresh_retouch_preview(state));
    EXPECT_FALSE(state.preview_dirty);

    // The threshold alone with no effect changes the key but not the result.
    state.threshold = 10;
    // The key changes, so the refresh reports a change even though the result stays the same.
    EXPECT_TRUE(refresh_retouch_preview(state));

    state.blur = 0.0f;
    state.regola.contrasto = 0.0f;
    // Back to neutral values, the preview is dropped.
    EXPECT_TRUE(refresh_retouch_preview(state));
    EXPECT_FALSE(state.preview_picture.has_value());

    // Undo (any image change) forgets the key, so the preview is made again.
    state.effect = 4;
    refresh_retouch_preview(state);
    // A new history step replaces the image, and the refresh builds the preview again from the
    // 20×20 picture, kept at width 20.
    push_history(state, stripes(20, 20), "Taglia");
    EXPECT_TRUE(refresh_retouch_preview(state));
    ASSERT_TRUE(state.preview_picture.has_value());
    EXPECT_EQ(state.preview_picture->width, 20u);
}

TEST(Ritocca, ApplyResetsThePageAndRetouchesTheFullImage) {
    AppState state;
    RgbaImage image = stripes(60, 40);
    set_document(state, new_document(image, std::nullopt));
    state.regola.luminosita = 20.0f;
    state.blur = 4.0f;
    state.effect = 2;
    state.threshold = 77;
    refresh_retouch_preview(state);
    ASSERT_TRUE(state.preview_picture.has_value());

    apply_retouch_values(state);
    // Applying resets the values to neutral but keeps the threshold at 77, drops the preview and
    // its key, and starts a "Ritocco…" job.
    EXPECT_TRUE(retouch_neutral(retouch_values(state)));
    EXPECT_EQ(state.threshold, 77);
    EXPECT_FALSE(state.preview_picture.has_value());
    EXPECT_TRUE(state.preview_key.empty());
    ASSERT_TRUE(state.running_job.has_value());
    EXPECT_EQ(state.running_job->label, "Ritocco…");
    finish_job(state);

    ASSERT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.document->undo.back().description, "Ritocco");
    Regola regola;
    regola.luminosita = 20.0f;
    // The full image gets the blur unscaled.
    RgbaImage want = apply_retouch(image, regola, 2, 77, 0.0f, 4.0f, 0.0f);
    EXPECT_EQ(state.document->image.pixels, want.pixels);
}

TEST(Ritocca, ControlsArePulledIntoTheirRanges) {
    AppState state;
    state.regola.ombre = -300.0f;
    state.regola.tinta = std::numeric_limits<float>::quiet_NaN();
    state.blur = 50.0f;
    state.sharpen = -1.0f;
    // Expected: shadows −300 → −100, NaN tint → 0, blur 50 → 20, sharpen −1 → 0, threshold 255 →
    // 254, and effect 9 → 0 rather than to the top value.
    state.threshold = 255;
    state.effect = 9;
    clamp_retouch_controls(state);
    EXPECT_EQ(state.regola.ombre, -100.0f);
    EXPECT_EQ(state.regola.tinta, 0.0f);
    EXPECT_EQ(state.blur, 20.0f);
    EXPECT_EQ(state.sharpen, 0.0f);
    EXPECT_EQ(state.threshold, 254);
    EXPECT_EQ(state.effect, 0);
}

}  // namespace
}  // namespace pelorin
