#include "src/disegno/tools.h"

namespace pelorin {

// The tools and page clicks are not wired yet: the pointer only pans the view
// and drags a floating piece.
void apply_tool_pointer(AppState&, const ViewGeometry&, const ViewPointer&) {}

}  // namespace pelorin
