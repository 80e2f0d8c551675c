/*
 * Draws the Modifica page. Without a document it offers only a new blank image; otherwise it shows
 * the floating-piece bar while a paste is pending, the tool grid, the colour editor and swatches,
 * the chosen tool's settings, the clipboard buttons, then the size, rotation and border sections.
 * Each control writes AppState directly or calls the matching action in modifica.h or the paste
 * code. Colour edits pass through straight floats and back, and a real change marks the text
 * picture dirty.
 */
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "src/app/documento/paste.h"
#include "src/pagine/modifica.h"
#include "src/pagine/modifica_ui.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// The look of a selectable button at a fixed size, for the tool grid.
bool tool_button(const char* label, bool selected, ImVec2 size) {
    // A selected button takes the pressed colour and a border; an unselected one has a transparent
    // fill and border.
    const ImVec4 clear{0, 0, 0, 0};
    ImGui::PushStyleColor(ImGuiCol_Button,
                          selected ? ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive) : clear);
    ImGui::PushStyleColor(ImGuiCol_Border,
                          selected ? ImGui::GetStyleColorVec4(ImGuiCol_Border) : clear);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopStyleVar();
    // Pops both colours pushed above.
    ImGui::PopStyleColor(2);
    // Unselected buttons get an outline drawn by hand only while hovered.
    if (!selected && ImGui::IsItemHovered()) {
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            ImGui::GetColorU32(ImGuiCol_Border),
                                            ImGui::GetStyle().FrameRounding);
    }
    return clicked;
}

void floating_piece_row(AppState& state) {
    accent_label("Pezzo incollato: trascinalo dove vuoi.");
    if (ImGui::Button("Fissa qui (Invio)")) {
        commit_paste(state);
    }
    ImGui::SameLine();
    if (ImGui::Button("Annulla (Esc)")) {
        // Cancelling resets the floating piece, which also hides this row from the next frame,
        // since it is drawn only while one exists.
        state.floating_piece.reset();
    }
    ImGui::Dummy({0.0f, 3.0f});
    ImGui::Separator();
    ImGui::Dummy({0.0f, 3.0f});
}

// Two columns of 138 points; where the panel is too narrow for every label
// in half its width, one column.
void tool_grid(AppState& state) {
    constexpr float SPACING = 4.0f;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Half the width less the spacing, capped at 138: with 250 available, floor(123) = 123.
    float width = std::min(138.0f, std::floor((avail - SPACING) * 0.5f));
    size_t columns = 2;
    for (const char* label : TOOL_LABELS) {
        // If any label is wider than a half column, all tools go in one column, as wide as two
        // columns and their gap or as the panel if that is narrower.
        if (button_width(label) > width) {
            columns = 1;
            width = std::min(2.0f * 138.0f + SPACING, avail);
            break;
        }
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {SPACING, SPACING});
    ImGui::PushID("strumenti");
    for (size_t i = 0; i < TOOL_COUNT; ++i) {
        // With one column every i % 1 is 0, so no button shares a line.
        if (i % columns != 0) {
            ImGui::SameLine();
        }
        // Tools are drawn in enum order, so TOOL_LABELS must list them in that same order.
        const Tool tool = static_cast<Tool>(i);
        if (tool_button(TOOL_LABELS[i], state.tool == tool, {width, 26.0f})) {
            choose_tool(state, tool);
        }
    }
    ImGui::PopID();
    ImGui::PopStyleVar();
}

// A 20-point swatch; a click returns true.
bool color_swatch(size_t id, Rgba8 c) {
    // The index as ID keeps the invisible buttons apart, though they share one label.
    ImGui::PushID(static_cast<int>(id));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##campione", {20.0f, 20.0f});
    ImGui::PopID();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 end{at.x + 20.0f, at.y + 20.0f};
    // The fill ignores the preset's alpha and is drawn opaque.
    painter->AddRectFilled(at, end, IM_COL32(c[0], c[1], c[2], 255), 3.0f);
    painter->AddRect({at.x + 0.5f, at.y + 0.5f}, {end.x - 0.5f, end.y - 0.5f},
                     IM_COL32(120, 120, 120, 255), 3.0f, ImDrawFlags_None, 1.0f);
    return clicked;
}

