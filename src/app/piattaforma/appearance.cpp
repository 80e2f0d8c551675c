/*
 * Sets the window's text zoom from the settings and asks for a repaint only when the zoom changes.
 */
#include "src/app/piattaforma/appearance.h"

namespace pelorin {

void apply_text_zoom(WindowCommands& commands, const Settings& settings) {
    if (settings.zoom_testo == commands.zoom_factor()) {
        return;
    }
    commands.set_zoom_factor(settings.zoom_testo);
    commands.request_repaint();
}

}  // namespace pelorin
