#pragma once

// Copy, cut and paste of image pieces, and the floating pasted piece.

namespace pelorin {

struct AppState;

void copy_or_cut(AppState& state, bool cut);
void paste_from_clipboard(AppState& state);
// Fixes a floating piece onto the image as the step "Incolla".
void commit_paste(AppState& state);

}  // namespace pelorin
