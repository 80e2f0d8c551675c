/*
 * Draws the Impostazioni page each frame. It snapshots the settings, clamps them into the
 * controls' ranges and lets every control edit them in place. At the end it hands the snapshot to
 * end_settings_frame, which saves on any difference and reports whether the theme or text size
 * moved, so the appearance is re-applied through the frame's commands. The shortcut button and the
 * three folder lines defer to the page logic in impostazioni.h.
 */
#include <imgui.h>

#include <algorithm>

#include "src/app/piattaforma/appearance.h"
#include "src/app/piattaforma/shortcut.h"
#include "src/pagine/impostazioni.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// The DPI drag field, labelled on its left and at least as wide as its widest possible text, so
// the value is never clipped.
void dpi_field(float& dpi) {
    label_before_field("Risoluzione per i cm:",
                       std::max(SLIDER_WIDTH, field_width_for("2400 punti per pollice")));
    // AlwaysClamp keeps dragged and typed values within DPI_MIN..DPI_MAX, the same range
    // clamp_page_settings applies.
    ImGui::DragFloat("##dpi", &dpi, 1.0f, DPI_MIN, DPI_MAX, "%.0f punti per pollice",
                     ImGuiSliderFlags_AlwaysClamp);
}

}  // namespace

void draw_impostazioni_page(AppState& state, Frame& frame) {
    Settings& settings = state.settings;
    // The copy is taken before clamping, so a value pulled back into range this frame counts as a
    // change and gets saved.
    const Settings before = settings;
    clamp_page_settings(settings);

    section_heading(frame, "Aspetto");
    ImGui::Checkbox("Tema scuro", &settings.scuro);
    // The label is too long to sit beside the slider in the panel: above it.
    ImGui::TextUnformatted("grandezza di scritte e pulsanti");
    if (slider_float("##grandezza", &settings.zoom_testo, ZOOM_TESTO_MIN, ZOOM_TESTO_MAX, "%.2f",
                     ImGuiSliderFlags_AlwaysClamp)) {
        // The value is snapped to 0.05 steps only when the slider reports a change, so an
        // untouched value is not rounded again each frame.
        settings.zoom_testo = zoom_testo_step(settings.zoom_testo);
    }
    ImGui::Checkbox("Mostra il marchio Quorvane\u00ae", &settings.mostra_logo);
    wrapped_checkbox("Anteprime delle immagini nella finestra Apri", &settings.anteprime);

    section_heading(frame, "Misure");
    dpi_field(settings.dpi);
    hint("254 punti per pollice = 10 pixel per millimetro.");

    section_heading(frame, "Salvataggio");
    fit_item_width("qualità JPG");
    slider_scalar("qualità JPG", ImGuiDataType_U8, &settings.qualita, &QUALITA_PAGE_MIN,
                  &QUALITA_PAGE_MAX, "%d", ImGuiSliderFlags_AlwaysClamp);

    section_heading(frame, "Collegamento sul desktop");
    if (wide_button("Crea di nuovo il collegamento")) {
        report_shortcut(state, create_desktop_shortcut());
    }

    section_heading(frame, "Nodaria");
    hint(handoff_folder_line().c_str());
    hint(program_line(program_location_text()).c_str());
    hint(settings_folder_line().c_str());

    // Runs after every control, so one comparison covers all of this frame's edits.
    if (end_settings_frame(before, settings).appearance) {
        apply_appearance(frame.commands, settings);
    }
}

}  // namespace pelorin
