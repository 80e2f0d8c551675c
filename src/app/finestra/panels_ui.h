#pragma once

// The contents of the window's panels. The per-frame update lays the panels
// out and calls these inside them; each reads the state and calls the
// headless operations, deciding nothing itself.

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/platform_ui.h"

namespace pelorin {

void draw_toolbar(AppState& state, Frame& frame);        // "barra", top
void draw_status_bar(AppState& state, Frame& frame);     // "stato", bottom
void draw_page_tabs(AppState& state, Frame& frame);      // "menu", left
void draw_central_panel(AppState& state, Frame& frame);  // the rest, by page
// The side panel, "scelte", is drawn by the pages (src/pagine/pages_ui.h).

}  // namespace pelorin
