/*
 * Picks the window back ends: Wayland joins X11 only when the runtime path is absolute and names
 * an existing folder, and a filesystem error counts as no folder.
 */
#include "src/app/piattaforma/video_drivers.h"

#include <filesystem>
#include <system_error>

#include "src/base/path_text.h"

namespace pelorin {

std::string video_drivers(const char* runtime_dir) {
    std::error_code ec;
    if (runtime_dir != nullptr && runtime_dir[0] == '/' &&
        std::filesystem::is_directory(path_from_text(runtime_dir), ec)) {
        return "x11,wayland";
    }
    return "x11";
}

}  // namespace pelorin
