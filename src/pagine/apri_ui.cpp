/*
 * Draws the Apri page with Dear ImGui. It offers buttons to open or paste an image and a new-image
 * section whose drags and checkbox edit AppState fields in place. A close button appears only
 * while a document is open. Presses go to the apri_*_clicked handlers or paste_from_clipboard;
 * drawing keeps no state of its own.
 */
#include <imgui.h>

#include "src/app/documento/paste.h"
#include "src/pagine/apri.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// A label and a whole-number drag of 1 … 20000 px; typed values are clamped too.
void side_row(const char* label, const char* id, uint32_t& value) {
    // DragScalar takes the bounds by pointer, so they live in static storage.
    static constexpr uint32_t lo = 1;
    static constexpr uint32_t hi = MAX_NEW_IMAGE_SIDE;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    // A speed of 0.25 moves the value one pixel per four pixels dragged; AlwaysClamp also clamps
    // typed values.
    ImGui::DragScalar(id, ImGuiDataType_U32, &value, 0.25f, &lo, &hi, "%u px",
                      ImGuiSliderFlags_AlwaysClamp);
}

}  // namespace

void draw_apri_page(AppState& state, Frame& frame) {
    if (wide_button("Apri un'immagine…")) {
        apri_open_clicked(state);
    }
    if (wide_button("Incolla dagli appunti (Ctrl+V)")) {
        paste_from_clipboard(state);
    }

    section_heading(frame, "Immagine nuova");
    side_row("Larghezza", "##nuova_larghezza", state.new_image_width);
    side_row("Altezza   ", "##nuova_altezza", state.new_image_height);
    wrapped_checkbox("Sfondo trasparente (altrimenti bianco)", &state.new_image_transparent);
    if (wide_button("Crea l'immagine nuova")) {
        apri_create_clicked(state);
    }

    // The close section is drawn only while a document exists.
    if (state.document) {
        section_heading(frame, "Immagine aperta");
        if (wide_button("Chiudi l'immagine")) {
            apri_close_clicked(state);
        }
    }
}

}  // namespace pelorin
