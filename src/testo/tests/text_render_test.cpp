/*
 * Tests for turning a string into a trimmed RGBA picture of its glyphs, mostly with a generated
 * font whose metrics land on whole pixels, so every width, height and inked column can be checked
 * exactly. Helpers write a generated font into a temporary folder, load it as a face, and unwrap
 * render_text_image's result. That result's value is itself optional: empty means there is nothing
 * to draw, while an error means the face cannot draw. Later groups damage font bytes, compare
 * against a system font, undo premultiplied colour, and drive sync_font_list through an AppState
 * and a counting TextureStore; the font list must be published before sync_font_list renders
 * anything.
 */
#include "src/testo/text_render.h"
#include "src/disegno/text_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/frame.h"
#include "src/testo/tests/font_builder.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test_fonts::FontSpec;
using test_fonts::TempDir;

// Ascent and descent add up to 1024 font units, so at size 128 one unit is
// exactly 1/8 pixel and every glyph edge falls on a pixel border.
FontSpec block_font(int16_t line_gap = 0) {
    FontSpec spec;
    spec.ascender = 768;
    spec.descender = -256;
    spec.line_gap = line_gap;
    // Each entry reads x0, y0, x1, y1, advance in font units; its position is the glyph index, so
    // index 0 is what unmapped characters draw.
    spec.glyphs = {
        {0, 0, 384, 512, 512},  // missing glyph: 48 × 64 px
        {0, 0, 512, 512, 640},  // a: 64 × 64 px, advance 80
        {0, 0, 512, 640, 640},  // b: 64 × 80 px, advance 80
        {0, 0, 0, 0, 256},      // space: advance 32
    };
    // Only a, b and space are mapped, so a character such as z falls back to glyph 0, which is 64
    // px wide in advance and 48 px wide in ink.
    spec.cmaps.push_back({3, 1, {{'a', 1}, {'b', 2}, {' ', 3}}});
    spec.names.push_back({3, 1, 1, u"Blocchi"});
    // The pair is given by glyph indices 1 and 2, so only a followed by b is kerned: −256 × 0.125
    // gives −32 px at size 128.
    spec.kerning.push_back({1, 2, -256});  // "ab" closes up by 32 px
    return spec;
}

// Every call writes the bytes first, so a face loaded from a name that was used before sees the
// newest font.
LoadedFace load_spec(const TempDir& dir, const FontSpec& spec, const char* name) {
    const fs::path path = dir.path() / name;
    test_fonts::write_file(path, test_fonts::build_font(spec));
    auto face = load_font_face({"x", path, 0});
    EXPECT_TRUE(face);
    return std::move(*face);
}

const Rgba8 RED{200, 30, 30, 255};

// Byte 3 of each pixel is alpha; the picture's colour channels are straight, not premultiplied.
uint8_t alpha_at(const RgbaImage& img, uint32_t x, uint32_t y) {
    return img.at(x, y)[3];
}

// Inked columns [first, end) of one row.
std::pair<uint32_t, uint32_t> inked_columns(const RgbaImage& img, uint32_t y) {
    // A row with no ink returns {width, 0}, which can never equal a real range.
    uint32_t first = img.width, end = 0;
    for (uint32_t x = 0; x < img.width; ++x) {
        if (alpha_at(img, x, y) > 0) {
            first = std::min(first, x);
            end = x + 1;
        }
    }
    return {first, end};
}

// The picture of a text the face can draw; none is an answer, a failure is not.
std::optional<RgbaImage> render(const LoadedFace& face, std::string_view text, Rgba8 color,
                                uint8_t alignment, float size) {
    auto rendered = render_text_image(face, text, color, alignment, size);
    if (!rendered) {
        ADD_FAILURE() << text << ": " << rendered.error();
        return std::nullopt;
    }
    // Returns the inner optional, so a test can tell "nothing to draw" (empty) from a failure,
    // which has already been recorded.
    return std::move(rendered.value());
}

class TextRender : public ::testing::Test {
protected:
    TempDir dir;
    // dir is declared before face, so the temporary folder exists when the initializer writes the
    // font into it.
    LoadedFace face = load_spec(dir, block_font(), "blocchi.ttf");
};

