/*
 * Exercises the vectorise page's front end: presets copied into VectorOptions, the size cap
 * applied before tracing, options turned into trace parameters, the white filter and failure texts
 * of vectorize_image, and the Italian wording trace_error_text builds. Most tests follow the
 * page's order of calls: apply_vector_preset fills the options, fields are then overridden, and
 * vector_trace_params or vectorize_image reads them. Expected values come from tables traced by
 * hand, with each preset's own parameters fetched from trace::preset_params for comparison.
 */
#include "src/vett/vectorize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "src/vett/trace_errors.h"

namespace pelorin {
namespace {

// Each row's fields must equal the parameters of the preset it lands on; the three booleans are
// listed by hand because apply_vector_preset derives them, centerline from strokes and skip_white
// from mode 3 or skip_color.
TEST(VectorPresets, RowsFillTheOptions) {
    struct Row {
        uint64_t row;
        uint64_t preset;
        double paths, corners;
        uint32_t colors, noise;
        bool centerline, skip_white, straight;
    };
    const Row rows[] = {
        {0, 0, 50, 75, 6, 25, false, true, true},    // flat logo: skip white by its mode
        {1, 1, 65, 60, 6, 16, false, false, false},  // 6 colors
        {2, 2, 60, 60, 3, 20, false, false, false},  // 3 colors
        {8, 8, 95, 80, 6, 8, false, true, true},     // black and white logo
        {12, 12, 95, 90, 6, 4, false, true, true},   // technical drawing
        {13, 13, 50, 75, 6, 25, true, true, false},  // outline: the only centre-line row
        {20, 13, 50, 75, 6, 25, true, true, false},  // past the end: the last row
    };
    for (const Row& r : rows) {
        VectorOptions o;
        // A value outside 0..100, so matching the preset afterwards shows the field was written.
        o.paths = -1;
        apply_vector_preset(o, r.row);
        // Row 20 is clamped to the last row, 13, so the expected parameters are looked up by
        // r.preset, not r.row.
        auto p = trace::preset_params(VECTOR_PRESETS[r.preset].id);
        ASSERT_TRUE(p) << r.row;
        EXPECT_EQ(o.preset, r.preset);
        EXPECT_EQ(o.paths, p->paths) << r.row;
        EXPECT_EQ(o.corners, p->corners) << r.row;
        EXPECT_EQ(o.colors, p->colors) << r.row;
        EXPECT_EQ(o.noise, p->noise) << r.row;
        EXPECT_EQ(o.centerline, r.centerline) << r.row;
        EXPECT_EQ(o.skip_white, r.skip_white) << r.row;
        EXPECT_EQ(o.straight_and_circles, r.straight) << r.row;
    }
}

// An id without parameters would make apply_vector_preset leave the options untouched and
// vector_trace_params fall back to default parameters.
TEST(VectorPresets, EveryRowNamesAKnownPreset) {
    for (const VectorPreset& p : VECTOR_PRESETS) {
        EXPECT_TRUE(trace::preset_params(p.id).has_value()) << p.id;
    }
    // Row 13 is the last row, which vector_trace_params treats specially for strokes.
    EXPECT_STREQ(VECTOR_PRESETS[13].label, "Solo contorni (linee)");
}

// With VECTOR_PIXEL_CAP = 33,554,432: 8000 × 6000 is 48,000,000 pixels, f = sqrt(cap / 48e6) ≈
// 0.8361, giving floor(6688.8) × floor(5016.6); 8193 × 4096 gives f ≈ 0.99994, so 8192.5 and
// 4095.75 floor to 8192 × 4095.
TEST(VectorFrontEnd, SizeCap) {
    struct Case {
        uint32_t w, h, want_w, want_h;
    };
    // In the two long cases the side limit, not the pixel factor, decides: for 40,000 × 1000 the
    // pixel factor ≈ 0.916 would give 36,636, but the same smaller factor is applied to both
    // sides; a side that floors below 1 is held at 1 by saturate_side.
    const Case cases[] = {
        {8192, 4096, 8192, 4096},  // exactly the cap
        {8193, 4096, 8192, 4095},   {8000, 6000, 6688, 5016},
        {1, 40'000'000, 1, 30000},  // a side never goes past the resize limit
        {40'000, 1000, 30000, 750}, {31'000, 100, 31'000, 100},  // under the cap: traced as it is
    };
    for (const Case& c : cases) {
        auto [w, h] = vector_trace_size(c.w, c.h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
        // The bound allows an input already under the cap, such as 31,000 × 100, to pass through
        // unchanged even with a long side.
        EXPECT_LE(uint64_t{w} * h, std::max<uint64_t>(VECTOR_PIXEL_CAP, uint64_t{c.w} * c.h));
    }
}

// vector_trace_params clamps colours to 2..64, so 0, 1 and 2 all trace with 2 and 200 with 64.
TEST(VectorFrontEnd, OptionsOverridePreset) {
    struct Case {
        uint32_t colors, want;
    };
    for (Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{64, 64}, Case{200, 64}}) {
        VectorOptions o;
        apply_vector_preset(o, 1);
        o.colors = c.colors;
        EXPECT_EQ(vector_trace_params(o).colors, c.want) << c.colors;
    }
    VectorOptions o;
    // On the last row centerline can only switch strokes on, so clearing it keeps the preset's
    // strokes.
    apply_vector_preset(o, 13);
    o.centerline = false;
    EXPECT_TRUE(vector_trace_params(o).strokes);  // outline keeps its strokes
    // Row 9 is not the last row, so each override, centerline false included, replaces the
    // preset's value.
    apply_vector_preset(o, 9);
    o.noise = 3;
    o.skip_white = false;
    o.straight_and_circles = true;
    const trace::TraceParams p = vector_trace_params(o);
    EXPECT_FALSE(p.strokes);
    EXPECT_EQ(p.noise, 3u);
    EXPECT_FALSE(p.skip_color);
    EXPECT_TRUE(p.snap_shapes);
}

// A 48 × 32 image of one grey level with two 14 × 20 squares on rows 6..25: a near-black one at x
// 6..19 and a blue one (30, 60, 200) at x 28..41, so only the background can be near white.
RgbaImage squares_on(uint8_t background) {
    RgbaImage img = RgbaImage::filled(48, 32, background, background, background, 255);
    for (uint32_t y = 6; y < 26; ++y) {
        for (uint32_t x = 6; x < 20; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = p[1] = p[2] = 10;
        }
        for (uint32_t x = 28; x < 42; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = 30, p[1] = 60, p[2] = 200;
        }
    }
    return img;
}

TEST(VectorFrontEnd, WhiteFilter) {
    VectorOptions o;
    apply_vector_preset(o, 1);
    o.skip_white = true;
    // (240, 240, 240) is below the layer filter's 245 but near white here.
    const RgbaImage img = squares_on(240);
    // With skip_white the background fill is dropped, since 240 reaches NEAR_WHITE (236) on every
    // channel, leaving the two squares.
    Result<trace::VectorDocument> doc = vectorize_image(img, o);
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->width, 48u);
    EXPECT_EQ(doc->height, 32u);
    EXPECT_EQ(doc->shapes.size(), 2u);
    for (const auto& s : doc->shapes) {
        // The blue shape is exempt; any other shape's red channel must stay under 236.
        EXPECT_LT(s.color[2] == 200 ? 0 : s.color[0], 236);
    }
    // Only shapes are filtered: the palette still lists the background colour.
    EXPECT_NE(std::find(doc->colors.begin(), doc->colors.end(), trace::Rgb{240, 240, 240}),
              doc->colors.end());

    o.skip_white = false;
    Result<trace::VectorDocument> kept = vectorize_image(img, o);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->shapes.size(), 3u);

