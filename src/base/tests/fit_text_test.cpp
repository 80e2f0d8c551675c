#include "src/base/fit_text.h"

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace pelorin