// A trailing line break is dropped only once, \r\n counts as one break, and a lone \r stays inside
// the line.
TEST(SplitTextLines, BreaksAtNewlines) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"a\r\nb\r", {"a", "b\r"}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb", {"a\rb"}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(split_text_lines(text), lines) << text;
    }
}

TEST_F(TextRender, MeasuresAdvancesAndKerning) {
    // At 0.125 px per unit: a is 80; ab is 80 + 80 − 32 = 128; ba is 160 with no pair; a b is 80 +
    // 32 + 80 = 192; z takes the missing glyph's 64.
    const std::vector<std::string> lines = {"a", "ab", "ba", "", "a b", "z"};
    EXPECT_EQ(measure_text_lines(lines, face, 0.125f),
              (std::vector<float>{80, 128, 160, 0, 192, 64}));
}

TEST_F(TextRender, OneGlyphIsTrimmedToItsInk) {
    // Alignment 1 centres. The advance is 80, but the picture keeps only the 64 × 64 ink.
    const auto img = render(face, "a", RED, 1, 128.0f);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 64u);
    ASSERT_EQ(img->height, 64u);
    EXPECT_EQ(*img, RgbaImage::filled(64, 64, 200, 30, 30, 255));
    // A character the font lacks draws the missing-glyph box.
    const auto missing = render(face, "z", RED, 1, 128.0f);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->width, 48u);
    EXPECT_EQ(missing->height, 64u);
}

TEST_F(TextRender, KerningPullsThePairTogether) {
    // Alignment 0 is left.
    const auto ab = render(face, "ab", RED, 0, 128.0f);
    ASSERT_TRUE(ab);
    // a spans 0..64, b starts at 80 − 32 = 48 and is 80 tall.
    EXPECT_EQ(ab->width, 112u);
    EXPECT_EQ(ab->height, 80u);
    // Row 5 lies in the 16 px by which b stands taller than a.
    EXPECT_EQ(alpha_at(*ab, 10, 5), 0);  // above the shorter a
    // Column 55 is where a and b overlap, and row 70 is where only b's bottom reaches.
    EXPECT_EQ(alpha_at(*ab, 55, 70), 255);
    const auto ba = render(face, "ba", RED, 0, 128.0f);
    ASSERT_TRUE(ba);
    EXPECT_EQ(ba->width, 144u);  // no pair: 80 + 64
}

TEST_F(TextRender, AlignmentPlacesShorterLines) {
    // Line 0 "ab" is 128 wide, line 1 "a" 80; the trimmed image starts at
    // the top of line 0's b, and line 1's a covers rows 144..208.
    const std::pair<uint8_t, uint32_t> cases[] = {{0, 0}, {1, 24}, {2, 48}, {7, 48}};
    for (const auto& [alignment, left] : cases) {
        const auto img = render(face, "ab\na", RED, alignment, 128.0f);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 112u);
        EXPECT_EQ(img->height, 208u);
        EXPECT_EQ(inked_columns(*img, 150), std::make_pair(left, left + 64)) << int(alignment);
        EXPECT_EQ(inked_columns(*img, 10), std::make_pair(48u, 112u)) << int(alignment);
    }
    // Centre alignment with the wider line second.
    const auto centred = render(face, "a\nab", RED, 1, 128.0f);
    ASSERT_TRUE(centred);
    EXPECT_EQ(inked_columns(*centred, 10), std::make_pair(24u, 88u));
}

TEST_F(TextRender, LineGapAddsToTheLineHeight) {
    const LoadedFace gapped = load_spec(dir, block_font(256), "spaziato.ttf");
    const auto img = render(gapped, "a\na", RED, 0, 128.0f);
    ASSERT_TRUE(img);
    // block_font(256) adds 32 px to the 128 px line, so the two a's start 160 px apart.
    EXPECT_EQ(img->height, 160u + 64u);  // 128 + 256 / 8 between baselines
    const auto tight = render(face, "a\na", RED, 0, 128.0f);
    ASSERT_TRUE(tight);
    EXPECT_EQ(tight->height, 128u + 64u);
}