    // Only near-white fills: nothing is removed.
    o.skip_white = true;
    // When every shape is near white, vectorize_image keeps them all instead of ending with an
    // empty document.
    Result<trace::VectorDocument> plain =
        vectorize_image(RgbaImage::filled(20, 20, 240, 240, 240, 255), o);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain->shapes.size(), 1u);
}

TEST(VectorFrontEnd, ErrorTexts) {
    VectorOptions o;
    apply_vector_preset(o, 1);
    // A blank 10 × 10 image yields no shapes, reported with vectorize_image's own text rather than
    // a trace error.
    Result<trace::VectorDocument> none = vectorize_image(RgbaImage::filled(10, 10), o);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(),
              "Nessuna forma trovata: prova un'altra preimpostazione o meno pulizia.");

    RgbaImage broken = squares_on(255);
    // Twelve bytes no longer equal width × height × 4, so the check before tracing returns the
    // Decode text.
    broken.pixels.resize(12);
    Result<trace::VectorDocument> bad = vectorize_image(broken, o);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(),
              "Vettorializzazione non riuscita: i dati dell'immagine non sono leggibili.");
}

// The page shows these: Italian, and every «…» they name is a preset of the
// page or one of its sliders.
TEST(VectorFrontEnd, TraceErrorsInItalianNameRealPresets) {
    namespace te = trace::trace_error;
    // One value for each case reason handles, so every branch is worded and checked.
    const trace::TraceError errors[] = {
        te::Decode{"x"},       te::EmptyImage{},     te::TooLarge{9000, 9000, 64},
        te::NotFlatLogo{0.64}, te::BadColour{"blu"}, te::TooManyAnchors{2000000},
        te::Cancelled{},
    };
    // Control and dialogue names the texts may quote, plus "blu", which BadColour quotes back as
    // entered.
    std::set<std::string> known = {"togli macchioline",      "colori",
                                   "precisione delle curve", "Modifica",
                                   "Misura dell'immagine",   "blu"};
    for (const VectorPreset& p : VECTOR_PRESETS) {
        known.insert(p.label);
    }
    for (const trace::TraceError& e : errors) {
        std::string text = trace_error_text(e);
        SCOPED_TRACE(text);
        // rfind from position 0 matches only at the start, so this checks the prefix.
        EXPECT_EQ(text.rfind("Vettorializzazione non riuscita: ", 0), 0u);
        for (const char* english : {" the ", " mode", "instead", "Noise", "Color"}) {
            EXPECT_EQ(text.find(english), std::string::npos) << english;
        }
        for (size_t at = text.find("«"); at != std::string::npos; at = text.find("«", at + 1)) {
            size_t end = text.find("»", at);
            ASSERT_NE(end, std::string::npos);
            // « is two bytes in UTF-8, so the name starts two bytes after the mark.
            std::string name = text.substr(at + 2, end - at - 2);
            EXPECT_TRUE(known.count(name)) << name;
        }
    }
    // NotFlatLogo floors share × 100, so 0.64 shows as 64%.
    EXPECT_NE(trace_error_text(te::NotFlatLogo{0.64}).find("64%"), std::string::npos);
}

