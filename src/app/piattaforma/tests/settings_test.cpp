/*
 * Tests the settings file and the lookup of the config folder. settings_text turns a Settings into
 * eleven key=value lines, and save_settings_to writes them to impostazioni.txt and must leave no
 * impostazioni.tmp behind. parse_settings_text and load_settings_from read the lines back with
 * rules of their own for each key: clamping, falling back to the default, or ignoring a line. The
 * ConfigDir fixture saves XDG_CONFIG_HOME and HOME before each test and restores them afterwards,
 * so the tests can overwrite them freely.
 */
#include "src/app/piattaforma/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>

#include "src/app/piattaforma/config_dir.h"
#include "src/base/tests/scratch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// These are the exact bytes for default Settings: eleven lines in a fixed order, empty values for
// the unset folders and font, and booleans written as 0 or 1.
const std::string DEFAULT_BYTES =
    "ultima_cartella=\ncartella_salva=\nscuro=0\nmostra_logo=1\ndpi=254\nformato=png\n"
    "qualita=90\ncollegamento_fatto=0\ncarattere=\nanteprime=1\nzoom_testo=1\n";

const auto* const scratch = test_support::register_scratch(false);

TEST(SettingsFile, DefaultsAreWrittenAsElevenFixedLines) {
    EXPECT_EQ(settings_text(Settings{}), DEFAULT_BYTES);

    // The "deeper" folder does not exist yet, so the save has to create any missing folders before
    // it writes the file.
    fs::path dir = fresh_folder("defaults") / "deeper";
    save_settings_to(dir, Settings{});
    EXPECT_EQ(read_file(dir / "impostazioni.txt"), DEFAULT_BYTES);
    EXPECT_FALSE(fs::exists(dir / "impostazioni.tmp"));
}

TEST(SettingsFile, NumbersAreShortestWithoutExponent) {
    Settings s;
    s.dpi = 72.5f;
    s.zoom_testo = 0.8f;
    s.qualita = 7;
    std::string text = settings_text(s);
    EXPECT_NE(text.find("\ndpi=72.5\n"), std::string::npos);
    EXPECT_NE(text.find("\nzoom_testo=0.8\n"), std::string::npos);
    EXPECT_NE(text.find("\nqualita=7\n"), std::string::npos);
    // A whole value is written as plain digits, with no decimal point or exponent.
    s.dpi = 2400.0f;
    EXPECT_NE(settings_text(s).find("\ndpi=2400\n"), std::string::npos);
}

TEST(SettingsFile, MissingFileGivesDefaults) {
    EXPECT_EQ(load_settings_from(fresh_folder("missing")), Settings{});
}

// Every field is set away from its default, and one path holds a non-ASCII letter, so a field that
// is lost or mangled shows up as a mismatch.
TEST(SettingsFile, RoundTripKeepsEveryField) {
    Settings s;
    s.ultima_cartella = fs::path("/home/anna/Immagini");
    s.cartella_salva = fs::path("/tmp/uscita è");
    s.scuro = true;
    s.mostra_logo = false;
    s.dpi = 300.25f;
    s.formato = "webp";
    s.qualita = 55;
    s.collegamento_fatto = true;
    s.carattere = "DejaVu Sans Grassetto";
    s.anteprime = false;
    s.zoom_testo = 1.35f;
    fs::path dir = fresh_folder("roundtrip");
    save_settings_to(dir, s);
    EXPECT_EQ(load_settings_from(dir), s);
}

struct ReadCase {
    const char* text;
    std::function<void(Settings&)> expect;  // applied to the defaults
};