TEST_F(TextRender, StraightColourAndOverlapsKeepTheStrongerInk) {
    const Rgba8 half{10, 200, 30, 128};
    const auto img = render(face, "ab", half, 0, 128.0f);
    ASSERT_TRUE(img);
    for (uint32_t y = 0; y < img->height; ++y) {
        for (uint32_t x = 0; x < img->width; ++x) {
            const uint8_t* p = img->at(x, y);
            if (p[3] != 0) {
                ASSERT_EQ(p[0], 10);
                ASSERT_EQ(p[1], 200);
                ASSERT_EQ(p[2], 30);
                // Where a and b overlap, the stronger alpha is kept rather than composited, so the
                // overlap stays at the colour's own 128.
                ASSERT_EQ(p[3], 128) << x << "," << y;  // the overlap too, not 192 or more
            }
        }
    }
    EXPECT_EQ(alpha_at(*img, 55, 70), 128);
}

TEST_F(TextRender, NothingToWrite) {
    for (const char* text : {"", " ", "   ", "\n", " \n\t", "\r\n", "\xe3\x80\x80"}) {
        // Text that is empty, white space only or line breaks only draws nothing, and that is not
        // an error.
        EXPECT_FALSE(render(face, text, RED, 1, 80.0f)) << text;
    }
    const auto plain = render(face, "ab", RED, 1, 128.0f);
    ASSERT_TRUE(plain);
    // Trailing line breaks add no empty line, so the picture is identical.
    EXPECT_EQ(render(face, "ab\n", RED, 1, 128.0f), plain);
    EXPECT_EQ(render(face, "ab\r\n", RED, 1, 128.0f), plain);
}

TEST_F(TextRender, FaintInkKeepsTheWholePicture) {
    // Alpha 8 is below the trimming threshold: nothing is trimmed away, so
    // the picture keeps its margins: 80 + 2 × 39 by 128 + 2 × 39.
    const auto img = render(face, "a", {1, 2, 3, 8}, 1, 128.0f);
    ASSERT_TRUE(img);
    // The margins around the advance box (80 wide) and the line height (128) stay, because
    // trimming found no ink to keep.
    EXPECT_EQ(img->width, 158u);
    EXPECT_EQ(img->height, 206u);
    EXPECT_EQ(alpha_at(*img, 39 + 10, 39 + 96 - 10), 8);  // inside a, above the baseline
    EXPECT_EQ(alpha_at(*img, 10, 10), 0);
    const auto nine = render(face, "a", {1, 2, 3, 9}, 1, 128.0f);
    ASSERT_TRUE(nine);
    // At alpha 9 the ink counts, and the picture is trimmed back to a's 64 px.
    EXPECT_EQ(nine->width, 64u);
    // A clear colour still draws its letters, with alpha 0.
    const auto clear = render(face, "a", {1, 2, 3, 0}, 1, 128.0f);
    ASSERT_TRUE(clear);
    // Even fully clear ink keeps the untrimmed 158 × 206 size.
    EXPECT_EQ(*clear, RgbaImage::filled(158, 206, 0, 0, 0, 0));
}

