#pragma once

// The parts of the Modifica page drawn from their own files, and the small
// layout helpers they share.

#include <imgui.h>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/platform_ui.h"

namespace pelorin {

// "Misura dell'immagine", "Ruota e rifletti" and "Bordi"; only with an image.
void draw_modifica_size_sections(AppState& state, Frame& frame);

// The text tool's block, below the colour row while "Testo" is chosen.
void draw_text_tool_block(AppState& state, Frame& frame);

inline float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// A hover text that shows on disabled buttons too.
inline void hover_text(const char* text) {
    if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", text);
    }
}

}  // namespace pelorin
