#pragma once

// The few widget conventions every page and panel shares: headings, wide
// buttons, hints, accent labels, selectable buttons and centred items.

#include <imgui.h>

#include <initializer_list>

#include "src/app/piattaforma/platform_ui.h"

namespace pelorin {

inline constexpr ImU32 ACCENT = IM_COL32(238, 123, 30, 255);
inline const ImVec4 ACCENT_VEC{238.0f / 255.0f, 123.0f / 255.0f, 30.0f / 255.0f, 1.0f};

// The heading text style: the side panel's title, the welcome and no-image
// headings.
ImFont* heading_font(const Frame& frame);
void heading(const Frame& frame, const char* text);

// 8 points of space, then the text strong and in the accent colour.
void section_heading(const Frame& frame, const char* text);

// A push button at least min(available width, 280) × 28 points; a label
// wider than the available width wraps onto more lines.
bool wide_button(const char* label);

// A button of its label's size; in a narrower area as wide as the area, the
// label wrapping onto more lines.
bool fitting_button(const char* label);

// The next item (a slider, a number field) as wide as the side panel's usual
// width, narrower when `label` beside it would not fit otherwise.
void fit_item_width(const char* label);

// The same for a group of labelled controls, so they line up: pushed as the
// item width, to be popped with ImGui::PopItemWidth().
void push_fitting_width(std::initializer_list<const char*> labels);

// In a wrapping row: stays on the line when an item `width` wide still fits.
inline void wrap_row_next(bool first, float width) {
    if (first) {
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right) {
        ImGui::SameLine();
    }
}

// A label, then the next item `width` wide beside it when both fit on the
// line, else on the next line, as wide as there is room for.
void label_before_field(const char* label, float width);

// The width a field needs to show `text` whole.
float field_width_for(const char* text);

// Sliders with the toolkit's arguments. The value moves only once the
// pointer drags the slider; a click, a double click or Ctrl+click lets the
// user type the number instead (Enter confirms), as on number fields. So the
// first click of a double click moves nothing, and nothing re-flows between
// its two clicks. The value is written at the end of the track away from the
// handle, so the handle never sits under its digits.
bool slider_float(const char* label, float* value, float min, float max,
                  const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool slider_scalar(const char* label, ImGuiDataType type, void* value, const void* min,
                   const void* max, const char* format = nullptr, ImGuiSliderFlags flags = 0);

// A check box whose label wraps within the available width; a click on the
// label ticks it too.
bool wrapped_checkbox(const char* label, bool* value);

// A paragraph in the weak text colour.
void hint(const char* text);

// A label in the accent colour.
void accent_label(const char* text);

// Looks filled while `selected`; framed only while selected or hovered.
bool selectable_button(const char* label, bool selected);

// A button of `font` at least `min_size`, a longer label making it larger.
bool sized_button(const char* label, ImFont* font, ImVec2 min_size);

// Items centred horizontally in the available width.
void centered_text(const char* text, ImFont* font = nullptr, const ImVec4* color = nullptr);
bool centered_button(const char* label, ImFont* font, ImVec2 min_size);

}  // namespace pelorin
