// The Converti page's texts, notes, ranges and choosers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/pagine/converti.h"

namespace pelorin {
namespace {

// JPG is the only format here with a quality setting. JPG and BMP drop transparency; PNG and TGA
// keep it.
TEST(Converti, FormatListTextsAndNotes) {
    struct Case {
        const char* extension;
        const char* label;
        bool quality;
        bool no_transparency;
    };
    for (const Case& c : {
             Case{"png", "PNG (con trasparenza)", false, false},
             Case{"jpg", "JPG (foto, più leggero)", true, true},
             Case{"bmp", "BMP", false, true},
             Case{"tga", "TGA", false, false},
             // A hand-edited settings file: shown as PNG, no notes.
             Case{"jpeg", "PNG", false, false},
             Case{"", "PNG", false, false},
         }) {
        EXPECT_STREQ(format_choice_label(c.extension), c.label) << c.extension;
        EXPECT_EQ(format_has_quality(c.extension), c.quality) << c.extension;
        EXPECT_EQ(format_loses_transparency(c.extension), c.no_transparency) << c.extension;
    }
    // "ico" sits at position 6 of the chooser list. An unknown extension returns -1, even though
    // its label falls back to PNG.
    EXPECT_EQ(format_choice_index("ico"), 6);
    EXPECT_EQ(format_choice_index("jpeg"), -1);
}

TEST(Converti, ValuesArePulledIntoTheirRanges) {
    // Quality is held to 30–100 and the longest side to 16–20000.
    EXPECT_EQ(clamp_batch_quality(1), 30);
    EXPECT_EQ(clamp_batch_quality(90), 90);
    EXPECT_EQ(clamp_batch_quality(255), 100);
    EXPECT_EQ(clamp_longest_side(0), 16u);
    EXPECT_EQ(clamp_longest_side(1600), 1600u);
    EXPECT_EQ(clamp_longest_side(4000000000u), 20000u);
    // The percentage is held to 1–1000 and is not rounded: 100.005 passes unchanged. NaN and
    // negative infinity both fall to the lower bound of 1.
    EXPECT_EQ(clamp_batch_percent(0.0f), 1.0f);
    EXPECT_EQ(clamp_batch_percent(100.005f), 100.005f);
    EXPECT_EQ(clamp_batch_percent(5000.0f), 1000.0f);
    EXPECT_EQ(clamp_batch_percent(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(clamp_batch_percent(-std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(Converti, StartAndDestinationTexts) {
    // Only a count of 1 takes the singular.
    EXPECT_EQ(batch_start_text(0), "Converti 0 immagini");
    EXPECT_EQ(batch_start_text(1), "Converti 1 immagine");
    EXPECT_EQ(batch_start_text(12), "Converti 12 immagini");
    AppState state;
    // An empty batch_output means each output is written beside its source image.
    EXPECT_EQ(batch_output_text(state), "Nella stessa cartella di ogni immagine");
    state.batch_output = "/tmp/uscita";
    EXPECT_EQ(batch_output_text(state), "/tmp/uscita");
}

TEST(Converti, ChoosersCarryTheirPurposeAndStartFolder) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent runs from sharing a folder; the folder is removed at the
    // end.
    fs::path base = fs::temp_directory_path() / ("converti_test_" + std::to_string(::getpid()));
    fs::create_directories(base / "ultima");
    fs::create_directories(base / "uscita");
    AppState state;
    state.settings.ultima_cartella = base / "ultima";
    // With thumbnails off in the settings, the image chooser opens without them.
    state.settings.anteprime = false;

    open_batch_output_chooser(state);
    ASSERT_TRUE(state.chooser.has_value());
    EXPECT_EQ(state.chooser_purpose, ChooserPurpose::BatchOutput);
    EXPECT_EQ(state.chooser->mode, ChooserMode::PickFolder);
    EXPECT_EQ(state.chooser->title, "Dove salvo le immagini convertite?");
    // With no output folder set, the chooser starts in the last-used folder. Paths are compared
    // canonically, so different spellings of the same folder match.
    EXPECT_EQ(fs::canonical(state.chooser->folder), fs::canonical(base / "ultima"));

    state.batch_output = base / "uscita";
    open_batch_output_chooser(state);
    EXPECT_EQ(fs::canonical(state.chooser->folder), fs::canonical(base / "uscita"));

    open_add_images_chooser(state);
    EXPECT_EQ(state.chooser_purpose, ChooserPurpose::AddImages);
    EXPECT_EQ(state.chooser->mode, ChooserMode::PickMany);
    EXPECT_EQ(state.chooser->title, "Scegli le immagini da convertire");
    // The add-images chooser starts in the last-used folder even while an output folder is set.
    EXPECT_EQ(fs::canonical(state.chooser->folder), fs::canonical(base / "ultima"));
    EXPECT_FALSE(state.chooser->show_thumbnails);

    open_add_folder_chooser(state);
    EXPECT_EQ(state.chooser_purpose, ChooserPurpose::AddFolder);
    EXPECT_EQ(state.chooser->mode, ChooserMode::PickFolder);
    EXPECT_EQ(state.chooser->title, "Scegli la cartella da convertire");
    // The chooser is dropped before its folder is deleted.
    state.chooser.reset();
    fs::remove_all(base);
}

}  // namespace
}  // namespace pelorin
