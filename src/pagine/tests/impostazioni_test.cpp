/*
 * Tests the settings page's logic: pulling stored values into the controls' ranges, stepping the
 * text size, deciding whether a change needs saving or the appearance reapplied, writing the
 * settings file only when something changed, the folder lines, and reporting the desktop shortcut.
 * Tests that touch the disk use ScratchConfig, which points XDG_CONFIG_HOME at a fresh folder per
 * process so the written file can be read back from root/pelorin. The others work on plain
 * Settings or AppState values.
 */
#include "src/pagine/impostazioni.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/config_dir.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// A NaN stands for an unreadable stored value; the range test expects it to become the default
// (zoom 1.0, dpi 254) rather than a limit.
const float NAN_F = std::numeric_limits<float>::quiet_NaN();

// The settings and hand-off folders live under a scratch XDG_CONFIG_HOME.
class ScratchConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps separate test processes apart. The folder is emptied
        // first so files from an earlier run cannot make a test pass, and setenv overwrites any
        // XDG_CONFIG_HOME the run inherited.
        root = fs::temp_directory_path() / ("pelorin_impostazioni_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string settings_file_text() const {
        // A missing file leaves the string empty, so the find checks fail instead of throwing.
        std::ifstream in(root / "pelorin" / SETTINGS_FILE_NAME);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root;
};

// Each row gives stored values and what clamp_page_settings must leave. By the rows, zoom is held
// to 0.8..1.6, dpi to 10..2400 and quality to 30..100: 0.5/5/10 become 0.8/10/30, and NaN floats
// fall back to 1.0 and 254.
TEST(ImpostazioniRanges, ValuesArePulledIntoTheControlsRanges) {
    struct Case {
        float zoom;
        float dpi;
        uint8_t qualita;
        float want_zoom;
        float want_dpi;
        uint8_t want_qualita;
    };
    const Case cases[] = {
        {1.0f, 254.0f, 90, 1.0f, 254.0f, 90},     {0.5f, 5.0f, 10, 0.8f, 10.0f, 30},
        {2.0f, 3000.0f, 100, 1.6f, 2400.0f, 100}, {0.8f, 10.0f, 30, 0.8f, 10.0f, 30},
        {NAN_F, NAN_F, 1, 1.0f, 254.0f, 30},
    };
    for (const Case& c : cases) {
        Settings s;
        s.zoom_testo = c.zoom;
        s.dpi = c.dpi;
        s.qualita = c.qualita;
        clamp_page_settings(s);
        EXPECT_EQ(s.zoom_testo, c.want_zoom) << c.zoom;
        EXPECT_EQ(s.dpi, c.want_dpi) << c.dpi;
        EXPECT_EQ(s.qualita, c.want_qualita) << int(c.qualita);
    }
}

TEST(ImpostazioniRanges, TextSizeMovesInSteps) {
    // By these cases the text size snaps to the nearest 0.05 inside 0.8..1.6: 1.03 goes up to
    // 1.05, 1.024 down to 1.0, and 1.7 and 0.79 come back to the bounds.
    EXPECT_FLOAT_EQ(zoom_testo_step(1.03f), 1.05f);
    EXPECT_FLOAT_EQ(zoom_testo_step(1.024f), 1.0f);
    EXPECT_FLOAT_EQ(zoom_testo_step(1.7f), 1.6f);
    EXPECT_FLOAT_EQ(zoom_testo_step(0.79f), 0.8f);
}

