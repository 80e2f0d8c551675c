// Pages whose contents are not written yet: the side panel shows only their
// title. A page's own file takes its function out of here.

#include "src/pagine/pages_ui.h"

namespace pelorin {

void draw_modifica_page(AppState&, Frame&) {}

}  // namespace pelorin