// Too many points: the advice names neither the preset that just ran nor
// one that makes as many points; on a large picture it first says to make it
// smaller, to a size of at most 4 MP in the same proportions.
TEST(VectorFrontEnd, TooManyPointsAdviceCanHelp) {
    struct Case {
        uint64_t row;
        uint32_t width, height;
        bool large;
        const char* preset;  // the lighter preset named, or nullptr for none
    };
    // 4898 × 3674 = 17,995,252 pixels, over LARGE_TRACE_PIXELS; 2000 × 2000 is exactly 4,000,000
    // and, as the check is strictly greater, is not large.
    const Case cases[] = {
        {5, 4898, 3674, true, "Disegno a 3 colori"},  // «Foto (pochi colori)», 18 MP
        {6, 4898, 3674, true, "Disegno a 3 colori"},  // «Foto (molti colori)»
        {1, 4898, 3674, true, "Disegno a 3 colori"},  // «Disegno a 6 colori»
        {2, 1600, 1200, false, nullptr},              // already the lightest colour preset
        {9, 1000, 600, false, nullptr},               // «Disegno a linee»: no lighter one
        {0, 2000, 2000, false, nullptr},              // exactly 4 MP is not large
        {7, 6000, 4000, true, nullptr},               // greys: no other grey preset
    };
    for (const Case& c : cases) {
        VectorOptions o;
        apply_vector_preset(o, c.row);
        // The run carries the preset's own parameters, so lighter_preset compares the other rows
        // against them.
        const TraceRun run{c.row, vector_trace_params(o), c.width, c.height};
        const std::string text = trace_error_text(trace::trace_error::TooManyAnchors{2000000}, run);
        SCOPED_TRACE(text);
        std::vector<std::string> named;
        for (size_t at = text.find("«"); at != std::string::npos; at = text.find("«", at + 1)) {
            named.push_back(text.substr(at + 2, text.find("»", at) - at - 2));
        }
        EXPECT_EQ(std::count(named.begin(), named.end(), VECTOR_PRESETS[c.row].label), 0);
        // The speck control is suggested in every case; the colours control only for a mode other
        // than 0.
        EXPECT_EQ(std::count(named.begin(), named.end(), "togli macchioline"), 1);
        EXPECT_EQ(std::count(named.begin(), named.end(), "colori"),
                  vector_trace_params(o).mode == 0 ? 0 : 1);
        for (const VectorPreset& p : VECTOR_PRESETS) {
            const bool wanted = c.preset != nullptr && std::string(p.label) == c.preset;
            EXPECT_EQ(std::count(named.begin(), named.end(), p.label), wanted ? 1 : 0) << p.label;
        }
        ASSERT_FALSE(named.empty());
        // The resize sentence comes before the steps, so «Modifica» is the first name exactly when
        // the picture is large.
        EXPECT_EQ(named.front() == "Modifica", c.large);
        if (c.large) {
            // For 4898 × 3674, f = sqrt(4,000,000 / 17,995,252) ≈ 0.47147 gives 2309 × 1732 =
            // 3,999,188 pixels: within the limit, close to it, same proportions.
            const auto [w, h] = suggested_trace_size(c.width, c.height);
            EXPECT_LE(uint64_t{w} * h, 4000000u);
            // One more pixel on each side must pass 99% of the limit, so flooring loses little.
            EXPECT_GT(uint64_t{w + 1} * (h + 1), 4000000u * 0.99);
            EXPECT_NEAR(double(w) / h, double(c.width) / c.height, 0.01);
            EXPECT_NE(text.find(std::to_string(w) + " × " + std::to_string(h) + " pixel"),
                      std::string::npos);
        }
    }
}

