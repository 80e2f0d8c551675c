// The Colori page: colour count, swatches, replacement and the colour job.

#include <gtest/gtest.h>

#include <utility>

#include "src/app/documento/document.h"
#include "src/app/documento/jobs.h"
#include "src/app/documento/tests/finish_job.h"
#include "src/pagine/colori.h"

namespace pelorin {
namespace {

// One pixel per distinct colour (i, 0, 0), alpha 255.
RgbaImage distinct_colors(uint32_t n) {
    // A width of n by one row, opaque black; only the red channel then varies, so n up to 256
    // gives n distinct colours.
    RgbaImage image = RgbaImage::filled(n, 1, 0, 0, 0, 255);
    for (uint32_t i = 0; i < n; ++i) {
        image.at(i, 0)[0] = static_cast<uint8_t>(i);
    }
    return image;
}

TEST(Colori, CountListsAtMostSixtyFourColours) {
    // The list holds at most 64 colours: 64 distinct colours come back in full, and 65 gives no
    // list at all.
    auto sixty_four = count_used_colors(distinct_colors(64));
    ASSERT_TRUE(sixty_four.has_value());
    EXPECT_EQ(sixty_four->size(), 64u);
    EXPECT_FALSE(count_used_colors(distinct_colors(65)).has_value());

    AppState state;
    set_document(state, new_document(distinct_colors(65), std::nullopt));
    // When the count refuses, the page shows TOO_MANY_COLORS_TEXT as its status and leaves the
    // swatch list empty.
    show_used_colors(state);
    EXPECT_EQ(state.status_text, TOO_MANY_COLORS_TEXT);
    EXPECT_TRUE(state.used_colors.empty());

    // A photograph-sized count stops early but still refuses.
    RgbaImage many = RgbaImage::filled(256, 256, 0, 0, 0, 255);
    // Red follows x and green follows y, so the picture holds 256 × 256 = 65536 distinct colours,
    // far above the limit.
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            many.at(x, y)[0] = static_cast<uint8_t>(x);
            many.at(x, y)[1] = static_cast<uint8_t>(y);
        }
    }
    EXPECT_FALSE(count_used_colors(many).has_value());
}

// Only pixels with alpha above 128 are counted. Alpha does not split a colour: (9,9,9) at alpha
// 129, 200 and 255 counts three times. That puts it ahead of (1,1,1), which counts twice.
TEST(Colori, CountSkipsHalfTransparentPixelsAndSortsByFrequency) {
    RgbaImage image = RgbaImage::filled(6, 1, 0, 0, 0, 255);
    auto set = [&](uint32_t x, Rgba8 c) { std::copy(c.begin(), c.end(), image.at(x, 0)); };
    set(0, {1, 1, 1, 255});
    set(1, {9, 9, 9, 129});
    set(2, {9, 9, 9, 200});
    set(3, {5, 5, 5, 128});  // not counted
    set(4, {9, 9, 9, 255});
    set(5, {1, 1, 1, 255});
    AppState state;
    set_document(state, new_document(image, std::nullopt));
    state.status_text = "prima";
    show_used_colors(state);
    EXPECT_EQ(state.used_colors, (std::vector<Rgb>{{9, 9, 9}, {1, 1, 1}}));
    // A successful count leaves the existing status text as it was.
    EXPECT_EQ(state.status_text, "prima");

    // Nothing above alpha 128: an empty list and no message.
    AppState clear;
    set_document(clear, new_document(RgbaImage::filled(3, 3, 5, 5, 5, 128), std::nullopt));
    clear.status_text = "prima";
    show_used_colors(clear);
    EXPECT_TRUE(clear.used_colors.empty());
    EXPECT_EQ(clear.status_text, "prima");
}

TEST(Colori, ReplacementReachesDistanceTwoAndKeepsAlpha) {
    struct Case {
        Rgba8 pixel;
        Rgba8 after;
    };
    const Rgb from{100, 100, 100};
    const Rgb to{0, 200, 0};
    for (const Case& c : {
             Case{{100, 100, 100, 255}, {0, 200, 0, 255}},
             Case{{101, 99, 101, 255}, {0, 200, 0, 255}},       // about 1.73
             Case{{102, 100, 100, 40}, {0, 200, 0, 40}},        // exactly 2, alpha kept
             Case{{100, 100, 100, 0}, {0, 200, 0, 0}},          // transparent too
             Case{{102, 102, 100, 255}, {102, 102, 100, 255}},  // about 2.83
             Case{{103, 100, 100, 255}, {103, 100, 100, 255}},
         }) {
        RgbaImage image = RgbaImage::filled(1, 1);
        std::copy(c.pixel.begin(), c.pixel.end(), image.at(0, 0));
        RgbaImage out = replace_color(image, from, to);
        const uint8_t* p = out.at(0, 0);
        // The message prints the first two channels, so a failure names its case.
        EXPECT_EQ((Rgba8{p[0], p[1], p[2], p[3]}), c.after)
            << int(c.pixel[0]) << "," << int(c.pixel[1]);
    }
}

