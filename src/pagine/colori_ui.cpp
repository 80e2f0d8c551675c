// The Colori page: reduction, flat shapes, the used colours as swatches and
// the replacement of one of them.

#include <algorithm>

#include <imgui.h>

#include "src/pagine/colori.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/sfondo.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// Draws state.used_colors as rounded squares of 28 px that flow left to right and wrap at the
// window's content edge; a click hands the index to choose_swatch, and the chosen swatch gets a
// thick accent border.
void palette_swatches(AppState& state) {
    const std::vector<Rgb> colors = state.used_colors;
    const float side = 28.0f;
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < colors.size(); ++i) {
        // A swatch stays on the row when the previous item's right edge, the spacing and one more
        // side still end before the content edge: with the edge at 300, a previous edge at 260 and
        // spacing 8, 260 + 8 + 28 = 296 stays on the row.
        if (i > 0 && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + side < right) {
            ImGui::SameLine();
        }
        // The index makes each invisible button's id unique, as all of them share one label.
        ImGui::PushID(static_cast<int>(i));
        bool clicked = ImGui::InvisibleButton("##campione", {side, side});
        ImVec2 a = ImGui::GetItemRectMin();
        ImVec2 b = ImGui::GetItemRectMax();
        const Rgb& c = colors[i];
        draw->AddRectFilled(a, b, IM_COL32(c[0], c[1], c[2], 255), 4.0f);
        bool chosen = state.color_choice && state.color_choice->index == i;
        if (chosen) {
            draw->AddRect(a, b, ACCENT, 4.0f, 0, 3.0f);
        } else {
            draw->AddRect(a, b, IM_COL32(110, 110, 110, 255), 4.0f, 0, 1.0f);
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s", swatch_hover_text(c).c_str());
        }
        if (clicked) {
            choose_swatch(state, i);
        }
        ImGui::PopID();
    }
}

// Only called with a choice present, since it dereferences state.color_choice.
void replace_color_row(AppState& state) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Nuovo colore:");
    ImGui::SameLine();
    std::array<float, 4> color = editor_color(state.color_choice->replacement);
    if (ImGui::ColorEdit4("##nuovo", color.data(),
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                              ImGuiColorEditFlags_AlphaPreviewHalf)) {
        // The edited colour is stored through premultiplied_color and turned back with
        // straight_rgb when the replacement runs.
        state.color_choice->replacement = premultiplied_color(color);
    }
    ImGui::SameLine();
    if (ImGui::Button("Sostituisci")) {
        replace_chosen_color(state);
    }
}

}  // namespace

void draw_colori_page(AppState& state, Frame& frame) {
    if (!state.document) {
        ImGui::TextUnformatted("Prima apri un'immagine.");
        return;
    }
    // Pulls the state's values into the sliders' ranges before they are drawn.
    clamp_color_controls(state);
    // Narrower sliders, so their long labels fit beside them.
    push_fitting_width({"colori", "togli macchioline (px)", "semplifica"});
    section_heading(frame, "Riduci i colori");
    // These bounds match clamp_color_controls, so AlwaysClamp never has to move a value the clamp
    // has already fixed.
    static constexpr uint32_t COUNT_MIN = 2, COUNT_MAX = 32, ZONE_MIN = 0, ZONE_MAX = 500;
    slider_scalar("colori", ImGuiDataType_U32, &state.reduce_color_count, &COUNT_MIN, &COUNT_MAX,
                  "%u", ImGuiSliderFlags_AlwaysClamp);
    slider_scalar("togli macchioline (px)", ImGuiDataType_U32, &state.min_zone, &ZONE_MIN,
                  &ZONE_MAX, "%u", ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);
    if (wide_button("Riduci i colori")) {
        start_color_job(state, false);
    }
    hint("I colori vengono presi dall'immagine stessa; i bordi sfumati non lasciano puntini.");

    section_heading(frame, "Forme piatte");
    slider_float("semplifica", &state.flat_strength, 0.0f, 100.0f, "%.0f",
                 ImGuiSliderFlags_AlwaysClamp);
    if (wide_button("Fai le forme piatte (carta ritagliata)")) {
        start_color_job(state, true);
    }
    hint("Liscia la foto e unisce le zone piccole: ottimo prima di vettorializzare.");
    // Pops the width that push_fitting_width set for the sliders above.
    ImGui::PopItemWidth();

    section_heading(frame, "Colori dell'immagine");
    // The button shows until a list exists; a refused count leaves the list empty and only sets
    // the status text.
    if (!state.used_colors.empty()) {
        ImGui::TextWrapped("%s", palette_count_text(state.used_colors.size()).c_str());
        palette_swatches(state);
        if (state.color_choice) {
            replace_color_row(state);
        }
    } else if (ImGui::Button("Mostra i colori usati")) {
        show_used_colors(state);
    }
}

}  // namespace pelorin
