/*
 * Draws the Vettorializza page: the preset combo, the option sliders and checkboxes, the
 * Vettorializza button and, once a result exists, its counts, colour swatches, view choice, real
 * width and buttons. Options are clamped with clamp_vector_options before and after the controls
 * touch them, so values from a preset or the settings never reach a slider out of range. The combo
 * only reports a row, and pick_vector_preset applies it after EndCombo. The result is read through
 * a shared handle taken once per frame.
 */
#include <imgui.h>

#include <algorithm>

#include "src/pagine/pages_ui.h"
#include "src/pagine/vettorializza.h"
#include "src/pagine/widgets_ui.h"
#include "src/vett/vectorize.h"

namespace pelorin {

namespace {

void vector_preset_combo_items(uint64_t& row) {
    for (uint64_t i = 0; i < VECTOR_PRESETS.size(); ++i) {
        const bool selected = i == row;
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(VECTOR_PRESETS[i].label, selected)) {
            // Only the local row changes here; the options are filled later by pick_vector_preset,
            // once per new row.
            row = i;
        }
        if (selected) {
            // The current row takes keyboard focus when the combo opens.
            ImGui::SetItemDefaultFocus();
        }
        ImGui::PopID();
    }
}

void vector_palette_swatches(const trace::VectorDocument& doc) {
    constexpr float SIDE = 16.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    bool first = true;
    // At most VECTOR_SWATCH_LIMIT squares, in order of first appearance.
    for (const Rgb& c : shape_colors(doc, VECTOR_SWATCH_LIMIT)) {
        wrap_row_next(first, SIDE);
        first = false;
        const ImVec2 a = ImGui::GetCursorScreenPos();
        const ImVec2 b{a.x + SIDE, a.y + SIDE};
        // The Dummy moves the layout past the square; the fill and the grey border are painted at
        // the corner saved before it.
        ImGui::Dummy({SIDE, SIDE});
        draw->AddRectFilled(a, b, IM_COL32(c[0], c[1], c[2], 255), 2.0f);
        draw->AddRect(a, b, IM_COL32(120, 120, 120, 255), 2.0f, 0, 1.0f);
    }
}

void vector_view_choice(uint8_t& view) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Vedi:");
    const char* labels[] = {"Immagine", "Contorni a colori", "Solo linee"};
    for (uint8_t i = 0; i < 3; ++i) {
        // The panel may be too narrow for the whole row: continue below.
        // (Placed beside the last item only when it fits: a place taken
        // there and then left would still count as contents reaching it.)
        const float width = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                            ImGui::CalcTextSize(labels[i]).x;
        // The width matches a radio button's: the circle, as wide as a frame is high, the inner
        // spacing, then the label.
        wrap_row_next(false, width);
        if (ImGui::RadioButton(labels[i], view == i)) {
            // view 0, 1 and 2 follow labels: picture, coloured outlines, lines only.
            view = i;
        }
    }
}

void vector_real_width_field(float& mm) {
    // Clamped before the field so a NaN or out-of-range stored width never reaches it, and again
    // after so the state keeps a value in range.
    mm = clamp_real_width(mm);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Larghezza reale:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    ImGui::DragFloat("##larghezza", &mm, 1.0f, REAL_WIDTH_MIN, REAL_WIDTH_MAX, "%.0f mm",
                     ImGuiSliderFlags_AlwaysClamp);
    mm = clamp_real_width(mm);
}

void options_controls(VectorOptions& o) {
    clamp_vector_options(o);
    // One width for all four sliders, taken from the label that leaves least room, so their tracks
    // line up.
    push_fitting_width(
        {"colori", "togli macchioline (px)", "precisione delle curve", "angoli vivi"});
    slider_scalar("colori", ImGuiDataType_U32, &o.colors, &VECTOR_COLORS_MIN, &VECTOR_COLORS_MAX,
                  "%u", ImGuiSliderFlags_AlwaysClamp);
    slider_scalar("togli macchioline (px)", ImGuiDataType_U32, &o.noise, &VECTOR_NOISE_MIN,
                  &VECTOR_NOISE_MAX, "%u",
                  ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);
    slider_scalar("precisione delle curve", ImGuiDataType_Double, &o.paths, &VECTOR_SLIDER_MIN,
                  &VECTOR_SLIDER_MAX, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    slider_scalar("angoli vivi", ImGuiDataType_Double, &o.corners, &VECTOR_SLIDER_MIN,
                  &VECTOR_SLIDER_MAX, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    // Pops the width pushed by push_fitting_width, so the checkboxes below use the default width.
    ImGui::PopItemWidth();
    ImGui::Checkbox("Linee dritte e cerchi veri", &o.straight_and_circles);
    ImGui::Checkbox("Salta lo sfondo bianco", &o.skip_white);
    ImGui::Checkbox("Linee sottili come linea centrale", &o.centerline);
    clamp_vector_options(o);
}

void result_area(AppState& state, Frame& frame, const trace::VectorDocument& doc) {
    section_heading(frame, "Risultato");
    ImGui::TextUnformatted(vector_counts_text(vector_counts(doc)).c_str());
    vector_palette_swatches(doc);
    vector_view_choice(state.vector_view);
    vector_real_width_field(state.svg_width_mm);
    // Dereferenced without a check: draw_vettorializza_page returns before result_area when no
    // picture is open.
    const RgbaImage& image = state.document->image;
    hint(vector_height_text(vector_height_mm(image.width, image.height, state.svg_width_mm))
             .c_str());
    if (wide_button("Salva il disegno a contorni (SVG)…")) {
        open_svg_chooser(state);
    }
    if (wide_button("Manda a Nodaria")) {
        go_to_handoff(state);
    }
}

}  // namespace

void draw_vettorializza_page(AppState& state, Frame& frame) {
    if (!state.document) {
        ImGui::TextUnformatted("Prima apri un'immagine.");
        return;
    }
    VectorOptions& options = state.vector_options;
    // Clamped before the combo reads VECTOR_PRESETS[options.preset] as its label.
    clamp_vector_options(options);

    section_heading(frame, "Tipo di immagine");
    // The combo writes into a copy, so pick_vector_preset can tell a new row from the current one.
    uint64_t row = options.preset;
    ImGui::SetNextItemWidth(std::min(250.0f, ImGui::GetContentRegionAvail().x));
    if (ImGui::BeginCombo("##preimp", VECTOR_PRESETS[options.preset].label)) {
        vector_preset_combo_items(row);
        ImGui::EndCombo();
    }
    pick_vector_preset(options, row);

    section_heading(frame, "Regolazioni");
    options_controls(options);

    ImGui::Dummy({0.0f, 8.0f});
    // Disabled while no picture is open or a job runs; start_vectorize checks the same rule again.
    ImGui::BeginDisabled(!can_vectorize(state));
    if (sized_button("Vettorializza", frame.fonts.get(FontStyle::Bold, 16.0f), {260.0f, 36.0f})) {
        start_vectorize(state);
    }
    ImGui::EndDisabled();

    // The page reads the shared result and never changes it; holding the
    // handle keeps it alive even if a button below drops the state's copy.
    std::shared_ptr<const trace::VectorDocument> result = state.vector_result;
    if (!result) {
        hint(
            "Consiglio: per foto e disegni con tanti colori prima usa «Sfondo» e «Colori», poi "
            "«Forme piatte».");
        return;
    }
    result_area(state, frame, *result);
}

}  // namespace pelorin