// Only the theme (scuro) and the text size ask for the appearance to be reapplied. Every other
// field only needs saving, and an unchanged Settings needs neither.
TEST(ImpostazioniChange, OnlyThemeAndTextSizeReapplyTheAppearance) {
    struct Case {
        const char* what;
        void (*edit)(Settings&);
        bool save;
        bool appearance;
    };
    const Case cases[] = {
        {"nothing", [](Settings&) {}, false, false},
        {"theme", [](Settings& s) { s.scuro = !s.scuro; }, true, true},
        {"text size", [](Settings& s) { s.zoom_testo = 1.05f; }, true, true},
        {"brand mark", [](Settings& s) { s.mostra_logo = !s.mostra_logo; }, true, false},
        {"thumbnails", [](Settings& s) { s.anteprime = !s.anteprime; }, true, false},
        {"dpi", [](Settings& s) { s.dpi = 300.0f; }, true, false},
        {"quality", [](Settings& s) { s.qualita = 80; }, true, false},
        {"folder", [](Settings& s) { s.ultima_cartella = "/tmp"; }, true, false},
        {"font", [](Settings& s) { s.carattere = "DejaVu Sans"; }, true, false},
    };
    for (const Case& c : cases) {
        Settings before;
        Settings after = before;
        c.edit(after);
        SettingsChange change = settings_change(before, after);
        EXPECT_EQ(change.save, c.save) << c.what;
        EXPECT_EQ(change.appearance, c.appearance) << c.what;
    }
}

// Here snapshot and settings are equal, yet end_settings_frame still saves: it pulls quality 10 up
// to 30, and that makes them differ. The file then holds qualita=30 on a line of its own.
TEST_F(ScratchConfig, LowStoredQualityIsShownAndWrittenAs30) {
    Settings settings;
    settings.qualita = 10;
    const Settings snapshot = settings;
    SettingsChange change = end_settings_frame(snapshot, settings);
    EXPECT_TRUE(change.save);
    EXPECT_FALSE(change.appearance);
    EXPECT_EQ(settings.qualita, 30);
    EXPECT_NE(settings_file_text().find("\nqualita=30\n"), std::string::npos);
}

TEST_F(ScratchConfig, FramesWithoutChangeWriteNothing) {
    Settings settings;
    // With no change nothing is written, and not even the pelorin folder is created.
    EXPECT_FALSE(end_settings_frame(settings, settings).save);
    EXPECT_FALSE(fs::exists(root / "pelorin"));

    // Moving the text size and back saves each time.
    const Settings first = settings;
    settings.zoom_testo = 1.05f;
    EXPECT_TRUE(end_settings_frame(first, settings).appearance);
    EXPECT_NE(settings_file_text().find("zoom_testo=1.05"), std::string::npos);
    const Settings second = settings;
    settings.zoom_testo = 1.0f;
    EXPECT_TRUE(end_settings_frame(second, settings).save);
    // Going back to 1.0 must be written as "1" followed directly by the line end, with no trailing
    // digits.
    EXPECT_NE(settings_file_text().find("zoom_testo=1\n"), std::string::npos);
}

// These lines only name paths derived from XDG_CONFIG_HOME. The final is_empty check proves that
// none of them creates a folder, and an empty program path still gets its label.
TEST_F(ScratchConfig, FolderLinesNameFoldersWithoutCreatingThem) {
    EXPECT_EQ(handoff_folder_line(), "Le immagini mandate a Nodaria vanno in:\n" +
                                         (root / "nodaria" / "preparate").string());
    EXPECT_EQ(settings_folder_line(), "Impostazioni: " + (root / "pelorin").string());
    EXPECT_EQ(program_line(""), "Questo programma: ");
    EXPECT_TRUE(fs::is_empty(root));
}

// A success text goes to status_text and leaves error_text empty. A later failure sets error_text
// while the earlier status stays. After success, collegamento_fatto is still false.
TEST(ImpostazioniShortcut, SuccessGoesToTheStatusFailureToTheWarning) {
    AppState state;
    report_shortcut(state, Result<std::string>("/home/a/Scrivania/pelorin.desktop"));
    EXPECT_EQ(state.status_text, "Collegamento creato: /home/a/Scrivania/pelorin.desktop");
    EXPECT_FALSE(state.error_text);
    EXPECT_FALSE(state.settings.collegamento_fatto);

    report_shortcut(state, Result<std::string>::failure("Cartella del desktop non trovata: x"));
    EXPECT_EQ(state.status_text, "Collegamento creato: /home/a/Scrivania/pelorin.desktop");
    EXPECT_EQ(state.error_text, "Cartella del desktop non trovata: x");
}

}  // namespace
}  // namespace pelorin
