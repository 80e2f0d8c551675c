// The Sfondo page: automatic background removal, removal by click, then
// trimming and filling.

#include <imgui.h>

#include "src/pagine/pages_ui.h"
#include "src/pagine/sfondo.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// The editor gets a straight copy each frame. The premultiplied state is written only when
// ColorEdit4 reports a change, so an untouched colour is not rounded anew. "##riempi" gives the
// widget an id with no visible label.
void fill_background_row(AppState& state) {
    std::array<float, 4> color = editor_color(state.background_fill_color);
    if (ImGui::ColorEdit4("##riempi", color.data(),
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                              ImGuiColorEditFlags_AlphaPreviewHalf)) {
        state.background_fill_color = premultiplied_color(color);
    }
    ImGui::SameLine();
    if (wide_button("Metti questo colore al posto del trasparente")) {
        fill_transparency(state);
    }
}

}  // namespace

void draw_sfondo_page(AppState& state, Frame& frame) {
    if (!state.document) {
        ImGui::TextUnformatted("Prima apri un'immagine.");
        return;
    }
    // Clamping before the slider turns NaN or out-of-range values into shown ones; AlwaysClamp
    // also keeps values typed into the slider within 0 to 100.
    clamp_background_tolerance(state);
    slider_float("tolleranza", &state.background_tolerance, 0.0f, 100.0f, "%.0f",
                 ImGuiSliderFlags_AlwaysClamp);
    hint("Più alta = toglie anche i colori simili (ombre, sfumature).");

    section_heading(frame, "Automatico");
    if (wide_button("Togli lo sfondo partendo dai bordi")) {
        start_auto_background(state);
    }
    hint("Va bene quando lo sfondo è di un colore solo (es. bianco intorno al disegno).");

    section_heading(frame, "A mano");
    ImGui::TextWrapped("Clic sull'immagine sul colore da togliere.");
    // The choice is only stored in state.only_clicked_area here.
    wrapped_checkbox("Solo la zona cliccata (altrimenti quel colore in tutta l'immagine)",
                     &state.only_clicked_area);

    section_heading(frame, "Dopo");
    if (wide_button("Togli i bordi vuoti intorno")) {
        trim_empty_border(state);
    }
    fill_background_row(state);
}

}  // namespace pelorin
