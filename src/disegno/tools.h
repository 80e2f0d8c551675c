#pragma once

// Where the pointer acts on the image: the drawing tools of Modifica and the
// clicks of the Sfondo and Colori pages. The view calls this after its pan
// and only when no floating piece is being dragged.

#include "src/disegno/view.h"

namespace pelorin {

struct AppState;

void apply_tool_pointer(AppState& state, const ViewGeometry& geometry, const ViewPointer& pointer);

}  // namespace pelorin
