/*
 * Tests the text tool's helpers: font search, keeping the chosen index inside the list, the count,
 * height and font labels, the preview scale, and the font and alignment clicks. The font test
 * points XDG_CONFIG_HOME at a temporary folder so the setting saved by choose_font can be read
 * back from its pelorin subfolder.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "src/pagine/text_block.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// Entries with only the name set, which is all the search looks at.
std::vector<FontEntry> fonts_named(std::initializer_list<const char*> names) {
    std::vector<FontEntry> fonts;
    for (const char* n : names) {
        FontEntry e;
        e.name = n;
        fonts.push_back(e);
    }
    return fonts;
}

TEST(TextBlock, FontSearch) {
    const auto fonts =
        fonts_named({"Arial Corsivo", "DejaVu Sans", "Écriture Grassetto", "Safari", "Verdana"});
    struct Case {
        const char* search;
        std::vector<size_t> shown;
    };
    const Case cases[] = {
        {"ARI", {0, 3}},        // anywhere in the name, whatever the case
        {"", {0, 1, 2, 3, 4}},  // everything, in list order
        {"éCRIT", {2}},         // beyond ASCII
        {"zzz", {}},           {"sans", {1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matching_fonts(fonts, c.search), c.shown) << c.search;
    }
    EXPECT_EQ(font_count_label(fonts.size()), "5 caratteri");
    EXPECT_EQ(font_count_label(1), "1 carattere");
    EXPECT_EQ(font_count_label(0), "0 caratteri");
}

TEST(TextBlock, ChosenIndexStaysInTheList) {
    // An index past the end is pulled to the last entry; an empty list gives 0.
    EXPECT_EQ(chosen_font_index(3, 1), 1u);
    EXPECT_EQ(chosen_font_index(3, 7), 2u);
    EXPECT_EQ(chosen_font_index(0, 7), 0u);
    EXPECT_EQ(chosen_font_label("DejaVu Sans"),
              "Carattere: DejaVu Sans. Clic sull'immagine per mettere la scritta.");
}

TEST(TextBlock, HeightLabelAndPreviewScale) {
    // Millimetres come from pixels ÷ second value × 25.4: 80 ÷ 254 × 25.4 = 8 and 80 ÷ 10 × 25.4 =
    // 203.2 → 203; a zero second value shows 0 mm.
    EXPECT_EQ(text_height_label(80.0f, 254.0f), "altezza px (≈ 8 mm)");
    EXPECT_EQ(text_height_label(80.0f, 10.0f), "altezza px (≈ 203 mm)");
    EXPECT_EQ(text_height_label(80.0f, 0.0f), "altezza px (≈ 0 mm)");

    // 270 ÷ 800 = 0.3375 in the first case; in the second the scale stops at 1 rather than
    // growing.
    EXPECT_FLOAT_EQ(text_preview_scale(270.0f, 800.0f, 200.0f), 0.3375f);
    EXPECT_FLOAT_EQ(text_preview_scale(270.0f, 100.0f, 30.0f), 1.0f);
    EXPECT_FLOAT_EQ(text_preview_scale(270.0f, 100.0f, 180.0f), 0.5f);  // height decides
}

TEST(TextBlock, FontClickIsSavedAtOnce) {
    const fs::path dir = fs::temp_directory_path() / "pelorin_text_block_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    AppState state;
    state.text_dirty = false;
    choose_font(state, 4, "Noto Serif Grassetto");
    EXPECT_EQ(state.font_index, 4u);
    EXPECT_TRUE(state.text_dirty);
    // The choice is already on disk right after the click, with no separate save.
    EXPECT_EQ(load_settings_from(dir / "pelorin").carattere, "Noto Serif Grassetto");
    fs::remove_all(dir);
}

TEST(TextBlock, AlignmentClickRendersAgainEvenWhenUnchanged) {
    AppState state;
    state.text_align = 1;
    state.text_dirty = false;
    // Clicking the alignment that is already chosen still marks the text for rendering again.
    choose_alignment(state, 1);
    EXPECT_TRUE(state.text_dirty);
    choose_alignment(state, 2);
    EXPECT_EQ(state.text_align, 2);
}

}  // namespace
}  // namespace pelorin
