/*
 * Checks the Info page's title and its table of shortcuts, and that LICENZE.txt in the source tree
 * names every library and font the program uses. Each licence entry there must point to its full
 * text under /usr/share/doc/.
 */
#include "src/pagine/info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace pelorin {
namespace {

// The table must start with Ctrl+O and end with the right-button row. Every row needs a key and a
// meaning, and exactly two rows are for zoom.
TEST(InfoPage, TitleAndShortcutTable) {
    EXPECT_EQ(info_title(), "Pelorin 1.1");
    EXPECT_EQ(std::string(SHORTCUT_KEYS.front().key), "Ctrl+O");
    EXPECT_EQ(std::string(SHORTCUT_KEYS.back().key), "Tasto destro");
    int zoom_rows = 0;
    for (const ShortcutKey& row : SHORTCUT_KEYS) {
        EXPECT_FALSE(std::string(row.key).empty());
        EXPECT_FALSE(std::string(row.meaning).empty());
        if (std::string(row.meaning) == "Zoom") {
            ++zoom_rows;
        }
    }
    EXPECT_EQ(zoom_rows, 2);
}

// The Info page sends the reader to LICENZE.txt: it names every library and
// font the program uses, each with its licence and where its full text is.
TEST(InfoPage, LicenceFileNamesEveryLibrary) {
    std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/LICENZE.txt");
    ASSERT_TRUE(in) << "LICENZE.txt is missing";
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    for (const char* name :
         {"SDL2", "Dear ImGui", "libpng", "libjpeg-turbo", "libtiff", "libwebp", "giflib",
          "libdeflate", "zlib", "stb", "Cairo", "pixman", "FreeType", "X11", "DejaVu", "OpenGL"}) {
        EXPECT_NE(all.find(name), std::string::npos) << name;
    }
    // Each line starting "  Licenza: " must be followed directly by a "Testo completo" line. At
    // least 16 entries are required, one for each of the 16 names checked above.
    size_t entries = 0;
    for (size_t at = all.find("\n  Licenza: "); at != std::string::npos;
         at = all.find("\n  Licenza: ", at + 1)) {
        ++entries;
        const std::string next = "  Testo completo: /usr/share/doc/";
        // all.find('\n', at + 1) + 1 is where the line after the licence line starts.
        EXPECT_EQ(all.compare(all.find('\n', at + 1) + 1, next.size(), next), 0)
            << all.substr(at, 80);
    }
    EXPECT_GE(entries, 16u);
}

}  // namespace
}  // namespace pelorin
