/*
 * Draws the "A Nodaria" page. Radio buttons write the chosen page into state.handoff_page. The SVG
 * check box appears only when can_send_svg allows it. An accented button calls send_to_nodaria
 * with the folder from sibling_handoff_folder. The folder is looked up once per frame, so the send
 * and the hint below the button use the same path.
 */
#include <imgui.h>

#include "src/app/piattaforma/handoff.h"
#include "src/pagine/nodaria.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// Pushes four colours and pops exactly four after the button, so the style stack stays balanced
// whether or not the button was clicked; the count in PopStyleColor must follow any change to the
// pushes.
bool accent_button(const Frame& frame, const char* label, ImVec2 min_size) {
    ImGui::PushStyleColor(ImGuiCol_Button, ACCENT_VEC);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.98f, 0.56f, 0.22f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.80f, 0.42f, 0.08f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    bool clicked =
        sized_button(label, frame.fonts.get(FontStyle::Bold, Fonts::BASE_SIZE), min_size);
    ImGui::PopStyleColor(4);
    return clicked;
}

}  // namespace

void draw_nodaria_page(AppState& state, Frame& frame) {
    if (!state.document) {
        ImGui::TextUnformatted("Prima apri un'immagine.");
        return;
    }
    ImGui::TextWrapped(
        "L'immagine preparata passa a Nodaria, che la apre da solo nella pagina scelta.");

    section_heading(frame, "Apri in Nodaria nella pagina");
    for (const HandoffChoice& choice : HANDOFF_CHOICES) {
        // A radio button shows as active when handoff_page equals its value; a click stores that
        // value, so at most one of the three shows as chosen.
        if (ImGui::RadioButton(choice.label, state.handoff_page == choice.value)) {
            state.handoff_page = choice.value;
        }
    }

    section_heading(frame, "Cosa mandare");
    ImGui::TextUnformatted("\u2022 L'immagine (PNG)");
    if (can_send_svg(state)) {
        // send_svg keeps its value while the box is hidden; send_to_nodaria also checks
        // vector_result, so a leftover true without a drawing sends no SVG.
        ImGui::Checkbox("Anche il disegno a contorni (SVG)", &state.send_svg);
    } else {
        hint("Disegno a contorni: non ancora fatto (pagina «Vettorializza»).");
    }

    const std::filesystem::path folder = sibling_handoff_folder();
    ImGui::Dummy({0.0f, 8.0f});
    if (accent_button(frame, "Manda a Nodaria", {260.0f, 38.0f})) {
        send_to_nodaria(state, folder);
    }
    ImGui::Dummy({0.0f, 6.0f});
    hint(handoff_folder_text(folder).c_str());
    hint("In Nodaria deve essere acceso il collegamento con Pelorin (Impostazioni).");
}

}  // namespace pelorin
