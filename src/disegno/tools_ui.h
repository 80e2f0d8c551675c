#pragma once

// What the drawing tools paint over the image while the pointer works: the
// stroke being drawn, the brush outline, the text under the pointer, and the
// pointer's shape.

#include <imgui.h>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/platform_ui.h"
#include "src/disegno/view.h"

namespace pelorin {

void draw_tool_previews(AppState& state, Frame& frame, ImDrawList* painter, const Rect& view,
                        const ViewGeometry& geometry, const ViewPointer& pointer);

}  // namespace pelorin
