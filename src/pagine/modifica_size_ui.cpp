/*
 * Draws the size, rotation and border sections of the Modifica page, each reading and writing
 * AppState through the functions in modifica.h. The size section shows the unit buttons, lets
 * follow_image_size refresh the fields unless one is being edited, then applies keep_proportions
 * to whichever field changed. The rotation section compares the straightening controls with their
 * values at the frame's start, so the preview is rebuilt only on a change.
 */
#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "src/app/piattaforma/settings.h"
#include "src/pagine/modifica.h"
#include "src/pagine/modifica_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// The same IDs are used to draw the fields and to test which item is active, so the test matches
// exactly these widgets.
constexpr const char* WIDTH_FIELD = "##misura_larghezza";
constexpr const char* HEIGHT_FIELD = "##misura_altezza";

// A size field in the current unit; true when the user changed it this frame.
bool size_field(const char* label, const char* id, float& value, const SizeUnit& unit) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(130.0f);
    // AlwaysClamp holds typed values within 0.01..30000 as well as dragged ones; speed and format
    // come from the unit.
    return ImGui::DragFloat(id, &value, unit.speed, 0.01f, 30000.0f, unit.format,
                            ImGuiSliderFlags_AlwaysClamp);
}

void size_section(AppState& state, Frame& frame) {
    section_heading(frame, "Misura dell'immagine");
    for (uint8_t u = 0; u < SIZE_UNITS.size(); ++u) {
        if (u > 0) {
            ImGui::SameLine();
        }
        if (selectable_button(SIZE_UNITS[u].label, state.resize_unit == u)) {
            change_resize_unit(state, u);
        }
    }
    // An active size field means the user is dragging or typing in it; its value then stands when
    // the image size changes.
    const ImGuiID active = ImGui::GetActiveID();
    follow_image_size(state, active != 0 && (active == ImGui::GetID(WIDTH_FIELD) ||
                                             active == ImGui::GetID(HEIGHT_FIELD)));
    // The index is clamped so an out-of-range stored unit still picks a valid format.
    const SizeUnit& unit = SIZE_UNITS[std::min<size_t>(state.resize_unit, SIZE_UNITS.size() - 1)];
    const bool width_changed = size_field("Larghezza", WIDTH_FIELD, state.image_size[0], unit);
    // The trailing spaces pad the shorter label toward the width of Larghezza.
    const bool height_changed = size_field("Altezza   ", HEIGHT_FIELD, state.image_size[1], unit);
    // Runs after both fields, so it sees which one changed this frame.
    keep_proportions_update(state, width_changed, height_changed);
    ImGui::Checkbox("Mantieni le proporzioni", &state.keep_proportions);
    if (state.resize_unit == UNIT_CM) {
        label_before_field("Risoluzione", 170.0f);
        // Each change of the DPI here is written to the settings file at once.
        if (ImGui::DragFloat("##dpi", &state.settings.dpi, 1.0f, 10.0f, 2400.0f,
                             "%g punti per pollice", ImGuiSliderFlags_AlwaysClamp)) {
            save_settings(state.settings);
        }
    }
    // The label shows the size the resize will make, recomputed every frame from the current
    // fields.
    hint(resize_target_label(state).c_str());
    if (wide_button("Cambia misura")) {
        apply_resize(state);
    }
}

void rotation_section(AppState& state, Frame& frame) {
    section_heading(frame, "Ruota e rifletti");
    bool first = true;
    for (const TurnButton& b : TURN_BUTTONS) {
        wrap_row_next(first, button_width(b.label));
        first = false;
        const bool clicked = ImGui::Button(b.label);
        hover_text(b.hover);
        if (clicked) {
            apply_turn(state, b);
        }
    }

    // Captured before the controls, for update_straighten_preview's change test.
    const float angle_before = state.straighten_angle;
    const bool keep_before = state.straighten_expand;
    fit_item_width("raddrizza (gradi)");
    slider_float("raddrizza (gradi)", &state.straighten_angle, -45.0f, 45.0f, "%.1f");
    // The slider steps by tenths of a degree.
    if (state.straighten_angle != angle_before) {
        // Rounded to tenths: 12.34 becomes 12.3.
        state.straighten_angle = std::round(state.straighten_angle * 10.0f) / 10.0f;
    }
    wrapped_checkbox("Tieni tutta l'immagine (angoli trasparenti)", &state.straighten_expand);
    update_straighten_preview(state, angle_before, keep_before);

    // A disabled button never reports a click, so the actions below run only when allowed.
    ImGui::BeginDisabled(!can_apply_straighten(state));
    const bool apply = ImGui::Button("Applica la rotazione");
    ImGui::EndDisabled();
    if (apply) {
        apply_straighten(state);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!can_reset_straighten(state));
    const bool reset = ImGui::Button("Azzera");
    ImGui::EndDisabled();
    if (reset) {
        reset_straighten(state);
    }
}

void borders_section(AppState& state, Frame& frame) {
    section_heading(frame, "Bordi");
    const bool trim = ImGui::Button("Togli i bordi vuoti");
    hover_text("Taglia via la parte trasparente intorno al disegno");
    if (trim) {
        trim_empty_borders(state);
    }
    static constexpr uint32_t lo = 1;
    static constexpr uint32_t hi = 2000;
    ImGui::SetNextItemWidth(100.0f);
    // Speed 0.25 means four pixels of mouse drag for each border pixel.
    ImGui::DragScalar("##bordo", ImGuiDataType_U32, &state.border_width, 0.25f, &lo, &hi, "%u px",
                      ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    const bool add = ImGui::Button("Aggiungi bordo");
    hover_text("Allarga la tela con il colore scelto sopra");
    if (add) {
        add_border(state);
    }
}

}  // namespace

// The call order sets the sections' order from top to bottom.
void draw_modifica_size_sections(AppState& state, Frame& frame) {
    size_section(state, frame);
    rotation_section(state, frame);
    borders_section(state, frame);
}

}  // namespace pelorin
