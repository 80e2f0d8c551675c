// FreeType has no Windows build here, so the folder scan itself is tested on
// Linux; these tests take the Windows folder list and the order and
// de-duplication of the records a scan of those folders gives.

#include <gtest/gtest.h>

#include "src/app/piattaforma/font_folders.h"
#include "src/app/piattaforma/tests/windows/wide_env.h"
#include "src/testo/font_scan.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test_support::UNPAIRED;
using test_support::WideEnv;

std::vector<std::wstring> texts(const std::vector<fs::path>& paths) {
    std::vector<std::wstring> out;
    for (const fs::path& p : paths) {
        out.push_back(p.native());
    }
    return out;
}

TEST(WindowsFontFolders, SystemFolderFirstThenPerUserOnlyWithLocalAppData) {
    struct Case {
        std::optional<std::wstring> windir, localappdata;
        std::vector<std::wstring> want;
    } cases[] = {
        {L"C:\\WINDOWS",
         L"C:\\Users\\utente\\AppData\\Local",
         {L"C:\\WINDOWS\\Fonts", L"C:\\Users\\utente\\AppData\\Local\\Microsoft\\Windows\\Fonts"}},
        {std::nullopt, std::nullopt, {L"C:\\Windows\\Fonts"}},
        {UNPAIRED, std::nullopt, {L"C:\\Windows\\Fonts"}},
        {L"", std::nullopt, {L"Fonts"}},  // set but empty: relative
        {L"D:\\Win", UNPAIRED, {L"D:\\Win\\Fonts"}},
        {L"D:\\Win", L"", {L"D:\\Win\\Fonts", L"Microsoft\\Windows\\Fonts"}},
    };
    for (const Case& c : cases) {
        WideEnv env;
        env.set(L"WINDIR", c.windir);
        env.set(L"LOCALAPPDATA", c.localappdata);
        // The home folder plays no part.
        env.set(L"USERPROFILE", L"C:\\Users\\altro");
        env.set(L"HOME", L"C:\\casa");
        EXPECT_EQ(texts(font_folders()), c.want);
    }
}

TEST(WindowsFontFolders, SameNamedPerUserFaceListedOnceWithTheSystemFile) {
    WideEnv env;
    env.set(L"WINDIR", L"C:\\Windows");
    env.set(L"LOCALAPPDATA", L"C:\\Users\\utente\\AppData\\Local");
    const std::vector<fs::path> folders = font_folders();
    ASSERT_EQ(folders.size(), 2u);
    // The scan appends folder by folder, in the list's order.
    std::vector<FontEntry> list = {
        {"Zeta", folders[0] / L"zeta.ttf", 0},
        {"Arial Grassetto", folders[0] / L"arialbd.ttf", 0},
        {"Arial", folders[0] / L"arial.ttf", 0},
        {"Cambria", folders[0] / L"cambria.ttc", 0},
        {"Cambria Math", folders[0] / L"cambria.ttc", 1},
        {"Arial", folders[1] / L"arial.ttf", 0},
        {"Mia Scrittura", folders[1] / L"mia.otc", 0},
        {"Mia Scrittura Corsivo", folders[1] / L"mia.otc", 1},
        {"arial", folders[1] / L"ARIAL2.TTF", 0},
    };
    sort_fonts(list);
    dedup_fonts_by_name(list);
    const std::vector<FontEntry> want = {
        {"Arial", folders[0] / L"arial.ttf", 0},
        {"arial", folders[1] / L"ARIAL2.TTF", 0},  // another name, byte for byte
        {"Arial Grassetto", folders[0] / L"arialbd.ttf", 0},
        {"Cambria", folders[0] / L"cambria.ttc", 0},
        {"Cambria Math", folders[0] / L"cambria.ttc", 1},
        {"Mia Scrittura", folders[1] / L"mia.otc", 0},
        {"Mia Scrittura Corsivo", folders[1] / L"mia.otc", 1},
        {"Zeta", folders[0] / L"zeta.ttf", 0},
    };
    EXPECT_EQ(list, want);
}

}  // namespace
}  // namespace pelorin
