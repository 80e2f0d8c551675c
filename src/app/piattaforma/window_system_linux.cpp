#include "src/app/piattaforma/window_system.h"

#include <cstdlib>

#include "src/app/piattaforma/video_drivers.h"

namespace pelorin {

std::string prepare_window_system(const std::string& app_id) {
    setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 1);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 1);
    // A desktop window only: without a display SDL would otherwise fall back
    // to drawing on the console or off screen.
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) {
        return {};
    }
    return video_drivers(std::getenv("XDG_RUNTIME_DIR"));
}

std::filesystem::path window_font_folder() {
    return "/usr/share/fonts/truetype/dejavu";
}

}  // namespace pelorin
