/*
 * Windows font folders: the system one always comes first and the per-user one follows when
 * LOCALAPPDATA is set. Both are built from the UTF-8 value widened to UTF-16.
 */
#include "src/app/piattaforma/font_folders.h"

#include "src/app/piattaforma/environment.h"
#include "src/app/piattaforma/wide_text_windows.h"

namespace pelorin {

namespace fs = std::filesystem;

std::vector<fs::path> font_folders() {
    std::vector<fs::path> folders;
    std::optional<std::string> windir = environment_text("WINDIR");
    fs::path system = windir ? fs::path(widen(*windir)) : fs::path(L"C:\\Windows");
    folders.push_back(system / L"Fonts");
    // An unset LOCALAPPDATA, or one that is not valid text, leaves only the system folder.
    if (auto local = environment_text("LOCALAPPDATA")) {
        folders.push_back(fs::path(widen(*local)) / L"Microsoft" / L"Windows" / L"Fonts");
    }
    return folders;
}

}  // namespace pelorin
