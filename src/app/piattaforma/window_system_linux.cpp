#include "src/app/piattaforma/window_system.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "src/app/piattaforma/video_drivers.h"

namespace pelorin {

namespace {

// The window title carries non-ASCII text: X11 needs a UTF-8 character locale
// to set it properly.
void use_utf8_locale() {
    if (std::setlocale(LC_CTYPE, "") == nullptr ||
        std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

}  // namespace

std::string prepare_window_system(const std::string& app_id) {
    use_utf8_locale();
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
