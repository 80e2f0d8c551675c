#pragma once

// Moving to another side-panel page.

#include "src/app/documento/page.h"

namespace pelorin {

struct AppState;

// A real change first fixes a floating piece onto the image, drops the
// preview picture and forgets its key, and clears the colour chosen on
// Colori; moving to the current page changes nothing.
void set_page(AppState& state, Page page);

}  // namespace pelorin
