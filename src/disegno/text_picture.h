#pragma once

// The text tool's picture kept in step with the chosen face, once a frame.

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/frame.h"

namespace pelorin {

// Keeps the chosen face loaded and renders the text again, with its texture
// "testo", when `text_dirty` is set; retries on later calls while the font
// list has not arrived. Called every frame by the text tool and by the text
// block of the edit page.
void sync_font_list(AppState& state, TextureStore& textures);

}  // namespace pelorin