// Letters that the face maps and measures but gives no ink: no picture that
// a click would place, and the reason for the user. White space still gives
// nothing without a word.
TEST_F(TextRender, LettersWithoutInkGiveTheirReason) {
    // The full font's bytes are the source from which the glyf table is cut for each damaged copy.
    const std::vector<uint8_t> whole = test_fonts::build_font(block_font());
    FontSpec flat = block_font();
    for (test_fonts::Glyph& g : flat.glyphs) {
        // 100 units is 12.5 px at size 128, so each outline becomes a zero-height band at the same
        // height.
        g.y0 = g.y1 = 100;  // a line half-way down a pixel row: a box, but no area
    }
    const std::pair<const char*, std::vector<uint8_t>> fonts[] = {
        {"outlines cut short", test_fonts::cut_inside_table(whole, "glyf", 20)},
        {"no outlines left", test_fonts::cut_inside_table(whole, "glyf", 0)},
        {"flat outlines", test_fonts::build_font(flat)},
    };
    // The three fonts share one file name, so each one overwrites the last before it is loaded.
    for (const auto& [what, bytes] : fonts) {
        SCOPED_TRACE(what);
        const fs::path path = dir.path() / "senza_inchiostro.ttf";
        test_fonts::write_file(path, bytes);
        auto inkless = load_font_face({"x", path, 0});
        ASSERT_TRUE(inkless);
        // Advances, kerning and the character map live outside glyf, so the inkless fonts measure
        // exactly like the whole one.
        EXPECT_EQ(measure_text_lines({"ab", "a b"}, *inkless, 0.125f),
                  measure_text_lines({"ab", "a b"}, face, 0.125f));
        // One inked glyph is enough for a text to need outlines, so the missing glyph in z, and
        // text over two lines, give the same error.
        for (const char* text : {"a", "ab z\nba", "z"}) {
            const auto rendered = render_text_image(*inkless, text, RED, 1, 128.0f);
            ASSERT_FALSE(rendered) << text;
            EXPECT_EQ(rendered.error(), "Questo carattere non riesce a disegnare la scritta.");
        }
        EXPECT_FALSE(render(*inkless, " \n ", RED, 1, 128.0f));
        EXPECT_FALSE(render(*inkless, "", RED, 1, 128.0f));
    }
    // The same layout with every outline whole draws as before.
    const fs::path path = dir.path() / "intero.ttf";
    // Keeping as many bytes as the whole font has leaves glyf whole, while the file still goes
    // through cut_inside_table's rewrite.
    test_fonts::write_file(path, test_fonts::cut_inside_table(whole, "glyf", whole.size()));
    auto relaid = load_font_face({"x", path, 0});
    ASSERT_TRUE(relaid);
    const auto ab = render(*relaid, "ab", RED, 0, 128.0f);
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab, render(face, "ab", RED, 0, 128.0f));
}

TEST_F(TextRender, SizeIsClamped) {
    const auto tiny = render(face, "a", RED, 1, 2.0f);
    ASSERT_TRUE(tiny);
    // Sizes below 4 render at 4, so 2 and 4 give the same picture.
    EXPECT_EQ(tiny->width, 2u);  // rendered at 4: a is 4 × 512 / 1024 px
    EXPECT_EQ(render(face, "a", RED, 1, 4.0f), tiny);
    const auto big = render(face, "a", RED, 1, 5000.0f);
    ASSERT_TRUE(big);
    // 2000 × 512 / 1024 = 1000 px, for width and height alike.
    EXPECT_EQ(big->width, 1000u);  // rendered at 2000
    EXPECT_EQ(big->height, 1000u);
}

TEST_F(TextRender, OversizedPicturesAreRefused) {
    // 120 letters at 2000 px need 151,200 × 3,200 pixels.
    EXPECT_FALSE(render(face, std::string(120, 'a'), RED, 1, 2000.0f));
}

TEST_F(TextRender, FacesWithoutVerticalMetricsGiveNothing) {
    // Ascender minus descender is 0 in the first case and −200 in the second: no line height that
    // can be drawn.
    const std::pair<int16_t, int16_t> cases[] = {{0, 0}, {-100, 100}};
    for (const auto& [ascender, descender] : cases) {
        FontSpec spec = block_font();
        spec.ascender = ascender;
        spec.descender = descender;
        const LoadedFace flat = load_spec(dir, spec, "piatto.ttf");
        EXPECT_FALSE(render(flat, "ab", RED, 1, 80.0f)) << ascender;
    }
}

TEST(TextRenderDamaged, CorruptedFontsGiveNothingOrAValidPicture) {
    TempDir dir;
    const std::vector<uint8_t> good = test_fonts::build_font(block_font());
    const fs::path path = dir.path() / "rotto.ttf";
    // A fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    uint64_t state = 0x9E3779B97F4A7C15u;
    // This is a xorshift step: three shift-and-xor mixes of the 64-bit state.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = good;
        // Between 1 and 8 random positions per round each get a random byte.
        const int flips = 1 + static_cast<int>(next() % 8);
        for (int i = 0; i < flips; ++i) {
            bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
        }
        std::vector<FontEntry> listed;
        // The scan that lists faces also has to get through the damaged bytes; only loading is
        // checked after that.
        add_font_file_faces(path, bytes, listed);
        test_fonts::write_file(path, bytes);
        auto face = load_font_face({"x", path, 0});
        if (face) {
            const auto img = render_text_image(*face, "ab z\nba", RED, 1, 64.0f);
            // A failure or an empty picture is an accepted outcome; only a picture that is
            // produced has to be well formed.
            if (img && img.value()) {
                EXPECT_TRUE(img.value()->valid()) << round;
                EXPECT_FALSE(img.value()->empty()) << round;
            }
        }
    }
}

