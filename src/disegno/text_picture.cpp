#include "src/disegno/text_picture.h"

#include <algorithm>

#include "src/base/straight_alpha.h"
#include "src/testo/text_render.h"

namespace pelorin {

void sync_font_list(AppState& state, TextureStore& textures) {
    if (!state.text_dirty) {
        return;
    }
    state.text_dirty = false;
    std::optional<std::vector<FontEntry>> list;
    if (state.font_list_slot) {
        list = read_font_list(*state.font_list_slot);
    }
    if (!list) {
        state.text_dirty = true;  // the scan is still running: try again next time
        return;
    }
    if (list->empty()) {
        return;
    }
    // The saved choice counts only until a face has been loaded; afterwards
    // the edit page's list decides.
    if (!state.loaded_face && !state.settings.carattere.empty()) {
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].name == state.settings.carattere) {
                state.font_index = i;
                break;
            }
        }
    }
    const size_t i = std::min(state.font_index, list->size() - 1);
    if (!state.loaded_face || i != state.loaded_face_index) {
        state.loaded_face.reset();  // the old file's bytes go before the new ones come
        state.loaded_face = load_font_face((*list)[i]);
        state.loaded_face_index = i;
    }
    const Rgba8 color = unpremultiply(state.draw_color);
    state.text_image.reset();
    state.text_error.clear();
    if (state.loaded_face) {
        auto rendered = render_text_image(*state.loaded_face, state.text_content, color,
                                          state.text_align, state.text_size);
        if (rendered) {
            state.text_image = std::move(rendered.value());
        } else {
            state.text_error = rendered.error();
        }
    }
    if (state.text_image) {
        state.text_texture = Texture(textures, "testo", *state.text_image, TextureOptions{});
    } else {
        state.text_texture.reset();
    }
}

}  // namespace pelorin
