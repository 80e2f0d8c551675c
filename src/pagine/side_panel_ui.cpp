/*
 * Draws the side panel. It shows the current page's title from page_label, then a separator, then
 * the page itself through draw_page. draw_page dispatches on state.page to each page's own draw
 * function. Pages that page_needs_image marks get only a notice while no image is open.
 */
#include "src/pagine/page_labels.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

void draw_side_panel(AppState& state, Frame& frame) {
    ImGui::Dummy({0.0f, 6.0f});
    heading(frame, page_label(state.page));
    ImGui::Dummy({0.0f, 3.0f});
    ImGui::Separator();
    ImGui::Dummy({0.0f, 3.0f});
    draw_page(state, frame);
}

void draw_page(AppState& state, Frame& frame) {
    // Ritocca, Sfondo and A Nodaria also check for a document themselves, so they show the same
    // notice when drawn by other paths.
    if (page_needs_image(state.page) && !state.document) {  // without one they only say so
        ImGui::TextUnformatted("Prima apri un'immagine.");
        return;
    }
    // There is no default: a value without a case, such as 9, draws nothing under its empty title.
    switch (state.page) {
        case Page::Apri:
            draw_apri_page(state, frame);
            break;
        case Page::Modifica:
            draw_modifica_page(state, frame);
            break;
        case Page::Converti:
            draw_converti_page(state, frame);
            break;
        case Page::Ritocca:
            draw_ritocca_page(state, frame);
            break;
        case Page::Sfondo:
            draw_sfondo_page(state, frame);
            break;
        case Page::Colori:
            draw_colori_page(state, frame);
            break;
        case Page::Vettorializza:
            draw_vettorializza_page(state, frame);
            break;
        case Page::ANodaria:
            draw_nodaria_page(state, frame);
            break;
        case Page::Impostazioni:
            draw_impostazioni_page(state, frame);
            break;
        case Page::Info:
            draw_info_page(state, frame);
            break;
    }
}

}  // namespace pelorin
