#include <imgui.h>

#include "src/app/piattaforma/appearance.h"

namespace pelorin {

void apply_appearance(WindowCommands& commands, const Settings& settings) {
    ImGuiStyle& style = ImGui::GetStyle();
    // Always set explicitly: the program never follows the system's theme.
    if (settings.scuro) {
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
    }
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.FramePadding = ImVec2(8.0f, 4.0f);
    const ImVec4 selected(238 / 255.0f, 123 / 255.0f, 30 / 255.0f, 1.0f);
    style.Colors[ImGuiCol_Header] = selected;
    style.Colors[ImGuiCol_TextSelectedBg] = selected;
    // A question keeps the window behind it from clicks without greying it.
    style.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    apply_text_zoom(commands, settings);
}

}  // namespace pelorin
