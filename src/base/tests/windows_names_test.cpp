#include <gtest/gtest.h>

#include <string>

#include "src/base/windows_names.h"

namespace pelorin {
namespace {

TEST(WindowsNames, RefusesWhatWindowsCannotHoldAsAPlainFile) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        // Devices, with or without extensions, in any letter case.
        {"con", false},
        {"CON", false},
        {"aux", false},
        {"prn.jpg", false},
        {"nul.txt", false},
        {"con.png", false},
        {"Lpt1.tar.gz", false},
        {"com9", false},
        {"COM1.png", false},
        {"lpt\u00b9", false},
        {"com\u00b2.png", false},
        {"con .png", false},
        // Only the whole part before the first dot names a device.
        {"conto.png", true},
        {"com0.png", true},
        {"com10.png", true},
        {"lpt.png", true},
        {"icon.png", true},
        {"foto.con", true},
        {"aux_foto.png", true},
        // Characters Windows keeps for itself.
        {"foto:1", false},
        {"foto<1>.png", false},
        {"a\"b\".png", false},
        {"a|b.png", false},
        {"chi?.png", false},
        {"*.png", false},
        {"riga\nnuova.png", false},
        {std::string("tab\tulato.png"), false},
        {std::string("zero\x1f.png"), false},
        // Ends Windows would drop.
        {"foto.", false},
        {"foto ", false},
        {"foto.png.", false},
        {"", false},
        // Everything else.
        {"caff\u00e8 e latte.png", true},
        {".bozza.png", true},
        {"foto (1).png", true},
        {"100% #1 & co.png", true},
        {"\u00d7\u2013\u2026.png", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_accepts_name(c.name), c.accepted) << "\"" << c.name << "\"";
    }
}

}  // namespace
}  // namespace pelorin
