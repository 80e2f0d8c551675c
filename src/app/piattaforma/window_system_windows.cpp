#include "src/app/piattaforma/window_system.h"

#include "src/app/piattaforma/shortcut.h"

namespace pelorin {

// The window library speaks UTF-16 to the system itself, and has one back
// end here.
std::string prepare_window_system(const std::string&) {
    return {};
}

std::filesystem::path window_font_folder() {
    Result<std::filesystem::path> exe = current_exe_path();
    std::filesystem::path folder = exe ? exe.value().parent_path() : std::filesystem::path();
    return folder / L"fonts";
}

}  // namespace pelorin