TEST(SettingsFile, OddValuesAreReadByTheirKeysRules) {
    // The cases show rules that differ by key. qualita=200 becomes 100 and 0 becomes 1, but 300
    // and -5 fall back to 90. A dpi with a decimal comma is accepted, 5 is raised to 10, and 1e39
    // is lowered to 2400. Spellings of the boolean true are case-sensitive, so anteprime=Sì gives
    // false. A later empty line keeps an earlier formato or folder but clears carattere. Keys are
    // case-sensitive, and a leading byte-order mark hides the first key.
    const ReadCase cases[] = {
        {"qualita=300\n", [](Settings& s) { s.qualita = 90; }},
        {"qualita=200\n", [](Settings& s) { s.qualita = 100; }},
        {"qualita=0\n", [](Settings& s) { s.qualita = 1; }},
        {"qualita=+50\n", [](Settings& s) { s.qualita = 50; }},
        {"qualita=-5\n", [](Settings& s) { s.qualita = 90; }},
        {"qualita=40\nqualita=x\n", [](Settings& s) { s.qualita = 90; }},
        {"dpi=72,5\n", [](Settings& s) { s.dpi = 72.5f; }},
        {"dpi=5\n", [](Settings& s) { s.dpi = 10.0f; }},
        {"dpi=300dpi\n", [](Settings& s) { s.dpi = 254.0f; }},
        {"dpi=1,000.5\n", [](Settings& s) { s.dpi = 254.0f; }},
        {"dpi=1e3\n", [](Settings& s) { s.dpi = 1000.0f; }},
        {"dpi=+.5e3\n", [](Settings& s) { s.dpi = 500.0f; }},
        {"dpi=1e39\n", [](Settings& s) { s.dpi = 2400.0f; }},
        // Not numbers, whatever a float parser thinks of them.
        {"dpi=nan\n", [](Settings& s) { s.dpi = 254.0f; }},
        {"dpi=inf\n", [](Settings& s) { s.dpi = 254.0f; }},
        {"zoom_testo=-infinity\n", [](Settings& s) { s.zoom_testo = 1.0f; }},
        {"zoom_testo=2\n", [](Settings& s) { s.zoom_testo = 1.6f; }},
        {"zoom_testo=\n", [](Settings& s) { s.zoom_testo = 1.0f; }},
        {"  scuro = sì \n", [](Settings& s) { s.scuro = true; }},
        {"scuro=si\n", [](Settings& s) { s.scuro = true; }},
        {"scuro=true\n", [](Settings& s) { s.scuro = true; }},
        {"scuro=1\r\n", [](Settings& s) { s.scuro = true; }},
        {"scuro=TRUE\nanteprime=Sì\n", [](Settings& s) { s.anteprime = false; }},
        {"mostra_logo=\n", [](Settings& s) { s.mostra_logo = false; }},
        {"formato=\n", [](Settings&) {}},
        {"formato=exe\n", [](Settings&) {}},
        {"formato=jpg\nformato=\n", [](Settings& s) { s.formato = "jpg"; }},
        {"formato=TIF\n", [](Settings& s) { s.formato = "tif"; }},
        {"carattere=Noto\ncarattere=\n", [](Settings& s) { s.carattere = ""; }},
        {"ultima_cartella=/a\nultima_cartella=\n", [](Settings& s) { s.ultima_cartella = "/a"; }},
        {"cartella_salva=/x=y\n", [](Settings& s) { s.cartella_salva = "/x=y"; }},
        {"Scuro=1\nscuro\n", [](Settings&) {}},
        {"\xEF\xBB\xBFscuro=1\n", [](Settings&) {}},
        {"scuro=1\n\xFF\n", [](Settings&) {}},  // not UTF-8: all defaults
    };
    // Each case starts from default Settings and changes only the fields its text should change.
    // The whole struct is then compared, so each case also checks that no other field moved.
    for (const ReadCase& c : cases) {
        Settings expected;
        c.expect(expected);
        EXPECT_EQ(parse_settings_text(c.text), expected) << "file text: " << c.text;
    }
}

TEST(SettingsFile, ValuesNeverBreakTheLineStructure) {
    Settings s;
    s.ultima_cartella = fs::path("/tmp/a\nscuro=1");
    s.carattere = "Sans\r\nformato=exe\x7f";
    s.formato = "exe";
    s.dpi = std::numeric_limits<float>::quiet_NaN();
    s.zoom_testo = std::numeric_limits<float>::infinity();
    std::string text = settings_text(s);
    // Exactly eleven newlines show that no value, even one holding CR or LF, added a line that
    // could be read as a key of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
    Settings back = parse_settings_text(text);
    // A path that contains a line break comes back unset instead of being cut at the break.
    EXPECT_FALSE(back.ultima_cartella.has_value());
    EXPECT_FALSE(back.scuro);
    // CR, LF and DEL are removed from the font name, and the pieces around them are joined.
    EXPECT_EQ(back.carattere, "Sansformato=exe");
    // An unknown format and non-finite numbers are written in a form that reads back as the
    // defaults.
    EXPECT_EQ(back.formato, "png");
    EXPECT_EQ(back.dpi, 254.0f);
    EXPECT_EQ(back.zoom_testo, 1.0f);
}

// A regular file stands where the folder should be. The save must fail without reporting anything
// and must leave that file as it was.
TEST(SettingsFile, UnwritableFolderIsNotReported) {
    fs::path dir = fresh_folder("blocked");
    fs::create_directories(dir.parent_path());
    std::ofstream(dir) << "a file where the folder should be";
    save_settings_to(dir, Settings{});  // must simply do nothing
    EXPECT_TRUE(fs::is_regular_file(dir));
    fs::remove(dir);
}

class ConfigDir : public ::testing::Test {
protected:
    void SetUp() override {
        save("XDG_CONFIG_HOME", xdg_);
        save("HOME", home_);
    }
    void TearDown() override {
        restore("XDG_CONFIG_HOME", xdg_);
        restore("HOME", home_);
    }

private:
    // An unset variable leaves the slot empty, so restore then unsets the variable again instead
    // of setting it to an empty string.
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = getenv(name)) {
            slot = v;
        }
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            setenv(name, slot->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::optional<std::string> xdg_, home_;
};

TEST_F(ConfigDir, FollowsXdgThenHomeThenWorkingFolder) {
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(config_dir("Pelorin", "pelorin"), fs::path("/cfg/pelorin"));
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(config_dir("Nodaria", "nodaria"), fs::path("/home/u/.config/nodaria"));
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    // With neither variable set, the result is relative to the working folder.
    EXPECT_EQ(config_dir("Pelorin", "pelorin"), fs::path("./.config/pelorin"));
    // A HOME that is not valid UTF-8 is treated as if it were unset.
    setenv("HOME", "/home/\xff", 1);  // not valid text
    EXPECT_EQ(config_dir("Pelorin", "pelorin"), fs::path("./.config/pelorin"));
}

}  // namespace
}  // namespace pelorin
