// The Ritocca page: light and colour, detail, effects, live preview.

#include <imgui.h>

#include "src/pagine/pages_ui.h"
#include "src/pagine/ritocca.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// Lays the five effect buttons out in rows. Each button after the first joins the previous line
// only if its estimated right edge stays left of the content region's right edge. That edge is the
// previous item's right edge plus item spacing, label width and both sides' frame padding.
// Otherwise the button starts a new line.
void effect_choice_items(uint8_t& effect) {
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (uint8_t i = 0; i < 5; ++i) {
        if (i > 0) {
            float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x +
                         ImGui::CalcTextSize(EFFECT_LABELS[i]).x +
                         2.0f * ImGui::GetStyle().FramePadding.x;
            if (next < right) {
                ImGui::SameLine();
            }
        }
        if (selectable_button(EFFECT_LABELS[i], effect == i)) {
            effect = i;
        }
    }
}

void retouch_apply_buttons(AppState& state, Frame& frame, bool neutral) {
    // The whole row is disabled while the values are neutral, since Applica would change nothing
    // and Azzera has nothing to clear.
    ImGui::BeginDisabled(neutral);
    if (sized_button("Applica", frame.fonts.get(FontStyle::Bold, 14.0f), {120.0f, 30.0f})) {
        apply_retouch_values(state);
    }
    ImGui::SameLine();
    if (sized_button("Azzera", nullptr, {90.0f, 30.0f})) {
        reset_retouch(state);
    }
    ImGui::EndDisabled();
}

}  // namespace

void draw_ritocca_page(AppState& state, Frame& frame) {
    if (!state.document) {
        ImGui::TextUnformatted("Prima apri un'immagine.");
        return;
    }
    // Clamps before drawing so the sliders show in-range values. The second clamp after the
    // sliders pulls back anything typed outside the range before the preview is computed.
    clamp_retouch_controls(state);
    // Pushes one item width for every slider below, fitted to these labels; the PopItemWidth after
    // the effects must balance it.
    push_fitting_width({"luminosità", "contrasto", "schiarisci le ombre", "colori vivaci",
                        "freddo ↔ caldo", "nitidezza", "sfocatura", "togli il rumore (foto)",
                        "soglia"});
    section_heading(frame, "Luce e colori");
    slider_float("luminosità", &state.regola.luminosita, -100.0f, 100.0f, "%.0f");
    slider_float("contrasto", &state.regola.contrasto, -100.0f, 100.0f, "%.0f");
    slider_float("schiarisci le ombre", &state.regola.ombre, -100.0f, 100.0f, "%.0f");
    slider_float("colori vivaci", &state.regola.saturazione, -100.0f, 100.0f, "%.0f");
    slider_float("freddo ↔ caldo", &state.regola.tinta, -100.0f, 100.0f, "%.0f");

    section_heading(frame, "Dettagli");
    slider_float("nitidezza", &state.sharpen, 0.0f, 100.0f, "%.0f");
    slider_float("sfocatura", &state.blur, 0.0f, 20.0f, "%.1f");
    slider_float("togli il rumore (foto)", &state.denoise, 0.0f, 100.0f, "%.0f");

    section_heading(frame, "Effetti");
    effect_choice_items(state.effect);
    // The threshold slider appears only for the hard black-and-white effect. The bounds are static
    // because slider_scalar takes them by pointer, and they match clamp_retouch_controls' 1 to
    // 254.
    if (state.effect == EFFECT_HARD_BLACK_WHITE) {
        static constexpr uint8_t LOW = 1, HIGH = 254;
        slider_scalar("soglia", ImGuiDataType_U8, &state.threshold, &LOW, &HIGH, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    }
    ImGui::PopItemWidth();
    clamp_retouch_controls(state);
    // Runs every frame; it costs only building and comparing the key when nothing changed.
    refresh_retouch_preview(state);

    ImGui::Dummy({0.0f, 10.0f});
    retouch_apply_buttons(state, frame, retouch_neutral(retouch_values(state)));
    hint(
        "L'anteprima è veloce; «Applica» lavora su tutta l'immagine. Tieni premuto «Prima / "
        "dopo» in alto per confrontare.");
}

}  // namespace pelorin
