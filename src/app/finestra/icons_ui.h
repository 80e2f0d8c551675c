#pragma once

// The tab icons, painted from plain shapes.

#include <imgui.h>

#include "src/app/finestra/icons.h"
#include "src/app/piattaforma/platform_ui.h"

namespace pelorin {

void paint_tool_icon(ImDrawList* painter, const Fonts& fonts, const Rect& box, Page kind,
                     bool selected, bool dimmed);

}  // namespace pelorin
