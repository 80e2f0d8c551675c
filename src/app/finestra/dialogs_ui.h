#pragma once

// The windows drawn over the panels: the file chooser, and the questions
// ("Il file c'è già", "Modifiche non salvate", "Chiudere Pelorin?",
// "Attenzione") in front of everything until they are answered.

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/platform_ui.h"

namespace pelorin {

void draw_chooser_window(AppState& state, Frame& frame);
void draw_dialogs(AppState& state, Frame& frame);

}  // namespace pelorin
