#pragma once

// What the Apri page's buttons do, apart from drawing them.

#include "src/app/documento/app_state.h"

namespace pelorin {

// A fresh chooser for one image in the remembered folder, replacing any open one.
void apri_open_clicked(AppState& state);
// A blank image of the chosen size, or the question first when the open
// image has unsaved changes (a waiting action is replaced, never queued).
void apri_create_clicked(AppState& state);
// Closes the open image under the same rule.
void apri_close_clicked(AppState& state);

}  // namespace pelorin
