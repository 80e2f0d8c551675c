#include <gtest/gtest.h>

#include <string>

#include "src/base/windows_names.h"

namespace pelorin {
namespace {

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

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
        // The console's own two names.
        {"CONIN$", false},
        {"conout$", false},
        {"Conout$.png", false},
        // Only the whole part before the first dot names a device.
        {"conto.png", true},
        {"conin.png", true},
        {"conout$1.png", true},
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
        // At most 255 UTF-16 units, whatever their UTF-8 length: an "è" is
        // one unit in two bytes, a "𝄞" two units in four.
        {std::string(251, 'a') + ".png", true},
        {std::string(252, 'a') + ".png", false},
        {repeated("\u00e8", 255), true},
        {repeated("\u00e8", 256), false},
        {repeated("\U0001d11e", 127) + "a", true},
        {repeated("\U0001d11e", 128), false},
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

// A typed name may hold folders, each made by the save: every part follows
// the rule of one name, not only the last.
TEST(WindowsNames, EveryPartOfATypedPathFollowsTheRule) {
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"con\\foto.png", false},
        {"sotto/con/foto.png", false},
        {"a:b\\foto.png", false},
        {"nuova \\foto.png", false},
        {"punto.\\foto.png", false},
        {"CONIN$\\foto.png", false},
        {"foto.png\\aux", false},
        {"C:foto.png", false},
        {"\\\\?\\C:\\foto.png", false},
        {std::string(256, 'a') + "\\foto.png", false},
        {"", false},
        // Drives, ".", "..", doubled and trailing separators make nothing.
        {"foto.png", true},
        {"sotto\\foto.png", true},
        {"sotto/altro/foto.png", true},
        {"C:\\Users\\io\\foto.png", true},
        {"c:/foto.png", true},
        {"\\foto.png", true},
        {"..\\su\\.\\foto.png", true},
        {"sotto\\\\foto.png\\", true},
        {"\\\\server\\condivisa\\foto.png", true},
        {std::string(255, 'a') + "\\foto.png", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_accepts_path(c.path), c.accepted) << "\"" << c.path << "\"";
    }
}

}  // namespace
}  // namespace pelorin
