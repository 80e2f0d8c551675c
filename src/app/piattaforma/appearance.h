#pragma once

// The settings' look: theme and text zoom. The style values are set by the
// window code; the zoom is decided here.

#include "src/app/piattaforma/frame.h"
#include "src/app/piattaforma/settings.h"

namespace pelorin {

// Tells the window to use `zoom_testo` from the next frame on, with a
// repaint, unless that is already its zoom (a NaN is never "the same").
void apply_text_zoom(WindowCommands& commands, const Settings& settings);

}  // namespace pelorin

namespace pelorin {

inline constexpr float SLIDER_WIDTH = 170.0f;  // points

// Theme, text zoom and the few style values the program sets; idempotent.
// Defined by the window code.
void apply_appearance(WindowCommands& commands, const Settings& settings);

}  // namespace pelorin