void color_row(AppState& state) {
    // Snapshot for note_draw_color_change, taken before both the editor and the swatches.
    const Rgba8 before = state.draw_color;
    std::array<float, 4> edit = straight_floats(state.draw_color);
    if (ImGui::ColorEdit4("##colore", edit.data(),
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                              ImGuiColorEditFlags_AlphaPreviewHalf)) {
        // Converting back only on a real edit keeps the round trip through floats from changing
        // the stored bytes every frame.
        state.draw_color = premultiplied_from_straight(edit);
    }
    for (size_t i = 0; i < COLOR_PRESETS.size(); ++i) {
        wrap_row_next(false, 20.0f);
        if (color_swatch(i, COLOR_PRESETS[i])) {
            // The presets are opaque, so their bytes are already premultiplied.
            state.draw_color = COLOR_PRESETS[i];
        }
    }
    note_draw_color_change(state, before);
}

void tool_settings(AppState& state, Frame& frame) {
    switch (state.tool) {
        case Tool::SpostaVista:
            hint(
                "Trascina per spostare la vista. Rotellina = zoom. (Anche col tasto destro, con "
                "ogni strumento.)");
            break;
        case Tool::Selezione:
            hint("Trascina sull'immagine per scegliere un rettangolo.");
            break;
        case Tool::Pennello:
        case Tool::Gomma:
        case Tool::Linea:
        case Tool::Rettangolo:
        case Tool::Ellisse:
            fit_item_width("spessore (px)");
            // Logarithmic, so the small sizes get more of the slider's travel.
            slider_float("spessore (px)", &state.brush_size, 1.0f, 200.0f, "%.1f",
                         ImGuiSliderFlags_Logarithmic);
            // Rectangle and ellipse share the thickness slider with the other drawing tools and
            // add the fill checkbox.
            if (state.tool == Tool::Rettangolo || state.tool == Tool::Ellisse) {
                ImGui::Checkbox("Pieno (colorato dentro)", &state.fill_shapes);
            }
            break;
        case Tool::Secchiello:
            fit_item_width("tolleranza");
            slider_float("tolleranza", &state.fill_tolerance, 0.0f, 100.0f, "%.0f");
            hint("Più alta = riempie anche i colori simili.");
            break;
        case Tool::Contagocce:
            hint("Clic sull'immagine per prendere quel colore.");
            break;
        case Tool::Testo:
            draw_text_tool_block(state, frame);
            break;
    }
}

struct ClipButton {
    const char* label;
    const char* hover;
    bool needs_selection;
    void (*action)(AppState&);
};

// needs_selection disables Taglia, Ritaglia and Svuota without a usable selection; Copia works
// without one.
const ClipButton CLIP_BUTTONS[] = {
    {"Copia", "Ctrl+C (senza selezione: tutta l'immagine)", false,
     [](AppState& s) { copy_or_cut(s, false); }},
    {"Taglia", "Ctrl+X", true, [](AppState& s) { copy_or_cut(s, true); }},
    {"Incolla", "Ctrl+V", false, paste_from_clipboard},
    {"Tutto", "Ctrl+A", false, select_all},
    {"Ritaglia", "Tiene solo la parte selezionata", true, crop_to_selection},
    {"Svuota", "Canc: rende trasparente la selezione", true, clear_selected_pixels},
};

void clipboard_row(AppState& state) {
    // Computed once, so all buttons in the row agree within the frame.
    const bool usable = selection_pixel_rect(state).has_value();
    bool first = true;
    for (const ClipButton& b : CLIP_BUTTONS) {
        wrap_row_next(first, button_width(b.label));
        first = false;
        ImGui::BeginDisabled(b.needs_selection && !usable);
        const bool clicked = ImGui::Button(b.label);
        ImGui::EndDisabled();
        hover_text(b.hover);
        if (clicked) {
            b.action(state);
        }
    }
}

}  // namespace

void draw_modifica_page(AppState& state, Frame& frame) {
    if (!state.document) {
        ImGui::TextUnformatted("Prima apri un'immagine.");
        if (wide_button("Immagine nuova (bianca)")) {
            new_blank_document(state);  // nothing open, so nothing to lose
        }
        return;
    }
    if (state.floating_piece) {
        floating_piece_row(state);
    }
    section_heading(frame, "Strumenti");
    tool_grid(state);
    section_heading(frame, "Colore");
    color_row(state);
    tool_settings(state, frame);
    section_heading(frame, "Selezione e appunti");
    clipboard_row(state);
    // Checked again after the controls above, whose actions run within this same frame.
    if (state.document) {
        draw_modifica_size_sections(state, frame);
    }
}

}  // namespace pelorin