TEST(TextRenderDejaVu, AntiAliasedInkInTheStraightColour) {
    auto face =
        load_font_face({"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0});
    ASSERT_TRUE(face);
    const Rgba8 half{10, 200, 30, 128};
    const auto img = render(*face, "Pelorin\nAVA", half, 1, 80.0f);
    ASSERT_TRUE(img);
    EXPECT_GT(img->height, 80u);
    EXPECT_LT(img->height, 200u);
    int partial = 0;
    uint8_t strongest = 0;
    for (uint32_t y = 0; y < img->height; ++y) {
        for (uint32_t x = 0; x < img->width; ++x) {
            const uint8_t* p = img->at(x, y);
            if (p[3] != 0) {
                ASSERT_EQ((Rgba8{p[0], p[1], p[2], 0}), (Rgba8{10, 200, 30, 0}));
                // Counts edge pixels lighter than the colour's alpha, which shows that the
                // outlines are anti-aliased and not hard-edged.
                partial += p[3] < 128;
                strongest = std::max(strongest, p[3]);
            }
        }
    }
    EXPECT_EQ(strongest, 128);
    EXPECT_GT(partial, 0);
    // DejaVu's kern table closes up "AV" by 131 of its 2384 units per 80 px.
    const float k = 80.0f / 2384.0f;
    const std::vector<float> widths = measure_text_lines({"AV", "A", "V"}, *face, k);
    EXPECT_NEAR(widths[0], widths[1] + widths[2] - 131.0f * k, 1e-3f);
    // Rendering the same text twice gives an identical picture.
    EXPECT_EQ(render(*face, "Pelorin\nAVA", half, 1, 80.0f), img);
}

// An interrupted download of a font whose outlines come last: the names,
// character maps and advances before them are whole, so the font is listed
// and measures its letters, but no outline loads.
TEST(TextRenderDejaVu, AFontCutInsideItsOutlinesDrawsNoText) {
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    auto original = load_font_face({"DejaVu Sans", dejavu, 0});
    ASSERT_TRUE(original);
    const std::vector<std::string> lines = {"Pelorin", "AVA"};
    const float k = 80.0f / 2384.0f;
    const auto picture = render(*original, "Pelorin\nAVA", RED, 1, 80.0f);
    ASSERT_TRUE(picture);

    const std::optional<std::vector<uint8_t>> whole = read_font_file(dejavu);
    ASSERT_TRUE(whole);
    TempDir dir;
    const fs::path path = dir.path() / "DejaVuSans.ttf";
    struct Case {
        size_t keep;  // bytes of the outlines in the file
        bool draws;
    };
    // SIZE_MAX keeps all of glyf; 300,000 and 4096 keep less than a whole table of outlines.
    for (const Case c : {Case{SIZE_MAX, true}, Case{300'000, false}, Case{4096, false}}) {
        SCOPED_TRACE(c.keep);
        const std::vector<uint8_t> bytes = test_fonts::cut_inside_table(*whole, "glyf", c.keep);
        std::vector<FontEntry> listed;
        add_font_file_faces(path, bytes, listed);
        // The listing still finds exactly one face, since the tables it reads lie before glyf.
        ASSERT_EQ(listed.size(), 1u);
        test_fonts::write_file(path, bytes);
        auto face = load_font_face(listed[0]);
        ASSERT_TRUE(face);
        // Measurement does not depend on outlines, so it matches the whole font at every cut.
        EXPECT_EQ(measure_text_lines(lines, *face, k), measure_text_lines(lines, *original, k));
        const auto rendered = render_text_image(*face, "Pelorin\nAVA", RED, 1, 80.0f);
        if (c.draws) {
            ASSERT_TRUE(rendered) << rendered.error();
            EXPECT_EQ(rendered.value(), picture);
        } else {
            ASSERT_FALSE(rendered);
            EXPECT_EQ(rendered.error(), "Questo carattere non riesce a disegnare la scritta.");
        }
    }
}

TEST(StraightColor, UndoesPremultiplication) {
    const std::pair<Rgba8, Rgba8> cases[] = {
        {{100, 50, 0, 128}, {199, 100, 0, 128}},  {{1, 1, 1, 1}, {255, 255, 255, 1}},
        {{200, 30, 30, 255}, {200, 30, 30, 255}}, {{7, 8, 9, 0}, {7, 8, 9, 0}},
        {{128, 0, 64, 64}, {255, 0, 255, 64}},
    };
    for (const auto& [premultiplied, straight] : cases) {
        EXPECT_EQ(unpremultiply(premultiplied), straight);
    }
}

// Keeps the ids that are still live, starting at 1, so the tests can see that a texture which is
// replaced or no longer needed gets destroyed. replace records nothing.
class CountingTextures final : public TextureStore {
public:
    uint64_t create(const std::string& name, const RgbaImage& image, TextureOptions o) override {
        live[next] = name;
        options = o;
        last_width = image.width;
        return next++;
    }
    void replace(uint64_t, const RgbaImage&) override {}
    void destroy(uint64_t id) override { live.erase(id); }
    std::map<uint64_t, std::string> live;
    uint64_t next = 1;
    TextureOptions options;
    uint32_t last_width = 0;
};

class SyncFontList : public ::testing::Test {
protected:
    void SetUp() override {
        FontSpec wide = block_font();
        // a's advance becomes 160 px and its ink 128 px, so the two fonts give different widths
        // for the same text.
        wide.glyphs[1].advance = 1280;
        wide.glyphs[1].x1 = 1024;  // a: 128 px wide
        test_fonts::write_file(dir.path() / "stretto.ttf", test_fonts::build_font(block_font()));
        test_fonts::write_file(dir.path() / "largo.ttf", test_fonts::build_font(wide));
        // Largo is at index 0 and Stretto at index 1, which is the order the tests' indices refer
        // to.
        fonts = {{"Largo", dir.path() / "largo.ttf", 0},
                 {"Stretto", dir.path() / "stretto.ttf", 0}};
        state.text_content = "a";
        state.text_size = 128.0f;
    }
    void publish() {
        // Writes the list under the slot's mutex, the same lock that guards the list when
        // sync_font_list reads it.
        std::lock_guard lock(state.font_list_slot->mutex);
        state.font_list_slot->fonts = fonts;
    }

    TempDir dir;
    std::vector<FontEntry> fonts;
    // Members are destroyed in reverse order of declaration, so textures is destroyed after state.
    CountingTextures textures;  // outlives the state's texture
    AppState state;
};

TEST_F(SyncFontList, WaitsForTheScanThenRendersTheSavedChoice) {
    state.settings.carattere = "Stretto";
    sync_font_list(state, textures);
    EXPECT_TRUE(state.text_dirty);  // the list has not arrived: try again
    EXPECT_FALSE(state.text_image);

    publish();
    sync_font_list(state, textures);
    EXPECT_FALSE(state.text_dirty);
    // The saved name Stretto is found at position 1 once the list has been published.
    EXPECT_EQ(state.font_index, 1u);
    EXPECT_EQ(state.loaded_face_index, 1u);
    ASSERT_TRUE(state.text_image);
    EXPECT_EQ(state.text_image->width, 64u);
    ASSERT_TRUE(state.text_texture);
    EXPECT_EQ(state.text_texture->name(), "testo");
    EXPECT_EQ(textures.live.size(), 1u);
    EXPECT_FALSE(textures.options.nearest_magnify || textures.options.mipmaps ||
                 textures.options.repeat);

    // Not dirty: nothing happens.
    state.text_content = "aa";
    // Changing the text without setting text_dirty leaves the picture at a's 64 px width.
    sync_font_list(state, textures);
    EXPECT_EQ(state.text_image->width, 64u);

    // Once a face is loaded the list position decides, not the saved name.
    state.font_index = 0;
    state.text_dirty = true;
    sync_font_list(state, textures);
    EXPECT_EQ(state.loaded_face_index, 0u);
    ASSERT_TRUE(state.text_image);
    // With Largo, "aa" is the first a's 160 px advance plus the second a's 128 px of ink.
    EXPECT_EQ(state.text_image->width, 128u + 160u);
    EXPECT_EQ(textures.live.size(), 1u);  // the old texture is released
}

TEST_F(SyncFontList, UnknownSavedNameKeepsTheFirstFontAndIndexIsClamped) {
    state.settings.carattere = "Sparito";
    publish();
    sync_font_list(state, textures);
    // A saved name that is not in the list falls back to index 0.
    EXPECT_EQ(state.font_index, 0u);
    EXPECT_EQ(state.loaded_face_index, 0u);

    state.font_index = 9;
    state.text_dirty = true;
    sync_font_list(state, textures);
    // Index 9 is out of range and is clamped to the last entry, 1.
    EXPECT_EQ(state.loaded_face_index, 1u);
    ASSERT_TRUE(state.text_image);
    EXPECT_EQ(state.text_image->width, 64u);
}

TEST_F(SyncFontList, RemovedFontFileGivesNoTextUntilAnotherIsChosen) {
    publish();
    fs::remove(dir.path() / "stretto.ttf");
    state.font_index = 1;
    sync_font_list(state, textures);
    // The chosen file is gone, so no face loads and no picture or texture is made.
    EXPECT_FALSE(state.loaded_face);
    EXPECT_FALSE(state.text_image);
    EXPECT_FALSE(state.text_texture);

    state.font_index = 0;
    state.text_dirty = true;
    sync_font_list(state, textures);
    EXPECT_TRUE(state.text_image);
    EXPECT_TRUE(state.text_texture);

    // White space only: the picture and its texture go.
    state.text_content = "  ";
    state.text_dirty = true;
    sync_font_list(state, textures);
    EXPECT_FALSE(state.text_image);
    EXPECT_FALSE(state.text_texture);
    // The texture made for index 0 has been destroyed too.
    EXPECT_TRUE(textures.live.empty());
}

TEST_F(SyncFontList, AFontThatDrawsNothingSaysSoUntilAnotherIsChosen) {
    const std::vector<uint8_t> whole = test_fonts::build_font(block_font());
    test_fonts::write_file(dir.path() / "interrotto.ttf",
                           test_fonts::cut_inside_table(whole, "glyf", 20));
    fonts.push_back({"Interrotto", dir.path() / "interrotto.ttf", 0});
    publish();
    // Index 2 is the font whose glyf table is cut 20 bytes in.
    state.font_index = 2;
    sync_font_list(state, textures);
    // The face loads, because outlines are only needed when text is drawn.
    EXPECT_TRUE(state.loaded_face);
    EXPECT_FALSE(state.text_image);
    EXPECT_FALSE(state.text_texture);
    EXPECT_TRUE(textures.live.empty());
    EXPECT_EQ(state.text_error, "Questo carattere non riesce a disegnare la scritta.");

    // White space draws nothing in any font: nothing to say.
    state.text_content = " ";
    state.text_dirty = true;
    sync_font_list(state, textures);
    EXPECT_FALSE(state.text_image);
    EXPECT_EQ(state.text_error, "");

    state.text_content = "a";
    state.text_dirty = true;
    sync_font_list(state, textures);
    EXPECT_NE(state.text_error, "");
    state.font_index = 1;
    state.text_dirty = true;
    sync_font_list(state, textures);
    EXPECT_TRUE(state.text_image);
    EXPECT_TRUE(state.text_texture);
    EXPECT_EQ(state.text_error, "");
}

TEST_F(SyncFontList, EmptyListChangesNothing) {
    fonts.clear();
    publish();
    sync_font_list(state, textures);
    // With an empty list, text_dirty is still cleared, so the same sync does not run again on the
    // next call.
    EXPECT_FALSE(state.text_dirty);
    EXPECT_FALSE(state.loaded_face);
    EXPECT_FALSE(state.text_image);
}

TEST_F(SyncFontList, TextColourIsThePickersStraightColour) {
    publish();
    state.draw_color = {100, 50, 0, 128};
    sync_font_list(state, textures);
    ASSERT_TRUE(state.text_image);
    const uint8_t* p = state.text_image->at(10, 10);
    // draw_color is premultiplied; the picture holds its straight form, 100 × 255 / 128 ≈ 199 and
    // 50 × 255 / 128 ≈ 100.
    EXPECT_EQ((Rgba8{p[0], p[1], p[2], p[3]}), (Rgba8{199, 100, 0, 128}));
}

}  // namespace
}  // namespace pelorin
