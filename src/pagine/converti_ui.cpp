// The Converti page: format, size rule, destination and the start button.

#include <algorithm>
#include <string>

#include <imgui.h>

#include "src/app/documento/document.h"
#include "src/formati/formati.h"
#include "src/pagine/batch.h"
#include "src/pagine/converti.h"
#include "src/pagine/converti_ui.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

// SetItemDefaultFocus on the current row makes the opened list start with that row focused.
void format_combo_items(std::string& extension) {
    for (const FormatChoice& choice : FORMAT_CHOICES) {
        bool selected = extension == choice.extension;
        if (ImGui::Selectable(choice.label, selected)) {
            extension = choice.extension;
        }
        if (selected) {
            ImGui::SetItemDefaultFocus();
        }
    }
}

namespace {

// Reads the counter the batch thread increments, with no lock since it is atomic, and draws it
// against batch_total; then lets finish_batch_if_done end the run once every file is counted.
void poll_batch(AppState& state) {
    BatchProgress progress = batch_progress(state.batch_done->load(), state.batch_total);
    ImGui::ProgressBar(progress.fraction, {-1.0f, 0.0f}, progress.text.c_str());
    finish_batch_if_done(state);
}

}  // namespace

void draw_converti_page(AppState& state, Frame& frame) {
    section_heading(frame, "Formato");
    std::string& extension = state.batch_options.extension;
    ImGui::SetNextItemWidth(std::min(240.0f, ImGui::GetContentRegionAvail().x));
    if (ImGui::BeginCombo("##formato_conv", format_choice_label(extension))) {
        format_combo_items(extension);
        ImGui::EndCombo();
    }
    if (format_has_quality(extension)) {
        // Clamped before drawing, so the slider never shows a stored quality outside 30 to 100.
        state.batch_options.quality = clamp_batch_quality(state.batch_options.quality);
        fit_item_width("qualità JPG");
        slider_scalar("qualità JPG", ImGuiDataType_U8, &state.batch_options.quality,
                      &BATCH_QUALITY_MIN, &BATCH_QUALITY_MAX, "%u", ImGuiSliderFlags_AlwaysClamp);
        hint("90 = ottima; più bassa = file più leggero.");
    }
    if (format_loses_transparency(extension)) {
        hint("Questo formato non ha la trasparenza: diventa bianca.");
    }

    section_heading(frame, "Misura");
    // RadioButton works on an int, so the rule is copied out, changed by the three buttons and
    // written back below as a uint8_t.
    int mode = state.batch_resize_rule;
    ImGui::RadioButton("Uguale", &mode, 0);
    ImGui::RadioButton("Lato più lungo al massimo", &mode, 1);
    // The field drops below its choice where the panel is narrow.
    wrap_row_next(false, 90.0f);
    // The fields are drawn whichever rule is chosen, so each keeps its value when the choice
    // changes.
    state.batch_longest_side = clamp_longest_side(state.batch_longest_side);
    ImGui::SetNextItemWidth(90.0f);
    // A speed of 0.25 moves the side by one pixel for every four pixels of mouse drag.
    ImGui::DragScalar("##lato", ImGuiDataType_U32, &state.batch_longest_side, 0.25f,
                      &BATCH_LONGEST_MIN, &BATCH_LONGEST_MAX, "%u px",
                      ImGuiSliderFlags_AlwaysClamp);
    ImGui::RadioButton("Percentuale", &mode, 2);
    wrap_row_next(false, 90.0f);
    state.batch_percent = clamp_batch_percent(state.batch_percent);
    ImGui::SetNextItemWidth(90.0f);
    ImGui::DragFloat("##percento", &state.batch_percent, 1.0f, BATCH_PERCENT_MIN, BATCH_PERCENT_MAX,
                     "%g %%", ImGuiSliderFlags_AlwaysClamp);
    // Written after all three buttons, so a click on any of them this frame is kept.
    state.batch_resize_rule = static_cast<uint8_t>(mode);

    section_heading(frame, "Dove salvare");
    ImGui::TextWrapped("%s", batch_output_text(state).c_str());
    if (ImGui::Button("Scegli la cartella…")) {
        open_batch_output_chooser(state);
    }
    if (state.batch_output) {
        ImGui::SameLine();
        if (ImGui::Button("Stessa cartella")) {
            // Resetting the folder sends each result back next to its source.
            state.batch_output.reset();
        }
    }
    wrapped_checkbox("Sostituisci i file con lo stesso nome", &state.batch_overwrite);
    ImGui::Dummy({0.0f, 10.0f});

    // While a run is going, the progress bar replaces the start button, and the return also hides
    // the Save as button until the run ends.
    if (state.batch_thread) {
        poll_batch(state);
        return;
    }
    // With an empty list there is nothing to start.
    ImGui::BeginDisabled(state.batch_paths.empty());
    if (sized_button(batch_start_text(state.batch_paths.size()).c_str(),
                     frame.fonts.get(FontStyle::Bold, 14.0f), {260.0f, 34.0f})) {
        start_batch(state);
    }
    ImGui::EndDisabled();
    // The open image is converted through the single-file Save as dialog, apart from the batch
    // list.
    if (state.document) {
        ImGui::Dummy({0.0f, 10.0f});
        if (wide_button("Converti l'immagine aperta… (Salva come)")) {
            save_as_dialog(state);
        }
    }
}

}  // namespace pelorin
