/*
 * Linux font folders: two fixed system paths, then two below home_dir(), which are relative when
 * home falls back to ".".
 */
#include "src/app/piattaforma/font_folders.h"

#include "src/app/piattaforma/config_dir.h"

namespace pelorin {

std::vector<std::filesystem::path> font_folders() {
    const std::filesystem::path home = home_dir();
    return {"/usr/share/fonts", "/usr/local/share/fonts", home / ".local" / "share" / "fonts",
            home / ".fonts"};
}

}  // namespace pelorin
