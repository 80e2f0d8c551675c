// finestra: the window's drawing: panels, tabs, toolbar, status bar, dialogs, icons and the
// window's start.
#pragma once

#include "src/app/piattaforma/command_line.h"

namespace pelorin {

// Opens the window and runs the event loop until it closes. Returns the
// process exit status (1 after "Errore di avvio: …").
int run_window(StartRequest request);

}  // namespace pelorin
