/*
 * Checks the Windows rules for save names: a typed name, which may contain folders, either becomes
 * the path the chooser would save to or is refused with SYSTEM_NAME_TEXT. Each case builds a
 * SaveImage or SaveSvg chooser in a scratch folder, with png as the default extension, and reads
 * chooser_result. The folder's contents are checked afterwards so that no refusal has created
 * anything.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "src/base/tests/windows/wide_scratch.h"
#include "src/sfogliatore/file_chooser.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

// Names Windows would turn into a device, a hidden stream or another name
// are refused with one message, and nothing is written.
TEST(WindowsSaveNameRules, NamesWindowsCannotHoldAreRefused) {
    const fs::path folder = made_wide_folder(L"nomi");
    struct Case {
        ChooserMode mode;
        std::string name;
    };
    // Refused: reserved device names, with or without an extension and in any letter case; the
    // characters :, ? and |; and over-long parts. 252 letters plus .png make 256 characters, one
    // more than the 255 accepted below.
    const Case refused[] = {
        {ChooserMode::SaveImage, "con"},
        {ChooserMode::SaveImage, "aux"},
        {ChooserMode::SaveImage, "prn.jpg"},
        {ChooserMode::SaveImage, "Lpt1.tar"},
        {ChooserMode::SaveImage, "foto:1"},
        {ChooserMode::SaveImage, "chi?"},
        {ChooserMode::SaveSvg, "NUL"},
        {ChooserMode::SaveSvg, "disegno|1"},
        {ChooserMode::SaveImage, "sotto/com3.x"},
        {ChooserMode::SaveImage, "CONIN$"},
        {ChooserMode::SaveSvg, "conout$.bozza"},
        {ChooserMode::SaveImage, std::string(252, 'a')},
        // Every folder of the name too, not only its last part.
        {ChooserMode::SaveImage, "con\\foto"},
        {ChooserMode::SaveImage, "a:b\\foto"},
        {ChooserMode::SaveImage, "nuova \\foto"},
        {ChooserMode::SaveSvg, "punto.\\foto"},
        {ChooserMode::SaveImage, "sotto/Conin$/foto"},
        {ChooserMode::SaveImage, std::string(256, 'b') + "\\foto"},
    };
    for (const Case& c : refused) {
        FileChooser chooser = FileChooser::create("t", c.mode, folder, false, c.name, "png");
        EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(chooser.chooser_result()))
            << c.name;
        // Every refusal gives the same message and leaves no overwrite question pending.
        EXPECT_EQ(chooser.message, SYSTEM_NAME_TEXT) << c.name;
        EXPECT_FALSE(chooser.pending_overwrite) << c.name;
    }
    EXPECT_TRUE(wide_names_in(folder).empty());

    struct Accepted {
        std::string name;
        fs::path expected;
    };
    // 255 letters is the longest folder part accepted, and 251 letters plus .png make the longest
    // file part, 255. The . and .. parts are kept as written, not resolved.
    const Accepted accepted[] = {
        {"nuova\\foto", folder / L"nuova" / L"foto.png"},
        {std::string(255, 'b') + "\\" + std::string(251, 'c'),
         folder / std::wstring(255, L'b') / (std::wstring(251, L'c') + L".png")},
        {"..\\nomi\\.\\foto", folder / L".." / L"nomi" / L"." / L"foto.png"},
    };
    for (const Accepted& c : accepted) {
        FileChooser chooser =
            FileChooser::create("t", ChooserMode::SaveImage, folder, false, c.name, "png");
        ChooserResult r = chooser.chooser_result();
        ASSERT_TRUE(std::holds_alternative<chooser_result::Save>(r)) << c.name << chooser.message;
        EXPECT_EQ(std::get<chooser_result::Save>(r).path, c.expected) << c.name;
    }

    FileChooser chooser =
        FileChooser::create("t", ChooserMode::SaveImage, folder, false, "caff\u00e8.", "png");
    ChooserResult r = chooser.chooser_result();
    ASSERT_TRUE(std::holds_alternative<chooser_result::Save>(r)) << chooser.message;
    EXPECT_EQ(std::get<chooser_result::Save>(r).path, folder / L"caff\u00e8.png")
        << "the extension takes the place of the last dot";
}

}  // namespace
}  // namespace pelorin