TEST(Colori, SwatchChoiceAndReplacementStep) {
    AppState state;
    RgbaImage image = RgbaImage::filled(2, 1, 10, 20, 30, 255);
    // The two colours appear once each, and the list has (200,20,30) at index 1.
    image.at(1, 0)[0] = 200;
    set_document(state, new_document(image, std::nullopt));
    show_used_colors(state);
    ASSERT_EQ(state.used_colors.size(), 2u);

    // Choosing a swatch records its index and starts the replacement at that colour with alpha
    // 255.
    choose_swatch(state, 1);
    ASSERT_TRUE(state.color_choice.has_value());
    EXPECT_EQ(state.color_choice->index, 1u);
    EXPECT_EQ(state.color_choice->replacement, (Rgba8{200, 20, 30, 255}));
    // Premultiplied half-transparent red becomes straight red.
    state.color_choice->replacement = {64, 0, 0, 128};
    // The replacement records an undo step named "Cambia colore", recounts the swatches and clears
    // the choice.
    replace_chosen_color(state);
    EXPECT_EQ(state.document->undo.back().description, "Cambia colore");
    EXPECT_EQ(state.used_colors, (std::vector<Rgb>{{10, 20, 30}, {128, 0, 0}}));
    EXPECT_FALSE(state.color_choice.has_value());
    const uint8_t* p = state.document->image.at(1, 0);
    EXPECT_EQ((Rgba8{p[0], p[1], p[2], p[3]}), (Rgba8{128, 0, 0, 255}));

    // A choice outside the current list does nothing.
    state.color_choice = ColorChoice{5, {1, 2, 3, 255}};
    size_t steps = state.document->undo.size();
    // With index 5 and only two swatches, nothing is replaced, no undo step is added and the
    // choice stays.
    replace_chosen_color(state);
    EXPECT_EQ(state.document->undo.size(), steps);
    EXPECT_TRUE(state.color_choice.has_value());
}

TEST(Colori, TextsAndColourJob) {
    // The hover text is upper-case hex: 238 → EE, 123 → 7B, 30 → 1E.
    EXPECT_EQ(swatch_hover_text({238, 123, 30}), "#EE7B1E");
    EXPECT_EQ(swatch_hover_text({0, 10, 255}), "#000AFF");
    for (auto [count, text] :
         {std::pair<size_t, const char*>{0, "0 colori"}, {1, "1 colore"}, {3, "3 colori"}}) {
        EXPECT_EQ(palette_count_text(count),
                  std::string(text) + ". Clic su un colore (qui o sull'immagine) per cambiarlo.");
    }

    AppState state;
    // Without a document, no job is started.
    start_color_job(state, false);
    EXPECT_FALSE(state.running_job.has_value());

    RgbaImage image = RgbaImage::filled(16, 16, 250, 250, 250, 255);
    // The top eight rows get green 10, so the picture has two colours: (250,10,250) and
    // (250,250,250).
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            image.at(x, y)[1] = 10;
        }
    }
    set_document(state, new_document(image, std::nullopt));
    state.reduce_color_count = 2;
    // true starts the flat-shapes job. false, below, starts the colour reduction, and running_job
    // then carries the newer label.
    start_color_job(state, true);
    ASSERT_TRUE(state.running_job.has_value());
    EXPECT_EQ(state.running_job->label, "Forme piatte…");
    start_color_job(state, false);
    EXPECT_EQ(state.running_job->label, "Riduco i colori…");
    // When the job finishes, it records "Riduci colori" for undo and refills the swatch list.
    finish_job(state);
    EXPECT_EQ(state.document->undo.back().description, "Riduci colori");
    EXPECT_FALSE(state.used_colors.empty());
}

}  // namespace
}  // namespace pelorin
