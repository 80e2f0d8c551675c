#include "src/base/fit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pelorin {
namespace {

// Every character 10 wide, however many bytes it takes.
float ten_each(std::string_view text) {
    float n = 0;
    for (unsigned char c : text) {
        n += (c & 0xC0) != 0x80 ? 10.0f : 0.0f;
    }
    return n;
}

// Every byte 4 wide: characters of more bytes are wider, as wide glyphs are,
// and a cut inside one would seem to gain room.
float four_a_byte(std::string_view text) {
    return 4.0f * static_cast<float>(text.size());
}

const TextWidth MEASURES[] = {ten_each, four_a_byte};

// Texts of characters of every length: "è" two bytes, "€" and "…" three,
// "𝄞" four.
const char* const MIXED_TEXTS[] = {
    "Salvata: caffè da 5 € … ok",
    "è€𝄞è€𝄞è€𝄞",
    "𝄞𝄞𝄞𝄞𝄞𝄞",
    "a€b…cèd𝄞e",
};

bool starts_character(std::string_view text, size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The end of the character that starts at `at`.
size_t character_end(std::string_view text, size_t at) {
    do {
        ++at;
    } while (!starts_character(text, at));
    return at;
}

// The start of the character that ends at `at`.
size_t character_start(std::string_view text, size_t at) {
    do {
        --at;
    } while (!starts_character(text, at));
    return at;
}

// Whether `text` is made of whole UTF-8 characters.
bool whole_characters(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80             ? 1
                              : (lead & 0xE0) == 0xC0 ? 2
                              : (lead & 0xF0) == 0xE0 ? 3
                              : (lead & 0xF8) == 0xF0 ? 4
                                                      : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if (starts_character(text, i + k)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

struct Case {
    const char* text;
    float room;
    const char* shown;
};

// Cut where the bar is short: the name ends in "…", the extension and the
// unsaved mark stay.
TEST(FitText, TitlesKeepTheirExtension) {
    const Case cases[] = {
        {"caffè.png", 90.0f, "caffè.png"},   {"caffè.png", 80.0f, "caf….png"},
        {"caffè.png *", 90.0f, "ca….png *"}, {"caffè.png", 50.0f, "….png"},
        {"archivio", 50.0f, "arch…"},        {"è.png", 10.0f, "…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_title(c.text, c.room, ten_each), c.shown) << c.text << " in " << c.room;
    }
    // At every room, whole characters that fit.
    for (const TextWidth& width : MEASURES) {
        for (const std::string text : MIXED_TEXTS) {
            const std::string title = text + ".p€g *";
            for (float room = 0.0f; room < width(title); room += 1.0f) {
                const std::string shown = fit_title(title, room, width);
                SCOPED_TRACE(title + " in " + std::to_string(room) + ": " + shown);
                EXPECT_TRUE(whole_characters(shown));
                EXPECT_LE(width(shown), room);
            }
        }
    }
}

// A path keeps its end: the longest end that fits, cut on a whole character.
TEST(FitText, PathsKeepTheirEnd) {
    const Case cases[] = {
        {"/foto/città.png", 150.0f, "/foto/città.png"},
        {"/foto/città.png", 140.0f, "…oto/città.png"},
        {"/foto/città.png", 100.0f, "…città.png"},
        {"/è/èèè", 40.0f, "…èèè"},
        {"/è/èèè", 15.0f, "…"},
        {"/è/èèè", 5.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_path_end(c.text, c.room, ten_each), c.shown) << c.text << " in " << c.room;
    }
    // At every room, the longest end of whole characters that fits after
    // "…".
    const std::string_view ellipsis = "…";
    for (const TextWidth& width : MEASURES) {
        for (const std::string path : MIXED_TEXTS) {
            for (float room = 0.0f; room < width(path); room += 1.0f) {
                const std::string shown = fit_path_end(path, room, width);
                SCOPED_TRACE(path + " in " + std::to_string(room) + ": " + shown);
                ASSERT_TRUE(whole_characters(shown));
                if (shown.empty()) {
                    EXPECT_GT(width(ellipsis), room);
                    continue;
                }
                ASSERT_TRUE(shown.starts_with(ellipsis));
                const std::string_view kept = std::string_view(shown).substr(ellipsis.size());
                ASSERT_TRUE(path.ends_with(kept));
                const size_t start = path.size() - kept.size();
                EXPECT_TRUE(starts_character(path, start));
                EXPECT_LE(width(shown), room);
                const size_t longer = character_start(path, start);
                EXPECT_GT(width("…" + path.substr(longer)), room);
            }
        }
    }
}

// A message keeps its start, cut on a whole character.
TEST(FitText, MessagesKeepTheirStart) {
    const Case cases[] = {
        {"Aperta: città.png", 170.0f, "Aperta: città.png"},
        {"Aperta: città.png", 160.0f, "Aperta: città.p…"},
        {"Aperta: città.png", 140.0f, "Aperta: città…"},
        {"Aperta: città.png", 139.0f, "Aperta: citt…"},
        {"Aperta: città.png", 60.0f, "Apert…"},
        {"èèèè", 30.0f, "èè…"},
        {"èèèè", 15.0f, "…"},
        {"èèèè", 5.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_message(c.text, c.room, ten_each), c.shown) << c.text << " in " << c.room;
    }
    // At every room, the longest start of whole characters that fits
    // before "…".
    const std::string_view ellipsis = "…";
    for (const TextWidth& width : MEASURES) {
        for (const std::string message : MIXED_TEXTS) {
            for (float room = 0.0f; room < width(message); room += 1.0f) {
                const std::string shown = fit_message(message, room, width);
                SCOPED_TRACE(message + " in " + std::to_string(room) + ": " + shown);
                ASSERT_TRUE(whole_characters(shown));
                if (shown.empty()) {
                    EXPECT_GT(width(ellipsis), room);
                    continue;
                }
                ASSERT_TRUE(shown.ends_with(ellipsis));
                const std::string_view kept =
                    std::string_view(shown).substr(0, shown.size() - ellipsis.size());
                ASSERT_TRUE(message.starts_with(kept));
                EXPECT_TRUE(starts_character(message, kept.size()));
                EXPECT_LE(width(shown), room);
                const size_t longer = character_end(message, kept.size());
                EXPECT_GT(width(message.substr(0, longer) + "…"), room);
            }
        }
    }
}

}  // namespace
}  // namespace pelorin
