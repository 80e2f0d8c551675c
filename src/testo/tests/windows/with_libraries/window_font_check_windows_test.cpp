// The window font check as Pelorin.exe runs it, over the fonts of its
// folder: the whole ones are taken, every damage inside and every step past
// a table's limits refused (the sizes and places wide where `long` is 32-bit).

#include <gtest/gtest.h>

#include <string>

#include "src/testo/tests/damaged_fonts.h"
#include "src/testo/window_font_check.h"

namespace pelorin {
namespace {

using namespace test_fonts;

TEST(WindowsWindowFontCheck, WholeFontsAreTakenAndDamagedOnesRefused) {
    for (const char* file : WINDOW_FONTS) {
        const Bytes whole = real_font(file);
        EXPECT_TRUE(window_font_usable(whole)) << file;
        for (const Damage& d : INSIDE_DAMAGES) {
            SCOPED_TRACE(std::string(file) + ", " + d.name);
            EXPECT_FALSE(window_font_usable(d.make(whole)));
        }
        for (const Damage& d : MENDED_DAMAGES) {
            SCOPED_TRACE(std::string(file) + ", sums mended, " + d.name);
            EXPECT_FALSE(window_font_usable(d.make(whole)));
        }
        for (const Limit& c : LIMITS) {
            SCOPED_TRACE(std::string(file) + ", " + c.name);
            EXPECT_EQ(window_font_usable(c.make(whole)), c.taken);
        }
    }
}

}  // namespace
}  // namespace pelorin
