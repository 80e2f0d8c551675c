#pragma once

// The Sfondo page's buttons: the automatic removal job, trimming the empty
// border and filling the transparency with a colour.

#include "src/app/documento/app_state.h"

namespace pelorin {

// A colour of the colour editor, whose channels are premultiplied by alpha,
// as the straight colour it stands for.
Rgb straight_rgb(const Rgba8& premultiplied);

void clamp_background_tolerance(AppState& state);

// Each does nothing without an open image.
void start_auto_background(AppState& state);
void trim_empty_border(AppState& state);
void fill_transparency(AppState& state);

}  // namespace pelorin

namespace pelorin {

// The colour editor works on straight 0…1 floats; the state keeps the
// colour premultiplied. Written back only when the editor changed it.
std::array<float, 4> editor_color(const Rgba8& premultiplied);
Rgba8 premultiplied_color(const std::array<float, 4>& straight);

}  // namespace pelorin