// The default preset on a photo: the page's answer names the presets to pick.
TEST(VectorFrontEnd, PhotoWithTheLogoPresetSuggestsAPhotoPreset) {
    // x, y and x·y gradients give many soft colours rather than a few flat ones.
    RgbaImage img = RgbaImage::filled(96, 64, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 96; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(x * 255 / 96);
            p[1] = uint8_t(y * 255 / 64);
            p[2] = uint8_t((x * y) % 256);
        }
    }
    VectorOptions o;
    apply_vector_preset(o, 0);
    Result<trace::VectorDocument> doc = vectorize_image(img, o);
    ASSERT_FALSE(doc.ok());
    EXPECT_NE(doc.error().find("«Foto (molti colori)»"), std::string::npos) << doc.error();
}

TEST(VectorFrontEnd, CentrelineOnlyOnRequest) {
    // Thin dark lines on white: strokes only with the centre-line option.
    RgbaImage img = RgbaImage::filled(60, 40, 255, 255, 255, 255);
    // A 50 × 2 black bar on rows 10 and 11 of a white image.
    for (uint32_t x = 5; x < 55; ++x) {
        for (uint32_t y = 10; y < 12; ++y) {
            uint8_t* p = img.at(x, y);
            p[0] = p[1] = p[2] = 0;
        }
    }
    VectorOptions o;
    apply_vector_preset(o, 9);
    // Row 9 is not the last row, so centerline alone decides whether strokes are traced.
    for (bool centre : {false, true}) {
        o.centerline = centre;
        Result<trace::VectorDocument> doc = vectorize_image(img, o);
        ASSERT_TRUE(doc.ok()) << doc.error();
        const bool strokes = std::any_of(doc->shapes.begin(), doc->shapes.end(), [](auto& s) {
            return s.kind == trace::ShapeKind::Stroke;
        });
        EXPECT_EQ(strokes, centre);
    }
}

}  // namespace
}  // namespace pelorin
