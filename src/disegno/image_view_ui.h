#pragma once

// The central image view.

#include <imgui.h>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/platform_ui.h"
#include "src/disegno/view.h"

namespace pelorin {

// Paints the open image in all the room left and turns the pointer into view
// changes and edits. Nothing without a document.
void draw_image_view(AppState& state, Frame& frame);

// A white line around the rectangle with black 5-point dashes over it.
void draw_dashed_rect(ImDrawList* painter, const Rect& rect);

}  // namespace pelorin
