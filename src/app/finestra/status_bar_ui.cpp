#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "src/app/finestra/panels_ui.h"
#include "src/app/status_texts.h"

namespace pelorin {

namespace {

// A turning arc as high as one line of widgets.
void spinner() {
    float h = ImGui::GetFrameHeight();
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({h, h});
    ImVec2 c{at.x + h * 0.5f, at.y + h * 0.5f};
    float r = h * 0.5f - 2.0f;
    float start = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2.0 * std::numbers::pi));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PathArcTo(c, r, start, start + 4.0f, 24);
    painter->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), ImDrawFlags_None, 2.0f);
}

}  // namespace

void draw_status_bar(AppState& state, Frame&) {
    ImGui::AlignTextToFramePadding();
    if (state.running_job) {
        spinner();
        ImGui::SameLine();
        ImGui::TextWrapped("%s", state.running_job->label.c_str());
    } else {
        // A long message wraps: the bar grows to the lines it needs.
        ImGui::TextWrapped("%s", state.status_text.c_str());
    }
    const float left_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;

    // The right-hand group, laid out from the right edge inwards.
    const ImGuiStyle& style = ImGui::GetStyle();
    std::string size_label;
    std::string zoom_label;
    std::string hover_label;
    if (state.document) {
        size_label = image_size_text(state.document->image.width, state.document->image.height,
                                     state.settings.dpi);
        zoom_label = zoom_text(state.zoom);
    }
    if (state.hover_valid) {
        hover_label = hover_text(state.hover_pixel, state.hover_color);
    }
    constexpr float SWATCH = 14.0f;
    constexpr float LOGO_HEIGHT = 18.0f;
    float logo_width = 0.0f;
    const Texture* logo = nullptr;
    if (state.settings.mostra_logo && state.logo_texture && state.logo_texture->height() > 0) {
        logo = &*state.logo_texture;
        logo_width =
            LOGO_HEIGHT * static_cast<float>(logo->width()) / static_cast<float>(logo->height());
    }
    float gap = style.ItemSpacing.x;
    float total = 0.0f;
    auto add = [&](float w) { total += (total > 0.0f ? gap : 0.0f) + w; };
    if (!hover_label.empty()) {
        add(SWATCH);
        add(ImGui::CalcTextSize(hover_label.c_str()).x);
    }
    if (!zoom_label.empty()) {
        add(ImGui::CalcTextSize(zoom_label.c_str()).x);
        add(ImGui::CalcTextSize(size_label.c_str()).x);
    }
    if (logo) {
        add(logo_width);
    }
    if (total <= 0.0f) {
        return;
    }
    // Beside the message when both fit, else on a line of its own.
    float right = ImGui::GetWindowContentRegionMax().x;
    if (left_end + gap <= right - total) {
        ImGui::SameLine();
    }
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));

    if (!hover_label.empty()) {
        ImVec2 at = ImGui::GetCursorScreenPos();
        float line = ImGui::GetFrameHeight();
        ImGui::Dummy({SWATCH, line});
        float top = at.y + (line - SWATCH) * 0.5f;
        const Rgba8& c = state.hover_color;
        ImGui::GetWindowDrawList()->AddRectFilled({at.x, top}, {at.x + SWATCH, top + SWATCH},
                                                  IM_COL32(c[0], c[1], c[2], 255), 2.0f);
        ImGui::SameLine();
        ImGui::TextUnformatted(hover_label.c_str());
        ImGui::SameLine();
    }
    if (!zoom_label.empty()) {
        ImGui::TextUnformatted(zoom_label.c_str());
        ImGui::SameLine();
        ImGui::TextUnformatted(size_label.c_str());
        ImGui::SameLine();
    }
    if (logo) {
        float line = ImGui::GetFrameHeight();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (line - LOGO_HEIGHT) * 0.5f));
        ImGui::Image(imgui_texture(*logo), {logo_width, LOGO_HEIGHT});
    }
}

}  // namespace pelorin
