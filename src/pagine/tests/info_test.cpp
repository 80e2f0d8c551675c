#include "src/pagine/info.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace {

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

}  // namespace
}  // namespace pelorin
