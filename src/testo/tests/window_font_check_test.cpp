/*
 * Checks the test that decides whether a font file may be handed to the window's glyph atlas.
 * Whole copies of the window fonts must pass, and copies damaged in the ways listed here, or by
 * the shared lists of damages and limits, must fail. Each damage is a function from the whole
 * font's bytes to a new byte buffer, so every font file is damaged afresh. read_window_font must
 * return the bytes only for a complete font.
 */
#include "src/testo/window_font_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/base/tests/scratch.h"
#include "src/testo/tests/damaged_fonts.h"

namespace pelorin {
namespace {

using namespace test_fonts;
using namespace test_support;

// Registered once, when the program loads, before any test runs; the folder that made_folder gives
// for the reading test comes from it.
const auto* const scratch = register_scratch(false);

// Each stands for a way the atlas's rasteriser would read past the bytes, or
// stop the program, or draw nothing.
const Damage DAMAGES[] = {
    {"empty", [](const Bytes&) { return Bytes{}; }},
    {"first 100 bytes", [](const Bytes& b) { return cut(b, 100); }},
    {"first 20000 bytes", [](const Bytes& b) { return cut(b, 20000); }},
    {"half", [](const Bytes& b) { return cut(b, b.size() / 2); }},
    {"one byte short of its last table", [](const Bytes& b) { return cut(b, tables_end(b) - 1); }},
    {"20000 random bytes", [](const Bytes&) { return noise(20000, 3); }},
    {"random bytes after a whole directory",
     [](const Bytes& b) {
         Bytes out = noise(b.size(), 5);
         // The header is 12 bytes, then one 16-byte record per table, with the table count as the
         // big-endian 16-bit value at offset 4. With 20 tables the copy keeps 332 bytes.
         const size_t directory = 12 + 16 * (size_t(b[4]) << 8 | b[5]);
         std::copy(b.begin(), b.begin() + directory, out.begin());
         return out;
     }},
    {"no character map", [](const Bytes& b) { return renamed_table(b, "cmap"); }},
    {"no metrics", [](const Bytes& b) { return renamed_table(b, "hmtx"); }},
    {"no glyph locations", [](const Bytes& b) { return renamed_table(b, "loca"); }},
    {"glyph outlines blanked",
     [](const Bytes& b) {
         Bytes out = b;
         const size_t at = table_offset(b, "glyf");
         std::fill(out.begin() + at, out.begin() + at + table_length(b, "glyf"), 0);
         return out;
     }},
    {"a glyph placed past its table",
     [](const Bytes& b) {
         // DejaVu has long glyph offsets: the last one is made past the end.
         Bytes out = b;
         // The last 4-byte entry of loca marks where the last glyph ends.
         const size_t last = table_offset(b, "loca") + table_length(b, "loca") - 4;
         const uint32_t past = uint32_t(table_length(b, "glyf")) + 4;
         set_be32(out, last, past);
         return out;
     }},
    {"more metrics than the table holds",
     [](const Bytes& b) {
         Bytes out = b;
         // Offset 34 in hhea is the count of horizontal metrics; 0xFFFF asks for more entries than
         // hmtx holds.
         set_be16(out, table_offset(b, "hhea") + 34, 0xFFFF);
         return out;
     }},
    {"a character map record past its table",
     [](const Bytes& b) {
         Bytes out = b;
         // Past the 4-byte cmap header lies the first 8-byte encoding record, whose 32-bit offset
         // starts at byte 4. Setting its high half to 0x00FF moves the subtable to at least
         // 0xFF0000 bytes into cmap.
         const size_t record = table_offset(b, "cmap") + 4;
         set_be16(out, record + 4, 0x00FF);
         return out;
     }},
};

TEST(WindowFontCheck, WholeFontsAreTaken) {
    for (const char* file : WINDOW_FONTS) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(window_font_usable(real_font(file)));
    }
}

TEST(WindowFontCheck, DamagedFontsAreRefused) {
    for (const char* file : WINDOW_FONTS) {
        const Bytes whole = real_font(file);
        for (const Damage& d : DAMAGES) {
            SCOPED_TRACE(std::string(file) + ", " + d.name);
            EXPECT_FALSE(window_font_usable(d.make(whole)));
        }
        for (const Damage& d : INSIDE_DAMAGES) {
            SCOPED_TRACE(std::string(file) + ", " + d.name);
            EXPECT_FALSE(window_font_usable(d.make(whole)));
        }
    }
}

TEST(WindowFontCheck, DamagesWithTheirSumsMendedAreRefused) {
    for (const char* file : WINDOW_FONTS) {
        const Bytes whole = real_font(file);
        // The sums made again as the font's maker made them.
        Bytes unsummed = whole;
        // Clears the checksum in glyf's table record and checkSumAdjustment in head, so that
        // mend_sums has to rebuild both.
        set_be32(unsummed, table_entry(whole, "glyf") + 4, 0);
        set_be32(unsummed, table_offset(whole, "head") + 8, 0);
        // The damages below are only meaningful if mend_sums rebuilds the sums exactly as the
        // font's own sums, with every byte the same.
        ASSERT_TRUE(mend_sums(unsummed) == whole) << file;
        for (const Damage& d : MENDED_DAMAGES) {
            SCOPED_TRACE(std::string(file) + ", " + d.name);
            EXPECT_FALSE(window_font_usable(d.make(whole)));
        }
    }
}

TEST(WindowFontCheck, TableEndsCountsAndMetricsAtTheirLimits) {
    for (const char* file : WINDOW_FONTS) {
        const Bytes whole = real_font(file);
        for (const Limit& c : LIMITS) {
            SCOPED_TRACE(std::string(file) + ", " + c.name);
            // Some limits are meant to be accepted and some refused, so each case carries its own
            // expected answer.
            EXPECT_EQ(window_font_usable(c.make(whole)), c.taken);
        }
    }
}

TEST(WindowFontCheck, ReadingGivesTheBytesOfAWholeFontOnly) {
    const fs::path folder = made_folder("read");
    const Bytes whole = real_font("DejaVuSansMono.ttf");
    write_file(folder / "intero.ttf", std::string(whole.begin(), whole.end()));
    write_file(folder / "tagliato.ttf", std::string(whole.begin(), whole.begin() + 20000));

    EXPECT_EQ(read_window_font(folder / "intero.ttf"), whole);
    // A copy cut to 20000 bytes, a missing file and a folder all give no bytes.
    EXPECT_FALSE(read_window_font(folder / "tagliato.ttf").has_value());
    EXPECT_FALSE(read_window_font(folder / "mancante.ttf").has_value());
    EXPECT_FALSE(read_window_font(folder).has_value());
}

}  // namespace
}  // namespace pelorin
